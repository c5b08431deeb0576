/*
 * Runs the user-centre session against a simulated server and compares what the callback received,
 * what the session holds in memory, what is stored in the user defaults, and what request reached
 * the server. The fixture starts the server with one account and points the app configuration at
 * it; its helpers turn a callback-style operation into a returned record. A test usually logs in,
 * may script a fault or an edited reply for one server method, runs the operation, and then checks
 * those places. Several tests relaunch the app afterwards, which separates values that were stored
 * from values that merely sat in memory. The session, configuration and defaults are shared
 * objects, so the order of steps inside a test matters.
 */
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/service/app_configuration.h"
#include "app/service/ov_master_server_manager.h"
#include "app/service/tluc_session.h"
#include "app/service/uc_protocol.h"
#include "app/service/user_center_request.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/screen.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/web_view.h"
#include "sim/usercentre/usercentre_server.h"
#include "tests/support/app_test.h"
#include "tests/support/closed_port.h"

namespace {

using platform::Dict;
using platform::Value;

// The account that SetUp registers on the server. PasswordChangeCheckAndReset changes its password
// there, so kPassword stops working partway through that test.
const char kAccount[] = "13800138000";
const char kPassword[] = "secret123";
// The defaults keys a login fills and a logout clears. There is no separate key for q or t,
// because both live inside the cookie jar stored under "uccookies".
const char* const kStoredKeys[] = {"uccookies", "qid",       "username",
                                   "nickname",  "loginmail", "head_pic"};

// What one asynchronous call did.
struct Outcome {
    // Counted rather than kept as flags, so a callback that fires twice, or a success followed by
    // a failure, shows up in calls().
    int successes = 0;
    int failures = 0;
    // Starts true and is ANDed with each callback's thread, so one callback off the main thread
    // makes it false for good. It says nothing until calls() is above zero.
    bool onMainThread = true;
    // Filled by the success callback alone, as failure below is by the failure callback; the one
    // that did not apply keeps its default.
    Dict reply;
    UCFailure failure;
    // The session as the callback saw it.
    TLUCSession::Text q, qid, username, nickname;
    int calls() const { return successes + failures; }
};

// GoogleTest builds a new fixture object for each test, so accounts, scripts and the request log
// of server_ do not carry over from one test to the next.
class UCSessionTest : public platform::testsupport::AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        // The ports are known once the server runs, so it has to start before configure() asks for
        // its URL. A fatal failure here makes GoogleTest skip the test body.
        ASSERT_TRUE(server_.start());
        sim::UCAccountRecord account;
        account.account = kAccount;
        account.password = kPassword;
        account.nickname = "Neo";
        account.loginemail = "neo@example.com";
        server_.addAccount(account);
        // The server's certificate verifies only against this CA file; TransportFailures leaves
        // the path empty and gets a certificate error instead.
        configure(server_.httpsURL(), sim::UserCentreServer::caFile(), 10.0);
        // Replaces the source of the MAC address with six fixed bytes, so the tests do not depend
        // on the network hardware of the machine.
        uc::setMacAddressSource([] {
            return std::optional<std::array<uint8_t, 6>>({0, 1, 2, 3, 4, 5});
        });
    }

    void TearDown() override {
        server_.stop();
        AppTest::TearDown();
    }

    // Starts from the current configuration and replaces three fields, so the other settings
    // survive. Tests call it again in mid-run to change the endpoint, the trust or the time-out
    // for the requests that follow.
    void configure(const std::string& url, const std::string& caFile, double timeout) {
        auto config = AppConfiguration::current();
        config.userCentreURL = url;
        config.caFile = caFile;
        config.userCentreTimeout = timeout;
        AppConfiguration::set(config);
    }

    // Looks the shared object up at each use, so no test holds a reference to it across
    // relaunch().
    TLUCSession& session() { return TLUCSession::sharedSession(); }

    // Every captcha answer a test has had, the last one kept.
    struct Captchas {
        int calls = 0;
        UCCaptchaResult result;
    };
    // Asks for a captcha and pumps until one more answer is in.
    void requestCaptcha(Captchas& heard) {
        // Waiting for the count to pass its earlier value lets one Captchas object serve several
        // requests: with one answer already in, the wait ends at the second and not at once.
        const int before = heard.calls;
        session().requestCaptcha([&heard](const UCCaptchaResult& r) {
            ++heard.calls;
            heard.result = r;
        });
        ASSERT_TRUE(runUntil([&] { return heard.calls > before; }));
    }

    // Runs one operation, waits for its callback and then a little longer, so a second
    // callback would be seen too.
    Outcome call(const std::function<void(TLUCSession::Success, TLUCSession::Failure)>& op) {
        // Shared with both callbacks, so a callback that arrives after the wait has given up still
        // writes to a live object and not to a dead stack frame.
        auto out = std::make_shared<Outcome>();
        // Takes the snapshot inside the callback. Reading the session after call() returns could
        // not show whether its fields were updated before the callback ran or later.
        auto note = [out, this] {
            out->onMainThread = out->onMainThread && platform::isMainThread();
            out->q = session().q();
            out->qid = session().qid();
            out->username = session().username();
            out->nickname = session().nickname();
        };
        // The operation is started right here, while the caller's lambda and its captured locals
        // are still alive; what arrives later reaches the test through out.
        op(
            [out, note](const Dict& reply) {
                ++out->successes;
                out->reply = reply;
                note();
            },
            [out, note](const UCFailure& failure) {
                ++out->failures;
                out->failure = failure;
                note();
            });
        // The 20 seconds exceed the longest request time-out the tests configure, which is 10, so
        // a request that times out can still report its own failure before this wait ends.
        EXPECT_TRUE(runUntil([&] { return out->calls() > 0; }, 20.0));
        // Lets background work finish first and then runs what it posted to the main thread. In
        // the other order, a late second callback could be queued after the drain and go
        // uncounted.
        platform::globalQueue().waitIdle(5.0);
        drain();
        return *out;
    }

    // The last two arguments are the captcha's id and the text typed for it; left out, the login
    // is sent as one without a captcha.
    Outcome login(const std::string& user = kAccount, const std::string& password = kPassword,
                  TLUCSession::Text sc = std::nullopt, TLUCSession::Text ucText = std::nullopt) {
        return call([&](auto ok, auto bad) {
            session().loginUserCenter(user, password, sc, ucText, std::move(ok), std::move(bad));
        });
    }

    std::string defaultsFile() {
        // Opened in binary mode so that the stored bytes are searched exactly as they are on disk.
        std::ifstream in(platform::UserDefaults::standard().filePath(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // Keys with a value; a key merely looked up is not stored.
    Value storedState() {
        Value state = Value::dict();
        Value all = platform::UserDefaults::standard().dictionaryRepresentation();
        for (const auto& [k, v] : all.members()) {
            // Without this filter, a session getter called between two snapshots could leave an
            // empty entry behind and make equal states look different.
            if (v.exists()) state.set(k, v);
        }
        return state;
    }
    static bool stored(const char* key) {
        return platform::UserDefaults::standard().objectForKey(key).exists();
    }

    sim::UserCentreServer server_;
};

TEST_F(UCSessionTest, LoginTakesOverCookiesAndProfileAndSurvivesARelaunch) {
    Outcome o = login();
    ASSERT_EQ(o.successes, 1);
    EXPECT_EQ(o.failures, 0);
    EXPECT_TRUE(o.onMainThread);
    EXPECT_EQ(o.reply["errno"].integerValue(), 0);
    // Already updated when the callback ran.
    auto account = server_.account(kAccount);
    ASSERT_TRUE(account);
    EXPECT_EQ(o.qid, account->qid);
    EXPECT_EQ(o.username, kAccount);
    EXPECT_EQ(o.nickname, "Neo");
    // Fatal because *o.q is dereferenced further down, when the defaults file is searched; the
    // same goes for t below.
    ASSERT_TRUE(o.q && !o.q->empty());
    EXPECT_EQ(session().loginmail(), "neo@example.com");
    EXPECT_EQ(session().headPic(), account->headPic);
    auto t = session().t();
    ASSERT_TRUE(t && !t->empty());

    // The login request went out over https, signed, without "mid" and without cookies.
    auto sent = server_.requests("UserIntf.login");
    // Fatal because sent[0] is read next. It also shows that one login produces exactly one
    // request.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].https);
    EXPECT_TRUE(sent[0].signatureOk);
    EXPECT_EQ(sent[0].from, "rud_udira_zez");
    EXPECT_EQ(sent[0].params.count("mid"), 0u);
    EXPECT_EQ(sent[0].cookie, "");

    // Nothing readable in the defaults file.
    std::string raw = defaultsFile();
    // These values came from the live session and the server, so finding one of them in the raw
    // file would mean it had been stored as plain text.
    for (const std::string& secret :
         {*o.q, *t, account->qid, std::string(kAccount), std::string("Neo"),
          std::string("neo@example.com"), account->headPic}) {
        EXPECT_EQ(raw.find(secret), std::string::npos) << secret;
    }
    for (const char* key : kStoredKeys) EXPECT_TRUE(stored(key)) << key;

    // From here on the values have to come from storage, which shows that the encrypted entries
    // can be read back and that q and t are recovered from the cookie jar.
    relaunch();
    EXPECT_EQ(session().q(), o.q);
    EXPECT_EQ(session().t(), t);
    EXPECT_EQ(session().qid(), account->qid);
    EXPECT_EQ(session().username(), kAccount);
    EXPECT_EQ(session().nickname(), "Neo");
    EXPECT_EQ(session().loginmail(), "neo@example.com");
    EXPECT_EQ(session().headPic(), account->headPic);
}

// The credentials are right in each row, so the errno in the reply alone decides the outcome. With
// 1004 the success callback runs and a qid is set; with 1001 the failure callback gets the reply
// and no qid appears.
TEST_F(UCSessionTest, LoginErrnoTable) {
    struct Case {
        int errnoValue;
        bool success;
    } cases[] = {{0, true}, {1000, true}, {1004, true}, {1001, false}, {5010, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.errnoValue);
        // Clears the qid left by the previous successful row; otherwise a failing row such as 1001
        // would still find one in the session.
        session().logoutUserCenter(nullptr);
        sim::UCScript script;
        script.successErrno = c.errnoValue;
        server_.script("UserIntf.login", script);
        Outcome o = login();
        ASSERT_EQ(o.calls(), 1);
        EXPECT_EQ(o.successes, c.success ? 1 : 0);
        EXPECT_EQ(session().qid().has_value(), c.success);
        if (!c.success) {
            ASSERT_TRUE(o.failure.isReply());
            EXPECT_EQ(o.failure.reply["errno"].integerValue(), c.errnoValue);
        }
    }
}

// Takes a snapshot before the login and compares it with one taken after, so a write to a key
// outside the known list would be noticed too.
TEST_F(UCSessionTest, RefusedLoginHandsOverTheReplyAndStoresNothing) {
    Value before = storedState();
    Outcome o = login(kAccount, "wrong-password");
    ASSERT_EQ(o.failures, 1);
    EXPECT_EQ(o.successes, 0);
    ASSERT_TRUE(o.failure.isReply());
    EXPECT_EQ(o.failure.reply["errno"].integerValue(), 5001);
    EXPECT_FALSE(o.failure.reply["errmsg"].text().empty());
    EXPECT_EQ(storedState(), before);
    EXPECT_FALSE(session().q());
}

// Walks the whole captcha path: a login refused for want of a captcha (5010), one refused for a
// wrong answer (5011), and one accepted with a fresh picture and its right text.
TEST_F(UCSessionTest, CaptchaRoundTrip) {
    server_.setCaptchaRequired(true);
    Outcome first = login();
    ASSERT_EQ(first.failures, 1);
    EXPECT_EQ(first.failure.reply["errno"].integerValue(), 5010);

    Captchas heard;
    ASSERT_NO_FATAL_FAILURE(requestCaptcha(heard));
    // requestCaptcha() returns at the first answer, so this extra wait gives a duplicate answer
    // the time to arrive before the count is checked.
    platform::globalQueue().waitIdle(5.0);
    drain();
    EXPECT_EQ(heard.calls, 1);
    ASSERT_FALSE(heard.result.error);
    std::string sc = heard.result.captcha["sc"].text();
    const auto& picture = heard.result.captcha["captcha"].byteValue();
    ASSERT_GE(picture.size(), 8u);
    // A PNG file begins with an eight-byte signature whose second to fourth bytes are the letters
    // PNG. The size check above keeps these iterators inside the buffer.
    EXPECT_EQ(std::string(picture.begin() + 1, picture.begin() + 4), "PNG");
    // The captcha reply's own cookie is not kept, and its request carried none.
    EXPECT_TRUE(UserCenterRequest::getCookies().empty());
    EXPECT_EQ(server_.requests("UserIntf.getCaptcha").back().cookie, "");

    auto text = server_.captchaText(sc);
    ASSERT_TRUE(text);
    // Picks an answer that is certain to be wrong: "0000" normally, or "1111" if the real text
    // happens to be "0000".
    Outcome wrong = login(kAccount, kPassword, sc, "0000" == *text ? "1111" : "0000");
    EXPECT_EQ(wrong.failure.reply["errno"].integerValue(), 5011);

    // A new captcha is fetched after the wrong answer, and both its id and its text are used,
    // since the two have to belong together.
    ASSERT_NO_FATAL_FAILURE(requestCaptcha(heard));
    sc = heard.result.captcha["sc"].text();
    Outcome ok = login(kAccount, kPassword, sc, *server_.captchaText(sc));
    EXPECT_EQ(ok.successes, 1);
    EXPECT_EQ(server_.requests("UserIntf.login").back().params["sc"], sc);
}

// The result carries an error or a captcha; with HTTP status 503 the error is set and the captcha
// does not exist, so a caller can tell the cases apart by error alone.
TEST_F(UCSessionTest, CaptchaFailureIsAnErrorNeverADictionary) {
    sim::UCScript script;
    script.fault = sim::UCFault::HttpStatus;
    script.httpStatus = 503;
    server_.script("UserIntf.getCaptcha", script);
    Captchas heard;
    ASSERT_NO_FATAL_FAILURE(requestCaptcha(heard));
    EXPECT_TRUE(heard.result.error);
    EXPECT_FALSE(heard.result.captcha.exists());
}

// The code has to be requested first, because the server then holds one for this phone number.
// Registration also logs the new account in: the callback already sees its qid, username and q.
TEST_F(UCSessionTest, SmsCodeThenRegistration) {
    const std::string phone = "13912345678";
    Outcome sms = call([&](auto ok, auto bad) { session().requestSMSCode(phone, 2, ok, bad); });
    ASSERT_EQ(sms.successes, 1);
    EXPECT_EQ(server_.requests("CommonAccount.sendSmsCode").back().params["condition"], "2");
    auto code = server_.smsCode(phone);
    ASSERT_TRUE(code);

    // A wrong code: refused, the reply handed over, nothing stored.
    Value before = storedState();
    Outcome refused = call([&](auto ok, auto bad) {
        session().registerWithAccount(
            phone, "newpass1", std::string("000000") == *code ? "111111" : "000000", ok, bad);
    });
    ASSERT_EQ(refused.failures, 1);
    EXPECT_EQ(refused.failure.reply["errno"].integerValue(), 1351);
    EXPECT_EQ(storedState(), before);

    Outcome reg = call([&](auto ok, auto bad) {
        session().registerWithAccount(phone, "newpass1", *code, ok, bad);
    });
    ASSERT_EQ(reg.successes, 1);
    EXPECT_EQ(reg.failures, 0);
    auto created = server_.account(phone);
    ASSERT_TRUE(created);
    EXPECT_EQ(reg.qid, created->qid);
    EXPECT_EQ(reg.username, phone);
    EXPECT_TRUE(reg.q && !reg.q->empty());
    EXPECT_EQ(session().headPic(), created->headPic);

    // The new account logs in with its password.
    session().logoutUserCenter(nullptr);
    EXPECT_EQ(login(phone, "newpass1").successes, 1);
}

// The steps build on each other: the password goes from secret123 to other123 by a change and then
// to third123 by a reset, and each check uses whichever is valid at that point.
TEST_F(UCSessionTest, PasswordChangeCheckAndReset) {
    ASSERT_EQ(login().successes, 1);
    // Errno 223 answers a wrong old password and 1066 a new password equal to the old one. Neither
    // changes the password, so the real change below can still start from kPassword.
    Outcome wrongOld =
        call([&](auto ok, auto bad) { session().changePassword("nope", "other123", ok, bad); });
    EXPECT_EQ(wrongOld.failure.reply["errno"].integerValue(), 223);
    Outcome same =
        call([&](auto ok, auto bad) { session().changePassword(kPassword, kPassword, ok, bad); });
    EXPECT_EQ(same.failure.reply["errno"].integerValue(), 1066);
    Outcome changed =
        call([&](auto ok, auto bad) { session().changePassword(kPassword, "other123", ok, bad); });
    ASSERT_EQ(changed.successes, 1);
    auto sent = server_.requests("CommonAccount.modifyAccountPwd").back();
    // changePassword() is given no account, so the name in the request has to come from the
    // logged-in session.
    EXPECT_EQ(sent.params["account"], kAccount);
    EXPECT_EQ(sent.params["type"], "");

    Outcome check =
        call([&](auto ok, auto bad) { session().checkUserPassword("other123", ok, bad); });
    EXPECT_EQ(check.successes, 1);
    // The original password must now be refused, which shows that the change replaced it rather
    // than adding a second valid one.
    Outcome badCheck =
        call([&](auto ok, auto bad) { session().checkUserPassword(kPassword, ok, bad); });
    EXPECT_EQ(badCheck.failures, 1);
    EXPECT_TRUE(badCheck.failure.isReply());

    // Reset with an SMS code; the profile stays as it was.
    call([&](auto ok, auto bad) { session().requestSMSCode(kAccount, 2, ok, bad); });
    Outcome reset = call([&](auto ok, auto bad) {
        session().resetPasswordForAccount(kAccount, "third123", *server_.smsCode(kAccount), ok,
                                          bad);
    });
    EXPECT_EQ(reset.successes, 1);
    EXPECT_EQ(server_.requests("CommonAccount.findAccountPwd").back().params["autoLogin"], "1");
    EXPECT_EQ(session().nickname(), "Neo");
    session().logoutUserCenter(nullptr);
    EXPECT_EQ(login(kAccount, "third123").successes, 1);

    Outcome exists =
        call([&](auto ok, auto bad) { session().checkPhoneAccount(kAccount, ok, bad); });
    EXPECT_EQ(exists.successes, 1);
    EXPECT_EQ(server_.requests("CommonAccount.checkAccountExist").back().params["type"], "2");
}

TEST_F(UCSessionTest, NicknameChangeRewritesOnlyTheNickname) {
    ASSERT_EQ(login().successes, 1);
    Value before = storedState();
    Outcome o = call([&](auto ok, auto bad) { session().changeNickname("新名字", ok, bad); });
    ASSERT_EQ(o.successes, 1);
    EXPECT_EQ(o.nickname, "新名字");
    EXPECT_EQ(server_.account(kAccount)->nickname, "新名字");
    // It was sent with the login cookies.
    auto sent = server_.requests("UserIntf.modifyNickName").back();
    // Each cookie is searched for on its own, so the test does not depend on their order in the
    // header.
    EXPECT_NE(sent.cookie.find("q=" + *session().q()), std::string::npos);
    EXPECT_NE(sent.cookie.find("t=" + *session().t()), std::string::npos);

    Value after = storedState();
    for (const auto& [key, value] : before.members()) {
        if (key == "nickname") {
            // The stored value has to differ from the old one, while the loop demands unchanged
            // values for the other keys, the cookie jar included.
            EXPECT_NE(after[key], value);
        } else {
            EXPECT_EQ(after[key], value) << key;
        }
    }
    relaunch();
    EXPECT_EQ(session().nickname(), "新名字");
}

TEST_F(UCSessionTest, UserInfoTakesTheTopLevelFieldsOrDropsTheJar) {
    ASSERT_EQ(login().successes, 1);
    // Copies the server's record and edits two fields, so the qid, password and picture stay those
    // of the logged-in account when it is registered again.
    sim::UCAccountRecord changed = *server_.account(kAccount);
    changed.nickname = "Trinity";
    changed.loginemail = "t@example.com";
    server_.addAccount(changed);
    // Head type 3 goes out as "m". A number with no such letter, such as 9 below, leaves head_type
    // out of the request altogether.
    Outcome o = call([&](auto ok, auto bad) { session().getUserInfoWithHeadType(3, ok, bad); });
    ASSERT_EQ(o.successes, 1);
    EXPECT_EQ(o.nickname, "Trinity");
    EXPECT_EQ(session().loginmail(), "t@example.com");
    EXPECT_EQ(server_.requests("CommonAccount.getUserInfo").back().params["head_type"], "m");

    call([&](auto ok, auto bad) { session().getUserInfoWithHeadType(9, ok, bad); });
    EXPECT_EQ(server_.requests("CommonAccount.getUserInfo").back().params.count("head_type"), 0u);

    // A refusal removes the cookie jar; the fields in memory stay until the next launch.
    sim::UCScript refuse;
    refuse.fault = sim::UCFault::Refuse;
    refuse.errnoValue = 234;
    refuse.errmsg = "登录状态已失效";
    server_.script("CommonAccount.getUserInfo", refuse);
    Outcome refused =
        call([&](auto ok, auto bad) { session().getUserInfoWithHeadType(5, ok, bad); });
    ASSERT_EQ(refused.failures, 1);
    EXPECT_EQ(refused.failure.reply["errno"].integerValue(), 234);
    EXPECT_FALSE(stored("uccookies"));
    EXPECT_TRUE(session().q());
    EXPECT_EQ(session().nickname(), "Trinity");
    // The jar was removed from storage, so q is gone after the relaunch, but the nickname has its
    // own key and comes back.
    relaunch();
    EXPECT_FALSE(session().q());
    EXPECT_EQ(session().nickname(), "Trinity");
}

// The flag is tested right after the call, with no pumping in between, so the completion has to
// run before logoutUserCenter() returns. That is also why it can capture a local by reference.
TEST_F(UCSessionTest, LogoutClearsEverythingOnTheCallingThread) {
    ASSERT_EQ(login().successes, 1);
    bool completed = false;
    session().logoutUserCenter([&] { completed = true; });
    EXPECT_TRUE(completed);
    for (const char* key : kStoredKeys) EXPECT_FALSE(stored(key)) << key;
    EXPECT_FALSE(session().q());
    EXPECT_FALSE(session().t());
    EXPECT_FALSE(session().qid());
    EXPECT_FALSE(session().nickname());
    relaunch();
    EXPECT_FALSE(session().q());
    EXPECT_FALSE(session().qid());
    EXPECT_FALSE(session().username());
}

// Covers two odd replies in turn. A "user" of the wrong type must leave the profile as it was,
// while a missing "user" counts as a login that clears it; the first check needs the profile that
// the second one removes.
TEST_F(UCSessionTest, LoginShapesOfTheUserEntry) {
    ASSERT_EQ(login().successes, 1);
    Value loggedIn = storedState();

    // "user" present but not a dictionary: a failure that changes nothing.
    sim::UCScript notDict;
    notDict.editReply = [](nlohmann::json& reply) { reply["user"] = "broken"; };
    server_.script("UserIntf.login", notDict);
    Outcome bad = login();
    ASSERT_EQ(bad.failures, 1);
    // Neither a refusal nor a transport error: the screens show their unknown error.
    EXPECT_FALSE(bad.failure.isError());
    EXPECT_FALSE(bad.failure.isReply());
    EXPECT_TRUE(consoleCapture().contains("the login reply's \"user\" is not a dictionary"));
    Value afterBad = storedState();
    afterBad.erase("uccookies");  // the reply's new cookies are kept whatever it says
    // Dropped from both snapshots, so the comparison covers the profile keys and whatever else is
    // stored, but not the jar.
    loggedIn.erase("uccookies");
    EXPECT_EQ(afterBad, loggedIn);

    // No "user" at all: still a success, and the previous account's profile is gone.
    sim::UCScript noUser;
    noUser.editReply = [](nlohmann::json& reply) { reply.erase("user"); };
    server_.script("UserIntf.login", noUser);
    Outcome bare = login();
    ASSERT_EQ(bare.successes, 1);
    EXPECT_FALSE(bare.qid);
    EXPECT_FALSE(bare.nickname);
    EXPECT_TRUE(bare.q);
    // The stored keys without "uccookies": this login succeeded, so its cookies stay, and q is
    // still there after the relaunch.
    for (const char* key : {"qid", "username", "nickname", "loginmail", "head_pic"}) {
        EXPECT_FALSE(stored(key)) << key;
    }
    relaunch();
    EXPECT_FALSE(session().nickname());
    EXPECT_TRUE(session().q());
}

// Logs in first so that there is a jar and a profile to damage; each faulty reply must then leave
// both the stored state and q exactly as they were.
TEST_F(UCSessionTest, BadRepliesEachEndInOneFailureAndChangeNothing) {
    ASSERT_EQ(login().successes, 1);
    // code 0: the failure holds nothing, and the account screens show the unknown error.
    struct Case {
        const char* name;
        sim::UCFault fault;
        int code;
    } cases[] = {
        {"not base64", sim::UCFault::NotBase64, 0},    // no error
        {"bad padding", sim::UCFault::BadPadding, 0},  // no error
        {"fragment", sim::UCFault::Fragment, 0},       // no error: not an object
        {"not json", sim::UCFault::NotJson, 0},        // no error: not JSON
        {"http 500", sim::UCFault::HttpStatus, 0},     // no error
        {"dropped", sim::UCFault::Drop, -1005},        // connection lost
        {"too large", sim::UCFault::Huge, 0},          // no error: over the size cap
        {"stalled", sim::UCFault::Stall, -1001},       // timed out
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Value before = storedState();
        auto q = session().q();
        sim::UCScript script;
        script.fault = c.fault;
        // A stall of 5 seconds outlasts the 1 second time-out set for that row, so the client
        // gives up first and reports -1001.
        script.stallSeconds = 5.0;
        server_.script("UserIntf.login", script);
        // Only the stall needs a short time-out; the rest must not run into it.
        configure(server_.httpsURL(), sim::UserCentreServer::caFile(),
                  c.fault == sim::UCFault::Stall ? 1.0 : 10.0);
        Outcome o = login();
        ASSERT_EQ(o.calls(), 1);
        EXPECT_EQ(o.failures, 1);
        EXPECT_TRUE(o.onMainThread);
        if (c.code == 0) {
            EXPECT_TRUE(o.failure.isNothing());
            // A failure that holds neither a reply nor an error still has to become something a
            // screen can show: the code -110000 with the unknown-error text.
            Dict shown = OVMasterServerManager::convertUserCentreFailure(o.failure);
            EXPECT_EQ(shown["errorCode"].integerValue(), -110000);
            EXPECT_EQ(shown["errorMsg"].text(), "未知错误");
        } else {
            ASSERT_TRUE(o.failure.isError());
            EXPECT_EQ(o.failure.error->code, c.code) << o.failure.error->message;
            EXPECT_FALSE(o.failure.error->message.empty());
        }
        EXPECT_EQ(storedState(), before);
        EXPECT_EQ(session().q(), q);
    }
}

// No login succeeds in this test, so an empty request log proves that a refused connection sent
// the server nothing. A successful request placed before these checks would break them.
TEST_F(UCSessionTest, TransportFailures) {
    // Nobody listening.
    const platform::testsupport::ClosedPort closedPort;
    // The closed port yields -1004, cannot connect, as distinct from the -1005 of a connection
    // that is dropped partway.
    configure("https://127.0.0.1:" + std::to_string(closedPort.port()) + "/api.php?",
              sim::UserCentreServer::caFile(), 5.0);
    Outcome closed = login();
    ASSERT_EQ(closed.failures, 1);
    EXPECT_EQ(closed.failure.error->code, -1004);

    // A server whose certificate nothing trusts.
    configure(server_.httpsURL(), "", 5.0);
    Outcome untrusted = login();
    ASSERT_EQ(untrusted.failures, 1);
    EXPECT_EQ(untrusted.failure.error->code, -1202);
    // The phone's words for a person, the library's for the log.
    EXPECT_EQ(untrusted.failure.error->message, "此服务器的证书无效。");
    EXPECT_NE(untrusted.failure.error->reason.find("SSL"), std::string::npos)
        << untrusted.failure.error->reason;
    EXPECT_TRUE(server_.requests().empty());

    // A configured CA file that cannot be read: refused before anything is sent.
    configure(server_.httpsURL(), (home() / "missing-ca.pem").string(), 10.0);
    Outcome noCa = login();
    ASSERT_EQ(noCa.failures, 1);
    // The unreadable CA file has its own code, -1200, unlike the -1202 of an untrusted
    // certificate, and its path appears in the reason for the log but not in the message for the
    // user.
    EXPECT_EQ(noCa.failure.error->code, -1200);
    EXPECT_EQ(noCa.failure.error->message, "发生了 SSL 错误，无法建立与该服务器的安全连接。");
    EXPECT_NE(noCa.failure.error->reason.find("missing-ca.pem"), std::string::npos);
    EXPECT_TRUE(server_.requests().empty());

    // An http endpoint is still reached over https, and so fails the handshake.
    configure(server_.httpURL(), sim::UserCentreServer::caFile(), 5.0);
    Outcome plain = login();
    ASSERT_EQ(plain.failures, 1);
    EXPECT_TRUE(server_.requests().empty());
}

// Follows one jar through several replies. It holds q and t after the login, gains extra as a
// third cookie, and returns to two when the next reply renames q to Q and expires extra with
// Max-Age=0.
TEST_F(UCSessionTest, CookieJarMergesByName) {
    ASSERT_EQ(login().successes, 1);
    std::string q = *session().q(), t = *session().t();

    // A reply that sets another cookie keeps q and t.
    sim::UCScript extra;
    extra.setCookies = {"extra=1; path=/"};
    server_.script("CommonAccount.checkAccountPwd", extra);
    call([&](auto ok, auto bad) { session().checkUserPassword(kPassword, ok, bad); });
    auto jar = UserCenterRequest::getCookies();
    ASSERT_EQ(jar.size(), 3u);
    // The new cookie is appended after q and t. Later, Q takes the place of q at the front, which
    // is why the header reads "Q=newq; t=" and not the other way round.
    EXPECT_EQ(jar[2].name, "extra");
    EXPECT_EQ(session().q(), q);

    // An error status still hands its cookies to the jar; "Q" replaces "q".
    sim::UCScript status;
    status.fault = sim::UCFault::HttpStatus;
    status.setCookies = {"Q=newq; path=/", "extra=; Max-Age=0"};
    server_.script("CommonAccount.checkAccountPwd", status);
    Outcome failed =
        call([&](auto ok, auto bad) { session().checkUserPassword(kPassword, ok, bad); });
    EXPECT_EQ(failed.failures, 1);
    std::optional<std::string> jarQ, jarT;
    ASSERT_TRUE(UserCenterRequest::userDefaultsCookiesQ(&jarQ, &jarT));
    EXPECT_EQ(jarQ, "newq");
    EXPECT_EQ(jarT, t);
    EXPECT_EQ(UserCenterRequest::getCookies().size(), 2u);
    EXPECT_EQ(UserCenterRequest::getCookie(), "Q=newq; t=" + t);

    // A reply without cookies leaves the jar alone.
    call([&](auto ok, auto bad) { session().checkPhoneAccount(kAccount, ok, bad); });
    EXPECT_EQ(UserCenterRequest::getCookie(), "Q=newq; t=" + t);

    // Saving no value deletes the jar. The lookup then returns nothing, unlike for a stored jar
    // that cannot be decrypted, which comes back as an empty list.
    UserCenterRequest::saveCookies(std::nullopt);
    EXPECT_FALSE(UserCenterRequest::getCookie());
    EXPECT_FALSE(UserCenterRequest::userDefaultsCookiesQ(&jarQ, &jarT));
}

// The jar's session goes to the user centre's own origin alone (scheme, host and port), by
// the same check as the service's cookie: a request with cookies to any other origin has none.
TEST_F(UCSessionTest, TheJarGoesOnlyToTheUserCentresOwnOrigin) {
    ASSERT_EQ(login().successes, 1);
    const auto jar = UserCenterRequest::getCookie();
    ASSERT_TRUE(jar);
    sim::UserCentreServer other;
    ASSERT_TRUE(other.start());
    const auto url = uc::uc_build_url(uc::uc_user_info_params(std::string("m")));
    ASSERT_TRUE(url);
    // rfind with position 0 matches at the start alone, so this checks that the URL begins with
    // the server's base before that length is cut off.
    ASSERT_EQ(url->rfind(server_.httpsURL(), 0), 0u) << *url;
    const std::string query = url->substr(server_.httpsURL().size());
    struct Case {
        std::string what;
        sim::UserCentreServer* server;
        std::string base;
        std::string cookie;
    };
    const Case cases[] = {
        {"the user centre", &server_, server_.httpsURL(), *jar},
        {"another port", &other, other.httpsURL(), ""},
        {"plain http on the same host", &server_, server_.httpURL(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The first and third rows use the same server, whose log still holds the earlier request,
        // so each row checks for growth by one and not for a fixed size.
        const size_t before = c.server->requests("CommonAccount.getUserInfo").size();
        // The second argument asks for cookies to be sent. It is true in each row, so the origin
        // alone decides whether the jar goes along.
        UserCenterRequest::sendSyncRequestWithURL(c.base + query, true);
        const auto sent = c.server->requests("CommonAccount.getUserInfo");
        ASSERT_EQ(sent.size(), before + 1);
        EXPECT_EQ(sent.back().cookie, c.cookie);
    }
    other.stop();
}

TEST_F(UCSessionTest, AJarThatDoesNotDecryptCountsAsEmpty) {
    platform::UserDefaults::standard().setObject(Value::bytes({1, 2, 3, 4, 5, 6, 7, 8}),
                                                 "uccookies");
    // Preset to a marker so that the checks below show both outputs being cleared and not just
    // left as they were.
    std::optional<std::string> q = "untouched", t = "untouched";
    auto jar = UserCenterRequest::userDefaultsCookiesQ(&q, &t);
    ASSERT_TRUE(jar);
    EXPECT_TRUE(jar->empty());
    EXPECT_FALSE(q);
    EXPECT_FALSE(t);
}

// The callback interface promises an answer even when no request is made: cancelling reports an
// error, and the extension's session fails each login without contacting the server.
TEST_F(UCSessionTest, CancelAndTheDoNothingSessionStillCallBackOnce) {
    Outcome cancelled = call([&](auto, auto bad) { session().cancelLoginUserCenter(bad); });
    EXPECT_EQ(cancelled.failures, 1);
    EXPECT_TRUE(cancelled.failure.isError());

    Outcome ext = call([&](auto ok, auto bad) {
        TLUCSessionExt::sharedSession().loginUserCenter(kAccount, kPassword, std::nullopt,
                                                        std::nullopt, ok, bad);
    });
    EXPECT_EQ(ext.failures, 1);
    EXPECT_EQ(ext.successes, 0);
    EXPECT_TRUE(server_.requests().empty());
    EXPECT_EQ(TLUCSessionExt::sharedSession().userName(), "");
    EXPECT_FALSE(TLUCSessionExt::sharedSession().q());
}

TEST_F(UCSessionTest, ConcurrentRequestsEachCallBackOnce) {
    ASSERT_EQ(login().successes, 1);
    auto counts = std::make_shared<std::atomic<int>>(0);
    const int n = 8;
    for (int i = 0; i < n; ++i) {
        session().getUserInfoWithHeadType(
            1, [counts](const Dict&) { ++*counts; },
            [counts](const UCFailure&) { *counts += 100; });
    }
    ASSERT_TRUE(runUntil([&] { return counts->load() >= n; }));
    platform::globalQueue().waitIdle(5.0);
    drain();
    EXPECT_EQ(counts->load(), n);
    EXPECT_EQ(session().nickname(), "Neo");
}

TEST_F(UCSessionTest, FindPasswordScreenLoadsThePageOverHttps) {
    // The configured web host says http; the page still goes over https.
    auto config = AppConfiguration::current();
    // The TLS port is written with an http scheme, so the page can load only if the scheme is
    // changed and the port kept.
    config.userCentreWebHost = "http://127.0.0.1:" + std::to_string(server_.httpsPort());
    AppConfiguration::set(config);
    const std::string page =
        "https://127.0.0.1:" + std::to_string(server_.httpsPort()) + "/findpwdwap";
    EXPECT_EQ(TLUCSession::findPasswordPageURL(), page);

    auto screen = TLUCSession::viewControllerForFindPassword();
    ASSERT_TRUE(screen);
    auto* web = dynamic_cast<platform::WebView*>(screen->view());
    // dynamic_cast gives null if the screen's view is of another type; the fatal check stops the
    // test before the pointer is used.
    ASSERT_NE(web, nullptr);
    EXPECT_EQ(web->frame(), platform::Screen::bounds());
    ASSERT_TRUE(web->request());
    EXPECT_EQ(web->request()->url, page);
    EXPECT_EQ(web->loadCount(), 1);
    // Whatever the page answers, the load ends; nothing is left running behind the test.
    EXPECT_TRUE(runUntil([&] { return !web->isLoading(); }, 20.0));
}

// Numbers match whether given as an integer or as text, so 1004 finds "1004". Entries that are not
// numbers do not count as 0, and "junk" does not match even its own text in the list.
TEST(UCSessionStatics, ContainsErrorCodeComparesIntegerValues) {
    Value list = Value::array({"1000", "1004", "junk", Value::dict()});
    EXPECT_TRUE(TLUCSession::containsErrorCode(list, Value(1004)));
    EXPECT_TRUE(TLUCSession::containsErrorCode(list, Value("1000")));
    EXPECT_FALSE(TLUCSession::containsErrorCode(list, Value(0)));
    EXPECT_FALSE(TLUCSession::containsErrorCode(list, Value("junk")));
    EXPECT_FALSE(TLUCSession::containsErrorCode(list, Value()));
}

}  // namespace
