// The push channel inside the app: the login starts it with the session's push key and
// id, messages reach the app's observers, and the logout leaves nothing connected. The
// whole simulated service runs on loopback.
#include <gtest/gtest.h>

#include <mutex>

#include "app/messages/push_engine.h"
#include "app/messages/push_messages.h"
#include "app/messages/tl_push_service.h"
#include "app/service/app_configuration.h"
#include "app/service/ov_business_manager.h"
#include "app/model/ov_notifications.h"
#include "app/model/ov_user_info.h"
#include "app/service/tl_async_request.h"
#include "app/service/uc_protocol.h"
#include "app/shell/ov_app_hooks.h"
#include "platform/foundation/notifications.h"
#include "sim/stack/sim_stack.h"
#include "tests/support/app_test.h"

namespace {

// Runs the app against a simulated service. SetUp points the app's configuration and the push
// options at the stack, the observer gathers the object of each push request result in results_,
// and TearDown resets the push service before the stack goes down. Tests sign in with login or
// loginAs, then wait with boundAs until the server has accepted the link, because a push needs a
// bound link to travel over.
class PushAppTest : public platform::testsupport::AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        OVAppHooks::install();
        std::string error;
        ASSERT_TRUE(stack_.start(&error)) << error;
        // Starts from the current configuration and replaces just the endpoints and the CA file,
        // so the other settings keep their values. The addresses are read from the stack after it
        // has started.
        AppConfiguration config = AppConfiguration::current();
        config.userCentreURL = stack_.userCentreURL();
        config.caFile = sim::SimStack::caFile();
        config.serviceBaseURL = stack_.serviceURL();
        config.logUploadURL = stack_.logURL();
        AppConfiguration::set(config);
        uc::setMacAddressSource([] {
            return std::optional<std::array<uint8_t, 6>>({0, 1, 2, 3, 4, 5});
        });
        push::PushOptions options = push::push_options();
        options.listServer = stack_.pushListURL();
        // The text given to this option is discarded, yet consoleCapture() still sees "push
        // connected...": that report does not go through here.
        options.console = [](const std::string&) {};
        push::push_configure(options);
        token_ = platform::NotificationCenter::shared().observe(
            kNotificationPushRequestResult, [this](const platform::Notification& n) {
                std::lock_guard lock(mutex_);
                results_.push_back(pushMessageObject(n));
            });
    }

    void TearDown() override {
        TLPushService::resetForTesting();
        stack_.stop();
        AppTest::TearDown();
    }

    void login() { loginAs(stack_.options().account, stack_.options().password); }
    // Both callbacks set done, but the success callback alone sets ok, so a refused login fails at
    // the second check without using up the 20 seconds. A failed ASSERT leaves this helper and not
    // the calling test, which goes on to its own checks.
    void loginAs(const std::string& account, const std::string& password) {
        bool done = false, ok = false;
        OVBusinessManager::sharedBusinessManager().loginWithUsername(
            account, password, [&](const platform::Dict&) { done = ok = true; },
            [&](const platform::Dict&) { done = true; });
        ASSERT_TRUE(runUntil([&] { return done; }, 20.0));
        ASSERT_TRUE(ok);
    }

    // Judges by the newest BIND, which for a session id "abc" has to carry "abc@60002" and to have
    // been accepted by the server.
    bool boundAs(const std::string& sid) {
        return stack_.push().waitFor(
            [&] {
                // The list of BINDs keeps the entries of links that have closed, so a match there
                // proves nothing while no connection is open.
                if (stack_.push().openConnections() == 0) return false;
                auto binds = stack_.push().binds();
                return !binds.empty() && binds.back().u == sid + "@60002" && binds.back().bound;
            },
            10);
    }

    std::vector<platform::Value> results() {
        // The copy is made under the lock, so a test can index it while the observer adds more
        // from another thread.
        std::lock_guard lock(mutex_);
        return results_;
    }

    sim::SimStack stack_;
    platform::ObserverToken token_;
    std::mutex mutex_;
    std::vector<platform::Value> results_;
};

}  // namespace

TEST_F(PushAppTest, LoginBindsTheChannelAndLogoutLeavesNothingConnected) {
    login();
    OVUserInfo& user = OVUserInfo::sharedUser();
    const std::string sid = user.sid();
    const std::string key = user.pushKey().value_or("");
    ASSERT_FALSE(sid.empty());
    // A missing key became an empty string above and fails here. With a key of another length the
    // client would drop the payload sent below and still acknowledge it.
    ASSERT_EQ(key.size(), 16u);
    ASSERT_TRUE(boundAs(sid));
    EXPECT_TRUE(runUntil([&] { return consoleCapture().contains("push connected..."); }));

    // A message for this session, encrypted with its push key, reaches the observers.
    auto id = stack_.push().pushMessage(sid, {{"type", 1}, {"sn", "OKV-SIM-0002"}}, key);
    ASSERT_TRUE(id.has_value());
    ASSERT_TRUE(stack_.push().waitFor([&] { return !results().empty(); }, 10));
    EXPECT_EQ(results()[0]["sn"].text(), "OKV-SIM-0002");

    bool loggedOut = false;
    OVBusinessManager::sharedBusinessManager().logoutUserCenter([&] { loggedOut = true; });
    ASSERT_TRUE(runUntil([&] { return loggedOut; }, 20.0));
    EXPECT_TRUE(stack_.push().waitFor([&] { return stack_.push().openConnections() == 0; }, 10));
    // The count is taken once the link is gone and compared after the service has become idle: a
    // run that connected again after the logout would raise it.
    auto accepted = stack_.push().acceptedCount();
    TLPushService::sharedTLPushService().waitUntilIdle();
    EXPECT_EQ(stack_.push().acceptedCount(), accepted);
    EXPECT_FALSE(consoleCapture().contains("push disconnected..."));
}

