/*
 * Gives screens their shared behaviour around the view life cycle. Loading the view subscribes to
 * the network and reload notifications, which are passed on to the virtual hooks. Each appearance
 * compares the session's user name with the one kept in userInfo_ and calls refresh unless both
 * are the same non-empty name; each disappearance returns the navigation bar to type 0. The toast
 * overloads all end in the longest one, which keeps the latest overlay in hud_ and hides the one
 * before.
 */
#include "app/foundation/ov_base_view_controller.h"

#include "app/foundation/ov_app_windows.h"
#include "app/model/ov_user_info.h"
#include "platform/foundation/log.h"
#include "platform/ui/control.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"

using platform::Color;
using platform::Image;
using platform::ImagePtr;

namespace {

const Color kGrey = Color::rgb255(240, 240, 240);
const Color kBlue = Color::rgb255(0, 174, 255);

// The navigation bar's background picture: 320 x 64 points from system version 7, 320 x 44
// below.
ImagePtr barBackground(const Color& color) {
    const double height = platform::Screen::systemVersionAtLeast(7.0) ? 64 : 44;
    return Image::filled({320, height}, color, platform::Screen::scale());
}

}  // namespace

int networkStatusOf(const platform::Notification& notification) {
    // Numbers are passed on without a range check. A result of -1 can mean either a carried -1 or
    // a payload that is not a number.
    return notification.userInfo.isNumber() ? int(notification.userInfo.integerValue()) : -1;
}

OVBaseViewController::OVBaseViewController(std::string nibName)
    : platform::ViewController(std::move(nibName)) {}

OVBaseViewController::~OVBaseViewController() = default;

void OVBaseViewController::viewDidLoad() {
    platform::ViewController::viewDidLoad();
    view()->setBackgroundColor(kGrey);
    // The shared notification centre holds the closures below, so they capture the screen weakly;
    // a strong capture would keep it alive through its own subscriptions. Locking gives a strong
    // reference for the length of the hook call.
    auto weak = weakAs<OVBaseViewController>();
    auto& center = platform::NotificationCenter::shared();
    netObserver_ =
        center.observe(kNotificationNetworkChanged, [weak](const platform::Notification& n) {
            if (auto self = weak.lock()) self->whenNetChanges(n);
        });
    reloadObserver_ =
        center.observe(kNotificationReloadData, [weak](const platform::Notification&) {
            if (auto self = weak.lock()) self->reloadData();
        });
}

void OVBaseViewController::viewWillAppear(bool animated) {
    platform::ViewController::viewWillAppear(animated);
    platform::Application::shared().setStatusBarStyle(platform::StatusBarStyle::LightContent);
    OVUserInfo& session = OVUserInfo::sharedUser();
    const auto name = session.signedUpName();
    // The name must be present and non-empty as well as equal. Two absent names compare equal, so
    // without that test a signed-out screen would refresh once and then skip; as written it
    // refreshes at every appearance. With "a" kept and "a" in the session nothing happens; with
    // "b" in the session the screen refreshes.
    if (userInfo_ && userInfo_->signedUpName() == name && name && !name->empty()) return;
    // First appearance, another user, or nobody signed in.
    if (className() == "OVMineCameraViewController") {
        platform::NotificationCenter::shared().post(kNotificationExchangeUser);
    }
    // Replaced before refresh runs, so an override that reads userInfo() gets the new user and not
    // the previous one.
    userInfo_ = OVUserInfo::initWithUserInfo(session);
    refresh();
}

void OVBaseViewController::viewWillDisappear(bool animated) {
    platform::ViewController::viewWillDisappear(animated);
    // The bar belongs to the navigation controller and is shared by the screens on its stack, so a
    // white bar would otherwise carry over to the next one. A screen that wants white has to ask
    // again at each appearance, after the base viewWillAppear, which sets the light status bar.
    setNavigationBarType(0);
}

void OVBaseViewController::backView() {
    if (auto* nav = navigationController()) nav->popViewController(true);
}

void OVBaseViewController::appEnterIntoBackground() {
    platform::console("appEnterIntoBackground, fore-class = " + className());
}

void OVBaseViewController::appEnterIntoForeground() {
    platform::console("appEnterIntoForeground, fore-class = " + className());
}

void OVBaseViewController::setNavigationBarType(int32_t type) {
    // The type starts at 0, so asking for 0 on a new screen paints nothing. An unlisted value is
    // remembered but leaves the look alone: going 1, 5, 0 keeps the bar white at 5 and turns it
    // blue at 0.
    if (type == navigationBarType_) return;
    navigationBarType_ = type;
    if (type != 0 && type != 1) return;
    const bool white = type == 1;
    platform::Application::shared().setStatusBarStyle(
        white ? platform::StatusBarStyle::Default : platform::StatusBarStyle::LightContent);
    auto* nav = navigationController();
    if (!nav) return;
    platform::NavigationBar* bar = nav->navigationBar();
    bar->setBarStyle(white ? platform::BarStyle::Default : platform::BarStyle::Black);
    platform::BarTextAttributes title;
    title.color = white ? Color::black() : Color::white();
    title.font = platform::Font::system(17);
    if (!platform::Screen::systemVersionAtLeast(7.0)) title.shadowColor = Color::clear();
    bar->setTitleTextAttributes(title);
    bar->setBackgroundImage(barBackground(white ? Color::white() : kBlue));
}

