#pragma once

// The app launched the way the system launches it, inside a fixture whose client is
// already configured and logged in: the delegate's main window with the root tab bar and
// every hook the launch installs. The crash handlers the launch sets are given back after.

#include <csignal>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

#include "app/foundation/bt_crash_report.h"
#include "app/shell/ov_app_delegate.h"
#include "app/shell/ov_root_tabbar_controller.h"
#include "platform/foundation/runloop.h"
#include "platform/foundation/value.h"

namespace apptest {

class LaunchedApp {
  public:
    LaunchedApp() {
        for (const auto& entry : BTCrashReport::signalTable()) {
            struct sigaction old {};
            sigaction(entry.signal, nullptr, &old);
            savedSignals_.emplace_back(entry.signal, old);
        }
        savedTerminate_ = std::get_terminate();
        delegate_ = std::make_shared<OVAppDelegate>();
        platform::Application::shared().setDelegate(delegate_);
        platform::Application::shared().launch(platform::Value());
        for (int i = 0; i < 3; ++i) {
            platform::globalQueue().waitIdle(5.0);
            platform::mainQueue().drain();
        }
    }
    ~LaunchedApp() {
        platform::globalQueue().waitIdle(5.0);
        delegate_.reset();
        platform::Application::shared().setDelegate(nullptr);
        for (auto& [signal, action] : savedSignals_) sigaction(signal, &action, nullptr);
        std::set_terminate(savedTerminate_);
    }
    LaunchedApp(const LaunchedApp&) = delete;
    LaunchedApp& operator=(const LaunchedApp&) = delete;

    OVAppDelegate& delegate() const { return *delegate_; }
    std::shared_ptr<platform::Window> window() const { return delegate_->window(); }
    OVRootTabbarController& tabs() const { return *delegate_->mainTabBarController(); }

  private:
    std::shared_ptr<OVAppDelegate> delegate_;
    std::vector<std::pair<int, struct sigaction>> savedSignals_;
    std::terminate_handler savedTerminate_ = nullptr;
};

}  // namespace apptest
