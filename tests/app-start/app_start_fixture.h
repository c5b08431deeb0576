#pragma once

// The app launched headless against the simulated service, user centre and log host, with
// one event log of what the application delegate did and a driver for its screens.

#include <csignal>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/ov_app_delegate.h"
#include "platform/foundation/value.h"
#include "platform/ui/test_driver.h"
#include "tests/service-client/service_fixture.h"

class OVAboutMeViewController;

namespace appstart {

class AppStartTest : public servicetest::ServiceClientTest {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Launches the app as the system would; waits for the background jobs.
    std::shared_ptr<OVAppDelegate> launch(const platform::Value& options = platform::Value());
    // Runs queued work, the global queue and a layout pass.
    void settleAll();
    // Ends this run of the app (windows, singletons) and starts a new one on the same home.
    void relaunchApp();
    // A session stored by an earlier run: logged in through the facade, the account row
    // holding `pattern`, then relaunched.
    void storeSession(int64_t pattern = 0, bool keepPushKey = true);
    // An account row with `pattern` but no session: logged in once, then the session
    // dropped, then relaunched.
    void storeAccountWithoutSession(int64_t pattern);
    // Types the credentials (the fixture's account unless given) into the login screen on
    // top and taps its button; waits for the delegate to hear of the login.
    void loginThroughScreen(const std::string& account = servicetest::kAccount,
                            const std::string& password = servicetest::kPassword);
    // Opens the account-and-security page from the camera tab's More button, by taps; null
    // when a step finds nothing to tap.
    OVAboutMeViewController* openSecurityPage(OVAppDelegate& app);

    std::vector<std::string> events() const { return *events_; }
    size_t countEvents(const std::string& event) const;
    bool hasEvent(const std::string& event) const { return countEvents(event) > 0; }
    void clearEvents() { events_->clear(); }

    std::shared_ptr<OVAppDelegate> delegate_;
    platform::TestDriver driver;

  private:
    void configureProviders();
    std::shared_ptr<std::vector<std::string>> events_ =
        std::make_shared<std::vector<std::string>>();
    std::vector<std::pair<int, struct sigaction>> savedSignals_;
    std::terminate_handler savedTerminate_ = nullptr;
    std::vector<platform::ObserverToken> tokens_;
};

}  // namespace appstart
