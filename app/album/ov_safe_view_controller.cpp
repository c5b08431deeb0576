/*
 * Builds a fixed page of texts with one button and keeps the navigation bar hidden while it shows.
 * The constructor registers a layout builder under the screen's interface name; when that builder
 * runs for a screen of this class, it hands over the view and its outlets. viewDidLoad then works
 * on those outlets, adapting sizes to the screen height and tying the button to progressBtnClick,
 * so they have to be in place before it runs.
 */
#include "app/album/ov_safe_view_controller.h"

#include <mutex>

#include "app/album/ov_web_pages.h"
#include "app/foundation/ov_layout_rules.h"
#include "platform/ui/interface.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/screen.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"

using platform::Color;
using platform::LayoutAttribute;
using platform::Rect;

namespace {

using ovlayout::fixed;
using ovlayout::rule;

// Title, description and time line in a centred column from the top; the button at the
// bottom, above the tab bar.
void registerLayout() {
    // Each new screen comes through here from its constructor; the flag lets only the first one
    // register the builder.
    static std::once_flag once;
    std::call_once(once, [] {
        platform::registerInterface("OVSafeViewController", [](platform::Object* owner) {
            // The bounds are read when the builder runs, not when it is registered, so the widths
            // below fit the screen as it is at that moment.
            const Rect bounds = platform::Screen::bounds();
            const double w = bounds.width();
            auto view = std::make_shared<platform::View>(bounds);
            view->setBackgroundColor(Color::white());
            OVSafeViewController::Outlets o;
            o.safeTitleLab = std::make_shared<platform::Label>(Rect(0, 0, w, 40));
            o.safeTitleLab->setText("家庭防护");
            o.safeTitleLab->setFont(platform::Font::system(26));
            o.safeTitleLab->setTextColor(Color::rgb255(51, 51, 51));
            o.desLab = std::make_shared<platform::TextView>(Rect(0, 0, 270, 120));
            o.desLab->setText(
                "摄像机看到家里有异常时，第一时间告诉您和家人；"
                "老人、孩子和宠物在家的每一刻，都在您的手机上。");
            o.desLab->setFont(platform::Font::system(13));
            o.desLab->setTextColor(Color::rgb255(102, 102, 102));
            o.desLab->setEditable(false);
            o.desLab->setBackgroundColor(Color::clear());
            o.timeLab = std::make_shared<platform::Label>(Rect(0, 0, w, 20));
            o.timeLab->setText("敬请期待");
            o.timeLab->setFont(platform::Font::system(12));
            o.timeLab->setTextColor(Color::rgb255(153, 153, 153));
            for (const auto& label : {o.safeTitleLab, o.timeLab})
                label->setTextAlignment(platform::TextAlignment::Center);
            o.desLab->setTextAlignment(platform::TextAlignment::Center);
            o.clickBtn = std::make_shared<platform::Button>();
            o.clickBtn->setTitle("了解家庭防护");
            o.clickBtn->setTitleColor(Color::white());
            // The list type is spelled out because labels, a text view and a button share only
            // their base class. Each view joins the parent before it gets a rule against it, since
            // a layout rule needs both of its views in one hierarchy.
            for (const auto& v : std::initializer_list<std::shared_ptr<platform::View>>{
                     o.safeTitleLab, o.desLab, o.timeLab, o.clickBtn}) {
                view->addSubview(v);
                rule(v, LayoutAttribute::CenterX, view, LayoutAttribute::CenterX);
            }
            // This constraint, the description's width and the button's bottom distance are kept
            // as outlets because viewDidLoad changes their constants on some screens.
            o.topTitleConstraint =
                rule(o.safeTitleLab, LayoutAttribute::Top, view, LayoutAttribute::Top, 90);
            fixed(o.safeTitleLab, LayoutAttribute::Width, w);
            fixed(o.safeTitleLab, LayoutAttribute::Height, 40);
            // Each text hangs from the one above, so moving the title moves the whole column. With
            // the title at 90, it ends at 130, the description runs from 146 to 266 and the time
            // line from 274 to 294.
            rule(o.desLab, LayoutAttribute::Top, o.safeTitleLab, LayoutAttribute::Bottom, 16);
            o.textWidthConstraint = fixed(o.desLab, LayoutAttribute::Width, 270);
            fixed(o.desLab, LayoutAttribute::Height, 120);
            rule(o.timeLab, LayoutAttribute::Top, o.desLab, LayoutAttribute::Bottom, 8);
            fixed(o.timeLab, LayoutAttribute::Width, w);
            fixed(o.timeLab, LayoutAttribute::Height, 20);
            // The bottom 49 points belong to the tab bar.
            o.bottomBtnConstraint =
                rule(view, LayoutAttribute::Bottom, o.clickBtn, LayoutAttribute::Bottom, 49 + 80);
            fixed(o.clickBtn, LayoutAttribute::Width, 200);
            fixed(o.clickBtn, LayoutAttribute::Height, 44);
            // An owner of another class still gets the view through the returned list, but no
            // outlets.
            if (auto* screen = dynamic_cast<OVSafeViewController*>(owner)) {
                screen->setView(view);
                screen->setOutlets(o);
            }
            return std::vector<std::shared_ptr<platform::Object>>{view};
        });
    });
}

// Stretched from its middle, caps of half its size in whole points.
platform::ImagePtr middleStretched(const char* name) {
    auto image = platform::Image::named(name);
    // A missing image stays null and is handed to the button like that; the size may only be read
    // after this check.
    if (!image) return nullptr;
    // The cast drops fractions: an image 41 points wide gets a left cap of 20.
    return image->stretchable(int(image->size().width / 2), int(image->size().height / 2));
}

}  // namespace

