// What the path operations make of the service's replies: camera lists, event lists with
// their cameras, pictures, firmware, settings, and the play set-up and version check with
// their own rules.

#include <atomic>
#include <cstring>

#include <gtest/gtest.h>

#include "app/model/ov_device_info.h"
#include "app/model/ov_device_setting.h"
#include "app/foundation/app_info_utility.h"
#include "app/liveview/corvane_player.h"
#include "app/model/ov_event_info.h"
#include "app/service/ov_monster_error.h"
#include "tests/service-paths/paths_fixture.h"

namespace pathstest {
namespace {

using nlohmann::json;
using platform::Dict;
using platform::Value;

class RepliesTest : public PathsTest {
  protected:
    // Runs an operation with a typed success result; fails the test on a failure.
    template <class R, class Call>
    R result(Call call) {
        std::optional<R> got;
        int calls = 0;
        call([&](const R& r) { got = r, ++calls; },
             [&](const Dict& e) {
                 ++calls;
                 ADD_FAILURE() << "failure: " << e.describe();
             });
        EXPECT_TRUE(runUntil([&] { return calls > 0; }));
        settle();
        EXPECT_EQ(calls, 1);
        return got.value_or(R{});
    }
    Dict dictResult(const std::function<void(DictCb, DictCb)>& call) {
        servicetest::Outcome o = runDict(call);
        EXPECT_EQ(o.successes, 1) << o.reply.describe();
        return o.reply;
    }
    void editNextReply(const std::string& path, std::function<void(json&)> edit) {
        sim::ServiceScript s;
        s.editReply = std::move(edit);
        service_.script(path, s);
    }
    static std::vector<std::string> sns(const OVDeviceList& list) {
        std::vector<std::string> out;
        for (const auto& d : list) out.push_back(d->sn().value_or("<none>"));
        return out;
    }
};

OVMasterServerManager& m() {
    return OVMasterServerManager::sharedMaster();
}

TEST_F(RepliesTest, CameraListCarriesTheCamerasAndTheRequestsTaskid) {
    auto r =
        result<OVDeviceListRecord>([](auto good, auto bad) { m().deviceListSuccess(good, bad); });
    EXPECT_EQ(sns(r.devices), (std::vector<std::string>{kOnline, kOffline}));
    ASSERT_EQ(r.devices.size(), 2u);
    EXPECT_EQ(r.devices[0]->state(), 1);
    EXPECT_EQ(r.devices[1]->title(), "门口");
    EXPECT_EQ(r.record["errorCode"].integerValue(), 0);
    EXPECT_EQ(r.record["errorMsg"].text(), "ok");
    EXPECT_EQ(r.record["taskid"].text(),
              service_.requests("/app/getIpcList").back().parad.value("taskid", ""));
    EXPECT_EQ(r.record.size(), 3u);

    // No list, or something else in its place, is an empty list; elements that are not
    // objects are no cameras.
    for (json devices : {json(), json("junk"), json::array({1, json::object()})}) {
        SCOPED_TRACE(devices.dump());
        editNextReply("/app/getIpcList", [devices](json& reply) {
            if (devices.is_null()) {
                reply.erase("devices");
            } else {
                reply["devices"] = devices;
            }
        });
        auto edited = result<OVDeviceListRecord>(
            [](auto good, auto bad) { m().deviceListSuccess(good, bad); });
        EXPECT_EQ(edited.devices.size(), devices.is_array() ? 1u : 0u);
        EXPECT_TRUE(edited.record.contains("taskid"));
    }
}

TEST_F(RepliesTest, PublicListSeparatesTheCommonsFromTheCollection) {
    auto before = result<OVPublicListRecord>(
        [](auto good, auto bad) { m().devicePublicListWithPageNum(1, good, bad); });
    EXPECT_EQ(sns(before.commonDeviceList), std::vector<std::string>{kPublic});
    EXPECT_TRUE(before.collectedDeviceList.empty());
    EXPECT_FALSE(before.record.contains("taskid"));

    Dict collected = dictResult(
        [](DictCb g, DictCb b) { m().addPubCameraToCollectWithSN(std::string(kPublic), g, b); });
    EXPECT_EQ(collected, (Dict{{"errorCode", 0}, {"errorMsg", "ok"}}));
    auto after = result<OVPublicListRecord>(
        [](auto good, auto bad) { m().devicePublicListWithPageNum(1, good, bad); });
    EXPECT_EQ(sns(after.collectedDeviceList), std::vector<std::string>{kPublic});
    EXPECT_EQ(after.collectedDeviceList[0]->titlePub(), "海边日落");

    auto secondPage = result<OVPublicListRecord>(
        [](auto good, auto bad) { m().devicePublicListWithPageNum(2, good, bad); });
    EXPECT_TRUE(secondPage.commonDeviceList.empty());
}

TEST_F(RepliesTest, CameraEventsReadTypeAndTimeWithNullAsZero) {
    service_.model().addEvent(kOnline, {1, 1433116800123, ""});
    service_.model().addEvent(kOnline, {2, std::nullopt, ""});
    // An event without a type, and an element that is no event at all.
    editNextReply("/app/eventList", [](json& reply) {
        reply["events"].push_back(json{{"createtime", 5}});
        reply["events"].push_back("junk");
    });
    auto r = result<OVEventListRecord>(
        [](auto good, auto bad) { m().eventListSN(std::string(kOnline), 1, 10, good, bad); });
    ASSERT_EQ(r.eventList.size(), 3u);
    EXPECT_EQ(r.eventList[0]->type(), 1);
    EXPECT_EQ(r.eventList[0]->createtime(), 1433116800123);
    EXPECT_EQ(r.eventList[1]->type(), 2);
    EXPECT_EQ(r.eventList[1]->createtime(), 0);
    EXPECT_EQ(r.eventList[2]->type(), 0);
    EXPECT_EQ(r.eventList[2]->createtime(), 5);
    EXPECT_EQ(r.eventList[0]->camera(), nullptr);
    ASSERT_NE(r.camera, nullptr);
    EXPECT_EQ(r.camera->sn(), kOnline);
    EXPECT_EQ(r.record["page"].integerValue(), 1);
    EXPECT_FALSE(r.record.contains("taskid"));

    // A reply without a camera object gives a camera without a serial number.
    editNextReply("/app/eventList", [](json& reply) {
        reply["camera"] = "OKV0001ONLINE";
        reply.erase("events");
        reply.erase("page");
    });
    auto bare = result<OVEventListRecord>(
        [](auto good, auto bad) { m().eventListSN(std::string(kOnline), 1, 10, good, bad); });
    EXPECT_TRUE(bare.eventList.empty());
    ASSERT_NE(bare.camera, nullptr);
    EXPECT_EQ(bare.camera->sn(), std::nullopt);
    EXPECT_FALSE(bare.record.contains("page"));
}

TEST_F(RepliesTest, AccountEventsEachCarryTheirCamera) {
    service_.model().addEvent(kOnline, {1, 2000, ""});
    service_.model().addEvent(kOffline, {3, std::nullopt, ""});
    auto r = result<OVEventListRecord>(
        [](auto good, auto bad) { m().eventAllListPageNum(1, 10, good, bad); });
    ASSERT_EQ(r.eventList.size(), 2u);
    const auto first = r.eventList[0]->camera();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->sn(), kOnline);
    EXPECT_EQ(first->title(), "客厅");
    EXPECT_EQ(r.eventList[0]->createtime(), 2000);
    ASSERT_NE(r.eventList[1]->camera(), nullptr);
    EXPECT_EQ(r.eventList[1]->camera()->sn(), kOffline);
    EXPECT_EQ(r.eventList[1]->createtime(), 0);
    EXPECT_EQ(r.eventList[1]->type(), 3);
}

TEST_F(RepliesTest, EventPictureIsDecodedAndBadBase64IsLeftOut) {
    const std::string picture = std::string("\xFF\xD8\xFF\xE0", 4) + "jpeg-bytes";
    service_.model().addEvent(kOnline, {4, 1433116800999, picture});
    auto fetch = [] {
        return [](DictCb g, DictCb b) {
            m().eventDataSN(std::string(kOnline), 1433116800999, 4, g, b);
        };
    };
    Dict ok = dictResult(fetch());
    EXPECT_EQ(ok["data"].byteValue(), std::vector<uint8_t>(picture.begin(), picture.end()));
    EXPECT_EQ(ok["errorCode"].integerValue(), 0);

    for (json data : {json("not base64!"), json(12), json(nullptr)}) {
        SCOPED_TRACE(data.dump());
        editNextReply("/app/getEventData", [data](json& reply) { reply["data"] = data; });
        Dict bad = dictResult(fetch());
        EXPECT_FALSE(bad.contains("data"));
        EXPECT_EQ(bad["errorMsg"].text(), "ok");
    }
}

TEST_F(RepliesTest, UnbindHandsOnTheDecodedDataAndTheCameraIsGone) {
    Dict r =
        dictResult([](DictCb g, DictCb b) { m().unbindDeviceSN(std::string(kOffline), g, b); });
    EXPECT_EQ(r["data"].byteValue(),
              std::vector<uint8_t>(kOffline, kOffline + std::strlen(kOffline)));
    EXPECT_EQ(service_.cameras(qid_).size(), 1u);
}

TEST_F(RepliesTest, FirmwareIsHandedOnAsItCame) {
    const json offer{{"newVersion", "1.3.0"}, {"url", "http://fw/x.bin"}, {"status", 1}};
    service_.model().setFirmwareOffer(kOnline, offer);
    auto find = [](DictCb g, DictCb b) { m().findDeviceUpdateSN(std::string(kOnline), g, b); };
    Dict r = dictResult(find);
    EXPECT_EQ(r["firmware"], Value::fromJsonObject(offer));
    EXPECT_EQ(r.size(), 3u);

    editNextReply("/app/getNewFirmware", [](json& reply) { reply.erase("firmware"); });
    EXPECT_FALSE(dictResult(find).contains("firmware"));
}

TEST_F(RepliesTest, SettingsComeFromTheRepliesSettingsOnlyWhenThereAreAny) {
    auto ask = [](const char* sn) {
        return [sn](auto good, auto bad) { m().getDeviceSettingSN(std::string(sn), good, bad); };
    };
    auto online = result<OVDeviceSettingRecord>(ask(kOnline));
    ASSERT_NE(online.setting, nullptr);
    EXPECT_EQ(online.setting->sn(), kOnline);
    EXPECT_EQ(online.setting->sound(), 60);
    EXPECT_EQ(online.setting->light(), 1);
    EXPECT_TRUE(online.setting->mute());  // the camera's "mute" 0 is a microphone that is on
    EXPECT_EQ(online.record, (Dict{{"errorCode", 0}, {"errorMsg", "ok"}}));

    // A refused command (the camera is offline) carries no settings; the caller gets the
    // refusal with its code.
    auto offline = result<OVDeviceSettingRecord>(ask(kOffline));
    EXPECT_EQ(offline.setting, nullptr);
    EXPECT_EQ(offline.record["errorCode"].integerValue(), 441);

    editNextReply("/app/cmd", [](json& reply) { reply["settings"] = "none"; });
    EXPECT_EQ(result<OVDeviceSettingRecord>(ask(kOnline)).setting, nullptr);
}

TEST_F(RepliesTest, BuiltRecordsCarryOnlyWhatTheReplyHas) {
    editNextReply("/app/getServerTime", [](json& reply) { reply.erase("errorMsg"); });
    Dict time = dictResult([](DictCb g, DictCb b) { m().serverTimeSuccess(g, b); });
    EXPECT_EQ(time["errorCode"].integerValue(), 0);
    EXPECT_FALSE(time.contains("errorMsg"));
    EXPECT_GT(time["time"].integerValue(), 1400000000000);
    EXPECT_FALSE(time.contains("taskid"));

    editNextReply("/app/getServerTime", [](json& reply) { reply = json::object(); });
    EXPECT_EQ(dictResult([](DictCb g, DictCb b) { m().serverTimeSuccess(g, b); }), Dict::dict());

    // A refused command reaches the success callback with its code.
    Dict refused = dictResult([](DictCb g, DictCb b) {
        m().setDeviceSN(std::string(kOffline), std::string("setDevice"), std::string("light"), 0, g,
                        b);
    });
    EXPECT_EQ(refused["errorCode"].integerValue(), 441);
    EXPECT_EQ(refused.size(), 2u);

    // Replies handed on as they came keep every member and the taskid.
    service_.model().addPendingCamera("1433", {{"sn", "OKV0003NEW"}, {"title", "新的"}});
    Dict bound =
        dictResult([](DictCb g, DictCb b) { m().bindDeviceTS(std::string("1433"), g, b); });
    EXPECT_EQ(bound["sn"].text(), "OKV0003NEW");
    EXPECT_TRUE(bound.contains("taskid"));
    EXPECT_EQ(service_.cameras(qid_).size(), 3u);
}

TEST_F(RepliesTest, PlaySetupStampsThePlayerBeforeSendingAndLogsNoSecrets) {
    CorvanePlayer& player = CorvanePlayer::sharedCorvanePlayer();
    ASSERT_FALSE(player.isNetLogPending());
    // What the player held when the service received the request.
    auto stampedWhenReceived = std::make_shared<std::atomic<double>>(-1);
    editNextReply("/app/play", [stampedWhenReceived, &player](json&) {
        *stampedWhenReceived = player.isNetLogPending() ? player.netStartTime() : 0;
    });
    auto out = std::make_shared<servicetest::Outcome>();
    auto returned = std::make_shared<bool>(false);
    auto [good, bad] = recorders(out, returned);
    m().playSetupSN(std::string(kOnline), 1, good, bad);
    EXPECT_TRUE(player.isNetLogPending());
    EXPECT_EQ(player.netStartTime(), platform::wallNow() * 1000.0);
    waitFor([&] { return out->calls() > 0; });
    EXPECT_EQ(*stampedWhenReceived, platform::wallNow() * 1000.0);

    ASSERT_EQ(out->successes, 1);
    const Dict& reply = out->reply;
    const std::string playKey = reply["playKey"].text();
    const std::string sig = reply["sig"].text();
    ASSERT_FALSE(playKey.empty());
    ASSERT_FALSE(sig.empty());
    EXPECT_TRUE(reply["relay"].isArray());
    EXPECT_TRUE(reply.contains("taskid"));
    EXPECT_TRUE(consoleCapture().contains("/app/play"));
    EXPECT_FALSE(consoleCapture().contains(playKey));
    EXPECT_FALSE(consoleCapture().contains(sig));

    // The public play takes no stamp.
    CorvanePlayer::resetForTesting();
    Dict pub = dictResult([](DictCb g, DictCb b) { m().playPublicSN(std::string(kPublic), g, b); });
    EXPECT_EQ(pub["errorCode"].integerValue(), 0);
    EXPECT_TRUE(pub.contains("resolution"));
    EXPECT_FALSE(player.isNetLogPending());
    EXPECT_FALSE(consoleCapture().contains(pub["playKey"].text()));
}

class VersionCheckTest : public servicetest::ServiceClientTest {
  protected:
    void SetUp() override {
        ServiceClientTest::SetUp();
        AppInfoUtility::setInfoDictionary(
            Dict{{"CFBundleShortVersionString", "1.0.0"}, {"versionCode", 42}});
        service_.setVersionRecord({{"newVersion", "1.2.0"},
                                   {"desc", "修复问题"},
                                   {"url", "https://okavo.example/app"},
                                   {"status", 1},
                                   {"md5", "ab"}});
    }

