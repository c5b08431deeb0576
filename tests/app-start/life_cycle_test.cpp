// After the launch: the session ending (failure, logout), the login over the kept tab bar,
// the gesture lock's answers, life-cycle notifications, the version alert and WeChat.

#include <gtest/gtest.h>
#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "app/service/app_configuration.h"
#include "app/account/ov_gregist_view_controller.h"
#include "app/foundation/ov_app_kits.h"
#include "app/store/ov_db_tool.h"
#include "app/shell/ov_root_tabbar_controller.h"
#include "app/shell/ov_welcome_controller.h"
#include "app/foundation/string_helpers.h"
#include "app/liveview/corvane_player.h"
#include "app/service/ov_business_manager.h"
#include "app/model/ov_user_info.h"
#include "platform/foundation/notifications.h"
#include "platform/foundation/paths.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/text_input.h"
#include "tests/app-start/app_start_fixture.h"

namespace appstart {
namespace {

using platform::Application;
using platform::Value;
using ::testing::ElementsAre;

// Runs the launched app through logins, logouts, session failures, the gesture lock and WeChat,
// and checks both the screen and the log of named events that the fixture records. Tests store an
// account or session where they need one, call launch(), trigger a change, and let the queues run
// with settleAll or runUntil before they assert. Many also call clearEvents() first, so that an
// exact event list holds only what the change caused. The login screen can be the main window's
// root or be presented over the tab bar, and the helpers look in one place each, because where it
// appears is part of what is tested.
template <typename T>
T* topOf(platform::ViewController* vc) {
    // A null vc needs no check: dynamic_cast of a null pointer gives null, so a window without a
    // root, or a tab bar that presents nothing, answers null just as a controller of another type
    // does.
    auto* nav = dynamic_cast<platform::NavigationController*>(vc);
    return nav ? dynamic_cast<T*>(nav->topViewController()) : nullptr;
}

// Keeps the lookups that tell the two places of a login screen apart, and the longer set-ups that
// several tests share.
class LifeCycleTest : public AppStartTest {
  protected:
    // Dereferences the delegate's tab bar, which does not exist until a login has succeeded or a
    // stored session was launched, so call it only after one of these.
    OVRootTabbarController& tabs() { return *delegate_->mainTabBarController(); }
    // Goes through tabs() and so needs an existing tab bar. rootLogin() below needs only the
    // window and also works at a first start.
    OVLoginVC* presentedLogin() { return topOf<OVLoginVC>(tabs().presentedViewController().get()); }
    OVLoginVC* rootLogin() {
        return topOf<OVLoginVC>(delegate_->window()->rootViewController().get());
    }
    // Counts visible views that belong to a login screen. A second login screen stacked on the
    // first shows up here as 2, while presentedLogin() and rootLogin() would each still find just
    // one.
    size_t visibleLoginScreens() {
        size_t n = 0;
        for (auto* v : driver.visibleViews()) {
            if (auto* vc = v->viewController(); vc && dynamic_cast<OVLoginVC*>(vc)) ++n;
        }
        return n;
    }
    // Logged in with the lock on screen.
    OVPatternLockViewController* lockedAfterLogin(int64_t pattern) {
        // The stored account has a pattern but no session, so the launch stops at the login
        // screen, and the lock comes up only after the login made there.
        storeAccountWithoutSession(pattern);
        launch();
        loginThroughScreen();
        // The lock has a window of its own, apart from the main one. The cast gives null when
        // something else is its root, so callers assert the result before using it. The pointer
        // does not own the controller.
        auto* lock = dynamic_cast<OVPatternLockViewController*>(
            delegate_->patterWindow()->rootViewController().get());
        EXPECT_TRUE(delegate_->patterWindow()->isKeyWindow());
        return lock;
    }
    // The first login screen sends its login, then another takes the window's root while the
    // answer is on its way. Answers the first screen, as a weak reference.
    std::weak_ptr<platform::ViewController> replaceLoginMidLogin(const std::string& password) {
        launch();
        auto* login = rootLogin();
        EXPECT_NE(login, nullptr);
        if (!login) return {};
        EXPECT_TRUE(driver.type(login->textUserName(), std::string(servicetest::kAccount) + "\n"));
        EXPECT_TRUE(driver.type(login->textUserKey(), password));
        // Taken before the tap, so the test can later see whether anything still holds the screen
        // without holding it itself. The raw login pointer may dangle once the notification below
        // has replaced the root.
        std::weak_ptr<platform::ViewController> first = login->sharedAs<platform::ViewController>();
        EXPECT_TRUE(driver.tap(login->btnLogin()));
        // The spinner shows that the login was sent, which makes the replacement below happen
        // after the request started.
        EXPECT_NE(driver.currentHud(), nullptr);
        platform::NotificationCenter::shared().post(kNotificationLoginOut);
        settleAll();
        // The first screen no longer holds the root. A quick answer may already have logged
        // in by now, leaving neither screen there.
        const auto stillThere = first.lock();
        // The lock keeps the old screen alive during the comparison, so its address cannot be
        // reused by the new one. It ends with this helper and does not disturb the callers'
        // expired() checks.
        EXPECT_TRUE(!stillThere || rootLogin() != stillThere.get()) << driver.dumpTree();
        return first;
    }
    // Accepts any loginOut already in the log, so an earlier one would end the wait at once. A
    // timeout fails the test but returns only from this helper; the caller goes on.
    void waitForLogout() {
        ASSERT_TRUE(runUntil([&] { return hasEvent("loginOut"); }, 20.0));
        settleAll();
    }
};

TEST_F(LifeCycleTest, LogoutPresentsTheLoginOverTheKeptTabBarAndTheNextLoginDismissesIt) {
    storeSession();
    launch();
    auto tabBar = delegate_->mainTabBarController();
    auto* first = dynamic_cast<platform::NavigationController*>(tabs().viewControllers()[0].get());
    // Moves the app away from its starting state, with a page pushed on the first tab and the
    // second tab selected, so that the return to tab 0 with a single screen can be seen below.
    first->pushViewController(std::make_shared<OVBaseViewController>(), false);
    tabs().setSelectedIndex(1);
    clearEvents();

    OVBusinessManager::sharedBusinessManager().logoutUserCenter(nullptr);
    waitForLogout();

    // ElementsAre fixes the order and the number: a second showLogin would fail here.
    EXPECT_THAT(events(), ElementsAre("loginOut", "showLogin"));
    ASSERT_NE(presentedLogin(), nullptr) << driver.dumpTree();
    EXPECT_EQ(visibleLoginScreens(), 1u);
    // The user will come back to the camera list.
    EXPECT_EQ(tabs().selectedIndex(), 0u);
    EXPECT_EQ(first->viewControllers().size(), 1u);

    clearEvents();
    loginThroughScreen();
    EXPECT_EQ(tabs().presentedViewController(), nullptr);
    // Compares the controller itself with the one from before the logout. Together with the
    // missing loadApp this shows that the login reuses the tab bar and does not build a new one.
    EXPECT_EQ(delegate_->mainTabBarController(), tabBar);
    EXPECT_EQ(delegate_->window()->rootViewController(), tabBar);
    EXPECT_FALSE(hasEvent("loadApp"));
}

TEST_F(LifeCycleTest, ALoginForALoginScreenThatWentStillReachesTheOwner) {
    auto first = replaceLoginMidLogin(servicetest::kPassword);
    ASSERT_TRUE(runUntil([&] { return hasEvent("didLogIn"); }, 20.0)) << driver.dumpTree();
    settleAll();
    EXPECT_TRUE(OVUserInfo::sharedUser().logined());
    ASSERT_TRUE(delegate_->mainTabBarController());
    EXPECT_EQ(delegate_->window()->rootViewController(), delegate_->mainTabBarController());
    EXPECT_EQ(driver.currentHud(), nullptr) << driver.dumpTree();
    // Neither the finished request nor its callbacks may keep the replaced screen alive.
    EXPECT_TRUE(first.expired());
}

TEST_F(LifeCycleTest, AFailedLoginForALoginScreenThatWentLeavesNoSpinner) {
    auto first = replaceLoginMidLogin("not-the-password");
    // Checked before the wait for the spinner, so the old screen must be gone even if the answer
    // has yet to come.
    EXPECT_TRUE(first.expired());
    // The screen that raised the spinner no longer exists, yet the failed answer still has to take
    // it down.
    ASSERT_TRUE(runUntil([&] { return driver.currentHud() == nullptr; }, 20.0))
        << driver.dumpTree();
    settleAll();
    EXPECT_FALSE(hasEvent("didLogIn"));
    EXPECT_FALSE(delegate_->mainTabBarController());
    auto* now = rootLogin();
    ASSERT_NE(now, nullptr);
    // A tap reaches the new screen.
    ASSERT_TRUE(driver.tap(now->btnRegist()));
    settleAll();
    // A different top controller proves that the tap got through to the button and opened the
    // registration page.
    EXPECT_NE(driver.topViewController(), now);
}

TEST_F(LifeCycleTest, RegistrationAtFirstStartShowsTheTabBar) {
    launch();
    auto* login = rootLogin();
    ASSERT_NE(login, nullptr);
    ASSERT_TRUE(driver.tap(login->btnRegist()));
    advance(1);
    settleAll();
    auto* regist = dynamic_cast<OVGregistViewController*>(driver.topViewController());
    ASSERT_NE(regist, nullptr) << driver.dumpTree();
    const std::string number = "13900139003";
    regist->textPhoneNumber()->setText(number);
    regist->textPassword()->setText("pw123456");
    ASSERT_TRUE(driver.tap(regist->getVerifiNumberBtn()));
    // The running countdown is the sign that the request for a code went through. Only then is the
    // code read from the simulated account service.
    ASSERT_TRUE(runUntil([&] { return regist->countdownRunning(); }, 20.0));
    ASSERT_TRUE(uc_.smsCode(number));
    regist->textVerifiNumber()->setText(*uc_.smsCode(number));
    ASSERT_TRUE(driver.tap(regist->registBtn()));
    ASSERT_TRUE(runUntil([&] { return hasEvent("didLogIn"); }, 20.0)) << driver.dumpTree();
    settleAll();
    ASSERT_TRUE(delegate_->mainTabBarController());
    EXPECT_EQ(delegate_->window()->rootViewController(), delegate_->mainTabBarController());
    EXPECT_EQ(OVUserInfo::sharedUser().signedUpName(), number);
    // Zero is also what a reset from the lock saves, so a newly registered account starts without
    // a pattern.
    EXPECT_EQ(OVUserInfo::sharedUser().pattern(), 0);
}

TEST_F(LifeCycleTest, SessionFailureShowsOneAlertThenTheLogin) {
    storeSession();
    launch();
    // From here on the service refuses the stored session. The feedback call below is just an
    // ordinary request that runs into this.
    service_.expireSessions();
    clearEvents();
    bool failed = false;
    OVBusinessManager::sharedBusinessManager().feedBackWithcontact(
        std::string("a@b.c"), std::string("hi"), [](const std::string&) {},
        [&](const std::string&) { failed = true; });
    ASSERT_TRUE(runUntil([&] { return failed; }, 10.0));
    settleAll();

    auto alerts = driver.alerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->alertTitle(), "");
    EXPECT_EQ(alerts[0]->alertMessage(), "验证用户信息失败，请重新登录");
    EXPECT_THAT(alerts[0]->buttonTitles(), ElementsAre("确定"));
    // The tag differs from that of the version alert, which is 1.
    EXPECT_EQ(alerts[0]->alertTag(), 0);
    EXPECT_NE(presentedLogin(), nullptr);

