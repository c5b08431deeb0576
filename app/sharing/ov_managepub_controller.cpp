/*
 * Shows a published camera's title, place and counts, and lets the user change them or end the
 * sharing. Loading the view wires the buttons, requests the public details and observes two
 * notifications, through which a new title and a chosen place come back from the screens opened
 * here. deviceInfo_ is the camera that requests are made for and that changes are written to;
 * pubDviceInfo_ is the fetched answer, passed on to the rename screen. Service answers hold the
 * screen weakly and touch it only while its view is loaded.
 */
#include "app/sharing/ov_managepub_controller.h"

#include <mutex>

#include "app/model/ov_device_info.h"
#include "app/cameras/ov_my_device_manager.h"
#include "app/foundation/ov_image.h"
#include "app/foundation/ov_layout_rules.h"
#include "app/foundation/ov_navigation_controller.h"
#include "app/sharing/ov_location_controller.h"
#include "app/sharing/ov_public_device_manager.h"
#include "app/sharing/ov_setting_pub_view_controller.h"
#include "platform/foundation/runloop.h"
#include "platform/ui/gesture.h"
#include "platform/ui/interface.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/screen.h"

using platform::Color;
using platform::LayoutAttribute;
using platform::Rect;

namespace {

constexpr const char* kLoading = "正在加载";

// The blurred strip on top, the two counts, the name and place rows (each row one button
// over its field) and the stop button at the bottom.
void registerLayout() {
    // The constructor calls this for every screen, but the registration runs once. The factory
    // builds a new view tree and a new set of outlets on each call, so screens share no views.
    static std::once_flag once;
    std::call_once(once, [] {
        platform::registerInterface("OVManagepubController", [](platform::Object* owner) {
            const Rect bounds = platform::Screen::bounds();
            const double w = bounds.width();
            auto view = std::make_shared<platform::View>(bounds);
            OVManagepubController::Outlets o;
            auto earth = std::make_shared<platform::ImageView>(platform::Image::named("findEarth"));
            earth->setFrame(Rect(0, 0, w, 200));
            view->addSubview(earth);
            o.blurryImage = std::make_shared<platform::ImageView>(Rect(0, 0, w, 44));
            view->addSubview(o.blurryImage);
            // Adds a value label with its caption below and returns the value, which getDeviceInfo
            // fills later. Each pair is half the width: on a 320-point screen the columns start at
            // 0 and 160.
            auto count = [&](double x, const char* caption) {
                auto value = std::make_shared<platform::Label>(Rect(x, 100, w / 2, 30));
                value->setFont(platform::Font::system(24));
                value->setTextColor(Color::white());
                value->setTextAlignment(platform::TextAlignment::Center);
                auto under = std::make_shared<platform::Label>(Rect(x, 134, w / 2, 20));
                under->setText(caption);
                under->setFont(platform::Font::system(12));
                under->setTextColor(Color::white());
                under->setTextAlignment(platform::TextAlignment::Center);
                view->addSubview(value);
                view->addSubview(under);
                return value;
            };
            o.countDay = count(0, "已公开");
            o.countWatch = count(w / 2, "观看人数");
            // Fills the two outlets passed by reference. The button is added last and covers the
            // whole row, so it takes the taps; the field beneath just displays text and has
            // interaction switched off. The field starts where the caption ends, at 72, and its
            // width of w - 84 leaves 12 points on the right.
            auto row = [&](double y, const char* caption,
                           std::shared_ptr<platform::TextField>& field,
                           std::shared_ptr<platform::Button>& button) {
                auto back = std::make_shared<platform::View>(Rect(0, y, w, 44));
                back->setBackgroundColor(Color::white());
                auto label = std::make_shared<platform::Label>(Rect(12, 0, 60, 44));
                label->setText(caption);
                label->setFont(platform::Font::system(14));
                field = std::make_shared<platform::TextField>(Rect(72, 0, w - 84, 44));
                field->setFont(platform::Font::system(14));
                field->setTextAlignment(platform::TextAlignment::Right);
                field->setUserInteractionEnabled(false);
                button = std::make_shared<platform::Button>();
                button->setFrame(Rect(0, 0, w, 44));
                back->addSubview(label);
                back->addSubview(field);
                back->addSubview(button);
                view->addSubview(back);
                return back;
            };
            auto nameRow = row(220, "名称", o.titleTextFiled, o.nameBtn);
            // The name row ends at 220 + 44 = 264, and the extra half point leaves room for the
            // hairline below it.
            auto placeRow = row(264.5, "位置", o.addressTextFiled, o.locationBtn);
            // Pins a line to the bottom edge of a row and returns its height constraint. The
            // height is 1 here, and viewDidLoad sets it to 0.5 through the outlets.
            auto line = [&](const std::shared_ptr<platform::View>& under) {
                auto hair = std::make_shared<platform::View>();
                hair->setBackgroundColor(Color::rgb255(204, 204, 204));
                view->addSubview(hair);
                ovlayout::rule(hair, LayoutAttribute::Left, view, LayoutAttribute::Left);
                ovlayout::rule(hair, LayoutAttribute::Width, view, LayoutAttribute::Width);
                ovlayout::rule(hair, LayoutAttribute::Top, under, LayoutAttribute::Bottom);
                return ovlayout::fixed(hair, LayoutAttribute::Height, 1);
            };
            o.nameUplineHeight = line(nameRow);
            o.lineW = line(placeRow);
            o.cancelPubBtn = std::make_shared<platform::Button>();
            o.cancelPubBtn->setFrame(Rect(20, bounds.height() - 70, w - 40, 44));
            o.cancelPubBtn->setTitle("停止给大家看", platform::ControlStateNormal);
            o.cancelPubBtn->setBackgroundColor(Color::rgb255(255, 93, 93));
            view->addSubview(o.cancelPubBtn);
            // The outlets are handed over with the view, before viewDidLoad uses them. Later code
            // still tests each outlet for null, since an owner of another type gets none.
            if (auto* screen = dynamic_cast<OVManagepubController*>(owner)) {
                screen->setView(view);
                screen->setOutlets(o);
            }
            return std::vector<std::shared_ptr<platform::Object>>{view};
        });
    });
}

std::string whole(int64_t n) {
    return std::to_string(n);
}

}  // namespace

