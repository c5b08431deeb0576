/*
 * Runs the account and security page: nickname, password change, gesture password switch and
 * logout. A registered builder supplies the static layout and its outlets, and viewDidLoad adds
 * the first panel and connects the controls. Gesture password changes go through a password alert
 * whose tag selects the handler; the handler has the password checked by the business manager, and
 * an accepted one leads to the pattern screen. Asynchronous callbacks hold the page weakly and do
 * nothing to it once it is gone. User data and the switch are read again at each appearance, so
 * they follow changes made on pushed screens.
 */
#include "app/account/ov_about_me_view_controller.h"

#include <algorithm>
#include <mutex>

#include "app/account/ov_account_pages.h"
#include "app/foundation/string_helpers.h"
#include "app/service/ov_business_manager.h"
#include "app/service/ov_monster_error.h"
#include "app/model/ov_user_info.h"
#include "app/service/tluc_session.h"
#include "platform/foundation/runloop.h"
#include "platform/ui/image.h"
#include "platform/ui/interface.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"

using platform::Color;
using platform::Rect;

namespace {

constexpr const char* kOffline = "已断开与互联网的连接";
const Color kGreen = Color::rgba(136.0 / 255, 207.0 / 255, 54.0 / 255);

std::string localized(std::string_view key) {
    return OVLocalized(key);
}

// The account password typed into a password-check alert.
std::string typedPassword(OVAlertView& alert) {
    // The alert may be backed by a controller or by an older alert view, so both are tried. With
    // no field in either, the result is empty and the handlers treat it as a missing password.
    if (auto controller = alert.alertController()) {
        auto fields = controller->textFields();
        if (!fields.empty() && fields[0]) return fields[0]->text();
    }
    if (const auto& old = alert.alertView()) {
        if (auto* f = old->textFieldAtIndex(0)) return f->text();
    }
    return {};
}

// Both the factory and the constructor call this, so the layout is registered whichever way the
// page is made; the once flag keeps the second call from registering it again.
void registerLayout() {
    static std::once_flag once;
    std::call_once(once, [] {
        platform::registerInterface("OVAboutMeViewController", [](platform::Object* owner) {
            const Rect screen = platform::Screen::bounds();
            const double w = screen.width();
            // Laid out in the area the page gets under the status and navigation bars: the
            // first panel, made in code at y 74 and kept at its distance from the bottom,
            // then stays at 74 and leaves the top to the account.
            const double bars = (platform::Application::shared().isStatusBarHidden() ? 0 : 20) +
                                platform::NavigationBar::kHeight;
            auto view = std::make_shared<platform::View>(
                Rect(0, 0, w, std::max(screen.height() - bars, 0.0)));
            view->setBackgroundColor(Color::rgb255(236, 236, 236));
            OVAboutMeViewController::Outlets o;
            // The account: picture, name and account name above the first panel.
            o.userImage = std::make_shared<platform::ImageView>(Rect(15, 12, 50, 50));
            o.userImage->setImage(platform::Image::named("user"));
            o.userName = std::make_shared<platform::Label>(Rect(75, 14, w - 90, 22));
            o.userName->setFont(platform::Font::system(15));
            o.email = std::make_shared<platform::Label>(Rect(75, 38, w - 90, 22));
            o.email->setFont(platform::Font::system(13));
            o.email->setTextColor(Color::white(0.4));
            // The gesture password panel under the first one.
            auto panel = std::make_shared<platform::View>(Rect(0, 180, w, 88));
            panel->setBackgroundColor(Color::white());
            auto switchLabel = std::make_shared<platform::Label>(Rect(15, 0, 200, 44));
            switchLabel->setText("手势密码");
            switchLabel->setFont(platform::Font::system(16));
            panel->addSubview(switchLabel);
            // The switch is 51 wide, so starting at w - 66 leaves a margin of 15, the same as the
            // text has on the left.
            o.patternSwitch = std::make_shared<platform::Switch>(Rect(w - 66, 6, 51, 31));
            panel->addSubview(o.patternSwitch);
            o.groupTwolineImage =
                std::make_shared<platform::ImageView>(platform::Image::named("lineImage.png"));
            o.groupTwolineImage->setFrame(Rect(0, 44, w, 0.5));
            panel->addSubview(o.groupTwolineImage);
            o.changeGesture = std::make_shared<platform::Button>(platform::ButtonType::Custom,
                                                                 Rect(0, 44, w, 44));
            o.changeGesture->setTitle("修改手势密码");
            o.changeGesture->setTitleColor(Color::black());
            o.changeGesture->setContentHorizontalAlignment(
                platform::ContentHorizontalAlignment::Left);
            o.changeGesture->setContentEdgeInsets(platform::EdgeInsets{0, 15, 0, 0});
            panel->addSubview(o.changeGesture);
            // Added after the button that fills the second row, so the arrow is painted on top of
            // it.
            o.groupTwoRightImage =
                std::make_shared<platform::ImageView>(platform::Image::named("rightPrint.png"));
            o.groupTwoRightImage->setFrame(Rect(w - 25, 62, 6, 10));
            panel->addSubview(o.groupTwoRightImage);
            o.clauseLable = std::make_shared<platform::Label>(Rect(15, 272, w - 30, 20));
            o.clauseLable->setText("开启后，进入应用时需要绘制手势密码");
            o.clauseLable->setFont(platform::Font::system(12));
            o.clauseLable->setTextColor(Color::white(0.6));
            o.logout = std::make_shared<platform::Button>(platform::ButtonType::Custom,
                                                          Rect(12, 320, w - 24, 44));
            o.logout->setTitle("退出登录");
            o.logout->setBackgroundColor(Color::rgb255(230, 70, 60));
            o.logout->layer().cornerRadius = 6;
            for (const auto& v : std::vector<std::shared_ptr<platform::View>>{
                     o.userImage, o.userName, o.email, panel, o.clauseLable, o.logout}) {
                view->addSubview(v);
            }
            // The outlets are handed over solely to this controller type; for another owner the
            // view is still built and returned, but nothing is connected.
            if (auto* vc = dynamic_cast<OVAboutMeViewController*>(owner)) {
                vc->setView(view);
                vc->setOutlets(std::move(o));
            }
            return std::vector<std::shared_ptr<platform::Object>>{view};
        });
    });
}

}  // namespace