    // Another failure finds the login screen in view.
    platform::NotificationCenter::shared().post(kNotificationSessionFailure);
    settleAll();
    EXPECT_EQ(driver.alerts().size(), 1u);
    // The second failure adds neither an alert nor another login, because clearEvents() ran before
    // the first one and the log still holds a single showLogin.
    EXPECT_EQ(countEvents("showLogin"), 1u);
    EXPECT_TRUE(driver.pressAlertButton("确定"));
    settleAll();
    EXPECT_EQ(visibleLoginScreens(), 1u);
}

// A first-start page made the window's root leads to a login screen the delegate knows as
// its own: a session failure meanwhile raises no alert over it, and its login goes on.
TEST_F(LifeCycleTest, TheWelcomePagesLoginScreenIsTheDelegatesOwn) {
    launch();
    // Set by hand so that the login screen is opened by the welcome page and not by the delegate.
    delegate_->window()->setRootViewController(std::make_shared<OVWelcomeController>());
    settleAll();
    ASSERT_TRUE(driver.tap("开始使用智能摄像机")) << driver.dumpTree();
    settleAll();
    auto* login = rootLogin();
    ASSERT_NE(login, nullptr) << driver.dumpTree();
    EXPECT_EQ(login->delegate().get(),
              static_cast<OVLoginViewControllerDelegate*>(delegate_.get()));
    clearEvents();

    platform::NotificationCenter::shared().post(kNotificationSessionFailure);
    settleAll();
    // The failure is logged, but no showLogin follows, and the same login screen stays as the
    // root.
    EXPECT_THAT(events(), ElementsAre("sessionFailure"));
    EXPECT_TRUE(driver.alerts().empty()) << driver.dumpTree();
    EXPECT_EQ(rootLogin(), login);

    loginThroughScreen();
    EXPECT_EQ(delegate_->window()->rootViewController(), delegate_->mainTabBarController());
}

TEST_F(LifeCycleTest, LoginOutNotificationReturnsToTheLoginOnce) {
    storeSession();
    launch();
    clearEvents();
    // Posted directly, without a logout request, and still gives the same two events as a logout
    // through the business manager.
    platform::NotificationCenter::shared().post(kNotificationLoginOut);
    settleAll();
    EXPECT_THAT(events(), ElementsAre("loginOut", "showLogin"));
    EXPECT_NE(presentedLogin(), nullptr);
    EXPECT_EQ(visibleLoginScreens(), 1u);
}

TEST_F(LifeCycleTest, ResetFromTheLockSavesPatternZeroLogsOutAndShowsOneLoginRoot) {
    auto* lock = lockedAfterLogin(1478);
    ASSERT_NE(lock, nullptr);
    clearEvents();
    delegate_->viewControllerResetPattern(*lock);

    // These checks come before waitForLogout(), so the login root, the hidden lock window and the
    // saved zero must not depend on the logout being answered.
    EXPECT_NE(rootLogin(), nullptr);
    EXPECT_TRUE(delegate_->patterWindow()->isHidden());
    EXPECT_EQ(delegate_->patterWindow()->windowLevel(), platform::kWindowLevelNormal);
    // valueOr({}) turns a database error into an empty row, which the assertion below then
    // reports.
    auto row = OVDBTool::findUserInfoWithUserName(std::string(servicetest::kAccount)).valueOr({});
    ASSERT_TRUE(row);
    EXPECT_EQ(row->pattern(), 0);
    waitForLogout();
    // The presentation over the tab bar, which is off screen, has no effect.
    EXPECT_EQ(tabs().presentedViewController(), nullptr);
    EXPECT_NE(rootLogin(), nullptr);
    EXPECT_EQ(visibleLoginScreens(), 1u);
    EXPECT_FALSE(OVUserInfo::sharedUser().logined());
}

TEST_F(LifeCycleTest, AnotherAccountKeepsThePatternAndTheNextLoginBringsBackTheSameTabBar) {
    auto* lock = lockedAfterLogin(1478);
    ASSERT_NE(lock, nullptr);
    auto tabBar = delegate_->mainTabBarController();
    ASSERT_TRUE(driver.tap("其他账号登录"));
    waitForLogout();
    EXPECT_NE(rootLogin(), nullptr);
    auto row = OVDBTool::findUserInfoWithUserName(std::string(servicetest::kAccount)).valueOr({});
    ASSERT_TRUE(row);
    // Unlike a reset, changing the account logs out but leaves the stored pattern alone, so 1478
    // is still there.
    EXPECT_EQ(row->pattern(), 1478);

    clearEvents();
    loginThroughScreen();
    EXPECT_EQ(delegate_->window()->rootViewController(), tabBar);
    EXPECT_FALSE(hasEvent("loadApp"));
}

TEST_F(LifeCycleTest, FiveWrongPatternsEndInAResetTwoSecondsLater) {
    auto* lock = lockedAfterLogin(1478);
    ASSERT_NE(lock, nullptr);
    clearEvents();
    // 9 differs from the stored 1478, so each of the five drawings is wrong.
    for (int i = 0; i < 5; ++i) lock->patternDrawn(9);
    EXPECT_FALSE(hasEvent("resetPattern"));
    // The two steps bracket the delay: nothing at 1.9 seconds, the reset by 1.9 + 0.2 = 2.1.
    advance(1.9);
    EXPECT_FALSE(hasEvent("resetPattern"));
    advance(0.2);
    EXPECT_TRUE(hasEvent("resetPattern"));
    EXPECT_NE(rootLogin(), nullptr);
}

TEST_F(LifeCycleTest, LifeCycleEventsPostTheirStatesAndTheBackgroundStopsPlay) {
    launch();
    auto* login = rootLogin();
    ASSERT_NE(login, nullptr);
    // Typing brings up the keyboard, so that its disappearance in the background can be checked.
    ASSERT_TRUE(driver.type(login->textUserName(), "x"));
    ASSERT_NE(platform::Keyboard::current(), nullptr);
    clearEvents();

    Application::shared().enterBackground();
    Application::shared().becomeActive();

    // The exact list also fixes that the active state is posted twice on the way back.
    EXPECT_THAT(events(), ElementsAre("APPSTATECHANGE bcg", "stopPlay", "clearNotifications",
                                      "APPSTATECHANGE act", "APPSTATECHANGE act"));
    EXPECT_EQ(platform::Keyboard::current(), nullptr);
    EXPECT_EQ(CorvanePlayer::sharedCorvanePlayer().stopPlayCount(), 1);
    // The badge goes to 1 and then 0 in each round of clearing, and there are two rounds, matching
    // the two cancellations below.
    EXPECT_THAT(Application::shared().badgeHistory(), ElementsAre(1, 0, 1, 0));
    EXPECT_EQ(Application::shared().cancelAllLocalNotificationsCount(), 2);
}

TEST_F(LifeCycleTest, VersionAlertOpensTheOfferedAddressOnlyOnConfirm) {
    struct Case {
        size_t button;
        bool opens;
    };
    // Each case ends with relaunchApp(). The cancel case comes second and expects no opened
    // address, so the relaunch must also drop the one opened by the confirm case.
    for (Case c : {Case{1, true}, Case{0, false}}) {
        SCOPED_TRACE(c.button);
        // Has to be in place before the launch, which leads to the version alert.
        service_.setVersionRecord({{"newVersion", "99.0.0"},
                                   {"desc", "修复了一些问题"},
                                   {"url", "https://apps.example/okavo"}});
        storeSession();
        launch();
        ASSERT_TRUE(runUntil([&] { return driver.topAlert() != nullptr; }, 10.0));
        auto alert = driver.topAlert();
        EXPECT_EQ(alert->alertTitle(), "发现新版App");
        EXPECT_EQ(alert->alertMessage(), "修复了一些问题");
        EXPECT_THAT(alert->buttonTitles(), ElementsAre("取消", "确定"));
        EXPECT_EQ(alert->alertTag(), 1);
        EXPECT_EQ(delegate_->url(), "https://apps.example/okavo");
        EXPECT_TRUE(driver.pressAlertButton(c.button));
        EXPECT_EQ(Application::shared().openedURLs().size(), c.opens ? 1u : 0u);
        if (c.opens) {
            EXPECT_EQ(Application::shared().openedURLs()[0], "https://apps.example/okavo");
        }
        // The address kept for the alert is emptied by either button, so it cannot be used again
        // later.
        EXPECT_EQ(delegate_->url(), "");
        relaunchApp();
    }
}

TEST_F(LifeCycleTest, InvitationSentToWeChatCarriesTheCodeAndTheTimelineGetsNoDescription) {
    storeSession();
    launch();
    // WeChat configured away: a one-second note on the main window, nothing sent.
    WeChatKit::shared().setInstalled(false);
    delegate_->sendAppContent("K7Q2", "SN01", nullptr);
    EXPECT_EQ(driver.currentToast(), "未能打开微信，请稍后重试");
    advance(1.0);
    driver.settle();
    EXPECT_EQ(driver.currentToast(), "");
    EXPECT_TRUE(WeChatKit::shared().sentRequests().empty());

    WeChatKit::shared().setInstalled(true);
    delegate_->sendAppContent("K7Q2", "SN01", nullptr);
    // The scene stays set in the delegate, so the same call with the same arguments goes out first
    // with scene 0 and then with scene 1.
    delegate_->changeScene(1);
    delegate_->sendAppContent("K7Q2", "SN01", nullptr);
    auto sent = WeChatKit::shared().sentRequests();
    ASSERT_EQ(sent.size(), 2u);
    for (const auto& r : sent) {
        EXPECT_FALSE(r.bText);
        EXPECT_EQ(r.message.title, "来看我家的美景吧");
        ASSERT_TRUE(r.message.thumbImage);
        EXPECT_EQ(r.message.thumbImage->name(), "Icon-120");
        // Decoded with the app's own helper, so the text sent must be JSON that the app can read
        // back.
        Value ext = AdditionsFunction::jsonDcodeWithString(r.message.extInfo.value_or(""));
        EXPECT_EQ(ext["shareCode"].describe(), "K7Q2");
        EXPECT_EQ(ext["nick"].describe(), "Neo");
    }
    EXPECT_EQ(sent[0].scene, 0);
    EXPECT_EQ(sent[0].message.description, "我买了Tessel智能摄像机随时看我家，你也来看");
    EXPECT_EQ(sent[1].scene, 1);
    EXPECT_EQ(sent[1].message.description, "");

    // Both left the app: one file each in the chat app's outbox, in the order sent, and each
    // opens back into an app as the invitation it carries.
    const auto files = WeChatKit::shared().outboxMessages();
    ASSERT_EQ(files.size(), 2u);
    for (size_t i = 0; i < files.size(); ++i) {
        auto json =
            nlohmann::json::parse(platform::readFile(files[i]).value_or(""), nullptr, false);
        ASSERT_TRUE(json.is_object()) << files[i];
        EXPECT_EQ(json.value("scene", -1), sent[i].scene);
        // The two fallbacks differ on purpose, an empty text against "?", so a field missing on
        // both sides cannot pass as equal.
        EXPECT_EQ(json.value("extInfo", ""), sent[i].message.extInfo.value_or("?"));
        EXPECT_EQ(WeChatKit::openURLForMessage(files[i], AppConfiguration::current().weChatAppId),
                  WeChatKit::makeURL(AppConfiguration::current().weChatAppId,
                                     WXRequest::Type::ShowMessage, sent[i].message.extInfo));
    }
}

TEST_F(LifeCycleTest, LaunchFromWeChatShowsItsAlert) {
    launch();
    // A foreign scheme is refused, which gives the accepted WeChat address below its meaning.
    EXPECT_FALSE(Application::shared().handleOpenURL("otherapp://launch"));
    EXPECT_TRUE(Application::shared().handleOpenURL(WeChatKit::makeURL(
        AppConfiguration::current().weChatAppId, WXRequest::Type::LaunchFromWX)));
    driver.settle();
    auto alert = driver.topAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->alertTitle(), "从微信启动");
    EXPECT_EQ(alert->alertMessage(), "这是从微信启动的消息");
    EXPECT_THAT(alert->buttonTitles(), ElementsAre("确定"));
    EXPECT_TRUE(driver.pressAlertButton("确定"));
    EXPECT_EQ(driver.topAlert(), nullptr);
}

}  // namespace
}  // namespace appstart
