#pragma once

// The base of the app's full screens: one look (grey background, portrait, light status
// bar, the blue or white navigation bar), back and right bar buttons, one toast at a time
// (a spinner that stays or a text that goes away by itself), and the hooks a screen
// overrides: refresh when the signed-in user changed since it last appeared, reloadData on
// kNotificationReloadData, whenNetChanges on kNotificationNetworkChanged and backView.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/model/ov_notifications.h"
#include "platform/foundation/notifications.h"
#include "platform/ui/image.h"
#include "platform/ui/progress_hud.h"
#include "platform/ui/view_controller.h"

class OVUserInfo;

// The network status a kNotificationNetworkChanged notification carries (-1 unknown, 0 not
// reachable, 1 mobile network, 2 Wi-Fi); -1 when it carries none.
int networkStatusOf(const platform::Notification& notification);

class OVBaseViewController : public platform::ViewController {
  public:
    using Action = std::function<void()>;

    explicit OVBaseViewController(std::string nibName = {});
    ~OVBaseViewController() override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    platform::StatusBarStyle preferredStatusBarStyle() const override {
        return platform::StatusBarStyle::LightContent;
    }
    bool shouldAutorotate() const override { return true; }
    unsigned supportedInterfaceOrientations() const override {
        return platform::OrientationPortrait;
    }
    unsigned preferredInterfaceOrientationForPresentation() const override {
        return platform::OrientationPortrait;
    }
    bool shouldAutorotateToInterfaceOrientation(unsigned orientation) const {
        return orientation == platform::OrientationPortrait;
    }

    // Hooks.
    virtual void refresh() {}
    virtual void reloadData() {}
    virtual void whenNetChanges(const platform::Notification& notification) {}
    // Pops this screen's navigation stack by one, animated.
    virtual void backView();
    void appEnterIntoBackground();
    void appEnterIntoForeground();

    // Navigation bar: 0 blue (white titles), 1 white (black titles); other values are
    // stored and change nothing.
    void setNavigationBarType(int32_t type);
    int32_t navigationBarType() const { return navigationBarType_; }
    // A 17-point picture button on the left ("back_bar" without a picture); its action, or
    // backView without one.
    void setBackBarWithImage(platform::ImagePtr image, Action action = {});
    void setRightBarWithTitle(const std::string& title, Action action);
    void setRightBarWithImage(platform::ImagePtr image, Action action);

    // Toasts. type 0 is a spinner that stays until dismissed or replaced; any other type is
    // a text that goes away after `interval` whole seconds when auto-dismissed.
    void showToast(int type, const std::string& msg);
    void showToast(int type, const std::string& msg, bool autoDismiss);
    void showToastAttachToWindow(int type, const std::string& msg, bool attachToWindow);
    void showToastInterval(int type, const std::string& msg, int64_t interval);
    void showToast(int type, const std::string& msg, bool autoDismiss, platform::View* parentView);
    void showToast(int type, const std::string& msg, bool autoDismiss, platform::View* parentView,
                   int64_t interval);
    void showToast(int type, const std::string& msg, bool autoDismiss, platform::View* parentView,
                   int64_t interval, double location);
    void dismissToast();

    const std::shared_ptr<platform::ProgressHUD>& hud() const { return hud_; }
    void setHud(std::shared_ptr<platform::ProgressHUD> hud) { hud_ = std::move(hud); }
    bool refreshing() const { return refreshing_; }
    void setRefreshing(bool v) { refreshing_ = v; }
    // The user this screen saw when it last noticed a change of user; none before.
    const std::shared_ptr<OVUserInfo>& userInfo() const { return userInfo_; }
    void setUserInfo(std::shared_ptr<OVUserInfo> u) { userInfo_ = std::move(u); }

  private:
    std::shared_ptr<platform::ProgressHUD> hud_;
    int32_t navigationBarType_ = 0;
    bool refreshing_ = false;
    std::shared_ptr<OVUserInfo> userInfo_;
    platform::ObserverToken netObserver_;
    platform::ObserverToken reloadObserver_;
};