std::shared_ptr<OVAboutMeViewController> OVAboutMeViewController::initWithNibName(
    const std::string& nibName) {
    registerLayout();
    return std::make_shared<OVAboutMeViewController>(nibName);
}

OVAboutMeViewController::OVAboutMeViewController(std::string nibName)
    : OVBaseViewController(std::move(nibName)) {
    registerLayout();
}

// Builds the upper panel in code, then connects the outlets from the registered layout. Outlets
// are tested before use because they stay null when the builder has not filled them.
void OVAboutMeViewController::viewDidLoad() {
    OVBaseViewController::viewDidLoad();
    setBackBarWithImage(nullptr);
    setTitle("账号与安全");
    auto weak = weakAs<OVAboutMeViewController>();
    // Turns a member function into a callback that holds the page weakly. The page owns these
    // buttons through its view, so a strong pointer in the callback would keep both alive.
    auto on = [weak](void (OVAboutMeViewController::*action)()) {
        return [weak, action] {
            if (auto self = weak.lock()) ((*self).*action)();
        };
    };

    auto panel =
        std::make_shared<platform::View>(Rect(0, 74, platform::Screen::bounds().width(), 88));
    panel->setBackgroundColor(Color::white());
    panel->layer().cornerRadius = 2;
    panel->layer().borderWidth = 0.5;
    panel->layer().borderColor = Color::rgb255(220, 220, 220);
    panel->setAutoresizingMask(platform::AutoresizingFlexibleTopMargin);
    view()->addSubview(panel);

    // Both rows of the panel share this look. Left alignment with an inset of 15 lines their
    // titles up with those of the gesture panel.
    auto row = [](const Rect& frame, const std::string& title, std::optional<Color> background) {
        auto b = std::make_shared<platform::Button>(platform::ButtonType::Custom, frame);
        b->setTitle(title);
        if (auto* l = b->titleLabel()) {
            l->setFont(platform::Font::system(16));
            l->setTextAlignment(platform::TextAlignment::Left);
        }
        b->setContentHorizontalAlignment(platform::ContentHorizontalAlignment::Left);
        b->setContentEdgeInsets(platform::EdgeInsets{0, 15, 0, 0});
        b->setBackgroundColor(background);
        b->setTitleColor(Color::black());
        b->layer().cornerRadius = 6;
        return b;
    };
    userNameSetting_ = row(Rect(0, 0, 260, 44), localized("my nickname"), Color::red());
    userNameSetting_->addAction(platform::ControlEventTouchUpInside,
                                on(&OVAboutMeViewController::changeName));
    panel->addSubview(userNameSetting_);
    // Starts at 45 rather than 44 to leave one point for the dividing line.
    passwordSetting_ = row(Rect(0, 45, 260, 44), localized("SettingPassword"), Color::clear());
    passwordSetting_->addAction(platform::ControlEventTouchUpInside,
                                on(&OVAboutMeViewController::changePassword));
    panel->addSubview(passwordSetting_);

    // Lies over the right part of the nickname row, from x 115 to 255, and takes the taps there,
    // so it needs the same action as the row. Its title is set in reloadUserInfo.
    cellUserName_ =
        std::make_shared<platform::Button>(platform::ButtonType::Custom, Rect(115, 0, 140, 44));
    if (auto* l = cellUserName_->titleLabel()) l->setFont(platform::Font::system(13));
    cellUserName_->setContentHorizontalAlignment(platform::ContentHorizontalAlignment::Right);
    cellUserName_->setContentEdgeInsets(platform::EdgeInsets{0, 10, 0, 0});
    cellUserName_->setBackgroundColor(Color::blue());
    cellUserName_->setTitleColor(kGreen);
    cellUserName_->layer().cornerRadius = 6;
    cellUserName_->addAction(platform::ControlEventTouchUpInside,
                             on(&OVAboutMeViewController::changeName));
    panel->addSubview(cellUserName_);

    auto line = std::make_shared<platform::ImageView>(platform::Image::named("lineImage.png"));
    line->setFrame(Rect(0, 44, 294, 1));
    panel->addSubview(line);
    // One arrow per row, 18 below the row's top: the second row is counted from 44, which gives
    // 62.
    for (double y : {18.0, 62.0}) {
        auto arrow =
            std::make_shared<platform::ImageView>(platform::Image::named("rightPrint.png"));
        arrow->setFrame(Rect(265, y, 6, 10));
        panel->addSubview(arrow);
    }
    ucSession_ = &TLUCSession::sharedSession();

    if (outlets_.patternSwitch) {
        outlets_.patternSwitch->addAction(platform::ControlEventValueChanged,
                                          on(&OVAboutMeViewController::showSwitchPatternAlert));
    }
    if (outlets_.changeGesture) {
        outlets_.changeGesture->addAction(platform::ControlEventTouchUpInside,
                                          on(&OVAboutMeViewController::showChangePatternAlert));
    }
    if (outlets_.logout) {
        outlets_.logout->addAction(platform::ControlEventTouchUpInside, [weak] {
            auto self = weak.lock();
            if (!self) return;
            // This tag has no case of its own in alertViewClickedButtonAtIndex, so the answer
            // reaches the default branch, where button index 1 logs out.
            OVAlertView::alertViewWithTitle(localized("Tessel okavo"), "确定退出登录吗？",
                                            self->weakAs<platform::Object>(), 0, self.get(),
                                            localized("Cancel"), localized("OK"), std::nullopt,
                                            kLogoutConfirmAlertTag);
        });
    }
}

