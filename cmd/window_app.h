#pragma once

// `okavo --window` and `okavo demo --window`: the app in a desktop window for a person to
// use with mouse and keyboard, against the configured servers or the demo's simulated
// service (started and seeded as the demo does, then left to the person; there it also
// plays the new cameras the person pairs).

#include <filesystem>
#include <memory>

#include "cmd/console_out.h"
#include "cmd/okavo_config.h"
#include "platform/ui/desktop_window.h"

class OVAppDelegate;
namespace sim {
class SimStack;
}

namespace okavo {

struct WindowAppOptions {
    std::filesystem::path home;
    std::filesystem::path configFile;  // read, or with demo written
    double scale = 1;
    bool demo = false;
};

class WindowApp {
  public:
    // Opens the window, starts the simulated service (demo), points the app at the servers
    // and launches it. Null with *exitCode set when it cannot: kExitUsage without a display.
    static std::unique_ptr<WindowApp> start(const WindowAppOptions& options,
                                            const OkavoConfig& config, ConsoleOut& out,
                                            int* exitCode);
    ~WindowApp();

    platform::DesktopWindow& window() { return *window_; }
    const OkavoConfig& config() const { return config_; }
    // The demo's service; null against servers of the configuration.
    sim::SimStack* service() const { return service_.get(); }
    // Until the person closes the window (or interrupts the program).
    int run();

  private:
    WindowApp() = default;

    std::unique_ptr<platform::DesktopWindow> window_;
    std::unique_ptr<sim::SimStack> service_;
    std::shared_ptr<OVAppDelegate> app_;
    OkavoConfig config_;
};

}  // namespace okavo