std::shared_ptr<OVManagepubController> OVManagepubController::initWithNibName(
    const std::string& nibName) {
    return std::make_shared<OVManagepubController>(nibName);
}

OVManagepubController::OVManagepubController(std::string nibName)
    : OVBaseViewController(std::move(nibName)) {
    registerLayout();
}

void OVManagepubController::viewDidLoad() {
    OVBaseViewController::viewDidLoad();
    std::weak_ptr<OVManagepubController> weak = sharedAs<OVManagepubController>();
    // Wraps a method as a button action. The view owns the buttons and the screen owns the view,
    // so a strong pointer in the action would form a cycle and keep the screen alive for good.
    auto act = [weak](void (OVManagepubController::*action)()) {
        return [weak, action] {
            if (auto self = weak.lock()) ((*self).*action)();
        };
    };

    const bool seven = platform::Screen::systemVersionAtLeast(7);
    auto back = std::make_shared<platform::Button>();
    // From system 7 on the view reaches under the status bar, so the button sits 20 points lower.
    back->setFrame(Rect(12, seven ? 30 : 10, 45, 30));
    back->setImage(platform::Image::named("back_bar"));
    back->setBackgroundColor(Color::black().withAlpha(0.2));
    back->layer().cornerRadius = 1.5;
    back->setClipsToBounds(true);
    back->addAction(platform::ControlEventTouchUpInside, act(&OVManagepubController::backview));
    view()->addSubview(back);

    // The toast goes up before the request because the answer takes it down; in the other order,
    // an answer that came at once would leave it standing.
    showToast(0, kLoading, false);
    getDeviceInfo();

    if (o_.nameUplineHeight) o_.nameUplineHeight->setConstant(0.5);
    if (o_.lineW) o_.lineW->setConstant(0.5);

    // The strip is cut 44 points high to match the image view it goes into. If blurring gives no
    // image, the strip stays empty.
    if (auto blurred = OVBlur::blurryImage(platform::Image::named("findEarth"), 6.0); blurred) {
        if (o_.blurryImage)
            o_.blurryImage->setImage(
                OVImage::clipImageInRect(blurred, Rect(0, 272, blurred->size().width, 44)));
    }
    if (auto* nav = navigationController()) nav->setNavigationBarHidden(true);

    auto tap =
        std::make_shared<platform::TapGestureRecognizer>([weak](platform::GestureRecognizer&) {
            if (auto self = weak.lock()) self->view()->endEditing(true);
        });
    // Without this the recognizer would take the touch from the rows and the stop button, and
    // their actions would not fire.
    tap->setCancelsTouchesInView(false);
    view()->addGestureRecognizer(tap);

    if (o_.nameBtn)
        o_.nameBtn->addAction(platform::ControlEventTouchUpInside,
                              act(&OVManagepubController::pushSettingPubVC));
    if (o_.locationBtn)
        o_.locationBtn->addAction(platform::ControlEventTouchUpInside,
                                  act(&OVManagepubController::openLocationPicker));
    if (o_.cancelPubBtn)
        o_.cancelPubBtn->addAction(platform::ControlEventTouchUpInside,
                                   act(&OVManagepubController::cancelPubClick));

    auto& center = platform::NotificationCenter::shared();
    // Both tokens are kept in fields because the observation lasts as long as its token. These are
    // broadcasts, so the screen reacts to such a post whoever sends it.
    titleObserver_ = center.observe(kNotificationTitlePub, [weak](const platform::Notification& n) {
        if (auto self = weak.lock()) self->resetTitleName(n);
    });
    locationObserver_ = center.observe(kNotificationLocationDidSelectedName,
                                       [weak](const platform::Notification& n) {
                                           if (auto self = weak.lock()) self->setLocationName(n);
                                       });

    if (OVLocationManager::needsPermission()) {
        locationManager_ = std::make_shared<OVLocationManager>();
        if (platform::Screen::systemVersionAtLeast(8))
            locationManager_->requestAlwaysAuthorization();
    }
}

