// The common request envelope and reply handling of the service client, and the thumbnail
// GETs with their cancels, against the simulated service.

#include <cctype>
#include <regex>

#include <gtest/gtest.h>

#include "app/foundation/string_helpers.h"
#include "app/service/ov_master_server_manager.h"
#include "app/service/ov_monster_error.h"
#include "app/model/ov_user_info.h"
#include "platform/device/network_status.h"
#include "sim/images/image_host.h"
#include "tests/service-client/service_fixture.h"

namespace servicetest {
namespace {

using platform::Dict;
using platform::HttpError;
using platform::Value;

bool isTaskid(const std::string& s) {
    static const std::regex uuid("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$");
    return std::regex_match(s, uuid);
}

std::string lowered(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

OVMasterServerManager& master() {
    return OVMasterServerManager::sharedMaster();
}

class EnvelopeTest : public ServiceClientTest {
  protected:
    // The cookie a request must carry, built here from the session's values.
    static std::string sessionCookie() {
        OVUserInfo& user = OVUserInfo::sharedUser();
        EXPECT_FALSE(user.q().empty());
        EXPECT_FALSE(user.sid().empty());
        return "q=" + AdditionsFunction::URLEncoded(user.q()) +
               ";t=" + AdditionsFunction::URLEncoded(user.t()) +
               ";qid=" + AdditionsFunction::URLEncoded(user.qid()) +
               ";sid=" + AdditionsFunction::URLEncoded(user.sid());
    }
    // The taskid the service saw in the last request of `path`.
    std::string sentTaskid(const std::string& path) {
        auto records = service_.requests(path);
        if (records.empty() || !records.back().parad.is_object()) return "";
        return records.back().parad.value("taskid", "");
    }
};

TEST(ErrorRecordTest, OnlyTheFourNetworkCodesReadAsNetworkErrors) {
    struct Case {
        int code;
        bool network;
        std::string description;
        std::string message;
    };
    const Case cases[] = {
        {-1009, true, "offline", OVLocalized("network error")},
        {-1005, true, "lost", OVLocalized("network error")},
        {-1004, true, "cannot connect", OVLocalized("network error")},
        {-1001, true, "timed out", OVLocalized("network error")},
        {-1003, false, "host not found", "host not found"},
        {-999, false, "cancelled", "cancelled"},
        {-1202, false, "", OVLocalized("unknow error")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        HttpError error{c.code, platform::http_error::kURLDomain, c.description};
        EXPECT_EQ(OVMonsterErrorUtility::isNetworkError(error), c.network);
        EXPECT_EQ(OVMonsterErrorUtility::convertFromNSError(error),
                  (Dict{{"errorCode", c.code}, {"errorMsg", c.message}}));
    }
    EXPECT_EQ(OVMonsterErrorUtility::convertFromErrorCodeAndMsg(7, "")["errorMsg"].text(),
              OVLocalized("unknow error"));
    EXPECT_EQ(OVMonsterErrorUtility::createDefaultUnknowError()["errorCode"].integerValue(),
              -110000);
    EXPECT_EQ(OVMonsterErrorUtility::createDefaultServerError()["errorCode"].integerValue(),
              -109999);
    EXPECT_TRUE(OVMonsterErrorUtility::convertFromMonsterServerError(Dict{{"a", 1}}).isMissing());
}

TEST_F(EnvelopeTest, NobodyLoggedInIsRefusedAtOnceAndNothingIsSent) {
    Outcome o = request("/app/getNewApp", Dict{{"a", 1}});
    EXPECT_EQ(o.failures, 1);
    EXPECT_EQ(o.successes, 0);
    EXPECT_TRUE(o.beforeReturn);
    EXPECT_EQ(o.reply["errorCode"].integerValue(), OVMonsterErrorNeedLogin);
    EXPECT_EQ(o.reply["errorMsg"].text(), OVLocalized("user needs to login"));
    EXPECT_FALSE(o.reply.contains("taskid"));
    EXPECT_TRUE(service_.requests().empty());
}

TEST_F(EnvelopeTest, RequestGoesOutInTheEnvelopeWithTheSessionCookie) {
    loginFully();
    service_.clearRequests();
    sim::ServiceScript echo;
    echo.editReply = [](nlohmann::json& reply) { reply["taskid"] = "from-the-service"; };
    service_.script("/app/getNewApp", echo);

    Outcome o = request("/app/getNewApp", Dict{{"taskid", "mine"}, {"sn", "A1"}, {"n", 3}});
    ASSERT_EQ(o.successes, 1);
    EXPECT_FALSE(o.beforeReturn);
    EXPECT_TRUE(o.onMainThread);
    auto records = service_.requests("/app/getNewApp");
    ASSERT_EQ(records.size(), 1u);
    const auto& r = records[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.header("Authorization"), "Ysuqw: gyaaYfhna");
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    EXPECT_EQ(r.cookieHeader, sessionCookie());
    ASSERT_TRUE(r.envelope.is_object());
    EXPECT_EQ(r.envelope.size(), 2u);
    EXPECT_EQ(r.envelope.value("from", ""), "rud_udira_zez");
    // Both JSON texts are compact.
    EXPECT_EQ(r.body, r.envelope.dump());
    EXPECT_EQ(r.envelope["parad"].get<std::string>(), r.parad.dump());
    EXPECT_EQ(r.parad.size(), 3u);
    EXPECT_EQ(r.parad.value("sn", ""), "A1");
    EXPECT_EQ(r.parad.value("n", 0), 3);
    const std::string taskid = r.parad.value("taskid", "");
    EXPECT_NE(taskid, "mine");
    EXPECT_TRUE(isTaskid(taskid)) << taskid;
    // The reply carries the request's taskid, not the service's.
    EXPECT_EQ(o.reply["taskid"].text(), taskid);
    EXPECT_EQ(o.reply["errorCode"].integerValue(), 0);

    Outcome bare = request("/app/getNewApp");
    ASSERT_EQ(bare.successes, 1);
    auto last = service_.requests("/app/getNewApp").back();
    EXPECT_EQ(last.parad.size(), 1u);
    EXPECT_TRUE(isTaskid(last.parad.value("taskid", "")));
    EXPECT_NE(last.parad.value("taskid", ""), taskid);
}

// Every way a sent request can end, one case each: well-formed replies go to the success
// callback whatever their code; anything else is -109999, except the four network codes.
TEST_F(EnvelopeTest, EveryReplyAndTransportOutcome) {
    loginFully();
    struct Case {
        const char* name;
        std::function<void()> prepare;
        bool success;
        int code;             // failure: errorCode; success: the reply's errorCode (-1 none)
        size_t replyMembers;  // success: members expected (0: not checked)
    };
    auto scripted = [this](auto edit) {
        return [this, edit] {
            sim::ServiceScript s;
            edit(s);
            service_.script("/app/getNewApp", s);
        };
    };
    const Case cases[] = {
        {"442 declared text/html", scripted([](auto& s) { s.errorCode = 442; }), true, 442, 3},
        {"declared application/json", scripted([](auto& s) { s.contentType = "application/json"; }),
         false, -109999, 0},
        {"a JSON array", scripted([](auto& s) { s.body = "[]"; }), false, -109999, 0},
        {"a JSON text", scripted([](auto& s) { s.body = "\"ok\""; }), false, -109999, 0},
        {"not JSON", scripted([](auto& s) { s.body = "{\"errorCode\":0,"; }), false, -109999, 0},
        {"HTTP 500", scripted([](auto& s) { s.httpStatus = 500; }), false, -109999, 0},
        {"400 MB declared", scripted([](auto& s) { s.streamedBytes = 400ull << 20; }), false,
         -109999, 0},
        {"400 MB chunked", scripted([](auto& s) {
             s.streamedBytes = 400ull << 20;
             s.declareLength = false;
         }),
         false, -109999, 0},
        {"empty body, any type", scripted([](auto& s) {
             s.body = "";
             s.contentType = "application/json";
         }),
         true, -1, 1},
        {"one blank", scripted([](auto& s) { s.body = " "; }), true, -1, 1},
        {"dropped connection", scripted([](auto& s) { s.drop = true; }), false, -1005, 0},
        {"a stall past a short time-out",
         [this, scripted] {
             scripted([](auto& s) { s.delaySeconds = 5; })();
             configure([](AppConfiguration& c) { c.serviceTimeout = 0.4; });
         },
         false, -1001, 0},
        {"nobody listening",
         [this] { configure([](AppConfiguration& c) { c.serviceBaseURL = closedBaseURL(); }); },
         false, -1004, 0},
        {"no network at all",
         [] {
             for (auto* route : {&platform::NetworkReachability::internet(),
                                 &platform::NetworkReachability::localWiFi()}) {
                 route->setStatus(platform::NetworkStatus::NotReachable);
             }
         },
         false, -1009, 0},
    };
    auto& internet = platform::NetworkReachability::internet();
    auto& wifi = platform::NetworkReachability::localWiFi();
    const auto internetStatus = internet.status(), wifiStatus = wifi.status();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        const size_t sentBefore = service_.requests("/app/getNewApp").size();
        Outcome o = request("/app/getNewApp", Dict{{"k", "v"}});
        EXPECT_EQ(o.calls(), 1);
        EXPECT_TRUE(o.onMainThread);
        EXPECT_FALSE(o.beforeReturn);
        ASSERT_TRUE(isTaskid(o.reply["taskid"].text())) << o.reply.describe();
        // Where the request reached the service, the record carries the taskid it sent.
        const bool sent = service_.requests("/app/getNewApp").size() > sentBefore;
        if (sent) {
            EXPECT_EQ(o.reply["taskid"].text(), sentTaskid("/app/getNewApp"));
        }
        // Without a network, or a listener, nothing reaches the service.
        EXPECT_EQ(sent, c.code != -1009 && c.code != -1004);
        if (c.success) {
            EXPECT_EQ(o.successes, 1);
            if (c.code >= 0) {
                EXPECT_EQ(o.reply["errorCode"].integerValue(), c.code);
            }
            if (c.replyMembers) {
                EXPECT_EQ(o.reply.size(), c.replyMembers);
            }
        } else {
            EXPECT_EQ(o.failures, 1);
            EXPECT_EQ(o.reply["errorCode"].integerValue(), c.code);
            EXPECT_EQ(o.reply["errorMsg"].text(),
                      OVLocalized(c.code == -109999 ? "server unknow error" : "network error"));
            EXPECT_EQ(o.reply.size(), 3u);
        }
        service_.clearScripts();
        configure();
        internet.setStatus(internetStatus);
        wifi.setStatus(wifiStatus);
    }
}

TEST_F(EnvelopeTest, UntrustedCertificateIsAFailure) {
    loginFully();
    configure([](AppConfiguration& c) { c.caFile.clear(); });
    service_.clearRequests();
    Outcome o = request("/app/getNewApp");
    EXPECT_EQ(o.failures, 1);
    EXPECT_EQ(o.reply["errorCode"].integerValue(), -109999);
    EXPECT_TRUE(service_.requests().empty());
}

TEST_F(EnvelopeTest, ParametersThatAreNotADictionaryAreRefused) {
    loginFully();
    service_.clearRequests();
    Outcome o = request("/app/getNewApp", Value::array({1, 2}));
    EXPECT_EQ(o.failures, 1);
    EXPECT_FALSE(o.beforeReturn);
    EXPECT_EQ(o.reply["errorCode"].integerValue(), -110000);
    EXPECT_TRUE(service_.requests().empty());
}

TEST_F(EnvelopeTest, CancelledRequestIsAServerError) {
    loginFully();
    sim::ServiceScript stall;
    stall.delaySeconds = 30;
    service_.script("/app/slow", stall);
    auto out = std::make_shared<Outcome>();
    auto returned = std::make_shared<bool>(true);
    auto [good, bad] = recorders(out, returned);
    master().helpRequest(OVMasterServerManager::serviceURL("/app/slow"), Dict::dict(), good, bad);
    ASSERT_TRUE(service_.waitForRequests("/app/slow", 1, 10));
    // A default envelope request may take 20 seconds.
    auto ops = master().operationQueue().operations();
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_EQ(ops[0]->request().timeoutSeconds, 20.0);
    master().cancelDeviceThumbRequestWithRequestURL("/app/slow");
    waitFor([&] { return out->calls() > 0; });
    EXPECT_EQ(out->failures, 1);
    EXPECT_EQ(out->reply["errorCode"].integerValue(), -109999);
    EXPECT_EQ(out->reply["taskid"].text(), sentTaskid("/app/slow"));
}

TEST_F(EnvelopeTest, SecretsInRepliesStayOutOfTheLogs) {
    loginFully();
    consoleCapture().clear();
    sim::ServiceScript secrets;
    secrets.editReply = [](nlohmann::json& reply) {
        reply["playKey"] = "PLAYKEY-SECRET";
        reply["sig"] = "SIG-SECRET";
        reply["nested"] = {{"pushKey", "PUSHKEY-SECRET"}};
        reply["relayId"] = "relay-7";
    };
    service_.script("/app/getNewApp", secrets);
    Outcome ok = request("/app/getNewApp");
    ASSERT_EQ(ok.successes, 1);
    EXPECT_EQ(ok.reply["playKey"].text(), "PLAYKEY-SECRET");  // the caller gets it all

    sim::ServiceScript refusedJson;
    refusedJson.contentType = "application/json";
    refusedJson.editReply = secrets.editReply;
    service_.script("/app/getNewApp", refusedJson);
    request("/app/getNewApp");

    sim::ServiceScript brokenText;
    brokenText.body = "playKey=PLAYKEY-SECRET&sig=SIG-SECRET";
    service_.script("/app/getNewApp", brokenText);
    request("/app/getNewApp");

    EXPECT_TRUE(consoleCapture().contains("服务器返回结果："));
    EXPECT_EQ(consoleCapture().count("服务器返回的结果："), 2u);
    EXPECT_TRUE(consoleCapture().contains("relay-7"));
    EXPECT_TRUE(consoleCapture().contains("<redacted"));
    for (const char* secret : {"PLAYKEY-SECRET", "SIG-SECRET", "PUSHKEY-SECRET"}) {
        EXPECT_FALSE(consoleCapture().contains(secret)) << secret;
    }
}

// Thumbnails

struct ThumbOutcome {
    int successes = 0;
    int failures = 0;
    bool beforeReturn = false;
    std::vector<uint8_t> bytes;
    HttpError error;
    int calls() const { return successes + failures; }
};

class ThumbnailTest : public EnvelopeTest {
  protected:
    std::shared_ptr<ThumbOutcome> fetch(const std::string& url) {
        auto out = std::make_shared<ThumbOutcome>();
        auto returned = std::make_shared<bool>(false);
        master().helpRequestThumbURL(
            url,
            [out, returned](const std::vector<uint8_t>& bytes) {
                ++out->successes;
                out->beforeReturn = !*returned;
                out->bytes = bytes;
            },
            [out, returned](const HttpError& error) {
                ++out->failures;
                out->beforeReturn = !*returned;
                out->error = error;
            });
        *returned = true;
        return out;
    }
    ThumbOutcome fetchAndWait(const std::string& url) {
        auto out = fetch(url);
        waitFor([&] { return out->calls() > 0; });
        return *out;
    }
    void stallThumbnails(int count, double seconds = 30) {
        sim::ServiceScript stall;
        stall.delaySeconds = seconds;
        stall.times = count;
        service_.script("*", stall);
    }
};

TEST_F(ThumbnailTest, PictureComesAsSentWithTheCookieOnly) {
    loginFully();
    ThumbOutcome o = fetchAndWait(service_.thumbnailURL("cam1.jpg"));
    ASSERT_EQ(o.successes, 1);
    EXPECT_EQ(o.failures, 0);
    EXPECT_EQ(std::string(o.bytes.begin(), o.bytes.end()), service_.thumbnailBytes());
    auto records = service_.requests("/thumb/cam1.jpg");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].method, "GET");
    EXPECT_EQ(records[0].cookie("sid"), OVUserInfo::sharedUser().sid());
    EXPECT_EQ(records[0].cookieHeader, sessionCookie());
    EXPECT_EQ(records[0].header("Authorization"), "");
    EXPECT_EQ(records[0].body, "");
}

// The session's cookie stays with the service: a thumbnail address naming another host (here
// a picture host on another port) is fetched without it.
TEST_F(ThumbnailTest, APictureOnAnotherHostIsFetchedWithoutTheCookie) {
    loginFully();
    sim::ImageHost pictures;
    ASSERT_TRUE(pictures.start());
    pictures.put("/cam1.jpg", service_.thumbnailBytes(), "image/jpeg");
    ThumbOutcome o = fetchAndWait(pictures.url("/cam1.jpg"));
    ASSERT_EQ(o.successes, 1);
    EXPECT_EQ(std::string(o.bytes.begin(), o.bytes.end()), service_.thumbnailBytes());
    const auto seen = pictures.requests();
    ASSERT_EQ(seen.size(), 1u);
    for (const auto& [name, value] : seen[0].headers) {
        EXPECT_NE(lowered(name), "cookie") << value;
    }

    // The service's own address, as configured, still carries it.
    fetchAndWait(service_.thumbnailURL("cam2.jpg"));
    const auto records = service_.requests("/thumb/cam2.jpg");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].cookieHeader, sessionCookie());
}

