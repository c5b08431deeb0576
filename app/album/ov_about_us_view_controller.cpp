#include "app/album/ov_about_us_view_controller.h"

#include <mutex>

#include "app/album/ov_more_pages.h"
#include "app/foundation/app_info_utility.h"
#include "app/foundation/ov_layout_rules.h"
#include "platform/ui/interface.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/resources.h"
#include "platform/ui/screen.h"

using platform::Color;
using platform::LayoutAttribute;
using platform::Rect;

namespace {

constexpr const char* kTitles[] = {"Tessel智能摄像机免责协议", "Tessel智能摄像机隐私保护说明",
                                   "Tessel智能摄像机产品软件许可协议"};

using ovlayout::fixed;
using ovlayout::rule;

// A column centred on the page: logo, name, version, the three buttons, the copyright
// line.
void registerLayout() {
    static std::once_flag once;
    std::call_once(once, [] {
        platform::registerInterface("OVAboutUsViewController", [](platform::Object* owner) {
            const Rect bounds = platform::Screen::bounds();
            const double w = bounds.width();
            auto view = std::make_shared<platform::View>(bounds);
            OVAboutUsViewController::Outlets o;
            o.imageLogo = std::make_shared<platform::ImageView>(platform::Image::named("Icon-120"));
            o.labTitle = std::make_shared<platform::Label>(Rect(0, 0, w, 24));
            o.labVersion = std::make_shared<platform::Label>(Rect(0, 0, w, 20));
            o.labCopyright = std::make_shared<platform::Label>(Rect(0, 0, w, 20));
            for (const auto& label : {o.labTitle, o.labVersion, o.labCopyright}) {
                label->setTextAlignment(platform::TextAlignment::Center);
            }
            o.labTitle->setFont(platform::Font::system(18));
            o.labVersion->setFont(platform::Font::system(14));
            o.labCopyright->setFont(platform::Font::system(12));
            o.labCopyright->setTextColor(Color::rgb255(153, 153, 153));
            o.btn_1 = std::make_shared<platform::Button>();
            o.btn_2 = std::make_shared<platform::Button>();
            o.btn_3 = std::make_shared<platform::Button>();
            for (const auto& v : std::initializer_list<std::shared_ptr<platform::View>>{
                     o.imageLogo, o.labTitle, o.labVersion, o.btn_1, o.btn_2, o.btn_3,
                     o.labCopyright}) {
                view->addSubview(v);
                rule(v, LayoutAttribute::CenterX, view, LayoutAttribute::CenterX);
            }
            o.constraintTopSpace =
                rule(o.imageLogo, LayoutAttribute::Top, view, LayoutAttribute::Top, 90);
            fixed(o.imageLogo, LayoutAttribute::Width, 80);
            fixed(o.imageLogo, LayoutAttribute::Height, 80);
            rule(o.labTitle, LayoutAttribute::Top, o.imageLogo, LayoutAttribute::Bottom, 14);
            rule(o.labVersion, LayoutAttribute::Top, o.labTitle, LayoutAttribute::Bottom, 6);
            std::shared_ptr<platform::View> above = o.labVersion;
            double gap = 40;
            for (const auto& b : {o.btn_1, o.btn_2, o.btn_3}) {
                b->titleLabel()->setFont(platform::Font::system(14));
                rule(b, LayoutAttribute::Top, above, LayoutAttribute::Bottom, gap);
                fixed(b, LayoutAttribute::Width, w - 40);
                fixed(b, LayoutAttribute::Height, 30);
                above = b;
                gap = 4;
            }
            for (const auto& label : {o.labTitle, o.labVersion, o.labCopyright}) {
                fixed(label, LayoutAttribute::Width, w);
                fixed(label, LayoutAttribute::Height, label->frame().height());
            }
            rule(o.labCopyright, LayoutAttribute::Top, o.btn_3, LayoutAttribute::Bottom, 40);
            if (auto* screen = dynamic_cast<OVAboutUsViewController*>(owner)) {
                screen->setView(view);
                screen->setOutlets(o);
            }
            return std::vector<std::shared_ptr<platform::Object>>{view};
        });
    });
}

}  // namespace

std::shared_ptr<OVAboutUsViewController> OVAboutUsViewController::initWithNibName(
    const std::string& nibName) {
    return std::make_shared<OVAboutUsViewController>(nibName);
}

OVAboutUsViewController::OVAboutUsViewController(std::string nibName)
    : OVBaseViewController(std::move(nibName)) {
    registerLayout();
}

void OVAboutUsViewController::viewDidLoad() {
    OVBaseViewController::viewDidLoad();
    setBackBarWithImage(nullptr);
    if (o_.constraintTopSpace)
        o_.constraintTopSpace->setConstant(platform::Screen::systemVersionAtLeast(7) ? 90 : 25);
    setTitle(platform::Resources::localizedString("About", "TesselOkavo", ""));
    if (o_.imageLogo) {
        o_.imageLogo->setClipsToBounds(true);
        o_.imageLogo->layer().cornerRadius = 13;
    }
    if (o_.labTitle)
        o_.labTitle->setText(
            platform::Resources::localizedString("app product name", "TesselOkavo", ""));
    if (o_.labVersion) {
        o_.labVersion->setText("版本 V" + AppInfoUtility::currentBundleVersionString());
        o_.labVersion->setTextColor(Color::rgb255(153, 153, 153));
    }
    std::weak_ptr<platform::Object> weak = weak_from_this();
    int tag = 1;
    for (const auto& b : {o_.btn_1, o_.btn_2, o_.btn_3}) {
        if (!b) {
            ++tag;
            continue;
        }
        b->setTitle(kTitles[tag - 1], platform::ControlStateNormal);
        b->setTitleColor(Color::rgb255(0, 174, 255), platform::ControlStateNormal);
        b->addTarget(platform::ControlEventTouchUpInside, [weak](platform::Control& sender) {
            if (auto s = std::dynamic_pointer_cast<OVAboutUsViewController>(weak.lock()))
                s->readAgree(sender);
        });
        b->setTag(tag++);
    }
    if (o_.labCopyright) o_.labCopyright->setText("Copyright © 2015 Tessel. All rights reserved.");
}

void OVAboutUsViewController::readAgree(platform::View& sender) {
    auto page = OVBuyEquipmentViewController::init();
    page->setTitle("用户协议");
    page->setUrl(
        ovweb::webPage("/wap/newappagreementapp" + std::to_string(sender.tag()) + ".html"));
    setHidesBottomBarWhenPushed(true);
    if (auto* nav = navigationController()) nav->pushViewController(page, true);
}
