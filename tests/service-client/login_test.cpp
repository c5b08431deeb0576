// Login and logout end to end: the user centre, then "/app/login", the stored account row,
// the push channel, and the logout's order of events.

#include <algorithm>
#include <optional>
#include <regex>

#include <gtest/gtest.h>

#include "app/store/ov_db_tool.h"
#include "app/foundation/ov_write_file_tool.h"
#include "app/model/ov_notifications.h"
#include "app/service/ov_business_manager.h"
#include "app/service/ov_master_server_manager.h"
#include "app/model/ov_user_info.h"
#include "app/messages/tl_push_service.h"
#include "app/service/tluc_session.h"
#include "platform/foundation/notifications.h"
#include "platform/foundation/user_defaults.h"
#include "tests/service-client/service_fixture.h"
#include "tests/store/store_test_util.h"
#include "tests/support/damaged_page.h"
#include "tests/support/set_aside.h"

namespace servicetest {
namespace {

using platform::Dict;
using platform::Value;

OVBusinessManager& business() {
    return OVBusinessManager::sharedBusinessManager();
}

// A failed read of the user list counts as an empty list here, so "row missing" in the event log
// can mean either an absent row or an unreadable store.
bool accountRowSaved() {
    auto names = OVDBTool::findUserList().valueOr({});
    return std::find(names.begin(), names.end(), kAccount) != names.end();
}

// Callbacks, push events and notifications all append to the one events_ list, so a test can
// compare the whole sequence at once. An exact comparison also catches an event that comes twice
// or should not have come.
class LoginTest : public ServiceClientTest {
  protected:
    void SetUp() override {
        ServiceClientTest::SetUp();
        TLPushService::sharedTLPushService().setEventObserver([this](const auto& e) {
            events_.push_back(e.kind == TLPushService::Event::Kind::Start ? "push started"
                                                                          : "push stopped");
        });
        tokens_.push_back(platform::NotificationCenter::shared().observe(
            kNotificationLoginOut,
            [this](const platform::Notification&) { events_.push_back("logged out"); }));
        tokens_.push_back(platform::NotificationCenter::shared().observe(
            kNotificationSessionFailure,
            [this](const platform::Notification&) { events_.push_back("session failure"); }));
    }

    // Turns the asynchronous login into a blocking call: it waits up to 20 seconds for either
    // callback and returns a copy of the counts and the reply. The callbacks share ownership of
    // the outcome, so one that arrives after the wait has given up still writes to live memory.
    // After a timeout both counts are 0, which is why callers check successes or failures first.
    Outcome login(const std::string& password = kPassword) {
        auto out = std::make_shared<Outcome>();
        business().loginWithUsername(
            kAccount, password,
            [this, out](const Dict& d) {
                ++out->successes;
                out->reply = d;
                // The row is looked up inside the callback, so the text records whether it was
                // already stored when the caller got its answer, not whether it turned up later.
                events_.push_back(std::string("success, row ") +
                                  (accountRowSaved() ? "saved" : "missing"));
            },
            [this, out](const Dict& d) {
                ++out->failures;
                out->reply = d;
                events_.push_back("failure");
            });
        waitFor([&] { return out->calls() > 0; }, 20.0);
        return *out;
    }