TEST_F(ThumbnailTest, FailuresHandOnThePlatformError) {
    loginFully();
    sim::ServiceScript png;
    png.contentType = "image/png";
    service_.script("/thumb/a.jpg", png);
    ThumbOutcome wrongType = fetchAndWait(service_.thumbnailURL("a.jpg"));
    EXPECT_EQ(wrongType.failures, 1);
    EXPECT_EQ(wrongType.error.code, platform::http_error::kCannotDecodeContentData);

    sim::ServiceScript drop;
    drop.drop = true;
    drop.contentType = "image/jpeg";
    service_.script("/thumb/a.jpg", drop);
    ThumbOutcome lost = fetchAndWait(service_.thumbnailURL("a.jpg"));
    EXPECT_EQ(lost.error.code, -1005);

    sim::ServiceScript empty;
    empty.body = "";
    empty.contentType = "image/jpeg";
    service_.script("/thumb/a.jpg", empty);
    ThumbOutcome nothing = fetchAndWait(service_.thumbnailURL("a.jpg"));
    EXPECT_EQ(nothing.failures, 1);
    EXPECT_EQ(nothing.error.code, platform::http_error::kZeroByteResource);
}

TEST_F(ThumbnailTest, LoggedOutIsRefusedWithoutSending) {
    ThumbOutcome o = fetchAndWait(service_.thumbnailURL("a.jpg"));
    EXPECT_EQ(o.failures, 1);
    EXPECT_TRUE(o.beforeReturn);
    EXPECT_EQ(o.error.code, platform::http_error::kUserAuthenticationRequired);
    EXPECT_TRUE(service_.requests().empty());
    EXPECT_TRUE(consoleCapture().contains("摄像头缩略图-----用户未登录-----"));
}