void OVBaseViewController::setBackBarWithImage(ImagePtr image, Action action) {
    const double width = platform::Screen::systemVersionAtLeast(7.0) ? 17 : 37;
    auto button = std::make_shared<platform::Button>(platform::ButtonType::Custom,
                                                     platform::Rect(0, 0, width, 17));
    button->setImage(image ? image : Image::named("back_bar"));
    // The screen's navigation item holds the button and the button holds this closure, so a strong
    // capture of the screen would form a cycle. The caller's action is stored as given, so the
    // same care applies to what it captures.
    auto weak = weakAs<OVBaseViewController>();
    button->addAction(platform::ControlEventTouchUpInside, [weak, action] {
        // Calling an empty std::function throws, hence the test. The fallback goes through the
        // virtual backView, so a screen's override decides what going back means.
        if (action) {
            action();
        } else if (auto self = weak.lock()) {
            self->backView();
        }
    });
    navigationItem().setLeftBarButtonItem(platform::BarButtonItem::withCustomView(button));
}

static std::shared_ptr<platform::Button> rightBarButton(std::function<void()> action) {
    auto button = std::make_shared<platform::Button>(platform::ButtonType::Custom,
                                                     platform::Rect(0, 0, 44, 44));
    button->titleLabel()->setFont(platform::Font::system(14));
    // With an empty action the button is still shown, but a tap does nothing.
    if (action) button->addAction(platform::ControlEventTouchUpInside, std::move(action));
    return button;
}

static platform::BarButtonItems rightItems(std::shared_ptr<platform::Button> button) {
    // The negative space moves the button 10 points towards the screen's edge.
    auto space =
        platform::BarButtonItem::fixedSpace(platform::Screen::systemVersionAtLeast(7.0) ? -10 : 0);
    // Right-hand items are laid out from the screen's edge inwards, so the space has to come first
    // to act between the edge and the button.
    return {space, platform::BarButtonItem::withCustomView(std::move(button))};
}

void OVBaseViewController::setRightBarWithTitle(const std::string& title, Action action) {
    auto button = rightBarButton(std::move(action));
    button->setTitle(title);
    button->setTitleColor(Color::white());
    navigationItem().setRightBarButtonItems(rightItems(button));
}

void OVBaseViewController::setRightBarWithImage(ImagePtr image, Action action) {
    auto button = rightBarButton(std::move(action));
    button->setImage(std::move(image));
    button->setTitleColor(Color::systemBlue());
    navigationItem().setRightBarButtonItems(rightItems(button));
}

// ---- Toasts ---------------------------------------------------------------------------

void OVBaseViewController::showToast(int type, const std::string& msg) {
    showToast(type, msg, true, view(), 2);
}

void OVBaseViewController::showToast(int type, const std::string& msg, bool autoDismiss) {
    showToast(type, msg, autoDismiss, view(), 2);
}

void OVBaseViewController::showToastAttachToWindow(int type, const std::string& msg,
                                                   bool attachToWindow) {
    // Without any window the toast falls back to this screen's own view.
    platform::View* parent = attachToWindow ? OVAppMainWindow() : view();
    showToast(type, msg, true, parent ? parent : view(), 2);
}

void OVBaseViewController::showToastInterval(int type, const std::string& msg, int64_t interval) {
    showToast(type, msg, true, view(), interval);
}

void OVBaseViewController::showToast(int type, const std::string& msg, bool autoDismiss,
                                     platform::View* parentView) {
    showToast(type, msg, autoDismiss, parentView, 2);
}

void OVBaseViewController::showToast(int type, const std::string& msg, bool autoDismiss,
                                     platform::View* parentView, int64_t interval) {
    showToast(type, msg, autoDismiss, parentView, interval, 0.5);
}

// The last parameter is unnamed and has no effect on where the toast appears. autoDismiss and
// interval count just for text toasts, since a spinner gets no hide timer.
void OVBaseViewController::showToast(int type, const std::string& msg, bool autoDismiss,
                                     platform::View* parentView, int64_t interval, double) {
    OKAVO_ASSERT_MAIN_THREAD();
    // With no parent the call ends here, and a toast already showing stays as it is.
    if (!parentView) return;
    auto hud = platform::ProgressHUD::showHUDAddedTo(parentView, true);
    hud->setAutoresizingMask(platform::AutoresizingFlexibleTopMargin);
    hud->setDetailsLabelText(msg);
    hud->setRemoveFromSuperViewOnHide(true);
    if (type != 0) {
        hud->setMode(platform::ProgressHUDMode::Text);
        if (autoDismiss) hud->hide(true, double(interval));
    } else {
        hud->setMode(platform::ProgressHUDMode::Indeterminate);
    }
    // The previous overlay goes without animation, so the two do not fade over each other. This
    // also ends a spinner when a text toast follows it. The comparison keeps the overlay just set
    // up from being hidden should it be the one already held.
    if (hud_ && hud_ != hud) hud_->hide(false);
    hud_ = std::move(hud);
}

void OVBaseViewController::dismissToast() {
    // hud_ keeps pointing at the hidden overlay until the next toast or setHud replaces it, so a
    // non-null hud() does not mean that a toast is visible.
    if (hud_) hud_->hide(true);
}