// Also runs when a pushed screen is popped, which is how a new nickname or a finished or abandoned
// pattern set-up shows up here without a message from that screen.
void OVAboutMeViewController::viewWillAppear(bool animated) {
    OVBaseViewController::viewWillAppear(animated);
    reloadUserInfo();
    reloadGuestureInfo();
}

// Three outcomes are kept apart: no value means the read failed, 0 means no pattern, and another
// number, such as 1598, means one is set.
void OVAboutMeViewController::reloadGuestureInfo() {
    auto* sw = outlets_.patternSwitch.get();
    if (!sw) return;
    // A read that failed is read once more by the lookup, after the repair it caused.
    const std::optional<int64_t> pattern = OVUserInfo::sharedUser().accountPattern();
    // After a failed read neither position would be true, so the switch is hidden and a toast
    // explains it. A later successful read shows it again.
    sw->setHidden(!pattern);
    if (!pattern) {
        showToast(1, kPatternReadFailedText);
        return;
    }
    sw->setOn(*pattern != 0);
}

void OVAboutMeViewController::backView() {
    if (auto* nav = navigationController()) nav->popViewController(true);
}

void OVAboutMeViewController::reloadUserInfo() {
    OVUserInfo& user = OVUserInfo::sharedUser();
    // The button is created in viewDidLoad; before that there is nothing to fill.
    if (!cellUserName_) return;
    if (user.logined()) {
        if (outlets_.email) outlets_.email->setText(user.signedUpName().value_or(""));
        const auto nick = user.nickname();
        // A missing and an empty nickname are treated alike, so a signed-in user without one sees
        // the placeholder rather than a blank button.
        cellUserName_->setTitle(nick && !nick->empty() ? *nick : localized("no nick name"));
        cellUserName_->setTitleColor(kGreen);
    } else {
        cellUserName_->setTitle(localized("nick name"));
    }
}

