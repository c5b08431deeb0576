#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/value.h"
#include "platform/ui/view.h"
#include "platform/ui/view_controller.h"

namespace platform {

inline constexpr double kWindowLevelNormal = 0;
inline constexpr double kWindowLevelStatusBar = 1000;
inline constexpr double kWindowLevelAlert = 2000;

// The top of a view tree. Its root screen fills it; screens presented over the root are
// placed above it. Windows are full-screen: a visible window hides the ones below it from
// touches.
class Window : public View {
  public:
    Window();
    explicit Window(const Rect& frame);
    ~Window() override;

    Window* asWindow() override { return this; }
    double windowLevel() const { return level_; }
    void setWindowLevel(double level);
    std::shared_ptr<ViewController> rootViewController() const { return root_; }
    // A visible window tells the old root it disappears and the new one it appears.
    void setRootViewController(std::shared_ptr<ViewController> vc);
    void makeKeyWindow();
    void makeKeyAndVisible();
    bool isKeyWindow() const;
    void setHidden(bool hidden) override;
    // The screen presented last over the root (the root when nothing is presented).
    ViewController* topViewController() const;

    // Layout passes are coalesced: at most one queued on the main loop per window.
    void scheduleLayout();
    std::string describe() const override;

  private:
    friend class ViewController;
    friend class Application;
    // Puts the views of the root and of the presented screens in the window, bottom to
    // top, leaving out those covered by a full-screen presentation.
    void arrangeControllerViews();
    void dismissAllPresented();

    double level_ = kWindowLevelNormal;
    std::shared_ptr<ViewController> root_;
    bool layoutQueued_ = false;
};

class Application;

class ApplicationDelegate {
  public:
    virtual ~ApplicationDelegate() = default;
    virtual bool didFinishLaunching(Application& app, const Value& options) { return true; }
    virtual void willResignActive(Application& app) {}
    virtual void didEnterBackground(Application& app) {}
    virtual void willEnterForeground(Application& app) {}
    virtual void didBecomeActive(Application& app) {}
    virtual void willTerminate(Application& app) {}
    // A URL handed to the app by another one; true when it was handled.
    virtual bool openURL(Application& app, const std::string& url,
                         const std::string& sourceApplication) {
        return false;
    }
};

enum class ApplicationState { Active, Inactive, Background };

// Posted on the default centre (sender: the application) after the delegate heard of
// the same change.
inline constexpr const char* kApplicationWillResignActiveNotification =
    "ApplicationWillResignActiveNotification";
inline constexpr const char* kApplicationDidEnterBackgroundNotification =
    "ApplicationDidEnterBackgroundNotification";
inline constexpr const char* kApplicationWillEnterForegroundNotification =
    "ApplicationWillEnterForegroundNotification";
inline constexpr const char* kApplicationDidBecomeActiveNotification =
    "ApplicationDidBecomeActiveNotification";
inline constexpr const char* kApplicationWillTerminateNotification =
    "ApplicationWillTerminateNotification";

// The process's application object: its windows, its delegate and life cycle, and what it
// asks of the system (opening URLs, the badge, the status bar), recorded for tests.
class Application {
  public:
    static Application& shared();

    // Windows, lowest level first; among equal levels the one shown last comes last.
    std::vector<Window*> windows() const;
    std::vector<Window*> visibleWindows() const;
    Window* keyWindow() const;

    void setDelegate(std::shared_ptr<ApplicationDelegate> delegate) {
        delegate_ = std::move(delegate);
    }
    std::shared_ptr<ApplicationDelegate> delegate() const { return delegate_; }
    ApplicationState applicationState() const { return state_; }
    // Life cycle as the system drives it.
    bool launch(const Value& options = Value());
    void resignActive();
    void enterBackground();
    void enterForeground();
    void becomeActive();
    void terminate();
    bool handleOpenURL(const std::string& url, const std::string& sourceApplication = {});

    // Opening a URL in another app or the browser: recorded, and handed to the system's
    // opener when one is installed; false when nothing can open it. Where the opener
    // answers that it could not, the person is told (an alert, kCannotOpenPageTitle).
    bool openURL(const std::string& url);
    // The system's opener (the desktop's browser): answers `done`, on any thread, whether
    // it opened the address. None (headless): addresses are only recorded.
    using URLOpener =
        std::function<void(const std::string& url, std::function<void(bool opened)> done)>;
    void setURLOpener(URLOpener opener) { opener_ = std::move(opener); }
    static constexpr const char* kCannotOpenPageTitle = "无法打开网页";
    static constexpr const char* kCannotOpenPageMessage = "未能在浏览器中打开此网页。";
    bool canOpenURL(const std::string& url) const;
    void setCanOpenURLHandler(std::function<bool(const std::string&)> handler) {
        canOpen_ = std::move(handler);
    }
    const std::vector<std::string>& openedURLs() const { return opened_; }

    int64_t badgeNumber() const { return badge_; }
    void setBadgeNumber(int64_t n);
    // Every value set, in order.
    const std::vector<int64_t>& badgeHistory() const { return badgeHistory_; }
    void cancelAllLocalNotifications() { ++cancelledNotifications_; }
    int cancelAllLocalNotificationsCount() const { return cancelledNotifications_; }

    StatusBarStyle statusBarStyle() const { return statusBarStyle_; }
    void setStatusBarStyle(StatusBarStyle s, bool animated = false) { statusBarStyle_ = s; }
    bool isStatusBarHidden() const { return statusBarHidden_; }
    void setStatusBarHidden(bool h, bool animated = false) { statusBarHidden_ = h; }
    bool isNetworkActivityIndicatorVisible() const { return networkIndicator_; }
    void setNetworkActivityIndicatorVisible(bool v) { networkIndicator_ = v; }
    bool isIdleTimerDisabled() const { return idleTimerDisabled_; }
    void setIdleTimerDisabled(bool v) { idleTimerDisabled_ = v; }

    // Closes every window and forgets everything above (between test cases).
    static void resetForTesting();

  private:
    friend class Window;
    Application() = default;
    void windowShown(Window* w);
    void windowHidden(Window* w);
    void windowGone(Window* w);

    struct Entry {
        Window* window;
        std::weak_ptr<View> weak;
        std::shared_ptr<View> strong;  // the application keeps visible windows
        uint64_t order;
    };
    std::vector<Entry> windows_;
    uint64_t nextOrder_ = 1;
    Window* key_ = nullptr;
    std::shared_ptr<ApplicationDelegate> delegate_;
    ApplicationState state_ = ApplicationState::Active;
    std::function<bool(const std::string&)> canOpen_;
    URLOpener opener_;
    std::vector<std::string> opened_;
    int64_t badge_ = 0;
    std::vector<int64_t> badgeHistory_;
    int cancelledNotifications_ = 0;
    StatusBarStyle statusBarStyle_ = StatusBarStyle::Default;
    bool statusBarHidden_ = false;
    bool networkIndicator_ = false;
    bool idleTimerDisabled_ = false;
};

// Registers the layer's reset hook with the test fixture (done on first use of the layer).
void ensureUiResetHook();

}  // namespace platform
