// The account calls of the service client (captcha, SMS code, nickname, password,
// registration with its automatic login) and the facade's version check, feedback and
// password check, against the simulated user centre and service.

#include <gtest/gtest.h>

#include "app/foundation/app_info_utility.h"
#include "app/model/ov_notifications.h"
#include "app/service/ov_business_manager.h"
#include "app/service/ov_master_server_manager.h"
#include "app/service/ov_monster_error.h"
#include "app/model/ov_user_info.h"
#include "app/service/tluc_session.h"
#include "platform/foundation/notifications.h"
#include "platform/ui/image.h"
#include "tests/service-client/service_fixture.h"

namespace servicetest {
namespace {

using platform::Dict;
using platform::Value;

OVMasterServerManager& master() {
    return OVMasterServerManager::sharedMaster();
}
OVBusinessManager& business() {
    return OVBusinessManager::sharedBusinessManager();
}

class AccountTest : public ServiceClientTest {
  protected:
    // Runs an operation taking a dictionary success and failure callback and waits.
    Outcome call(const std::function<void(DictCb, DictCb)>& op) {
        auto out = std::make_shared<Outcome>();
        auto returned = std::make_shared<bool>(false);
        auto [good, bad] = recorders(out, returned);
        op(good, bad);
        *returned = true;
        waitFor([&] { return out->calls() > 0; }, 20.0);
        return *out;
    }
    // The same for a facade operation that hands text.
    Outcome callText(const std::function<void(OVBusinessManager::TextCallback,
                                              OVBusinessManager::TextCallback)>& op) {
        auto out = std::make_shared<Outcome>();
        op(
            [out](const std::string& t) {
                ++out->successes;
                out->text = t;
            },
            [out](const std::string& t) {
                ++out->failures;
                out->text = t;
            });
        waitFor([&] { return out->calls() > 0; }, 20.0);
        return *out;
    }
};

TEST_F(AccountTest, UserCentreFailuresBecomeErrorRecords) {
    struct Case {
        const char* name;
        UCFailure failure;
        int code;
        std::string message;
    };
    const Case cases[] = {
        {"refusal", UCFailure{Dict{{"errno", 5010}, {"errmsg", "请输入验证码"}}, std::nullopt},
         5010, "请输入验证码"},
        {"refusal as text number",
         UCFailure{Dict{{"errno", "5011"}, {"errmsg", "x"}}, std::nullopt}, 5011, "x"},
        {"refusal without a message",
         UCFailure{Dict{{"errno", 1036}, {"errmsg", ""}}, std::nullopt}, 1036,
         OVLocalized("unknow error")},
        {"time-out", UCFailure{Value(), URLError{-1001, "timed out"}}, -1001,
         OVLocalized("network error")},
        {"other platform error", UCFailure{Value(), URLError{-1017, "cannot parse"}}, -1017,
         "cannot parse"},
        {"platform error without text", UCFailure{Value(), URLError{-1200, ""}}, -1200,
         OVLocalized("unknow error")},
        {"nothing", UCFailure{}, -110000, OVLocalized("unknow error")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Dict record = OVMasterServerManager::convertUserCentreFailure(c.failure);
        EXPECT_EQ(record["errorCode"].integerValue(), c.code);
        EXPECT_EQ(record["errorMsg"].text(), c.message);
        EXPECT_EQ(record.size(), 2u);
    }
}

TEST_F(AccountTest, CaptchaNeedsAPictureAndKeepsItsSession) {
    auto png = platform::Image::filled({20, 10}, platform::Color{1, 0, 0, 1})->encodePng();
    struct Case {
        const char* name;
        UCCaptchaResult result;
        bool ok;
        std::string sc;
    };
    const Case cases[] = {
        {"picture and session",
         {Dict{{"captcha", Value::bytes(png)}, {"sc", "S1"}}, {}},
         true,
         "S1"},
        {"no session", {Dict{{"captcha", Value::bytes(png)}}, {}}, true, ""},
        {"session not text", {Dict{{"captcha", Value::bytes(png)}, {"sc", 12}}, {}}, true, ""},
        {"bytes that are no picture",
         {Dict{{"captcha", Value::bytes({1, 2, 3, 4})}, {"sc", "S"}}, {}},
         false,
         ""},
        {"no bytes", {Dict{{"sc", "S"}}, {}}, false, ""},
        {"platform error", {Value(), URLError{-1001, "timed out"}}, false, ""},
        {"nothing", {}, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto captcha = OVMasterServerManager::captchaFromResult(c.result);
        ASSERT_EQ(captcha.has_value(), c.ok);
        if (captcha) {
            EXPECT_TRUE(captcha->captcha);
            EXPECT_EQ(captcha->sc, c.sc);
        }
    }

    // Through the user centre.
    int successes = 0, failures = 0;
    OVCaptcha got;
    Dict error;
    business().requestCaptcha(
        [&](const OVCaptcha& c) {
            ++successes;
            got = c;
        },
        [&](const Dict& e) {
            ++failures;
            error = e;
        });
    waitFor([&] { return successes + failures > 0; });
    ASSERT_EQ(successes, 1);
    EXPECT_TRUE(got.captcha);
    EXPECT_TRUE(uc_.captchaText(got.sc).has_value());

    sim::UCScript broken;
    broken.fault = sim::UCFault::HttpStatus;
    uc_.script("UserIntf.getCaptcha", broken);
    business().requestCaptcha([&](const OVCaptcha&) { ++successes; },
                              [&](const Dict& e) {
                                  ++failures;
                                  error = e;
                              });
    waitFor([&] { return successes + failures > 1; });
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(error, (Dict{{"errorCode", -1}, {"errorMsg", OVLocalized("get captcha error")}}));
}

TEST_F(AccountTest, SmsNicknamePasswordAndNumberChecks) {
    Outcome sms = call([](auto ok, auto bad) { master().requestSMSCode(kAccount, ok, bad); });
    EXPECT_EQ(sms.successes, 1);
    EXPECT_EQ(sms.reply["errno"].integerValue(), 0);
    auto sent = uc_.requests("CommonAccount.sendSmsCode");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].params["condition"], "2");
    EXPECT_EQ(sent[0].params["account"], kAccount);

    int available = 0;
    master().availablePhoneNumber(
        kAccount, [&] { ++available; }, [&](const Dict&) { available += 100; });
    EXPECT_EQ(available, 1);  // before the call returned

    // Not signed in at the user centre yet: the refusal reaches the caller converted.
    Outcome refusedNick =
        call([](auto ok, auto bad) { master().resetNickname("Trinity", ok, bad); });
    EXPECT_EQ(refusedNick.failures, 1);
    EXPECT_EQ(refusedNick.reply["errorCode"].integerValue(), 234);

    loginFully();
    Outcome nick = call([](auto ok, auto bad) { master().resetNickname("Trinity", ok, bad); });
    ASSERT_EQ(nick.successes, 1);
    EXPECT_EQ(nick.reply,
              (Dict{{"errorCode", 0}, {"errorMsg", OVLocalized("ok to change nick name")}}));
    EXPECT_EQ(uc_.account(kAccount)->nickname, "Trinity");

    Outcome wrongOld =
        call([](auto ok, auto bad) { master().changePassword("not-it", "newsecret1", ok, bad); });
    EXPECT_EQ(wrongOld.failures, 1);
    EXPECT_EQ(wrongOld.reply["errorCode"].integerValue(), 223);
    EXPECT_EQ(wrongOld.reply["errorMsg"].text(), "旧密码错误");
    Outcome changed =
        call([](auto ok, auto bad) { master().changePassword(kPassword, "newsecret1", ok, bad); });
    EXPECT_EQ(changed.successes, 1);
    EXPECT_EQ(changed.reply["errno"].integerValue(), 0);
}

TEST_F(AccountTest, RegistrationLogsInAtOnce) {
    const std::string number = "13900139000";
    call([&](auto ok, auto bad) { master().requestSMSCode(number, ok, bad); });
    Outcome badCode = call([&](auto ok, auto bad) {
        master().registerWithAccount(number, "pw123456", std::string("000000x"), ok, bad);
    });
    EXPECT_EQ(badCode.failures, 1);
    EXPECT_EQ(badCode.reply["errorCode"].integerValue(), 1351);

    call([&](auto ok, auto bad) { master().requestSMSCode(number, ok, bad); });
    Outcome o = call([&](auto ok, auto bad) {
        master().registerWithAccount(number, "pw123456", uc_.smsCode(number), ok, bad);
    });
    ASSERT_EQ(o.successes, 1);
    EXPECT_EQ(o.reply["errorCode"].integerValue(), 0);
    EXPECT_TRUE(o.reply["userInfo"].isDict());
    EXPECT_TRUE(OVUserInfo::sharedUser().logined());
    EXPECT_EQ(OVUserInfo::sharedUser().signedUpName(), number);
}

TEST_F(AccountTest, RefusedAutomaticLoginAfterRegistration) {
    const std::string number = "13900139001";
    call([&](auto ok, auto bad) { master().requestSMSCode(number, ok, bad); });
    sim::ServiceScript refuse;
    refuse.errorCode = 442;
    refuse.errorMsg = "登录被拒绝";
    service_.script("/app/login", refuse);
    Outcome o = call([&](auto ok, auto bad) {
        master().registerWithAccount(number, "pw123456", uc_.smsCode(number), ok, bad);
    });
    EXPECT_EQ(o.failures, 1);
    EXPECT_EQ(o.reply, (Dict{{"errorCode", -109996}, {"errorMsg", "登录被拒绝"}}));
    EXPECT_TRUE(uc_.account(number).has_value());
}

TEST_F(AccountTest, VersionCheck) {
    // Nobody logged in: refused locally, and the session failure is announced once.
    int announced = 0;
    auto token = platform::NotificationCenter::shared().observe(
        kNotificationSessionFailure, [&](const platform::Notification&) { ++announced; });
    Outcome refused = callText([](auto ok, auto bad) { business().checkAppVersion(nullptr, bad); });
    EXPECT_EQ(refused.failures, 1);
    EXPECT_EQ(refused.text, "验证用户信息失败，请重新登录");
    EXPECT_EQ(announced, 1);
    EXPECT_TRUE(service_.requests().empty());

    loginFully();
    service_.setVersionRecord({{"newVersion", "2.0.1"}, {"desc", "新版本"}, {"status", 1}});
    Outcome ok =
        call([](auto good, auto) { business().checkAppVersion(good, [](const std::string&) {}); });
    ASSERT_EQ(ok.successes, 1);
    EXPECT_EQ(ok.reply["newVersion"].text(), "2.0.1");
    auto sent = service_.requests("/app/getNewApp");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].parad.value("from", ""), "rud_udira_zez");
    EXPECT_EQ(sent[0].parad.size(), 2u);