// Reached from the nickname row and from the name button lying over it.
void OVAboutMeViewController::changeName() {
    setHidesBottomBarWhenPushed(true);
    auto editor =
        OVSettingUserNameViewController::initWithNibName("OVSettingUserNameViewController");
    editor->setHidesBottomBarWhenPushed(true);
    if (auto* nav = navigationController()) nav->pushViewController(editor, true);
}

void OVAboutMeViewController::changePassword() {
    // Without a signed-in account the tap has no effect.
    if (!OVUserInfo::sharedUser().logined()) return;
    setHidesBottomBarWhenPushed(true);
    auto screen = OVSettingPasswordViewController::init();
    screen->setHidesBottomBarWhenPushed(true);
    if (auto* nav = navigationController()) nav->pushViewController(screen, true);
}

// The question is the same for both uses, so the tag is what tells alertViewClickedButtonAtIndex
// which handler gets the answer. A new use needs a tag of its own and a case there.
void OVAboutMeViewController::showPasswordAlert(int tag) {
    OVAlertView::alertViewWithTitle(localized("Tessel okavo"), localized("Password here"),
                                    weakAs<platform::Object>(), 1, this, localized("Cancel"),
                                    localized("OK"), std::nullopt, tag);
}

// Runs on the switch's value change, so the switch already shows the new position while the
// question is open. handleSwitchPatternAlertView has to turn it back if the change does not go
// through.
void OVAboutMeViewController::showSwitchPatternAlert() {
    showPasswordAlert(kSwitchPatternAlertTag);
}

void OVAboutMeViewController::showChangePatternAlert() {
    showPasswordAlert(kChangePatternAlertTag);
}

void OVAboutMeViewController::alertViewClickedButtonAtIndex(OVAlertView& alert, int buttonIndex) {
    switch (alert.alertTag()) {
        case kSwitchPatternAlertTag:
            handleSwitchPatternAlertView(alert, buttonIndex);
            return;
        case kChangePatternAlertTag:
            handleChangePatternAlertView(alert, buttonIndex);
            return;
        // This alert comes from refusedPassword and has a single button, so the index is not
        // looked at and closing it logs out.
        case kLogoutAlertTag:
            logout_();
            return;
        default:
            // Takes the logout confirmation, and any tag without a case above.
            if (buttonIndex == 1) logout_();
            return;
    }
}