TEST_F(ThumbnailTest, CancelByURLCancelsTheFirstMatchOnly) {
    loginFully();
    stallThumbnails(3);
    const std::string url = service_.thumbnailURL("same.jpg");
    auto first = fetch(url);
    auto second = fetch(url);
    auto other = fetch(service_.thumbnailURL("other.jpg"));
    ASSERT_TRUE(service_.waitForRequests("*", 4, 10));  // the login and three pictures
    auto ops = master().operationQueue().operations();
    ASSERT_EQ(ops.size(), 3u);
    EXPECT_EQ(ops[0]->request().timeoutSeconds, 10.0);

    master().cancelDeviceThumbRequestWithRequestURL("/thumb/nothing.jpg");
    master().cancelDeviceThumbRequestWithRequestURL("/thumb/same.jpg");
    waitFor([&] { return first->calls() > 0; });
    EXPECT_EQ(first->error.code, platform::http_error::kCancelled);
    EXPECT_EQ(second->calls(), 0);
    EXPECT_EQ(other->calls(), 0);

    // The whole address matches too.
    master().cancelDeviceThumbRequestWithRequestURL(url);
    waitFor([&] { return second->calls() > 0; });
    EXPECT_EQ(second->error.code, platform::http_error::kCancelled);
    EXPECT_EQ(other->calls(), 0);
    master().cancelDeviceThumbRequestWithRequestURL(service_.thumbnailURL("other.jpg"));
    waitFor([&] { return other->calls() > 0; });
    EXPECT_EQ(first->calls() + second->calls() + other->calls(), 3);
}