// Hides the bar again on the way back from a pushed screen that shows it. On the first push there
// is no navigation controller yet, and viewDidAppear does the work.
void OVManagepubController::viewWillAppear(bool animated) {
    OVBaseViewController::viewWillAppear(animated);
    if (auto* nav = navigationController()) nav->setNavigationBarHidden(true, animated);
}

void OVManagepubController::viewDidAppear(bool animated) {
    OVBaseViewController::viewDidAppear(animated);
    // A screen being pushed is told it will appear before it joins the stack.
    if (auto* nav = navigationController()) nav->setNavigationBarHidden(true, false);
}

void OVManagepubController::backview() {
    if (auto* nav = navigationController()) nav->popViewController(true);
}

void OVManagepubController::getDeviceInfo() {
    std::weak_ptr<OVManagepubController> weak = sharedAs<OVManagepubController>();
    OVPublicDeviceManager::sharedPublicDeviceManager().getPublicInfoWithSn(
        deviceInfo_ ? deviceInfo_->sn() : std::nullopt,
        [weak](const std::shared_ptr<OVDeviceInfo>& info) {
            auto self = weak.lock();
            if (!self || !self->isViewLoaded() || !info) return;
            const Outlets& o = self->o_;
            // A missing title or place leaves the field as it is, while an empty title is shown as
            // a text saying that no name is displayed. Missing counts are shown as 0.
            if (auto t = info->titlePub(); t && o.titleTextFiled)
                o.titleTextFiled->setText(t->empty() ? "不显示名称" : *t);
            if (auto l = info->locationPub(); l && o.addressTextFiled)
                o.addressTextFiled->setText(*l);
            self->pubDviceInfo_ = info;
            if (o.countDay) o.countDay->setText(whole(info->publicTime().value_or(0)) + "天");
            if (o.countWatch) o.countWatch->setText(whole(info->viewNum().value_or(0)) + "人");
            self->dismissToast();
        },
        [weak](const std::string&) {
            auto self = weak.lock();
            if (!self || !self->isViewLoaded()) return;
            self->dismissToast();
            self->showToast(1, "获取信息失败");
        });
}

