#pragma once

// The application delegate: owns the main window and the gesture-lock window, runs the
// launch in its fixed order, turns life-cycle events into kNotificationAppStateChange, brings the
// user back to the login screen whenever the session ends, and sends and receives WeChat
// invitations.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/account/ov_login_vc.h"
#include "app/account/ov_pattern_lock_view_controller.h"
#include "app/foundation/ov_alert_view.h"
#include "app/foundation/ov_app_kits.h"
#include "app/foundation/ov_app_windows.h"
#include "app/model/ov_notifications.h"
#include "app/sharing/ov_wechat_sender.h"
#include "platform/foundation/notifications.h"
#include "platform/foundation/value.h"
#include "platform/ui/alert.h"
#include "platform/ui/tab_bar_controller.h"
#include "platform/ui/window.h"

class OVNavigationController;
class OVRootTabbarController;

// The launch option that carries a remote notification.
inline constexpr const char* kLaunchOptionsRemoteNotification = "remoteNotification";
// The user default written at the first start: the start of that day, local time, as
// seconds since 1970.
inline constexpr const char* kAppInstallDateKey = "AppInstallDate";

class OVAppDelegate : public platform::Object,
                      public platform::ApplicationDelegate,
                      public platform::TabBarControllerDelegate,
                      public platform::AlertViewDelegate,
                      public OVAlertViewDelegate,
                      public OVLoginViewControllerDelegate,
                      public OVPatternLockViewControllerDelegate,
                      public WXApiDelegate,
                      public sendMsgToWeChatViewDelegate,
                      public OVAppWindows {
  public:
    OVAppDelegate();
    ~OVAppDelegate() override;

    // The application's delegate, when it is one of these.
    static std::shared_ptr<OVAppDelegate> shared();

    // Life cycle.
    bool didFinishLaunching(platform::Application& app, const platform::Value& options) override;
    void willResignActive(platform::Application& app) override;
    void didEnterBackground(platform::Application& app) override;
    void willEnterForeground(platform::Application& app) override;
    void didBecomeActive(platform::Application& app) override;
    bool openURL(platform::Application& app, const std::string& url,
                 const std::string& sourceApplication) override;
    void didRegisterForRemoteNotificationsWithDeviceToken(const std::string& token);
    void didReceiveRemoteNotification(const platform::Value& payload);

    void configureAPIKey();
    // Once, after a damaged store was set aside with rows it could not carry (at the start
    // or as it happens). When the signed-in account's own row was among them, the session
    // ends and the person signs in again. `launching`: before the launch chose its first
    // screen.
    void tellStoreRepair(bool launching);
    void clearNotifications();
    void showLoginVC();
    void loadAppApplication(platform::Application* app, const platform::Value& options);
    void whenSessionFailure();
    void whenLoginOut();
    void handleConsoleCommand(const std::string&) {}

    // Answers.
    void alertViewClickedButtonAtIndex(platform::AlertView& alert, int buttonIndex) override;
    void alertViewClickedButtonAtIndex(OVAlertView& alert, int buttonIndex) override;
    void tabBarControllerDidSelect(platform::TabBarController& tab,
                                   platform::ViewController& vc) override;
    void viewControllerDidLogIn(OVLoginVC& login) override;
    // A login screen, this its delegate, in a navigation stack of its own; both are kept so
    // the delegate can tell whether one of its login screens is the one showing. Every
    // screen that leads to the login takes its stack from here.
    std::shared_ptr<OVNavigationController> makeLoginStack();
    void viewControllerDidPatternUnlock(OVPatternLockViewController& lock) override;
    void viewControllerDidPatternMismatch(OVPatternLockViewController& lock) override;
    void viewControllerResetPattern(OVPatternLockViewController& lock) override;
    void viewControllerUnlockOtherAccount(OVPatternLockViewController& lock) override;

    // WeChat.
    void onReq(const WXRequest& request) override;
    void onResp(const WXResponse&) override {}
    void changeScene(int32_t scene) override { scene_ = scene; }
    // Sends the invitation with the share code; the serial number and the callback are
    // not used. False when the chat app could not be opened or its outbox not written.
    bool sendAppContent(const std::string& shareCode, const std::string& sn,
                        std::function<void()> callBack) override;

    // Accessors.
    std::shared_ptr<platform::Window> window() const override { return window_; }
    std::shared_ptr<platform::Window> patterWindow() const override { return patterWindow_; }
    const std::shared_ptr<OVRootTabbarController>& mainTabBarController() const {
        return mainTabBarController_;
    }
    const std::string& url() const { return url_; }
    void setUrl(std::string u) { url_ = std::move(u); }
    int32_t scene() const { return scene_; }

    // Each launch step and life-cycle event, as it happens (tests and the demo).
    void setTrace(std::function<void(const std::string&)> trace) { trace_ = std::move(trace); }

  private:
    void trace(const std::string& step) const;
    void backgroundStartupJob();
    void answerVersionCheck(const platform::Dict& reply);
    bool loginScreenInView() const;
    // The gesture lock lets go: back to the normal level, out of the way.
    void lowerPatterWindow();
    void replaceRootWithLogin();
    bool isLoginShowing(const platform::ViewController* vc) const;
    void postState(const char* state);

    int32_t scene_ = 0;
    std::shared_ptr<platform::Window> window_;
    std::shared_ptr<platform::Window> patterWindow_;
    std::shared_ptr<OVRootTabbarController> mainTabBarController_;
    struct LoginStack {
        std::weak_ptr<OVLoginVC> login;
        std::weak_ptr<OVNavigationController> nav;
    };
    std::vector<LoginStack> loginStacks_;
    std::weak_ptr<OVPatternLockViewController> verifyLock_;
    std::string url_;
    // The launch started the push channel of a kept session.
    bool pushStartedAtLaunch_ = false;
    platform::ObserverToken sessionFailureObserver_;
    platform::ObserverToken loginOutObserver_;
    platform::ObserverToken storeRepairObserver_;
    std::function<void(const std::string&)> trace_;
};

// The program's entry: ignores broken pipes, launches the application with an
// OVAppDelegate and runs the main loop until it is stopped.
int OVApplicationMain(const platform::Value& launchOptions = platform::Value());