TEST_F(ThumbnailTest, CancelByCreateTimeMatchesTheTimeTextExactly) {
    loginFully();
    sim::ServiceScript slow;
    slow.delaySeconds = 1.5;
    slow.times = 3;
    service_.script("/app/getEventData", slow);
    std::vector<std::shared_ptr<Outcome>> outs;
    for (const char* time : {"100", "0100", "100"}) {
        auto out = std::make_shared<Outcome>();
        auto returned = std::make_shared<bool>(true);
        auto [good, bad] = recorders(out, returned);
        master().helpRequest(OVMasterServerManager::serviceURL("/app/getEventData"),
                             Dict{{"sn", "A1"}, {"time", time}}, good, bad);
        outs.push_back(out);
    }
    // A request elsewhere with the same time is never touched.
    auto elsewhere = std::make_shared<Outcome>();
    auto returned = std::make_shared<bool>(true);
    auto [good, bad] = recorders(elsewhere, returned);
    master().helpRequest(OVMasterServerManager::serviceURL("/app/getNewApp"), Dict{{"time", "100"}},
                         good, bad);
    master().cancelMessageThumbRequestWithCreateTime("100");
    waitFor([&] {
        for (auto& o : outs) {
            if (o->calls() == 0) return false;
        }
        return elsewhere->calls() > 0;
    });
    EXPECT_EQ(outs[0]->failures, 1);
    EXPECT_EQ(outs[0]->reply["errorCode"].integerValue(), -109999);
    EXPECT_EQ(outs[1]->successes, 1);
    EXPECT_EQ(outs[2]->successes, 1);
    EXPECT_EQ(elsewhere->successes, 1);
}

}  // namespace
}  // namespace servicetest