    struct Answer {
        int successes = 0;
        int failures = 0;
        OVAppVersionRecord record;
        Dict error;
    };
    Answer check() {
        Answer a;
        OVMasterServerManager::sharedMaster().checkAppVersion(
            [&](const OVAppVersionRecord& r) { ++a.successes, a.record = r; },
            [&](const Dict& e) { ++a.failures, a.error = e; });
        EXPECT_TRUE(runUntil([&] { return a.successes + a.failures > 0; }));
        settle();
        EXPECT_EQ(a.successes + a.failures, 1);
        return a;
    }
};

TEST_F(VersionCheckTest, LoggedOutItIsSentWithoutCookieAndItsHtmlReplyIsRead) {
    ASSERT_FALSE(OVUserInfo::sharedUser().logined());
    Answer a = check();
    ASSERT_EQ(a.successes, 1) << a.error.describe();
    ASSERT_TRUE(a.record.versionInfo.has_value());
    EXPECT_EQ(a.record.versionInfo->latesVersion(), "1.2.0");
    EXPECT_EQ(a.record.versionInfo->desc(), "修复问题");
    EXPECT_EQ(a.record.versionInfo->status(), 1);
    EXPECT_EQ(a.record.record, (Dict{{"errorCode", 0}, {"errorMsg", "ok"}}));

    auto sent = service_.requests("/app/getNewApp");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].header("Cookie"), "");
    EXPECT_EQ(sent[0].header("Authorization"), "Ysuqw: gyaaYfhna");
    EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
    EXPECT_EQ(sent[0].envelope,
              (json{{"parad", R"({"versionCode":42})"}, {"from", "rud_udira_zez"}}));
    EXPECT_EQ(sent[0].parad, (json{{"versionCode", 42}}));
}