void OVManagepubController::pushSettingPubVC() {
    auto rename = OVSettingPubViewController::init();
    // Built from the fetched details, so until they have arrived the rename screen starts with no
    // title and no camera. A new title reaches this screen through kNotificationTitlePub.
    rename->setTitlePub(pubDviceInfo_ ? pubDviceInfo_->titlePub() : std::nullopt);
    rename->setDeviceInfo(pubDviceInfo_);
    if (auto* nav = navigationController()) nav->pushViewController(rename, true);
}

void OVManagepubController::openLocationPicker() {
    view()->endEditing(true);
    auto picker = OVLocationController::initWithNibName();
    // The picker needs its own navigation stack, whose root it is, and closes itself by dismissing
    // that stack. The choice arrives in setLocationName.
    presentViewController(std::make_shared<OVNavigationController>(picker), true);
}

void OVManagepubController::resetTitleName(const platform::Notification& n) {
    // Nothing is sent to the service here: the name goes into the field and the camera object. A
    // post without a text name is ignored.
    const platform::Value& name = n.userInfo["titlePub"];
    if (!name.isText()) return;
    if (o_.titleTextFiled) o_.titleTextFiled->setText(name.text());
    if (deviceInfo_) deviceInfo_->setTitlePub(name.text());
}

void OVManagepubController::setLocationName(const platform::Notification& n) {
    const platform::Value& chosen = n.userInfo["name"];
    if (!chosen.isText()) return;
    showToast(0, kLoading, false);
    // The picker's first row is a display text, not a place, so it is turned into an empty string
    // before it is sent. Any other name goes out unchanged.
    const std::string location = chosen.text() == kNoLocationName ? std::string() : chosen.text();
    std::weak_ptr<OVManagepubController> weak = sharedAs<OVManagepubController>();
    OVMyDeviceManager::sharedMyDeviceManager().modifyPubDeviceInfo(
        deviceInfo_, std::nullopt, location,
        [weak, location](const platform::Dict&) {
            auto self = weak.lock();
            if (!self || !self->isViewLoaded()) return;
            if (self->o_.addressTextFiled) self->o_.addressTextFiled->setText(location);
            if (self->deviceInfo_) self->deviceInfo_->setLocationPub(location);
            self->dismissToast();
        },
        [weak](const std::string&) {
            auto self = weak.lock();
            if (!self || !self->isViewLoaded()) return;
            self->dismissToast();
            self->showToast(1, "修改公开的位置失败！");
        });
}

void OVManagepubController::cancelPubClick() {
    // Only asks. The request is sent from alertViewClickedButtonAtIndex, where this screen
    // receives the answer as the alert's delegate.
    OVAlertView::alertViewWithTitle("停止给大家看", "是否不再给大家看您的摄像机？",
                                    weakAs<platform::Object>(), 0, this, "取消", "我要停止",
                                    std::nullopt, 0);
}

void OVManagepubController::alertViewClickedButtonAtIndex(OVAlertView&, int buttonIndex) {
    // Button 0 is the cancel button and 1 the confirming one, in the order their titles were
    // passed; anything but 1 leaves the camera public.
    if (buttonIndex != 1) return;
    std::weak_ptr<OVManagepubController> weak = sharedAs<OVManagepubController>();
    std::shared_ptr<OVDeviceInfo> device = deviceInfo_;
    OVPublicDeviceManager::sharedPublicDeviceManager().cancelShareMyDeviceWithSn(
        device ? device->sn() : std::nullopt,
        [weak, device](const std::string&) {
            auto self = weak.lock();
            // The sharing has ended on the service even if the user has left this screen, so the
            // lists are still told to reload; just the toast and the navigation are skipped.
            if (!self || !self->isViewLoaded()) {
                platform::NotificationCenter::shared().post(kNotificationReloadData);
                return;
            }
            // The mark is cleared before the post, so that observers reading this camera while
            // they reload find it no longer public. Popping comes last, as it takes this screen
            // off the stack.
            if (device) device->setCommon(false);
            platform::NotificationCenter::shared().post(kNotificationReloadData);
            self->showToast(1, "取消成功");
            if (auto* nav = self->navigationController()) nav->popToRootViewController(true);
        },
        [weak](const std::string& message) {
            auto self = weak.lock();
            if (!self || !self->isViewLoaded()) return;
            self->showToast(1, "取消失败：" + message);
        });
}
