/*
 * Starts three loopback simulators, points the app's configuration at them, and gives tests
 * helpers that log in or send one request and run the main loop until a callback has come. The
 * servers must be up before configure() runs, because it copies their addresses. Recording
 * callbacks share an Outcome and a "returned" flag through shared pointers, so a late callback
 * still has somewhere to write. The login helpers use fatal assertions, which end the helper but
 * not the test that called it.
 */
#include "tests/service-client/service_fixture.h"

#include "app/foundation/ov_udid_tools.h"
#include "app/service/app_configuration.h"
#include "app/service/ov_business_manager.h"
#include "app/model/ov_user_info.h"
#include "app/service/tluc_session.h"
#include "app/service/uc_protocol.h"
#include "app/shell/ov_app_hooks.h"
#include "platform/foundation/runloop.h"
#include "tests/support/closed_port.h"

namespace servicetest {

using platform::Dict;

void ServiceClientTest::SetUp() {
    AppTest::SetUp();
    OVAppHooks::install();
    ASSERT_TRUE(uc_.start());
    ASSERT_TRUE(service_.start());
    ASSERT_TRUE(logs_.start());
    // Public cameras show their owners' pictures from the user centre's picture host.
    service_.model().setPictureHost(uc_.images().url(""));
    sim::UCAccountRecord account;
    account.account = kAccount;
    account.password = kPassword;
    account.nickname = "Neo";
    uc_.addAccount(account);
    configure();
    // A fixed MAC address, and below it a fixed device id, keep the identity the app reports
    // independent of the machine running the tests.
    uc::setMacAddressSource([] {
        return std::optional<std::array<uint8_t, 6>>({0, 1, 2, 3, 4, 5});
    });
    OVUDIDTools::setVendorIdentifierProvider([] { return std::optional<std::string>(kDeviceId); });
}

void ServiceClientTest::TearDown() {
    logs_.stop();
    service_.stop();
    uc_.stop();
    OVUDIDTools::setVendorIdentifierProvider(nullptr);
    AppTest::TearDown();
}

void ServiceClientTest::configure(const std::function<void(AppConfiguration&)>& edit) {
    // Starting from the current configuration keeps settings made elsewhere. The simulators'
    // addresses are written first and the edit runs last, so a test can replace one address, for
    // example with closedBaseURL(), and keep the rest.
    AppConfiguration config = AppConfiguration::current();
    config.userCentreURL = uc_.httpsURL();
    config.caFile = sim::ServiceServer::caFile();
    config.userCentreTimeout = 5.0;
    config.serviceBaseURL = service_.baseURL();
    config.logUploadURL = logs_.baseURL();
    if (edit) edit(config);
    AppConfiguration::set(config);
}

std::string ServiceClientTest::closedBaseURL() {
    // Static, so the port stays held until the process ends and the returned address remains valid
    // for later calls.
    static const platform::testsupport::ClosedPort closed;
    return "https://127.0.0.1:" + std::to_string(closed.port());
}

void ServiceClientTest::waitFor(const std::function<bool()>& done, double timeout) {
    EXPECT_TRUE(runUntil(done, timeout));
    settle();
}

void ServiceClientTest::settle(double seconds) {
    // Background work must drain first, since it may still hand callbacks to the main loop. The
    // condition below is never true, so the loop then runs for the whole of the given time.
    platform::globalQueue().waitIdle(5.0);
    runUntil([] { return false; }, seconds);
}

void ServiceClientTest::loginUserCentre() {
    bool done = false, ok = false;
    TLUCSession::sharedSession().loginUserCenter(
        kAccount, kPassword, std::nullopt, std::nullopt, [&](const Dict&) { done = ok = true; },
        [&](const UCFailure&) { done = true; });
    ASSERT_TRUE(runUntil([&] { return done; }, 20.0));
    ASSERT_TRUE(ok);
    ASSERT_FALSE(OVUserInfo::sharedUser().q().empty());
}

void ServiceClientTest::loginFully() {
    bool done = false, ok = false;
    OVBusinessManager::sharedBusinessManager().loginWithUsername(
        kAccount, kPassword, [&](const Dict&) { done = ok = true; },
        [&](const Dict&) { done = true; });
    ASSERT_TRUE(runUntil([&] { return done; }, 20.0));
    ASSERT_TRUE(ok);
    ASSERT_TRUE(OVUserInfo::sharedUser().logined());
}

std::pair<ServiceClientTest::DictCb, ServiceClientTest::DictCb> ServiceClientTest::recorders(
    const std::shared_ptr<Outcome>& out, const std::shared_ptr<bool>& returned) {
    auto note = [out, returned](const Dict& d) {
        // Sticky: one callback off the main thread leaves this false, whatever the later ones do.
        out->onMainThread = out->onMainThread && platform::isMainThread();
        if (!*returned) out->beforeReturn = true;
        out->reply = d;
    };
    return {[out, note](const Dict& d) {
                ++out->successes;
                note(d);
            },
            [out, note](const Dict& d) {
                ++out->failures;
                note(d);
            }};
}

Outcome ServiceClientTest::request(const std::string& path, const platform::Value& parad) {
    auto out = std::make_shared<Outcome>();
    auto returned = std::make_shared<bool>(false);
    auto [good, bad] = recorders(out, returned);
    // The flag is set only after this call returns, so a callback that runs inside it is noted as
    // beforeReturn.
    OVMasterServerManager::sharedMaster().helpRequest(OVMasterServerManager::serviceURL(path),
                                                      parad, good, bad);
    *returned = true;
    waitFor([&] { return out->calls() > 0; });
    return *out;
}

}  // namespace servicetest
