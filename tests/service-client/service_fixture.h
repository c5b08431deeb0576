#pragma once

// A fixture with the simulated user centre, business service and log host running on
// loopback, the app configured against them, and helpers that run one asynchronous call
// and note what its callbacks did.

#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/service/app_configuration.h"
#include "app/service/ov_master_server_manager.h"
#include "platform/foundation/value.h"
#include "sim/logserver/log_server.h"
#include "sim/service/service_server.h"
#include "sim/usercentre/usercentre_server.h"
#include "tests/support/app_test.h"

namespace servicetest {

inline constexpr const char* kAccount = "13800138000";
inline constexpr const char* kPassword = "secret123";
inline constexpr const char* kDeviceId = "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9";

// What the callbacks of one call did.
struct Outcome {
    int successes = 0;
    int failures = 0;
    bool onMainThread = true;
    bool beforeReturn = false;  // a callback ran inside the call
    platform::Dict reply;       // the last dictionary handed over
    std::string text;           // the last text handed over
    int calls() const { return successes + failures; }
};

class ServiceClientTest : public platform::testsupport::AppTest {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Points the app at the simulators (CA file, addresses, time-outs).
    void configure(const std::function<void(AppConfiguration&)>& edit = {});
    // "https://127.0.0.1:<port>" of a loopback port that refuses connections. Unlike the
    // port of a stopped simulator, no server of a test running beside this one can take it.
    static std::string closedBaseURL();

    // Logs in at the user centre only: q, t and qid are set, no session id.
    void loginUserCentre();
    // Logs in through the login facade (user centre, then "/app/login").
    void loginFully();

    // Runs `op`, which must end in `done` being set, and waits a little longer so a second
    // callback would be seen too.
    void waitFor(const std::function<bool()>& done, double timeout = 30.0);
    // Pumps the main loop briefly, for callbacks that must not come.
    void settle(double seconds = 0.1);

    // Makes a success and a failure callback that record into `out`.
    using DictCb = std::function<void(const platform::Dict&)>;
    std::pair<DictCb, DictCb> recorders(const std::shared_ptr<Outcome>& out,
                                        const std::shared_ptr<bool>& returned);
    // helpRequest(url, parad) on the shared client, waited for.
    Outcome request(const std::string& path, const platform::Value& parad = platform::Value());

    sim::UserCentreServer uc_;
    sim::ServiceServer service_;
    sim::LogServer logs_;
};

}  // namespace servicetest