TEST_F(PushAppTest, ACameraCommandGetsItsAnswerOverThePushChannel) {
    login();
    // The answer comes back over the push channel, so the link has to be bound before the command
    // is posted.
    ASSERT_TRUE(boundAs(OVUserInfo::sharedUser().sid()));

    const std::string sn = stack_.options().relay.serial;
    bool done = false;
    platform::Dict answer;
    // Counters rather than flags, so a callback that ran twice before the checks would show as 2.
    int successes = 0, failures = 0;
    TLAsyncRequest::sharedTLAsyncRequest().POST(
        stack_.serviceURL() + "/app/cmd", platform::Value{{"sn", sn}, {"command", "getInfo"}},
        [&](const platform::Dict& d) {
            ++successes;
            answer = d;
            done = true;
        },
        [&](const platform::Dict& d) {
            ++failures;
            answer = d;
            done = true;
        });
    ASSERT_TRUE(runUntil([&] { return done; }, 20.0));
    EXPECT_EQ(successes, 1) << answer.describe();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(answer["type"].integerValue(), 4);
    EXPECT_EQ(answer["sn"].text(), sn);
    EXPECT_EQ(answer["value"]["command"].text(), "getInfo");
    EXPECT_EQ(answer["value"]["data"]["versionName"].text(), "2.1.7");
    // The answer came through the push channel and was acknowledged there.
    // (The stack notes the answer once its send returned, which may be after the client
    // has it.)
    EXPECT_TRUE(stack_.push().waitFor(
        [&] { return stack_.answeredCommands() == std::vector<std::string>{sn}; }));
    EXPECT_TRUE(stack_.push().waitFor([&] { return !stack_.push().acks().empty(); }));
}

// The service forgot the session while its link stayed bound (it expired there): the next
// request meets the session failure, and a new sign-in, of the same account or another,
// ends that link and binds the new session at once, whose command answers and pushes arrive.
TEST_F(PushAppTest, ASignInAfterASessionFailureBindsTheNewSessionAtOnce) {
    struct Case {
        std::string what;
        std::string account, password, qid;
        bool ownsTheCamera;
    };
    const auto& o = stack_.options();
    const Case cases[] = {
        {"the same account", o.account, o.password, o.qid, true},
        {"another account", o.secondAccount, o.secondPassword, o.secondQid, false},
    };
    // Each pass ends with a logout that waits for zero connections, so the counts of open links in
    // the next pass start from nothing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        login();
        const std::string oldSid = OVUserInfo::sharedUser().sid();
        ASSERT_TRUE(boundAs(oldSid));
        const int accepted = stack_.push().acceptedCount();

        stack_.service().expireSessions();
        bool failed = false;
        bool sessionFailure = false;
        // Declared after the flag its observer writes, so the token is destroyed first. It lasts
        // for this pass alone.
        platform::ObserverToken failure = platform::NotificationCenter::shared().observe(
            kNotificationSessionFailure,
            [&](const platform::Notification&) { sessionFailure = true; });
        // The feedback serves as a request that needs a session. The service has just forgotten
        // that session, so the failure callback is the one expected.
        OVBusinessManager::sharedBusinessManager().feedBackWithcontact(
            std::string("a@b.c"), std::string("hi"), [](const std::string&) {},
            [&](const std::string&) { failed = true; });
        ASSERT_TRUE(runUntil([&] { return failed; }, 20.0));
        EXPECT_TRUE(sessionFailure);
        // The old link is still up: nothing but a start ends it.
        EXPECT_EQ(stack_.push().openConnections(), 1);

        loginAs(c.account, c.password);
        const std::string sid = OVUserInfo::sharedUser().sid();
        ASSERT_NE(sid, oldSid);
        ASSERT_TRUE(boundAs(sid));
        EXPECT_TRUE(stack_.push().waitFor([&] { return stack_.push().openConnections() == 1; }));
        // Exactly one more link: the new sign-in connected once, with no failed try or second run
        // beside it.
        EXPECT_EQ(stack_.push().acceptedCount(), accepted + 1);

        // A push for the new session arrives.
        const auto key = stack_.service().pushKeyOf(c.qid);
        ASSERT_TRUE(key);
        // results_ carries over from one pass to the next, so an arrival is seen as growth; a
        // check for non-empty would pass at once in the second pass.
        const size_t before = results().size();
        ASSERT_TRUE(stack_.push().pushMessage(sid, {{"type", 1}, {"sn", c.what}}, *key));
        ASSERT_TRUE(stack_.push().waitFor([&] { return results().size() > before; }, 10));
        EXPECT_EQ(results().back()["sn"].text(), c.what);

        if (c.ownsTheCamera) {
            bool done = false;
            int successes = 0;
            TLAsyncRequest::sharedTLAsyncRequest().POST(
                stack_.serviceURL() + "/app/cmd",
                platform::Value{{"sn", o.relay.serial}, {"command", "getInfo"}},
                [&](const platform::Dict&) {
                    ++successes;
                    done = true;
                },
                [&](const platform::Dict&) { done = true; });
            ASSERT_TRUE(runUntil([&] { return done; }, 20.0));
            EXPECT_EQ(successes, 1);
        }

        bool loggedOut = false;
        OVBusinessManager::sharedBusinessManager().logoutUserCenter([&] { loggedOut = true; });
        ASSERT_TRUE(runUntil([&] { return loggedOut; }, 20.0));
        ASSERT_TRUE(
            stack_.push().waitFor([&] { return stack_.push().openConnections() == 0; }, 10));
    }
}