TEST_F(VersionCheckTest, RepliesAndFailuresReachTheRightCallback) {
    struct Case {
        const char* name;
        sim::ServiceScript script;
        bool success;
        bool rescued;            // success with a version record
        int64_t errorCode;       // of the failure record
        bool failureIsTheReply;  // the failure gets the service's own reply
    };
    auto script = [](std::optional<int> code, std::optional<std::string> type,
                     std::optional<std::string> body = std::nullopt,
                     std::optional<int> status = std::nullopt) {
        sim::ServiceScript s;
        s.errorCode = code;
        s.contentType = type;
        s.body = body;
        s.httpStatus = status;
        return s;
    };
    const Case cases[] = {
        {"declared JSON: the reply as it is", script(std::nullopt, "application/json"), true, false,
         0, false},
        {"refused under text/html", script(452, std::nullopt), false, false, 452, true},
        {"refused under JSON", script(452, "application/json"), true, false, 0, false},
        {"not JSON", script(std::nullopt, std::nullopt, "<html>busy</html>"), false, false, -109999,
         false},
        {"code as text", script(std::nullopt, std::nullopt, R"({"errorCode":"0"})"), false, false,
         -109999, false},
        {"JSON array", script(std::nullopt, "application/json", "[]"), false, false, -109999,
         false},
        {"zero under a failed status", script(0, std::nullopt, std::nullopt, 500), false, false,
         -109999, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service_.script("/app/getNewApp", c.script);
        Answer a = check();
        EXPECT_EQ(a.successes, c.success ? 1 : 0);
        if (c.success) {
            EXPECT_EQ(a.record.versionInfo.has_value(), c.rescued);
            EXPECT_TRUE(a.record.record.contains("errorCode"));
            if (!c.rescued) {
                EXPECT_FALSE(a.record.record.contains("taskid"));
            }
            continue;
        }
        EXPECT_EQ(a.error["errorCode"].integerValue(), c.errorCode);
        EXPECT_EQ(a.error["errorMsg"].text() == "scripted refusal", c.failureIsTheReply);
    }
    // A reply declared JSON is handed on whole.
    service_.script("/app/getNewApp", script(std::nullopt, "application/json"));
    Answer whole = check();
    EXPECT_EQ(whole.record.record["newVersion"].text(), "1.2.0");

    configure([](AppConfiguration& c) { c.serviceBaseURL = closedBaseURL(); });
    Answer down = check();
    EXPECT_EQ(down.error["errorCode"].integerValue(), -1004);
    EXPECT_EQ(down.error["errorMsg"].text(), OVLocalized("network error"));
}

}  // namespace
}  // namespace pathstest
