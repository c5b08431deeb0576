// The parameters every camera, event, public and other path sends: one case per row of
// the client's path table, checked on the decoded "parad" the service received.

#include <regex>

#include <gtest/gtest.h>

#include "app/service/ov_monster_error.h"
#include "app/service/tluc_session.h"
#include "platform/foundation/user_defaults.h"
#include "tests/service-paths/paths_fixture.h"

namespace pathstest {
namespace {

using nlohmann::json;
using platform::Dict;
using Text = OVMasterServerManager::Text;

// Too large for 32 bits, so a narrowing on the way to the service would change the digits that the
// event cases compare as text.
constexpr int64_t kTime = 1433116800123;  // 13 digits

// Accepts upper-case hexadecimal in groups of 8, 4, 4, 4 and 12; regex_match demands that the
// whole string fits. The expression is static because building it is costly and it never changes.
bool isTaskid(const std::string& s) {
    static const std::regex uuid("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$");
    return std::regex_match(s, uuid);
}

// The session's values as the service must receive them.
json session() {
    // Read from the live session at the time of the call, so a row that forgets the qid gets ""
    // here too.
    OVUserInfo& u = OVUserInfo::sharedUser();
    return {{"q", u.q()}, {"t", u.t()}, {"qid", u.qid()}, {"sid", u.sid()}};
}

// Where both objects have a key, the value from b wins. The first argument is taken by value, so
// the caller's object is not changed.
json merged(json a, const json& b) {
    for (auto& [k, v] : b.items()) a[k] = v;
    return a;
}

// One row of the table. The request and the expected parameters are functions because the rows are
// built when the tests are registered, before a SetUp has logged in; session values do not exist
// until later.
struct PathCase {
    std::string name;
    std::string path;
    // Sends the request; its success callback is reduced to "some answer came".
    std::function<void(DictCb good, DictCb bad)> send;
    // The parameters the service must receive, without "taskid". For the nested paths
    // this is the inner object.
    std::function<json()> expected;
    // True where the real parameters travel as JSON text under an inner "parad" key, rather than
    // directly in the outer object.
    bool nested = false;
    // Runs before the request is sent.
    std::function<void()> before = {};
};

// As after a relaunch whose stored session has no qid: the session answers "".
void forgetQid() {
    // The stored value has to go before the session is reset, so that the session built afterwards
    // no longer finds it.
    platform::UserDefaults::standard().removeObjectForKey("qid");
    TLUCSession::resetForTesting();
    ASSERT_EQ(OVUserInfo::sharedUser().qid(), "");
}

void PrintTo(const PathCase& c, std::ostream* os) {
    *os << c.name;
}

// Hands any typed result on as an empty dictionary: only the parameters matter here.
template <class R>
std::function<void(const R&)> any(DictCb good) {
    // R cannot be deduced from the argument, so each row names the record type its method
    // delivers. The callback is captured by copy because it runs after the row's function has
    // returned.
    return [good](const R&) { good(Dict::dict()); };
}

OVMasterServerManager& m() {
    return OVMasterServerManager::sharedMaster();
}

// Builds the rows. Most differ in how they treat an absent value: some paths cut the list at the
// first one, others leave out only that key. The row names become test names, so they must be
// unique and contain only letters, digits or underscores.
std::vector<PathCase> pathCases() {
    const Text sn = kOnline;
    return {
        {"DeviceList", "/app/getIpcList",
         [](DictCb g, DictCb b) { m().deviceListSuccess(any<OVDeviceListRecord>(g), b); },
         [] { return json::object(); }},
        {"PublicList", "/public/getPublicList",
         [](DictCb g, DictCb b) {
             m().devicePublicListWithPageNum(2, any<OVPublicListRecord>(g), b);
         },
         [] {
             // The caller gives only the page; the client adds an empty "category" itself, and it
             // must be sent.
             return json{{"page", 2}, {"category", ""}};
         }},
        {"Unbind", "/app/unbind", [sn](DictCb g, DictCb b) { m().unbindDeviceSN(sn, g, b); },
         [] {
             // This path repeats the session's q, t, qid and sid among the parameters, beside the
             // camera's sn.
             return merged({{"sn", kOnline}}, session());
         }},
        {"FindDeviceUpdate", "/app/getNewFirmware",
         [sn](DictCb g, DictCb b) { m().findDeviceUpdateSN(sn, g, b); },
         [] {
             return json{{"sn", kOnline}};
         }},
        {"PlaySetupModeOne", "/app/play",
         [sn](DictCb g, DictCb b) { m().playSetupSN(sn, 1, g, b); },
         [] {
             // The mode goes out as text, not as a number.
             return json{{"sn", kOnline}, {"mode", "1"}};
         }},
        {"PlaySetupModeTwoSendsZero", "/app/play",
         [sn](DictCb g, DictCb b) { m().playSetupSN(sn, 2, g, b); },
         [] {
             // Mode 2 is not passed through: the service receives "0".
             return json{{"sn", kOnline}, {"mode", "0"}};
         }},
        {"PlayPublic", "/public/play",
         [](DictCb g, DictCb b) { m().playPublicSN(std::string(kPublic), g, b); },
         [] {
             return json{{"sn", kPublic}};
         }},
        {"EventList", "/app/eventList",
         [sn](DictCb g, DictCb b) { m().eventListSN(sn, 2, 20, any<OVEventListRecord>(g), b); },
         [] {
             // Page and row are sent as numbers, unlike the time and type of the event data path,
             // which are sent as text. The comparison tells 2 from "2".
             return json{{"sn", kOnline}, {"page", 2}, {"row", 20}};
         }},
        {"EventListWithoutSnSendsNothingElse", "/app/eventList",
         [](DictCb g, DictCb b) {
             // The list of parameters ends at its first absent value. As sn comes first, page 2
             // and row 20 are dropped as well and an empty object is sent.
             m().eventListSN(std::nullopt, 2, 20, any<OVEventListRecord>(g), b);
         },
         [] { return json::object(); }},
        {"AccountEvents", "/app/account/event",
         [](DictCb g, DictCb b) { m().eventAllListPageNum(3, 15, any<OVEventListRecord>(g), b); },
         [] {
             return json{{"page", 3}, {"row", 15}};
         }},
        {"EventData", "/app/getEventData",
         [sn](DictCb g, DictCb b) { m().eventDataSN(sn, kTime, 2, g, b); },
         [] {
             return json{{"sn", kOnline}, {"time", "1433116800123"}, {"type", "2"}};
         }},
        {"DeviceSetting", "/app/cmd",
         [sn](DictCb g, DictCb b) { m().getDeviceSettingSN(sn, any<OVDeviceSettingRecord>(g), b); },
         [] {
             return json{{"command", "getInfo"}, {"sn", kOnline}};
         }},
        {"SetDevice", "/app/cmd",
         [sn](DictCb g, DictCb b) {
             m().setDeviceSN(sn, std::string("setDevice"), std::string("light"), 1, g, b);
         },
         [] {
             return json{{"command", "setDevice"}, {"sn", kOnline}, {"key", "light"}, {"value", 1}};
         }},
        {"SetDeviceWithoutKeyStopsThere", "/app/cmd",
         [sn](DictCb g, DictCb b) {
             m().setDeviceSN(sn, std::string("setDevice"), std::nullopt, 1, g, b);
         },
         [] {
             // The key is absent, so the list ends after sn, and the value 1 is not sent although
             // it was given.
             return json{{"command", "setDevice"}, {"sn", kOnline}};
         }},
        {"Bind", "/app/bind",
         [](DictCb g, DictCb b) { m().bindDeviceTS(std::string("1433"), g, b); },
         [] {
             return json{{"ts", "1433"}};
         }},
        {"Feedback", "/app/feedback",
         [](DictCb g, DictCb b) {
             m().feedbackContent(std::string("画面卡"), std::string("a@b.c"), std::string("x86_64"),
                                 std::string("9.0"), std::string("iOS_1.0.0"), g, b);
         },
         [] {
             return json{{"content", "画面卡"},
                         {"contact", "a@b.c"},
                         {"model", "x86_64"},
                         {"sysversion", "9.0"},
                         {"appversion", "iOS_1.0.0"}};
         }},
        {"FeedbackWithoutModelStopsThere", "/app/feedback",
         [](DictCb g, DictCb b) {
             m().feedbackContent(std::string("画面卡"), std::string("a@b.c"), std::nullopt,
                                 std::string("9.0"), std::string("iOS_1.0.0"), g, b);
         },
         [] {
             // Content and contact come before the absent model and are kept; the system and app
             // versions come after it and are lost, though both were given.
             return json{{"content", "画面卡"}, {"contact", "a@b.c"}};
         }},
        {"ModifyDeviceInfo", "/app/modifyDeviceInfo",
         [sn](DictCb g, DictCb b) {
             m().modifyDeviceInfoSN(sn, std::string("卧室"), std::string(""), g, b);
         },
         [] {
             // An empty location is a value and is sent as "". Only an absent one makes this path
             // refuse.
             return json{{"sn", kOnline}, {"title", "卧室"}, {"location", ""}};
         }},
        {"ModifyPublicTitleOnly", "/public/updatePublicInfo",
         [sn](DictCb g, DictCb b) {
             m().modifyPubDeviceInfoSN(sn, std::string("新标题"), std::nullopt, g, b);
         },
         [] {
             return json{{"sn", kOnline}, {"titlePub", "新标题"}};
         }},
        {"ModifyPublicLocationOnly", "/public/updatePublicInfo",
         [sn](DictCb g, DictCb b) {
             m().modifyPubDeviceInfoSN(sn, std::nullopt, std::string("上海"), g, b);
         },
         [] {
             // Here an absent title does not end the list: the location after it is still sent.
             // Title and location are independent on this path.
             return json{{"sn", kOnline}, {"locationPub", "上海"}};
         }},
        {"ServerTime", "/app/getServerTime",
         [](DictCb g, DictCb b) { m().serverTimeSuccess(g, b); }, [] { return json::object(); }},
        {"FirmwareUpgrade", "/app/upgradeIpc",
         [sn](DictCb g, DictCb b) {
             m().firmwareUpgradeSN(sn, std::string("9b7e"), std::string("http://fw/x.bin"),
                                   std::string("1.3.0"), g, b);
         },
         [] {
             return json{{"sn", kOnline},
                         {"md5", "9b7e"},
                         {"url", "http://fw/x.bin"},
                         {"versionName", "1.3.0"}};
         }},
        {"FirmwareUpgradeWithoutUrlStopsThere", "/app/upgradeIpc",
         [sn](DictCb g, DictCb b) {
             m().firmwareUpgradeSN(sn, std::string("9b7e"), std::nullopt, std::string("1.3.0"), g,
                                   b);
         },
         [] {
             // The md5 stands before the absent url and is sent, while version 1.3.0 after it is
             // dropped.
             return json{{"sn", kOnline}, {"md5", "9b7e"}};
         }},
        {"Collect", "/app/common/collectCamera",
         [](DictCb g, DictCb b) { m().addPubCameraToCollectWithSN(std::string(kPublic), g, b); },
         [] {
             return json{{"sn", kPublic}};
         }},
        {"Uncollect", "/app/common/uncollectCamera",
         [](DictCb g, DictCb b) {
             m().removePubCameraFromCollectWithSN(std::string(kPublic), g, b);
         },
         [] {
             return json{{"sn", kPublic}};
         }},
        {"AuthorisedUsers", "/app/authlist",
         [](DictCb g, DictCb b) { m().getAuthdeUserListWith(platform::Value(7), g, b); },
         [] {
             // The 7 passed in does not appear in the parameters. What is sent is a "from" inside
             // "parad", in addition to the one in the envelope.
             return json{{"from", "rud_udira_zez"}};
         }},
        {"Authorise", "/app/authorize",
         [sn](DictCb g, DictCb b) { m().authCameraToUsersWith(sn, std::string("lin"), g, b); },
         [] {
             return json{{"sn", kOnline}, {"username", "lin"}};
         },
         true},
        {"Unauthorise", "/app/unauthorize",
         [](DictCb g, DictCb b) { m().unAuthCameraToUsersWith(std::string("lin"), g, b); },
         [] {
             return json{{"username", "lin"}};
         },
         true},
        {"CollectByCode", "/app/common/collectCamera",
         [](DictCb g, DictCb b) {
             m().addAuthCameraByCodeWithVerification(std::string(kPublic), g, b);
         },
         [] {
             // Uses the same path as Collect, but the value goes under "verification" and inside
             // the nested object.
             return json{{"verification", kPublic}};
         },
         true},
        {"DeleteOneEvent", "/app/delevent",
         [sn](DictCb g, DictCb b) {
             // The string "unused" must leave no trace: the expected object holds just sn, time
             // and type.
             m().deletSigleEventWithSn(sn, kTime, 3, std::string("unused"), g, b);
         },
         [] {
             return json{{"sn", kOnline}, {"time", "1433116800123"}, {"type", "3"}};
         },
         true},
        {"DeleteCameraEvents", "/app/delipcevent",
         [sn](DictCb g, DictCb b) { m().deletSigleCameraEventsWithSn(sn, g, b); },
         [] {
             // The merge order does not matter to the comparison, since JSON objects are equal
             // when their keys and values are.
             return merged(session(), {{"sn", kOnline}});
         },
         true},
        {"DeleteAccountEvents", "/app/delusrevent",
         [](DictCb g, DictCb b) { m().deletUserAllEventsSuccess(g, b); },
         [] {
             // Although it deletes events like the two nested rows above, this path sends its
             // parameters directly, so it is not marked as nested.
             return json{{"from", "rud_udira_zez"}};
         }},
        // A session value of "" is sent as "", and the values after it still go.
        {"UnbindWithoutQid", "/app/unbind",
         [sn](DictCb g, DictCb b) { m().unbindDeviceSN(sn, g, b); },
         [] {
             // Evaluated after forgetQid has run, so the expected qid is "", while q, t and sid
             // keep their values from the login.
             return merged({{"sn", kOnline}}, session());
         },
         false, forgetQid},
        {"DeleteCameraEventsWithoutQid", "/app/delipcevent",
         [sn](DictCb g, DictCb b) { m().deletSigleCameraEventsWithSn(sn, g, b); },
         [] {
             return merged(session(), {{"sn", kOnline}});
         },
         true, forgetQid},
    };
}

// Gives every row its own fixture, and so a fresh login and an empty request record; a row that
// damages the session cannot affect the next.
class PathParametersTest : public PathsTest, public ::testing::WithParamInterface<PathCase> {};

// Sends the row's request, then compares the decoded parameters as a whole, so a surplus key fails
// as surely as a missing one. The random task id is checked for its form and removed before the
// comparison.
TEST_P(PathParametersTest, SendsTheRowsParameters) {
    const PathCase& c = GetParam();
    // Runs after SetUp has logged in, so it alters a complete session, and before the request
    // reads that session.
    if (c.before) c.before();
    servicetest::Outcome o = runDict(c.send);
    EXPECT_EQ(o.calls(), 1);
    EXPECT_FALSE(o.beforeReturn);
    EXPECT_TRUE(o.onMainThread);

    sim::ServiceRequestRecord r = onlyRequest(c.path);
    ASSERT_TRUE(r.parad.is_object()) << r.body;
    EXPECT_EQ(r.envelope.value("from", ""), "rud_udira_zez");
    EXPECT_EQ(r.cookie("sid"), OVUserInfo::sharedUser().sid());
    json parad = r.parad;
    ASSERT_TRUE(parad.contains("taskid"));
    EXPECT_TRUE(isTaskid(parad["taskid"].get<std::string>()));
    parad.erase("taskid");
    if (c.before) {
        // Confirms that the row really tests an empty qid; otherwise it would merely repeat the
        // ordinary case.
        EXPECT_EQ(c.expected().at("qid"), "");
    }
    if (!c.nested) {
        EXPECT_EQ(parad, c.expected());
        return;
    }
    // The inner object is text inside the "parad" text.
    ASSERT_EQ(parad.size(), 2u) << parad.dump();
    EXPECT_EQ(parad.value("from", ""), "rud_udira_zez");
    ASSERT_TRUE(parad["parad"].is_string()) << parad.dump();
    const std::string innerText = parad["parad"].get<std::string>();
    // Parsing without exceptions turns bad text into a discarded value, which then fails the
    // comparison below instead of throwing out of the test.
    json inner = json::parse(innerText, nullptr, false);
    EXPECT_EQ(inner, c.expected());
    // The library writes keys in sorted order, so this fixes the order of the inner text's keys as
    // well as its lack of spaces.
    EXPECT_EQ(innerText, inner.dump());  // compact
}

// Each row becomes a test of its own, named after the row, so a failure points straight at the
// path concerned.
INSTANTIATE_TEST_SUITE_P(EveryPath, PathParametersTest, ::testing::ValuesIn(pathCases()),
                         [](const ::testing::TestParamInfo<PathCase>& info) {
                             return info.param.name;
                         });

// A path whose parameters must all be present sends nothing for an absent one and says
// so with -110000, later, on the main loop.
TEST_F(PathsTest, AnAbsentRequiredValueIsRefusedAndNothingIsSent) {
    struct Case {
        const char* name;
        std::function<void(DictCb, DictCb)> send;
    };
    // Stands for an absent value, as opposed to the empty string, which the ModifyDeviceInfo row
    // shows is accepted.
    const Text none;
    // Where a method takes several values, the others are given, so the refusal can be traced to
    // the absent one. In the event deletion the last argument is absent too, but that one is not
    // sent in any case.
    const Case cases[] = {
        {"modifyDeviceInfo without title",
         [&](DictCb g, DictCb b) { m().modifyDeviceInfoSN(kOnline, none, std::string(""), g, b); }},
        {"modifyDeviceInfo without location",
         [&](DictCb g, DictCb b) {
             m().modifyDeviceInfoSN(kOnline, std::string("a"), none, g, b);
         }},
        {"findDeviceUpdate", [&](DictCb g, DictCb b) { m().findDeviceUpdateSN(none, g, b); }},
        {"playPublic", [&](DictCb g, DictCb b) { m().playPublicSN(none, g, b); }},
        {"bind", [&](DictCb g, DictCb b) { m().bindDeviceTS(none, g, b); }},
        {"collect", [&](DictCb g, DictCb b) { m().addPubCameraToCollectWithSN(none, g, b); }},
        {"uncollect",
         [&](DictCb g, DictCb b) { m().removePubCameraFromCollectWithSN(none, g, b); }},
        {"authorize without user",
         [&](DictCb g, DictCb b) { m().authCameraToUsersWith(kOnline, none, g, b); }},
        {"unauthorize", [&](DictCb g, DictCb b) { m().unAuthCameraToUsersWith(none, g, b); }},
        {"collect by code",
         [&](DictCb g, DictCb b) { m().addAuthCameraByCodeWithVerification(none, g, b); }},
        {"delete one event",
         [&](DictCb g, DictCb b) { m().deletSigleEventWithSn(none, kTime, 1, none, g, b); }},
        {"delete camera events",
         [&](DictCb g, DictCb b) { m().deletSigleCameraEventsWithSn(none, g, b); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        servicetest::Outcome o = runDict(c.send);
        EXPECT_EQ(o.failures, 1);
        EXPECT_EQ(o.successes, 0);
        // The refusal must come from the main loop after the call has returned, so callers see the
        // same order of events as with a real reply.
        EXPECT_FALSE(o.beforeReturn);
        EXPECT_TRUE(o.onMainThread);
        EXPECT_EQ(o.reply["errorCode"].integerValue(), OVMonsterErrorUnknown);
        EXPECT_FALSE(o.reply["errorMsg"].text().empty());
        // The refusal holds only the error, with nothing of the request that was being put
        // together.
        EXPECT_FALSE(o.reply.contains("taskid"));
    }
    // SetUp cleared the login's own requests, so an empty record covers all the cases above and
    // all paths.
    EXPECT_TRUE(service_.requests().empty());
}

// Logged out, the envelope's own refusal answers first, so the session-failure path sees
// the code it knows even where a session value is missing from the parameters.
TEST_F(PathsTest, LoggedOutTheLoginRefusalComesFirst) {
    // The fixture's login is undone here; the sn is given, so the absent values are the session's
    // own.
    OVUserInfo::sharedUser().logout();
    servicetest::Outcome o =
        runDict([](DictCb g, DictCb b) { m().deletSigleCameraEventsWithSn(kOnline, g, b); });
    EXPECT_EQ(o.failures, 1);
    // Unlike the refusal of an absent value, which comes later, this one is delivered inside the
    // call. A caller must be ready for its failure callback to run before the method returns.
    EXPECT_TRUE(o.beforeReturn);
    EXPECT_EQ(o.reply["errorCode"].integerValue(), OVMonsterErrorNeedLogin);
    EXPECT_TRUE(service_.requests().empty());
}

}  // namespace
}  // namespace pathstest