    struct Case {
        const char* name;
        sim::ServiceScript script;
        std::string message;
    };
    sim::ServiceScript noCode;
    noCode.editReply = [](nlohmann::json& r) {
        r.erase("errorCode");
        r["errorMsg"] = "没有错误码";
    };
    sim::ServiceScript busy;
    busy.errorCode = 500;
    busy.errorMsg = "服务器忙";
    sim::ServiceScript broken;
    broken.body = "<html>";
    const Case cases[] = {
        {"no errorCode", noCode, "没有错误码"},
        {"refused", busy, "服务器忙"},
        {"unreadable", broken, OVLocalized("server unknow error")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service_.script("/app/getNewApp", c.script);
        Outcome o = callText([](auto ok, auto bad) {
            business().checkAppVersion([ok](const Dict&) { ok("success"); }, bad);
        });
        EXPECT_EQ(o.failures, 1);
        EXPECT_EQ(o.text, c.message);
    }
}

TEST_F(AccountTest, FeedbackSendsTheClientValues) {
    AppInfoUtility::setInfoDictionary(Dict{
        {"CFBundleShortVersionString", "2.3.1"}, {"CFBundleVersion", "77"}, {"versionCode", 231}});
    AppInfoUtility::setSystemVersionString("9.3");
    loginFully();
    Outcome o = callText([](auto ok, auto bad) {
        business().feedBackWithcontact(std::string("neo@example.com"), std::string("画面卡顿"), ok,
                                       bad);
    });
    ASSERT_EQ(o.successes, 1);
    EXPECT_EQ(o.text, "感谢您的反馈");
    auto sent = service_.requests("/app/feedback");
    ASSERT_EQ(sent.size(), 1u);
    const auto& p = sent[0].parad;
    EXPECT_EQ(p.value("contact", ""), "neo@example.com");
    EXPECT_EQ(p.value("content", ""), "画面卡顿");
    EXPECT_EQ(p.value("appversion", ""), "iOS_2.3.1");
    EXPECT_EQ(p.value("sysversion", ""), "9.3");
    EXPECT_EQ(p.value("model", "<none>"), AppInfoUtility::getDevicePlatform());
    EXPECT_EQ(p.size(), 6u);  // with the taskid

    Outcome noContact = callText([](auto ok, auto bad) {
        business().feedBackWithcontact(std::nullopt, std::nullopt, ok, bad);
    });
    EXPECT_EQ(noContact.successes, 1);
    auto last = service_.requests("/app/feedback").back().parad;
    EXPECT_TRUE(last["contact"].is_string());
    EXPECT_EQ(last.value("contact", "<none>"), "");
    EXPECT_EQ(last.value("content", "<none>"), "");

    sim::ServiceScript refuse;
    refuse.errorCode = 441;
    service_.script("/app/feedback", refuse);
    Outcome refused = callText([](auto ok, auto bad) {
        business().feedBackWithcontact(std::string("c"), std::string("d"), ok, bad);
    });
    EXPECT_EQ(refused.failures, 1);
    EXPECT_EQ(refused.text, "摄像机离线了！");
    AppInfoUtility::resetForTesting();
}

TEST_F(AccountTest, PasswordCheckAlwaysAnswers) {
    loginFully();
    Outcome right =
        call([](auto ok, auto bad) { business().checkUserPassword(kPassword, ok, bad); });
    EXPECT_EQ(right.successes, 1);
    Outcome wrong = call([](auto ok, auto bad) { business().checkUserPassword("nope", ok, bad); });
    EXPECT_EQ(wrong.failures, 1);
    EXPECT_TRUE(wrong.reply.contains("errno"));  // the user centre's own reply

    configure([](AppConfiguration& c) { c.userCentreURL = closedBaseURL() + "/api.php?"; });
    Outcome unreachable =
        call([](auto ok, auto bad) { business().checkUserPassword(kPassword, ok, bad); });
    EXPECT_EQ(unreachable.failures, 1);
    EXPECT_EQ(unreachable.reply["errorCode"].integerValue(), -1004);
    EXPECT_EQ(unreachable.reply["errorMsg"].text(), OVLocalized("network error"));
}

}  // namespace
}  // namespace servicetest
