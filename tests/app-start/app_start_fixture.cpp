/*
 * Runs the app delegate inside the test process and collects its trace and state changes in one
 * event log. launch() connects the log, starts the app and settles it. relaunchApp() ends a run
 * and prepares the next, and the two store helpers build on it to leave an account on disk with or
 * without a session. They drop the current delegate, so they belong before launch().
 */
#include "tests/app-start/app_start_fixture.h"

#include <algorithm>
#include <array>

#include "app/foundation/bt_crash_report.h"
#include "app/store/ov_db_tool.h"
#include "app/foundation/ov_write_file_tool.h"
#include "app/foundation/ov_udid_tools.h"
#include "app/model/ov_user_info.h"
#include "app/service/uc_protocol.h"
#include "platform/foundation/notifications.h"
#include "platform/foundation/runloop.h"
#include "platform/ui/window.h"

namespace appstart {

using platform::Application;

void AppStartTest::SetUp() {
    ServiceClientTest::SetUp();
    // The launch installs the crash handlers; the test process gets its own back after.
    for (const auto& entry : BTCrashReport::signalTable()) {
        struct sigaction old {};
        // With a null new action, sigaction only reads the current handler, so nothing changes
        // here.
        sigaction(entry.signal, nullptr, &old);
        savedSignals_.emplace_back(entry.signal, old);
    }
    savedTerminate_ = std::get_terminate();
}

void AppStartTest::TearDown() {
    delegate_.reset();
    ServiceClientTest::TearDown();
    for (auto& [signal, action] : savedSignals_) sigaction(signal, &action, nullptr);
    std::set_terminate(savedTerminate_);
}

void AppStartTest::configureProviders() {
    configure();
    uc::setMacAddressSource([] {
        return std::optional<std::array<uint8_t, 6>>({0, 1, 2, 3, 4, 5});
    });
    OVUDIDTools::setVendorIdentifierProvider(
        [] { return std::optional<std::string>(servicetest::kDeviceId); });
}

std::shared_ptr<OVAppDelegate> AppStartTest::launch(const platform::Value& options) {
    delegate_ = std::make_shared<OVAppDelegate>();
    // The callbacks share ownership of the log instead of capturing the fixture, so one that runs
    // late still has a valid vector to write to.
    auto events = events_;
    delegate_->setTrace([events](const std::string& step) { events->push_back(step); });
    tokens_.clear();
    tokens_.push_back(platform::NotificationCenter::shared().observe(
        kNotificationAppStateChange, [events](const platform::Notification& n) {
            events->push_back("APPSTATECHANGE " + n.userInfo["state"].describe());
        }));
    Application::shared().setDelegate(delegate_);
    Application::shared().launch(options);
    settleAll();
    return delegate_;
}

void AppStartTest::settleAll() {
    // A background job can queue main-thread work that starts another job, so one pass could stop
    // halfway through such a chain.
    for (int i = 0; i < 3; ++i) {
        platform::globalQueue().waitIdle(5.0);
        drain();
    }
    driver.settle();
}

void AppStartTest::relaunchApp() {
    // The next run reads the same home, so pending writes have to land before this one ends.
    OVWriteFileTool::waitUntilWritten();
    delegate_.reset();
    tokens_.clear();
    relaunch();
    configureProviders();
}

void AppStartTest::storeSession(int64_t pattern, bool keepPushKey) {
    loginFully();
    OVUserInfo& user = OVUserInfo::sharedUser();
    user.setPattern(pattern);
    if (!keepPushKey) user.setPushKey(std::string());
    // The row is written after both changes, because the relaunch discards whatever exists only in
    // memory.
    ASSERT_TRUE(OVDBTool::saveUser(user));
    relaunchApp();
    ASSERT_TRUE(OVUserInfo::sharedUser().logined());
}

void AppStartTest::storeAccountWithoutSession(int64_t pattern) {
    loginFully();
    OVUserInfo& user = OVUserInfo::sharedUser();
    user.setPattern(pattern);
    // Saving comes before logout, while the user object still holds the signed-in account.
    ASSERT_TRUE(OVDBTool::saveUser(user));
    user.logout();
    relaunchApp();
    ASSERT_FALSE(OVUserInfo::sharedUser().logined());
}

void AppStartTest::loginThroughScreen(const std::string& account, const std::string& password) {
    auto* login = dynamic_cast<OVLoginVC*>(driver.topViewController());
    ASSERT_NE(login, nullptr) << driver.dumpTree();
    if (!login->textUserName()->text().empty()) {
        ASSERT_TRUE(driver.clearText(login->textUserName()));
    }
    ASSERT_TRUE(driver.type(login->textUserName(), account + "\n"));
    ASSERT_TRUE(driver.type(login->textUserKey(), password));
    // Counting first keeps an earlier login from satisfying the wait: with one already logged, it
    // waits for two.
    const size_t before = countEvents("didLogIn");
    ASSERT_TRUE(driver.tap(login->btnLogin()));
    ASSERT_TRUE(runUntil([&] { return countEvents("didLogIn") > before; }, 20.0))
        << driver.dumpTree();
    settleAll();
}

size_t AppStartTest::countEvents(const std::string& event) const {
    // Entries match by their whole text, so an APPSTATECHANGE entry has to be asked for with its
    // state.
    return size_t(std::count(events_->begin(), events_->end(), event));
}

}  // namespace appstart