// Called after the password has been accepted, both for switching on and for changing the pattern.
// This page becomes the delegate so that it can close the screen when the set-up ends or is
// abandoned.
void OVAboutMeViewController::pushPatternSetup() {
    auto lock =
        OVPatternLockViewController::initWithStyle(OVPatternLockViewController::kStyleSetup);
    lock->setStatus(OVPatternLockViewController::kStatusSetupFirst);
    lock->setDelegate(weakAs<OVPatternLockViewControllerDelegate>());
    setHidesBottomBarWhenPushed(true);
    lock->setHidesBottomBarWhenPushed(true);
    if (auto* nav = navigationController()) nav->pushViewController(lock, true);
}

void OVAboutMeViewController::refusedPassword(const platform::Dict& reply) {
    // A reply of the user centre carries "errno"/"errmsg"; a network failure our own record.
    const auto& code = reply["errno"];
    // Tries the user centre's text first, then our own; a reply with neither leaves the message
    // empty.
    std::string message = reply["errmsg"].isText()     ? reply["errmsg"].text()
                          : reply["errorMsg"].isText() ? reply["errorMsg"].text()
                                                       : std::string();
    // The type is tested before the value is read, since a network failure record may carry no
    // number here. Code 234 does not end in a toast: its alert leads to logout through
    // kLogoutAlertTag.
    if (code.isNumber() && code.integerValue() == 234) {
        OVAlertView::alertViewWithTitle(localized("Tessel okavo"), message,
                                        weakAs<platform::Object>(), 0, this, localized("OK"),
                                        std::nullopt, std::nullopt, kLogoutAlertTag);
        return;
    }
    showToast(1, message);
}

// The pattern changes only after the password is accepted. Cancel, an empty password, no
// connection, a refusal and a failed save all put the switch back.
void OVAboutMeViewController::handleSwitchPatternAlertView(OVAlertView& alert, int buttonIndex) {
    platform::Switch* sw = outlets_.patternSwitch.get();
    if (!sw) return;
    // This is the position the user has just chosen, so !on is the one before the tap. Switching
    // on gives on = true, and cancelling then sets the switch to false.
    const bool on = sw->isOn();
    const std::string password = typedPassword(alert);
    if (buttonIndex == alert.cancelButtonIndex()) {
        sw->setOn(!on);
        return;
    }
    if (AdditionsFunction::isEmptyOrWhitespace(password)) {
        showToast(1, localized("Password cannot be empty"));
        sw->setOn(!on);
        return;
    }
    if (!OVBusinessManager::isReachable()) {
        sw->setOn(!on);
        showToast(1, kOffline);
        return;
    }
    // Stays up during the request; both callbacks dismiss it.
    showToast(0, "", false);
    auto weak = weakAs<OVAboutMeViewController>();
    OVBusinessManager::sharedBusinessManager().checkUserPassword(
        password,
        [weak, on](const platform::Dict&) {
            auto self = weak.lock();
            if (!self) return;
            self->dismissToast();
            // The stored pattern is what the lock checks: a switch that could not clear it
            // goes back, and no set-up starts over a pattern that is still there.
            if (!OVPatternLockViewController::savePattern(0)) {
                if (auto* s = self->outlets_.patternSwitch.get()) s->setOn(!on);
                self->showToast(1, localized("Save Pattern Failed"));
                return;
            }
            // Switching off is complete once the pattern is cleared. Switching on continues with
            // the set-up; if that is abandoned, the next appearance sets the switch from the
            // stored value.
            if (on) self->pushPatternSetup();
        },
        [weak, on](const platform::Dict& reply) {
            auto self = weak.lock();
            if (!self) return;
            // Dismissed before the refusal is handled, because refusedPassword may show a toast of
            // its own that a later dismissal would take away.
            self->dismissToast();
            if (auto* s = self->outlets_.patternSwitch.get()) s->setOn(!on);
            self->refusedPassword(reply);
        });
}

