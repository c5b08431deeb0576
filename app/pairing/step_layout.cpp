#include "app/pairing/step_layout.h"

#include "app/foundation/ov_layout_rules.h"
#include "platform/ui/image.h"
#include "platform/ui/screen.h"

using ovlayout::fixed;
using ovlayout::rule;
using platform::Color;
using platform::LayoutAttribute;
using platform::Rect;

namespace pairingscreen {

std::shared_ptr<platform::Label> contentLabel(const Rect& frame, const std::string& text,
                                              double fontSize) {
    auto label = std::make_shared<platform::Label>(frame);
    label->setText(text);
    label->setFont(platform::Font::system(fontSize));
    label->setTextColor(kPairingDark);
    label->setTextAlignment(platform::TextAlignment::Center);
    label->setNumberOfLines(0);
    return label;
}

StepLayout makeStepLayout(const std::string& title, const std::string& nextTitle,
                          const std::string& tip, bool withHelp) {
    StepLayout s;
    const Rect screen = platform::Screen::bounds();
    const double w = screen.width();
    s.view = std::make_shared<platform::View>(screen);
    s.view->setBackgroundColor(Color::white());

    auto bar = std::make_shared<platform::View>(Rect(0, 0, w, 64));
    bar->setBackgroundColor(kPairingBlue);
    s.view->addSubview(bar);
    s.outlets.titleView = bar;
    s.outlets.titleViewConstraint = rule(bar, LayoutAttribute::Left, s.view, LayoutAttribute::Left);
    fixed(bar, LayoutAttribute::Top, 0);
    rule(bar, LayoutAttribute::Width, s.view, LayoutAttribute::Width);
    fixed(bar, LayoutAttribute::Height, 64);

    s.backButton =
        std::make_shared<platform::Button>(platform::ButtonType::Custom, Rect(0, 20, 44, 44));
    s.backButton->setImage(platform::Image::named("back_bar"));
    s.backButton->setAccessibilityIdentifier("back");
    bar->addSubview(s.backButton);
    s.outlets.backConstraint = fixed(s.backButton, LayoutAttribute::Left, 0);
    fixed(s.backButton, LayoutAttribute::Top, 20);
    fixed(s.backButton, LayoutAttribute::Width, 44);
    fixed(s.backButton, LayoutAttribute::Height, 44);

    s.titleLabel = std::make_shared<platform::Label>(Rect(50, 20, w - 100, 44));
    s.titleLabel->setText(title);
    s.titleLabel->setTextColor(Color::white());
    s.titleLabel->setFont(platform::Font::system(17));
    s.titleLabel->setTextAlignment(platform::TextAlignment::Center);
    bar->addSubview(s.titleLabel);

    if (withHelp) {
        s.helpButton = std::make_shared<platform::Button>(platform::ButtonType::Custom,
                                                          Rect(w - 44, 20, 44, 44));
        s.helpButton->setTitle("?");
        s.helpButton->setTitleColor(Color::white());
        s.helpButton->setAccessibilityIdentifier("help");
        bar->addSubview(s.helpButton);
    }

    if (!nextTitle.empty()) {
        auto next = std::make_shared<platform::Button>(platform::ButtonType::Custom,
                                                       Rect(30, screen.height() - 74, w - 60, 44));
        next->setTitle(nextTitle);
        next->setTitleColor(Color::white());
        next->setBackgroundImage(platform::Image::filled({11, 44}, kPairingBlue));
        next->setBackgroundImage(platform::Image::filled({11, 44}, Color::rgb255(0, 140, 210)),
                                 platform::ControlStateHighlighted);
        next->setBackgroundImage(platform::Image::filled({11, 44}, Color::lightGray()),
                                 platform::ControlStateDisabled);
        s.view->addSubview(next);
        s.outlets.nextButton = next;
        s.outlets.leftLayoutNextButton =
            rule(next, LayoutAttribute::Left, s.view, LayoutAttribute::Left, 30);
        s.outlets.rightLayoutNextButton =
            rule(s.view, LayoutAttribute::Right, next, LayoutAttribute::Right, 30);
        s.outlets.bottomLayoutNextButton =
            rule(s.view, LayoutAttribute::Bottom, next, LayoutAttribute::Bottom, 30);
        s.outlets.nextButtonHeightLayout = fixed(next, LayoutAttribute::Height, 44);
        if (!tip.empty()) {
            auto hint = contentLabel(Rect(0, 0, w, 20), tip, 13);
            hint->setTextColor(kPairingBlue);
            s.view->addSubview(hint);
            s.outlets.tipLabel = hint;
            rule(hint, LayoutAttribute::Left, s.view, LayoutAttribute::Left);
            rule(hint, LayoutAttribute::Width, s.view, LayoutAttribute::Width);
            fixed(hint, LayoutAttribute::Height, 20);
            s.outlets.upLayoutNextButton =
                rule(hint, LayoutAttribute::Bottom, next, LayoutAttribute::Top, -12);
        }
    }
    return s;
}

}  // namespace pairingscreen
