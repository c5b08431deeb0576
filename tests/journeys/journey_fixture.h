#pragma once

// One road of the app as a person walks it: the simulated service started as `okavo demo`
// starts it, the app pointed at it the way the program boots it, launched through its
// application delegate on a fresh home, and driven by taps and typing only. Every screen
// the road passes is saved as a picture ("Journey.<road>.<nn>-<what>.png"), so a road that
// breaks shows where it stopped.

#include <csignal>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/shell/ov_app_delegate.h"
#include "cmd/okavo_config.h"
#include "platform/ui/test_driver.h"
#include "sim/stack/sim_stack.h"
#include "tests/support/app_test.h"

namespace journeys {

class JourneyTest : public platform::testsupport::AppTest {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Launches the app as the system does, on the home as it is.
    void launch();
    // Ends this run of the app and starts the next on the same home, as a person closing
    // and reopening it.
    void relaunchApp();
    // Types the account and password into the login screen on top and taps its button;
    // waits for the tab bar.
    void login(const std::string& account, const std::string& password);
    void loginFirstAccount() { login(stack_.options().account, stack_.options().password); }

    // Pumps the main loop (laying out each turn) until `done` holds; real seconds.
    bool waitFor(const std::function<bool()>& done, double seconds = 20);
    // Lets `seconds` of virtual time pass (animations, toasts), then settles.
    void pass(double seconds);
    // Runs queued work, the background queue, and a layout pass.
    void settleAll();
    // Saves the screen as the next picture of the road.
    void picture(const std::string& what);

    // The screen on top, when it is a T.
    template <class T>
    T* top() const {
        return dynamic_cast<T*>(driver.topViewController());
    }
    // A visible view whose text is `text`, tapped; fails the road with the screen's tree
    // when nothing takes the tap.
    void tapText(const std::string& text);
    void tapView(platform::View* view, const std::string& what);
    // The top screen's way back: its own left bar button, else the bar's back button.
    void goBack();
    // Waits for a toast with this text.
    bool waitToast(const std::string& text, double seconds = 20);

    // The network monitors follow this machine's routes, as the program makes them at
    // launch (set before SetUp); otherwise they keep the platform's scripted status.
    bool followKernelNetwork_ = false;

    sim::SimStack stack_{okavoDemoStack()};
    okavo::OkavoConfig config_;
    std::shared_ptr<OVAppDelegate> delegate_;
    platform::TestDriver driver;

  private:
    static sim::SimStack::Options okavoDemoStack();
    // Fails the road for every picture it asked for that the resources do not list.
    void expectEveryPictureListed();

    // The app's clock: virtual, so waits of the screens take no time, but starting at the
    // real date, as the service's records do.
    std::shared_ptr<platform::VirtualClock> clock_;
    std::string road_;
    int pictures_ = 0;
    std::vector<std::pair<int, struct sigaction>> savedSignals_;
    std::terminate_handler savedTerminate_ = nullptr;
};

}  // namespace journeys