// Unlike the switch handler, this one has no control to turn back and does not clear the stored
// pattern before the set-up starts.
void OVAboutMeViewController::handleChangePatternAlertView(OVAlertView& alert, int buttonIndex) {
    if (buttonIndex == alert.cancelButtonIndex()) return;
    const std::string password = typedPassword(alert);
    if (AdditionsFunction::isEmptyOrWhitespace(password)) {
        showToast(1, localized("Password cannot be empty"));
        return;
    }
    // Taken before the connection test because the delayed retry needs it as well as the request.
    auto weak = weakAs<OVAboutMeViewController>();
    if (!OVBusinessManager::isReachable()) {
        showToast(1, kOffline);
        // The same question again, with an empty field, once the toast has been read.
        platform::mainQueue().after(2.0, [weak] {
            if (auto self = weak.lock()) self->showChangePatternAlert();
        });
        return;
    }
    showToast(0, "", false);
    OVBusinessManager::sharedBusinessManager().checkUserPassword(
        password,
        [weak](const platform::Dict&) {
            auto self = weak.lock();
            if (!self) return;
            self->dismissToast();
            self->pushPatternSetup();
        },
        [weak](const platform::Dict& reply) {
            auto self = weak.lock();
            if (!self) return;
            self->dismissToast();
            self->refusedPassword(reply);
        });
}

// Closes the pattern screen the way it was opened: a presented one is dismissed, a pushed one
// popped. Popping brings this page back and with it the reload in viewWillAppear.
void OVAboutMeViewController::viewControllerDidPatternSet(OVPatternLockViewController& lock) {
    if (presentedViewController()) {
        lock.dismissViewController(true);
    } else if (auto* nav = navigationController()) {
        nav->popViewController(true);
    }
}

// Giving up closes the screen exactly as success does; the difference shows in the stored pattern,
// which the page reads again.
void OVAboutMeViewController::viewControllerDidQuit(OVPatternLockViewController& lock) {
    viewControllerDidPatternSet(lock);
}

// Common end of the confirmed logout and of the alert for code 234. The completion does no more
// here than remove the toast.
void OVAboutMeViewController::logout_() {
    showToast(0, "", false);
    auto weak = weakAs<OVAboutMeViewController>();
    OVBusinessManager::sharedBusinessManager().logoutUserCenter([weak] {
        if (auto self = weak.lock()) self->dismissToast();
    });
}

void OVAboutMeViewController::getCaptcha(platform::Button& button) {
    // The title doubles as the busy flag: while it reads "getting captcha", further taps are
    // ignored. Both callbacks change it, so the button can be used again after success and after
    // failure.
    if (button.title(platform::ControlStateNormal) == localized("getting captcha")) return;
    button.setTitle(localized("getting captcha"));
    auto weak = weakAs<OVAboutMeViewController>();
    // The request may outlast the button, so the callbacks hold it weakly. The cast is valid
    // because the shared view is this same button.
    std::weak_ptr<platform::Button> weakButton =
        std::static_pointer_cast<platform::Button>(button.sharedView());
    OVBusinessManager::sharedBusinessManager().requestCaptcha(
        [weakButton](const OVCaptcha& captcha) {
            auto b = weakButton.lock();
            if (!b) return;
            // The waiting text is cleared so that the picture stands alone, which also ends the
            // busy state.
            b->setTitle("");
            b->setImage(captcha.captcha);
        },
        [weak, weakButton](const platform::Dict& reply) {
            // The button is restored independently of the page, and the toast is shown only if the
            // page still exists.
            if (auto b = weakButton.lock()) b->setTitle(localized("click to get captcha"));
            if (auto self = weak.lock())
                self->showToast(1, reply["errorMsg"].isText() ? reply["errorMsg"].text() : "");
        });
}