    std::vector<std::string> events_;
    std::vector<platform::ObserverToken> tokens_;
};

TEST_F(LoginTest, LoginSavesTheRowThenAnswersThenStartsPush) {
    Outcome o = login();
    ASSERT_EQ(o.successes, 1);
    // The order is the point: row stored, caller answered, push started. login() waits for the
    // callback and no longer, so push has to start right behind it.
    EXPECT_EQ(events_, (std::vector<std::string>{"success, row saved", "push started"}));
    EXPECT_EQ(o.reply["errorCode"].integerValue(), 0);
    EXPECT_EQ(o.reply["userInfo"]["signedUpName"].text(), kAccount);
    EXPECT_FALSE(o.reply.contains("taskid"));

    OVUserInfo& user = OVUserInfo::sharedUser();
    auto qid = uc_.account(kAccount)->qid;
    EXPECT_TRUE(user.logined());
    // The "?" fallback makes a missing service session fail the comparison instead of matching an
    // empty sid.
    EXPECT_EQ(user.sid(), service_.sessionOf(qid).value_or("?"));
    EXPECT_EQ(user.pushKey(), service_.pushKeyOf(qid));
    EXPECT_EQ(platform::UserDefaults::standard().stringForKey("id_u_session"), user.sid());
    EXPECT_EQ(platform::UserDefaults::standard().stringForKey("signedUpName"), kAccount);
    auto pushEvents = TLPushService::sharedTLPushService().events();
    ASSERT_EQ(pushEvents.size(), 1u);
    EXPECT_EQ(pushEvents[0].pushKey, user.pushKey().value_or("?"));
    EXPECT_EQ(pushEvents[0].sid, user.sid());
    // An unreadable log becomes an empty string, in which find returns npos, so that case fails
    // too. The tabs and the newline pin whole fields: status=1 cannot match the start of a longer
    // number. Logout writes the same type with status=2.
    EXPECT_NE(OVWriteFileTool::readFile(OVWriteFileTool::logFilePath())
                  .value_or("")
                  .find("\ttype=6\tstatus=1\n"),
              std::string::npos);

    // What went to the service.
    auto sent = service_.requests("/app/login");
    ASSERT_EQ(sent.size(), 1u);
    const auto& r = sent[0];
    EXPECT_EQ(r.header("Authorization"), "Ysuqw: gyaaYfhna");
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    EXPECT_EQ(r.envelope.value("from", ""), "rud_udira_zez");
    // There is no session yet at login, so no sid may be sent. The raw header is searched as well
    // as the parsed cookies, which also catches the text inside a malformed cookie.
    EXPECT_FALSE(r.hasCookie("sid"));
    EXPECT_EQ(r.cookieHeader.find("sid"), std::string::npos);
    EXPECT_EQ(r.cookie("qid"), qid);
    EXPECT_EQ(r.cookie("q"), user.q());
    // The two fields are taskId and clientInfo. Key case matters: the all-lowercase spelling must
    // be absent.
    EXPECT_EQ(r.parad.size(), 2u);
    EXPECT_FALSE(r.parad.contains("taskid"));
    // Matches a UUID in upper case: 8 hex digits, three groups of 4, then 12, which is 36
    // characters with the hyphens. A lowercase UUID does not match.
    static const std::regex uuid("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$");
    EXPECT_TRUE(std::regex_match(r.parad.value("taskId", ""), uuid));
    const auto& info = r.parad["clientInfo"];
    ASSERT_TRUE(info.is_object());
    // Compares the whole object, so an extra key fails. With no device token stored, iosToken has
    // to be left out rather than sent empty.
    EXPECT_EQ(info, (nlohmann::json{{"imei", kDeviceId}, {"brand", "Apple"}, {"model", "NA"}}));
}

TEST_F(LoginTest, PushTokenGoesIntoTheClientInfo) {
    platform::UserDefaults::standard().setString("a1b2c3d4", "deviceToken");
    ASSERT_EQ(login().successes, 1);
    const auto info = service_.requests("/app/login").at(0).parad["clientInfo"];
    // The three fields sent without a token, plus iosToken.
    EXPECT_EQ(info.size(), 4u);
    EXPECT_EQ(info.value("iosToken", ""), "a1b2c3d4");
}

// Does not sit out the ten seconds. It reads the timeout from the queued operation, then cancels
// that operation to bring the failure answer forward. The scripted delay of 30 seconds exceeds the
// timeout, so the operation is still pending when it is inspected.
TEST_F(LoginTest, LoginWaitsTenSeconds) {
    sim::ServiceScript stall;
    stall.delaySeconds = 30;
    service_.script("/app/login", stall);
    auto out = std::make_shared<Outcome>();
    business().loginWithUsername(
        kAccount, kPassword, [out](const Dict&) { ++out->successes; },
        [out](const Dict& d) {
            ++out->failures;
            out->reply = d;
        });
    // The user centre is asked before the service, so the login request has to be awaited before
    // the queue is read.
    ASSERT_TRUE(runUntil([&] { return !service_.requests("/app/login").empty(); }, 20.0));
    auto ops = OVMasterServerManager::sharedMaster().operationQueue().operations();
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_EQ(ops[0]->request().timeoutSeconds, 10.0);
    ops[0]->cancel();
    waitFor([&] { return out->calls() > 0; });
    EXPECT_EQ(out->failures, 1);
    // The client's own code, not one sent by the service. A reply without a sid or without a
    // numeric errorCode ends in the same value.
    EXPECT_EQ(out->reply["errorCode"].integerValue(), -109999);
    EXPECT_FALSE(OVUserInfo::sharedUser().logined());
    EXPECT_TRUE(TLPushService::sharedTLPushService().events().empty());
}

TEST_F(LoginTest, RefusalsReachTheCallerAsTheyCame) {
    // The user centre refuses the password: the service is never asked.
    Outcome wrong = login("wrong-password");
    EXPECT_EQ(wrong.failures, 1);
    EXPECT_EQ(wrong.reply["errorCode"].integerValue(), 5001);
    EXPECT_EQ(wrong.reply["errorMsg"].text(), "账号或密码错误");
    EXPECT_TRUE(service_.requests("/app/login").empty());

    // The service refuses the session: the reply itself, announced once.
    sim::ServiceScript refuse;
    refuse.errorCode = 442;
    refuse.errorMsg = "会话无效";
    // Covers both of the logins that follow.
    refuse.times = 2;
    service_.script("/app/login", refuse);
    // Drops the "failure" left by the wrong password, so the sequence below starts with the
    // service's refusal.
    events_.clear();
    Outcome first = login();
    EXPECT_EQ(first.reply, (Dict{{"errorCode", 442}, {"errorMsg", "会话无效"}}));
    Outcome second = login();
    EXPECT_EQ(second.failures, 1);
    // Two refused logins give two failures but one announcement, and the announcement comes before
    // the first caller's failure.
    EXPECT_EQ(events_, (std::vector<std::string>{"session failure", "failure", "failure"}));
    EXPECT_FALSE(accountRowSaved());

    // A success without a session id is no login.
    sim::ServiceScript noSid;
    noSid.editReply = [](nlohmann::json& r) { r.erase("sid"); };
    service_.script("/app/login", noSid);
    Outcome withoutSid = login();
    EXPECT_EQ(withoutSid.failures, 1);
    EXPECT_EQ(withoutSid.reply["errorCode"].integerValue(), -109999);
    EXPECT_FALSE(OVUserInfo::sharedUser().logined());
    EXPECT_TRUE(TLPushService::sharedTLPushService().events().empty());

    // An answer without a numeric errorCode is unreadable.
    sim::ServiceScript noCode;
    // The string "0" must not be converted to the number 0, or this reply would pass for a
    // success.
    noCode.editReply = [](nlohmann::json& r) { r["errorCode"] = "0"; };
    service_.script("/app/login", noCode);
    EXPECT_EQ(login().reply["errorCode"].integerValue(), -109999);
}

TEST_F(LoginTest, StoredSettingsOfTheAccountComeBackAtLogin) {
    // A record separate from the shared user, so the pattern checked after login can have come
    // from the stored row alone.
    auto stored = OVUserInfo::init();
    stored->setSignedUpName(std::string(kAccount));
    stored->setPattern(5);
    stored->setIsOpenDisturb(true);
    ASSERT_TRUE(OVDBTool::saveUser(*stored));
    ASSERT_EQ(login().successes, 1);
    EXPECT_EQ(OVUserInfo::sharedUser().pattern(), 5);
    EXPECT_TRUE(OVUserInfo::sharedUser().isOpenDisturb());
    auto row = OVDBTool::findUserInfoWithUserName(std::string(kAccount)).valueOr({});
    ASSERT_TRUE(row);
    // Login has to merge: the settings come from the old row, while the push key in the row is the
    // one from this login.
    EXPECT_EQ(row->pushKey(), OVUserInfo::sharedUser().pushKey());
}

// The account table's index damaged from outside while the app was stopped: the login's
// read of the account's row fails and has the store repaired, so the login finds the row
// again and keeps its lock, rather than saving a fresh record's pattern 0 over it.
TEST_F(LoginTest, ALoginAfterADamagedIndexKeepsTheStoredPattern) {
    auto stored = OVUserInfo::init();
    stored->setSignedUpName(std::string(kAccount));
    stored->setPattern(14789);
    stored->setIsOpenDisturb(true);
    ASSERT_TRUE(OVDBTool::saveUser(*stored));
    OVDBTool::resetForTesting();
    {
        testsupport::StoreFile file(OVDBTool::databasePath());
        // SQLite gives this name to the index it creates itself for a unique or primary key
        // constraint on the table userInfo. Overwriting its root page breaks lookups through the
        // index but leaves the table's rows intact, so the index can be rebuilt from them.
        const auto index = file.rootOf("sqlite_autoindex_userInfo_1");
        ASSERT_TRUE(index);
        ASSERT_TRUE(file.overwrite(*index));
    }
    ASSERT_EQ(login().successes, 1);
    EXPECT_EQ(OVUserInfo::sharedUser().pattern(), 14789);
    EXPECT_TRUE(OVUserInfo::sharedUser().isOpenDisturb());
    const auto row = OVDBTool::findUserInfoWithUserName(std::string(kAccount));
    // Tells a failed read from an absent row, which valueOr({}) would fold together.
    ASSERT_FALSE(row.failed());
    ASSERT_TRUE(row.valueOr({}));
    EXPECT_EQ(row.valueOr({})->pattern(), 14789);
    EXPECT_TRUE(row.valueOr({})->isOpenDisturb());
    EXPECT_EQ(row.valueOr({})->pushKey(), OVUserInfo::sharedUser().pushKey());
    EXPECT_EQ(testsupport::setAsideCopies(OVDBTool::databasePath()).size(), 1u);
    EXPECT_FALSE(OVDBTool::takeRepairNotice()) << "nothing was lost";
}

// Also when the store cannot be read then (another connection holds it): what the session
// held before is no setting of this account.
TEST_F(LoginTest, ANewAccountStartsWithoutTheLastOnesSettings) {
    for (const bool storeHeld : {false, true}) {
        SCOPED_TRACE(storeHeld ? "store held" : "store free");
        // Set again on each pass, because the login of the first pass has already put both values
        // back to their defaults.
        OVUserInfo::sharedUser().setPattern(7);
        OVUserInfo::sharedUser().setIsOpenDisturb(true);
        std::optional<storetest::RawDb> other;
        if (storeHeld) {
            other.emplace(OVDBTool::databasePath());
            // Takes the lock at once. A plain "begin" in SQLite takes none until a statement
            // touches the database.
            ASSERT_TRUE(other->exec("begin exclusive"));
        }
        ASSERT_EQ(login().successes, 1);
        EXPECT_EQ(OVUserInfo::sharedUser().pattern(), 0);
        EXPECT_FALSE(OVUserInfo::sharedUser().isOpenDisturb());
        // Releases the store. SQLite refuses a rollback with no open transaction, so success also
        // shows that the lock was held throughout the login.
        if (other) EXPECT_TRUE(other->exec("rollback"));
    }
}

TEST_F(LoginTest, LogoutStopsPushAtOnceThenCompletesThenAnnounces) {
    ASSERT_EQ(login().successes, 1);
    // Copied before the logout, which clears both values from the shared user.
    const std::string sid = OVUserInfo::sharedUser().sid();
    const std::string q = OVUserInfo::sharedUser().q();
    sim::ServiceScript slow;
    // Leaves a gap in which the state can be checked before the service has answered.
    slow.delaySeconds = 0.5;
    service_.script("/app/logout", slow);
    events_.clear();
    int completions = 0;
    business().logoutUserCenter([&] {
        ++completions;
        events_.push_back("completion");
    });
    // Before the service has answered.
    EXPECT_EQ(events_, std::vector<std::string>{"push stopped"});
    EXPECT_FALSE(platform::UserDefaults::standard().hasKey("id_u_session"));
    EXPECT_EQ(OVUserInfo::sharedUser().sid(), "");
    EXPECT_FALSE(OVUserInfo::sharedUser().logined());
    EXPECT_EQ(OVUserInfo::sharedUser().q(), q);  // the user centre is told after the service

    // Waits for the third event rather than the completion, because the announcement follows the
    // completion.
    waitFor([&] { return events_.size() >= 3; });
    EXPECT_EQ(events_, (std::vector<std::string>{"push stopped", "completion", "logged out"}));
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(OVUserInfo::sharedUser().q(), "");
    EXPECT_FALSE(service_.sessionAlive(sid));
    auto sent = service_.requests("/app/logout");
    ASSERT_EQ(sent.size(), 1u);
    // The shared user's sid was empty as soon as the call returned, yet the request carries the
    // old one, both as a cookie and in the body.
    EXPECT_EQ(sent[0].cookie("sid"), sid);
    EXPECT_EQ(sent[0].parad.value("sid", ""), sid);
    EXPECT_EQ(sent[0].parad.value("q", ""), q);
    EXPECT_NE(OVWriteFileTool::readFile(OVWriteFileTool::logFilePath())
                  .value_or("")
                  .find("\ttype=6\tstatus=2\n"),
              std::string::npos);
}

TEST_F(LoginTest, LogoutWhileLoggedOutCompletesInsideTheCall) {
    int completions = 0;
    business().logoutUserCenter([&] {
        ++completions;
        events_.push_back("completion");
    });
    EXPECT_EQ(completions, 1);
    // Here the completion comes before the push stop, the reverse of a logout from a live session.
    // Both are checked with no wait in between, so they must happen inside the call, while the
    // announcement arrives later.
    EXPECT_EQ(events_, (std::vector<std::string>{"completion", "push stopped"}));
    settle();
    EXPECT_EQ(events_.back(), "logged out");
    EXPECT_TRUE(service_.requests().empty());
}

TEST_F(LoginTest, LateLogoutAnswerLeavesANewerLoginAlone) {
    ASSERT_EQ(login().successes, 1);
    sim::ServiceScript slow;
    slow.delaySeconds = 2;
    service_.script("/app/logout", slow);
    int completions = 0;
    business().logoutUserCenter([&] { ++completions; });
    // The logout must have reached the service before the new login begins, otherwise its answer
    // would not be a late one.
    ASSERT_TRUE(service_.waitForRequests("/app/logout", 1, 10));
    events_.clear();
    ASSERT_EQ(login().successes, 1);
    waitFor([&] { return completions > 0; });
    // Gives a wrong late announcement time to show up before the checks.
    settle(0.2);
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(OVUserInfo::sharedUser().logined());
    // A completed logout normally empties q, so this shows that the late answer did not clear the
    // new login's value.
    EXPECT_FALSE(OVUserInfo::sharedUser().q().empty());
    EXPECT_EQ(std::count(events_.begin(), events_.end(), "logged out"), 0);
}

TEST_F(LoginTest, RegistrationAfterAnotherUsersLogoutRunsTheWholeLogin) {
    ASSERT_EQ(login().successes, 1);
    OVUserInfo::sharedUser().setPattern(2589);
    OVUserInfo::sharedUser().setIsOpenDisturb(true);
    ASSERT_TRUE(OVDBTool::saveUser(OVUserInfo::sharedUser()));
    bool loggedOut = false;
    business().logoutUserCenter([&] { loggedOut = true; });
    waitFor([&] { return loggedOut; });

    const std::string number = "13900139002";
    auto sms = std::make_shared<Outcome>();
    OVMasterServerManager::sharedMaster().requestSMSCode(
        number, [sms](const Dict&) { ++sms->successes; }, [sms](const Dict&) { ++sms->failures; });
    waitFor([&] { return sms->calls() > 0; });
    ASSERT_EQ(sms->successes, 1);
    events_.clear();
    // The push service's own list still holds the first account's events, unlike events_, so the
    // new one is counted from here.
    const size_t pushBefore = TLPushService::sharedTLPushService().events().size();
    auto out = std::make_shared<Outcome>();
    OVMasterServerManager::sharedMaster().registerWithAccount(
        number, "pw123456", uc_.smsCode(number),
        [this, out, number](const Dict&) {
            ++out->successes;
            // Looks up the new number directly, since accountRowSaved() checks for kAccount.
            auto row = OVDBTool::findUserInfoWithUserName(number).valueOr({});
            events_.push_back(std::string("success, row ") + (row ? "saved" : "missing"));
        },
        [out](const Dict& d) {
            ++out->failures;
            out->reply = d;
        });
    waitFor([&] { return out->calls() > 0; }, 20.0);
    ASSERT_EQ(out->successes, 1) << out->reply.describe();
    EXPECT_EQ(events_, (std::vector<std::string>{"success, row saved", "push started"}));

    OVUserInfo& user = OVUserInfo::sharedUser();
    auto qid = uc_.account(number)->qid;
    // Has to come first: if neither side had a key, the two empty values would compare equal
    // below.
    ASSERT_TRUE(service_.pushKeyOf(qid));
    EXPECT_EQ(user.pushKey(), service_.pushKeyOf(qid));
    // The previous user left 2589 and an open disturb setting, and neither may carry over to the
    // new account.
    EXPECT_EQ(user.pattern(), 0);
    EXPECT_FALSE(user.isOpenDisturb());
    auto pushEvents = TLPushService::sharedTLPushService().events();
    ASSERT_EQ(pushEvents.size(), pushBefore + 1);
    EXPECT_EQ(pushEvents.back().kind, TLPushService::Event::Kind::Start);
    EXPECT_EQ(pushEvents.back().pushKey, service_.pushKeyOf(qid));
    EXPECT_EQ(pushEvents.back().sid, user.sid());
    auto row = OVDBTool::findUserInfoWithUserName(number).valueOr({});
    ASSERT_TRUE(row);
    EXPECT_EQ(row->pushKey(), service_.pushKeyOf(qid));
    EXPECT_EQ(row->pattern(), 0);
    // The previous account keeps its own pattern.
    EXPECT_EQ(OVDBTool::findUserInfoWithUserName(std::string(kAccount)).valueOr({})->pattern(),
              2589);
}

}  // namespace
}  // namespace servicetest