std::shared_ptr<OVSafeViewController> OVSafeViewController::initWithNibName(
    const std::string& nibName) {
    return std::make_shared<OVSafeViewController>(nibName);
}

OVSafeViewController::OVSafeViewController(std::string nibName)
    : OVBaseViewController(std::move(nibName)) {
    // The builder is registered under "OVSafeViewController" alone, so a different nibName would
    // not lead to this layout.
    registerLayout();
}

void OVSafeViewController::viewDidLoad() {
    OVBaseViewController::viewDidLoad();
    const double height = platform::Screen::bounds().height();
    // Heights are compared exactly, and a screen of any other height keeps the layout's own
    // values. Every outlet is tested first, as all of them are null when the builder did not run
    // for this screen.
    if (height == 736) {
        if (o_.textWidthConstraint) o_.textWidthConstraint->setConstant(310);
        if (o_.safeTitleLab) o_.safeTitleLab->setFont(platform::Font::system(34));
        if (o_.desLab) o_.desLab->setFont(platform::Font::system(15));
        if (o_.timeLab) o_.timeLab->setFont(platform::Font::system(14));
    } else if (height == 667) {
        if (o_.safeTitleLab) o_.safeTitleLab->setFont(platform::Font::system(29));
    } else if (height == 480) {
        // On a view 480 points high the layout's own constants would end the time line at 294 and
        // start the button at 307. With 50 for both, the texts end at 254 and the button runs from
        // 386 to 430, just above the tab bar.
        if (o_.topTitleConstraint) o_.topTitleConstraint->setConstant(50);
        if (o_.bottomBtnConstraint) o_.bottomBtnConstraint->setConstant(50);
    }
    if (!o_.clickBtn) return;
    o_.clickBtn->setBackgroundImage(middleStretched("safe_bottom"), platform::ControlStateNormal);
    o_.clickBtn->setBackgroundImage(middleStretched("safe_bottom_sel"),
                                    platform::ControlStateHighlighted);
    // The screen holds the button through its outlets and the button holds this handler, so a
    // strong pointer here would form a cycle and neither would be freed.
    std::weak_ptr<platform::Object> weak = weak_from_this();
    o_.clickBtn->addTarget(platform::ControlEventTouchUpInside, [weak](platform::Control&) {
        if (auto self = std::dynamic_pointer_cast<OVSafeViewController>(weak.lock()))
            self->progressBtnClick();
    });
}

// Both settings reach beyond this screen: the bar belongs to the navigation controller and the
// style to the application. That is why they are applied at each appearance and not once in
// viewDidLoad.
void OVSafeViewController::hideBars() {
    if (auto* nav = navigationController()) nav->setNavigationBarHidden(true, false);
    platform::Application::shared().setStatusBarStyle(platform::StatusBarStyle::Default);
}

void OVSafeViewController::viewWillAppear(bool animated) {
    OVBaseViewController::viewWillAppear(animated);
    hideBars();
}

// The tab's first appearance comes before it is in its stack; the bar is hidden again then.
void OVSafeViewController::viewDidAppear(bool animated) {
    OVBaseViewController::viewDidAppear(animated);
    hideBars();
}

void OVSafeViewController::progressBtnClick() {
    auto* nav = navigationController();
    if (!nav) return;
    // The flag is raised just for the push and lowered right after it, so that it is not still set
    // on this screen when the user comes back. Without a navigation controller the method returns
    // before touching it.
    setHidesBottomBarWhenPushed(true);
    nav->pushViewController(OVProgressViewController::init(), true);
    setHidesBottomBarWhenPushed(false);
}
