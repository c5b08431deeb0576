// Requests about one camera: settings commands answered over push, renaming, binding,
// removal, firmware and share codes, and what each leaves in the list, the settings map
// and the store.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "app/model/ov_device_firmware.h"
#include "app/model/ov_device_setting.h"
#include "app/model/ov_notifications.h"
#include "app/model/ov_sharer_info.h"
#include "platform/device/network_status.h"
#include "sim/service/share_routes.h"
#include "tests/cameras/manager_fixture.h"

namespace camerastest {
namespace {

using json = nlohmann::json;
using Strings = std::vector<std::string>;
using Setting = std::shared_ptr<OVDeviceSetting>;

// Reads the offline copy of the account signed in at the moment of the call. A failed read looks
// the same as an empty store: null.
std::shared_ptr<OVDeviceInfo> storedCamera(const std::string& sn) {
    for (auto& d :
         OVDBTool::findCamerasListWithUserName(OVUserInfo::sharedUser().signedUpName(), 0, 100)
             .valueOr({})) {
        if (d->sn() == sn) return d;
    }
    return nullptr;
}

// Hands out the very record the manager holds, so a test can change it in place or compare
// pointers to see whether it was replaced.
std::shared_ptr<OVDeviceInfo> listedCamera(const std::string& sn) {
    for (auto& d : *OVMyDeviceManager::sharedMyDeviceManager().data()) {
        if (d->sn() == sn) return d;
    }
    return nullptr;
}

// Adds a settings read that blocks until it is answered, so the tests below can treat it as one
// step.
class RequestsTest : public ManagerTest {
  protected:
    // Reads the settings and waits for the callback and the store write.
    Calls getInfo(const std::string& sn, Setting* out = nullptr) {
        Calls c;
        // The callbacks write to the local `c` by reference, which is why the wait has to come
        // before the return. `out` is written on success only; after a failure it still holds
        // whatever the caller had in it.
        manager().fetchDeviceSettingInfoWithSn(
            sn,
            [&c, out](const Setting& s) {
                ++c.successes;
                c.note();
                if (out) *out = s;
            },
            failedWith(c));
        waitCalls(c);
        return c;
    }
};

TEST_F(RequestsTest, SettingsComeFromThePushAnswerIntoTheMapAndTheStore) {
    routeAnswersThroughPush();
    Setting setting;
    Calls c = getInfo(kOnline, &setting);
    ASSERT_EQ(c.successes, 1) << c.message;
    ASSERT_TRUE(setting);
    EXPECT_EQ(setting->sn(), kOnline);
    EXPECT_EQ(setting->light(), 1);
    EXPECT_EQ(setting->sound(), 60);
    EXPECT_EQ(setting->ssid(), "home-net");
    EXPECT_TRUE(setting->mute());  // the camera's "mute" 0: microphone on
    // Compares pointers: the map must hold the same object the callback received. The store is
    // checked by value on the next line.
    EXPECT_EQ(manager().cacheMyDevieceSetingInfo().at(kOnline), setting);
    EXPECT_EQ(manager().getCacheDeviceSettingWithSn(std::string(kOnline)).valueOr({})->ssid(),
              "home-net");

    // A second read replaces both.
    json changed = service_.model().cameraSettings(kOnline);
    // Two fields change so that each copy can be checked by one of them: light 1 to 0 in the map,
    // ssid "home-net" to "office-net" in the store.
    changed["light"] = 0;
    changed["ssid"] = "office-net";
    service_.model().setCameraSettings(kOnline, changed);
    ASSERT_EQ(getInfo(kOnline, &setting).successes, 1);
    EXPECT_EQ(manager().cacheMyDevieceSetingInfo().at(kOnline)->light(), 0);
    EXPECT_EQ(manager().getCacheDeviceSettingWithSn(std::string(kOnline)).valueOr({})->ssid(),
              "office-net");
}

// Settings belong to the camera asked, whatever serial number the answer names.
TEST_F(RequestsTest, SettingsAreKeptUnderTheSerialNumberAsked) {
    editAnswer_ = [](json& answer) { answer["sn"] = "SOMEONE-ELSE"; };
    Setting setting;
    ASSERT_EQ(getInfo(kOnline, &setting).successes, 1);
    EXPECT_EQ(setting->sn(), kOnline);
    // The foreign name must not become a key either, or a later lookup for that camera would find
    // settings that are not its own.
    EXPECT_EQ(manager().cacheMyDevieceSetingInfo().count("SOMEONE-ELSE"), 0u);
    EXPECT_EQ(manager().getCacheDeviceSettingWithSn(std::string(kOnline)).valueOr({})->ssid(),
              "home-net");
}

// Each case starts from a good read, then makes the next read fail in its own way. The failure
// must be reported once with the expected text and leave both the map and the store as the good
// read left them.
TEST_F(RequestsTest, ABadSettingsAnswerChangesNoCachedSettings) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string sn;
        std::string message;
    };
    // The expected text has several sources: the camera's own "errorMsg" when it sends a code, and
    // the app's texts for a malformed answer, an offline camera and a timeout.
    const Case cases[] = {
        {"the camera's own code",
         [this] {
             sim::CommandScript s;
             s.answerErrorCode = 5;
             service_.model().scriptCommand(s);
             editAnswer_ = [](json& a) { a["value"]["errorMsg"] = "设备忙"; };
         },
         kOnline, "设备忙"},
        {"no settings in the answer",
         [this] { editAnswer_ = [](json& a) { a["value"].erase("data"); }; }, kOnline,
         "服务器返回数据格式错误"},
        {"settings that are not an object",
         [this] { editAnswer_ = [](json& a) { a["value"]["data"] = "light=0"; }; }, kOnline,
         "服务器返回数据格式错误"},
        {"the camera is offline", [] {}, kOffline, "摄像机离线了！"},
        {"no answer in time",
         [this] {
             // The limit drops from 3000 to 300 milliseconds so that the timeout comes quickly;
             // the loop sets it back before the next case.
             sim::CommandScript s;
             s.after = 0;
             service_.model().scriptCommand(s);
             setLimit(std::chrono::milliseconds(300));
         },
         kOnline, "网络不给力，请稍后重试"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case arranged. Without this the good read below would meet the
        // old answer edit or the short limit.
        editAnswer_ = nullptr;
        setLimit(std::chrono::milliseconds(3000));
        ASSERT_EQ(getInfo(kOnline).successes, 1);
        // The camera's settings move on after the good read. If the failing read stored anything,
        // the ssid would show "changed-net" instead of "home-net".
        json changed = service_.model().cameraSettings(kOnline);
        changed["ssid"] = "changed-net";
        service_.model().setCameraSettings(kOnline, changed);
        // A copy of the map, taken before the failing read. Its values are shared pointers, so the
        // comparison below notices an added, removed or replaced entry, though not a field edited
        // in place; the ssid check looks at the stored content.
        const auto mapBefore = manager().cacheMyDevieceSetingInfo();

        c.arrange();
        Calls calls = getInfo(c.sn);
        EXPECT_EQ(calls.successes, 0);
        ASSERT_EQ(calls.failures, 1);
        EXPECT_EQ(calls.message, c.message);
        EXPECT_EQ(manager().cacheMyDevieceSetingInfo(), mapBefore);
        EXPECT_EQ(manager().getCacheDeviceSettingWithSn(std::string(kOnline)).valueOr({})->ssid(),
                  "home-net");
        // The offline case asks for another camera, which must not gain an entry from a failed
        // read.
        EXPECT_EQ(manager().cacheMyDevieceSetingInfo().count(kOffline), 0u);

        // The next case's good read has to bring "home-net" again, since that is what the store
        // check expects.
        json reset = service_.model().cameraSettings(kOnline);
        reset["ssid"] = "home-net";
        service_.model().setCameraSettings(kOnline, reset);
    }
}

// Success is decided by the answer object inside "value" when there is one, and otherwise by the
// service's top level. Each case also says how many reloads it must cause: one when the camera
// turns out to be offline, none for the others.
TEST_F(RequestsTest, SetDeviceSendsAnIntegerAndTheCameraCodeDecides) {
    struct Case {
        const char* name;
        std::string sn;
        std::function<void()> arrange;
        bool succeeds;
        std::string message;
        int reloads;
    };
    auto cameraCode = [this](int code) {
        // `code` is captured by value because the returned function runs later, in the loop, when
        // this call's parameter is gone.
        return [this, code] {
            sim::CommandScript s;
            s.answerErrorCode = code;
            service_.model().scriptCommand(s);
        };
    };
    // The service's own answer to the command, with this "value" (and code, when given).
    auto answeredWith = [this](json value, std::optional<int> code = std::nullopt) {
        return [this, value, code] {
            sim::ServiceScript s;
            // "value" is always overwritten, but "errorCode" only when a code was passed. Without
            // one, the service's own code for the camera stays, which is what the offline cases
            // rely on.
            s.editReply = [value, code](json& reply) {
                reply["value"] = value;
                if (code) reply["errorCode"] = *code;
            };
            service_.script("/app/cmd", s);
        };
    };
    // The last case has an empty object as "value" and 1 as the top-level code, and still
    // succeeds: the object carries no refusal. With null or 5 as "value" there is no object to
    // ask, so the offline answer from the top level counts.
    const Case cases[] = {
        {"accepted", kOnline, [] {}, true, "", 0},
        {"the camera refuses", kOnline, cameraCode(5), false, "", 0},
        {"the service says the camera is offline", kOffline, [] {}, false, "摄像机离线了！", 1},
        {"offline, with a null value", kOffline, answeredWith(nullptr), false, "摄像机离线了！", 1},
        {"offline, with a number as value", kOffline, answeredWith(5), false, "摄像机离线了！", 1},
        // The camera's answer object decides, whatever the top level says.
        {"an empty answer object under a top-level refusal", kOnline,
         answeredWith(json::object(), 1), true, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Requests and reloads are counted per case, so both start from nothing each time.
        service_.clearRequests();
        reloadCount_ = 0;
        editAnswer_ = nullptr;
        c.arrange();
        Calls calls;
        manager().setDeviceWithSn(c.sn, std::string("light"), 0, dictSuccess(calls),
                                  failedWith(calls));
        waitCalls(calls);
        EXPECT_EQ(calls.calls(), 1);
        EXPECT_EQ(calls.successes, c.succeeds ? 1 : 0);
        // The text is compared for failures only; the camera's bare refusal is expected to come
        // with an empty one.
        if (!c.succeeds) {
            EXPECT_EQ(calls.message, c.message);
        }
        EXPECT_EQ(reloadCount_, c.reloads);
        auto r = onlyRequest("/app/cmd");
        EXPECT_EQ(r.parad.value("command", ""), "setDevice");
        // The type is checked before the value: a 0 sent as a string or as false would be a
        // different command on the wire.
        ASSERT_TRUE(r.parad["value"].is_number_integer()) << r.parad.dump();
        EXPECT_EQ(r.parad["value"].get<int>(), 0);
    }
    // The camera started with light 1, so 0 here shows that the accepted command reached it and
    // was not merely reported as done.
    EXPECT_EQ(service_.model().cameraSettings(kOnline)["light"], 0);
}

// The camera's codes are not the service's: a camera answering 442 does not end the login.
TEST_F(RequestsTest, ACamerasSessionCodeIsARefusalNotAnEndedSession) {
    // Counts the app-wide notification that would end the login. The observer holds this local by
    // reference and is therefore removed before the test ends.
    int sessionFailures = 0;
    auto token = platform::NotificationCenter::shared().observe(
        kNotificationSessionFailure, nullptr,
        [&](const platform::Notification&) { ++sessionFailures; });
    // Both commands are tried because they go through different manager methods, and either one
    // could mistake the camera's code for the service's.
    const std::string asked[] = {"setDevice", "getInfo"};
    for (const auto& command : asked) {
        SCOPED_TRACE(command);
        sim::CommandScript s;
        s.answerErrorCode = 442;
        service_.model().scriptCommand(s);
        Calls calls;
        if (command == "setDevice") {
            manager().setDeviceWithSn(std::string(kOnline), std::string("light"), 1,
                                      dictSuccess(calls), failedWith(calls));
            waitCalls(calls);
        } else {
            calls = getInfo(kOnline);
        }
        EXPECT_EQ(calls.successes, 0);
        EXPECT_EQ(calls.failures, 1);
        // This is the text for an ended login. Any other refusal text is accepted here.
        EXPECT_NE(calls.message, "验证用户信息失败，请重新登录");
    }
    token.remove();
    EXPECT_EQ(sessionFailures, 0);
    // The flag is checked besides the notification, since a session could be marked as failed
    // without anyone being told.
    EXPECT_FALSE(OVUserInfo::sharedUser().sessionFailure());
}

// A missing and an empty location both mean "keep the current one", so the request carries the
// record's location in their place. After success the record, its stored row and the request must
// agree, and the screens are told once.
TEST_F(RequestsTest, RenameSendsTheCurrentLocationUnlessGivenOne) {
    struct Case {
        const char* name;
        std::optional<std::string> location;
        std::string sent;
    };
    const Case cases[] = {
        {"empty location", std::string(), "客厅东墙"},
        {"no location", std::nullopt, "客厅东墙"},
        {"a new location", std::string("书房"), "书房"},
    };
    // Renaming works on a listed record, so the list has to be filled first.
    ASSERT_EQ(fetch().successes, 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service_.clearRequests();
        reloadCount_ = 0;
        auto device = listedCamera(kOnline);
        ASSERT_TRUE(device);
        // Set again in each round, so that a case does not start from the location an earlier one
        // left behind.
        device->setLocation(std::string("客厅东墙"));
        Calls calls;
        manager().modifyDeviceInfo(device, std::string("新名字"), c.location, dictSuccess(calls),
                                   failedWith(calls));
        waitCalls(calls);
        ASSERT_EQ(calls.successes, 1) << calls.message;
        auto r = onlyRequest("/app/modifyDeviceInfo");
        EXPECT_EQ(r.parad.value("location", "?"), c.sent);
        EXPECT_EQ(r.parad.value("title", "?"), "新名字");
        // `device` is the listed record itself, so this shows that the rename updates it in place.
        EXPECT_EQ(device->title(), "新名字");
        EXPECT_EQ(device->location(), c.sent);
        auto row = storedCamera(kOnline);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->title(), "新名字");
        EXPECT_EQ(row->location(), c.sent);
        EXPECT_EQ(reloadCount_, 1);
    }

    // A refusal changes neither the record nor its row.
    sim::ServiceScript refused;
    // By now the title is "新名字", so a refused rename to "又一个名字" would be visible in the record or
    // in its row.
    refused.errorCode = 500;
    service_.script("/app/modifyDeviceInfo", refused);
    reloadCount_ = 0;
    auto device = listedCamera(kOnline);
    Calls calls;
    manager().modifyDeviceInfo(device, std::string("又一个名字"), std::string("车库"),
                               dictSuccess(calls), failedWith(calls));
    waitCalls(calls);
    EXPECT_EQ(calls.failures, 1);
    // The service's own text reaches the caller unchanged.
    EXPECT_EQ(calls.message, "scripted refusal");
    EXPECT_EQ(device->title(), "新名字");
    EXPECT_EQ(storedCamera(kOnline)->title(), "新名字");
    EXPECT_EQ(reloadCount_, 0);
}

// Unbinding touches three places: the service, the list in memory and this account's stored rows.
// The test first has the service refuse, then lets it accept, and checks each place both times.
TEST_F(RequestsTest, UnbindRemovesTheCameraFromTheListAndTheStoredCopy) {
    ASSERT_EQ(fetch().successes, 1);
    // Another account of this phone keeps its own offline copy of the same camera.
    auto& user = OVUserInfo::sharedUser();
    // The store call below takes no account name and writes under the one signed in. The name is
    // therefore switched to the other account for the write, then put back.
    const auto me = user.signedUpName();
    const std::string other = "other-account@example.com";
    auto storedOf = [](const std::string& name) {
        return sns(OVDBTool::findCamerasListWithUserName(name, 0, 100).valueOr({}));
    };
    user.setSignedUpName(other);
    auto theirs = OVDeviceInfo::init();
    theirs->setSn(std::string(kOffline));
    ASSERT_TRUE(OVDBTool::replaceCamerasList({theirs}));
    user.setSignedUpName(me);
    // Makes sure the row really landed under the other account; without this the later check that
    // it survives could mean nothing.
    ASSERT_EQ(storedOf(other), (Strings{kOffline}));

    // A refusal keeps it everywhere.
    sim::ServiceScript refused;
    // The refusal is used up by one request, so the second unbind below reaches the service's
    // normal answer.
    refused.errorCode = 500;
    service_.script("/app/unbind", refused);
    Calls refusedCalls;
    manager().unbindDeviceSn(std::string(kOffline), succeeded<>(refusedCalls),
                             failedWith(refusedCalls));
    waitCalls(refusedCalls);
    EXPECT_EQ(refusedCalls.failures, 1);
    EXPECT_EQ(listed(), (Strings{kOnline, kOffline}));
    EXPECT_EQ(stored(), (Strings{kOnline, kOffline}));
    EXPECT_EQ(reloadCount_, 0);

    Calls calls;
    manager().unbindDeviceSn(std::string(kOffline), succeeded<>(calls), failedWith(calls));
    waitCalls(calls);
    ASSERT_EQ(calls.successes, 1) << calls.message;
    EXPECT_EQ(listed(), (Strings{kOnline}));
    EXPECT_EQ(stored(), (Strings{kOnline}));
    // Removal is limited to the account that unbound the camera, even though the serial number is
    // the same.
    EXPECT_EQ(storedOf(other), (Strings{kOffline}));
    EXPECT_EQ(reloadCount_, 1);

    // Offline, the stored copy does not bring it back.
    platform::NetworkReachability::internet().setStatus(platform::NetworkStatus::NotReachable);
    // With no network, fetching still succeeds, now from the stored copy. The camera would
    // reappear here if only the list in memory had been changed.
    ASSERT_EQ(fetch().successes, 1);
    EXPECT_EQ(listed(), (Strings{kOnline}));
}

// Three answers are tried: a serial number sent as a number, a refusal, and a success that names
// no camera. Each has its own effect on the result, the store and the reload count.
TEST_F(RequestsTest, BindStoresTheNewCameraAndTellsTheScreens) {
    ASSERT_EQ(fetch().successes, 1);
    // Another account of this phone had the camera before: it keeps its offline copy.
    auto& user = OVUserInfo::sharedUser();
    const auto me = user.signedUpName();
    const std::string other = "other-account@example.com";
    user.setSignedUpName(other);
    auto theirs = OVDeviceInfo::init();
    theirs->setSn(std::string("12345"));
    ASSERT_TRUE(OVDBTool::replaceCamerasList({theirs}));
    user.setSignedUpName(me);
    // The service knows the camera as "12345" and hands it over when "ts-1" is bound.
    service_.model().addPendingCamera("ts-1", json{{"sn", "12345"}, {"title", "x"}, {"state", 1}});
    // The service may name the camera with a number.
    sim::ServiceScript numbered;
    // The number 12345 must come out as the string "12345", the form used for lookups in the list
    // and the store.
    numbered.editReply = [](json& reply) { reply["sn"] = 12345; };
    service_.script("/app/bind", numbered);
    std::shared_ptr<OVDeviceInfo> bound;
    Calls calls;
    manager().bindDeviceTS(
        std::string("ts-1"),
        [&](const std::shared_ptr<OVDeviceInfo>& d) {
            ++calls.successes;
            bound = d;
        },
        [&](const Dict& d) {
            // Binding reports failure with the whole answer instead of a text, so the shared
            // failure helper does not fit here.
            ++calls.failures;
            calls.dict = d;
        });
    waitCalls(calls);
    ASSERT_EQ(calls.successes, 1) << calls.dict.describe();
    ASSERT_TRUE(bound);
    EXPECT_EQ(bound->sn(), "12345");
    // The new record carries this title and not the "x" the service holds for the camera.
    EXPECT_EQ(bound->title(), "我的智能摄像机");
    EXPECT_EQ(OVDBTool::findCameraWithSN(std::string("12345")).valueOr({}), "12345");
    // Stored for this account on a background queue; the other account's copy stays.
    ASSERT_TRUE(platform::globalQueue().waitIdle(10.0));
    // Exactly one row: a count of 0 would mean the write never happened, 2 that it was stored
    // twice.
    EXPECT_EQ(std::ranges::count(stored(), "12345"), 1);
    EXPECT_EQ(sns(OVDBTool::findCamerasListWithUserName(other, 0, 100).valueOr({})),
              (Strings{"12345"}));
    EXPECT_EQ(listed(), (Strings{kOnline, kOffline}));  // the next fetch brings it in
    EXPECT_EQ(reloadCount_, 1);

    // Not yet connected: the caller reads the answer's code itself.
    Calls early;
    manager().bindDeviceTS(
        std::string("ts-unknown"), [&](const std::shared_ptr<OVDeviceInfo>&) { ++early.successes; },
        [&](const Dict& d) {
            ++early.failures;
            early.dict = d;
        });
    waitCalls(early);
    ASSERT_EQ(early.failures, 1);
    // The code is passed through for the caller to act on, and the reload count stays at 1 because
    // nothing was bound.
    EXPECT_EQ(early.dict["errorCode"].integerValue(), 2002);
    EXPECT_EQ(reloadCount_, 1);

    // Bound, but the answer names no camera: success with none, nothing stored.
    service_.model().addPendingCamera("ts-2", json{{"sn", "67890"}, {"state", 1}});
    sim::ServiceScript nameless;
    nameless.editReply = [](json& reply) { reply.erase("sn"); };
    service_.script("/app/bind", nameless);
    Calls unnamed;
    // Filled with a record beforehand, so that the null found below must have come from the
    // callback and is not just an untouched variable.
    bound = OVDeviceInfo::init();
    manager().bindDeviceTS(
        std::string("ts-2"),
        [&](const std::shared_ptr<OVDeviceInfo>& d) {
            ++unnamed.successes;
            bound = d;
        },
        [&](const Dict&) { ++unnamed.failures; });
    waitCalls(unnamed);
    ASSERT_EQ(unnamed.successes, 1);
    EXPECT_FALSE(bound);
    EXPECT_EQ(OVDBTool::findCameraWithSN(std::string("67890")).valueOr({}), "");
    // The count goes from 1 to 2: the screens are told even without a name, since the service did
    // bind a camera and a fetch can bring it in.
    EXPECT_EQ(reloadCount_, 2);
}

// Accepting a share must merge with a camera already in the list, matched by serial number,
// instead of adding a second entry.
TEST_F(RequestsTest, AnAcceptedShareAlreadyFetchedIsListedOnce) {
    // The list came back from the service with the shared camera before the answer to
    // the acceptance did.
    sim::ShareRoutes shares(service_);
    // The same camera is both offered under the code and already on the account, which reproduces
    // the list answer overtaking the acceptance.
    shares.addShareCode("S1", {{"sn", "SN-SHARED"}, {"title", "客厅"}, {"state", 1}});
    service_.addCamera(qid_, {{"sn", "SN-SHARED"}, {"title", "客厅"}, {"state", 1}, {"role", 1}});
    ASSERT_EQ(fetch().successes, 1);
    ASSERT_EQ(listed(), (Strings{kOnline, "SN-SHARED", kOffline}));
    // Screens hold the listed record; it must stay the one they see change.
    const auto held = listedCamera("SN-SHARED");
    // The listed record is made stale on purpose: state 1 becomes 0, the role is removed and the
    // title changed. The acceptance then has something to write back in all three fields.
    held->setState(0);
    held->setRole(std::nullopt);
    held->setTitle(std::string("旧名字"));
    std::shared_ptr<OVDeviceInfo> given;
    Calls accepted;
    manager().acceptShareCameraWithShareCode(
        "S1",
        [&](const std::shared_ptr<OVDeviceInfo>& d) {
            ++accepted.successes;
            given = d;
        },
        failedWith(accepted));
    waitCalls(accepted);
    ASSERT_EQ(accepted.successes, 1) << accepted.message;
    EXPECT_EQ(listed(), (Strings{kOnline, "SN-SHARED", kOffline}));
    // Pointer comparison: the callback gets the listed record, not a new one with equal fields.
    EXPECT_EQ(given, held);
    EXPECT_EQ(listedCamera("SN-SHARED"), held);
    EXPECT_EQ(held->role(), 1);
    EXPECT_EQ(held->state(), 1);
    EXPECT_EQ(held->title(), "客厅");
    // The role set by the acceptance must reach the stored row too, or it would be lost when the
    // list is read offline.
    EXPECT_EQ(storedCamera("SN-SHARED")->role(), 1);
}

// A list answer the service made before a change here, arriving after it, is older than
// what the phone holds: it neither takes back an accepted share nor brings back an
// unbound camera, in the list or in the offline copy.
class OlderListTest : public RequestsTest {
  protected:
    // Holds the next list answer (the list as it stands now) until `change` is done, then
    // lets it arrive; the list and the offline copy must then hold `expected`.
    void changeWhileAListAnswerIsOnItsWay(const std::function<void(Calls&)>& change,
                                          Strings expected) {
        ASSERT_EQ(fetch().successes, 1);
        // The list as it stands before the change. It becomes the content of the late answer.
        const nlohmann::json before = service_.cameras(qid_);
        // Atomic because the waiting loop runs on a different thread from the one that sets it; on
        // this thread the wait would never end.
        std::atomic<bool> release{false};
        sim::ServiceScript held;
        held.beforeAnswer = [&] {
            while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        };
        // Pins the reply to the snapshot. Holding the answer back is not enough if the service
        // fills in the devices only after the hold, because they would then include the change.
        held.editReply = [before](nlohmann::json& reply) { reply["devices"] = before; };
        service_.script("/app/getIpcList", held);
        service_.clearRequests();
        Calls list;
        manager().fetchMyDeviceList(
            succeeded<const std::shared_ptr<OVMyDeviceManager::Devices>&>(list), failedWith(list));
        // The change may start only once the request has arrived. This fixes the order as request,
        // change, answer, which is the one under test.
        ASSERT_TRUE(service_.waitForRequests("/app/getIpcList", 1, 10.0));

        Calls changed;
        change(changed);
        waitCalls(changed);
        ASSERT_EQ(changed.successes, 1) << changed.message;
        // The list right after the change; the late answer must leave it as it is, order included.
        const Strings now = listed();
        release = true;
        waitCalls(list);
        // An outdated answer is ignored as data but still completes its request, so a screen
        // waiting on it can stop its refresh.
        EXPECT_EQ(list.successes, 1) << "the screen that asked still hears back";
        EXPECT_EQ(listed(), now);
        // The stored copy is compared in sorted order, whatever order the caller listed the serial
        // numbers in.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(stored(), expected);

        // The next answer, made after the change, is taken as it comes.
        ASSERT_EQ(fetch().successes, 1);
        // This fetch shows that ignoring the old answer did not make the manager ignore later
        // ones. The list has its own order, so it is sorted before comparing.
        Strings after = listed();
        std::sort(after.begin(), after.end());
        EXPECT_EQ(after, expected);
    }
};

// The late answer names two cameras, while the phone already holds three. Taking it as it comes
// would drop "SN-SHARED".
TEST_F(OlderListTest, AnAcceptedShareStays) {
    sim::ShareRoutes shares(service_);
    shares.addShareCode("S1", {{"sn", "SN-SHARED"}, {"title", "客厅"}, {"state", 1}});
    changeWhileAListAnswerIsOnItsWay(
        [](Calls& c) {
            manager().acceptShareCameraWithShareCode(
                "S1", succeeded<const std::shared_ptr<OVDeviceInfo>&>(c), failedWith(c));
        },
        {kOnline, kOffline, "SN-SHARED"});
}

// The reverse case: the late answer still names the unbound camera, and taking it would put that
// camera back in the list and the store.
TEST_F(OlderListTest, AnUnboundCameraStaysGone) {
    changeWhileAListAnswerIsOnItsWay(
        [](Calls& c) {
            manager().unbindDeviceSn(std::string(kOffline), succeeded<>(c), failedWith(c));
        },
        {kOnline});
}

TEST_F(RequestsTest, FirmwareCheckAndUpgrade) {
    // The offer supplies all that the upgrade needs later: the version string is put together from
    // three of its fields, and md5 is passed on as it is.
    service_.model().setFirmwareOffer(kOnline, json{{"status", 1},
                                                    {"newVersion", "2.0"},
                                                    {"url", "https://fw.example/2.0.bin"},
                                                    {"md5", "abc"},
                                                    {"model", "OKV"},
                                                    {"hardware", "H1"},
                                                    {"desc", "修复"}});
    std::shared_ptr<OVDeviceFirmware> firmware;
    Calls check;
    manager().firmwareCheckUpdateWithSn(
        std::string(kOnline),
        [&](const std::shared_ptr<OVDeviceFirmware>& f) {
            ++check.successes;
            firmware = f;
        },
        failedWith(check));
    waitCalls(check);
    ASSERT_EQ(check.successes, 1) << check.message;
    ASSERT_TRUE(firmware);
    EXPECT_EQ(firmware->status(), 1);
    EXPECT_EQ(firmware->latestVersion(), "2.0");

    service_.setHandler("/app/upgradeIpc",
                        [](const sim::ServiceRequestRecord&, const std::string&) {
                            return json{{"errorCode", 0}, {"errorMsg", "升级中"}};
                        });
    Calls upgrade;
    manager().firmwareUpgradeDeviceSN(std::string(kOnline), firmware, textSuccess(upgrade),
                                      failedWith(upgrade));
    waitCalls(upgrade);
    ASSERT_EQ(upgrade.successes, 1) << upgrade.message;
    EXPECT_EQ(upgrade.message, "升级中");
    auto r = onlyRequest("/app/upgradeIpc");
    // Model, hardware and new version joined by underscores: "OKV", "H1" and "2.0" give
    // "OKV_H1_2.0".
    EXPECT_EQ(r.parad.value("ver", ""), "OKV_H1_2.0");
    EXPECT_EQ(r.parad.value("md5", ""), "abc");

    // Without the firmware's data nothing is sent.
    service_.clearRequests();
    Calls missing;
    manager().firmwareUpgradeDeviceSN(std::string(kOnline), nullptr, textSuccess(missing),
                                      failedWith(missing));
    // Checked without waiting: this refusal is delivered before the call returns, unlike the
    // refusals for an absent serial number further down.
    ASSERT_EQ(missing.failures, 1);
    // The text lists what was passed, with "(null)" for each value the absent firmware would have
    // supplied.
    EXPECT_EQ(missing.message, "固件升级：参数错误sn=OKV0001ONLINEmd5=(null)url=(null)ver=(null)");
    // Gives a request sent by mistake time to arrive, so that the empty record below means
    // something.
    settle();
    EXPECT_TRUE(service_.requests().empty());

    // A check answer without "errorCode" is no answer.
    sim::ServiceScript noCode;
    // Everything else in the reply stays valid, so the absent code alone must turn it into a
    // failure.
    noCode.editReply = [](json& reply) { reply.erase("errorCode"); };
    service_.script("/app/getNewFirmware", noCode);
    Calls bad;
    manager().firmwareCheckUpdateWithSn(std::string(kOnline),
                                        succeeded<const std::shared_ptr<OVDeviceFirmware>&>(bad),
                                        failedWith(bad));
    waitCalls(bad);
    EXPECT_EQ(bad.failures, 1);
}

// Each row is one manager call with the path, parameters, result text and reload count it must
// produce. All rows run twice, with and without "errorCode" in the answer, since an answer lacking
// it counts as a failure however complete it is.
TEST_F(RequestsTest, SharePathsSendTheirParametersAndNeedAnErrorCode) {
    using Call = std::function<void(OVMyDeviceManager&, Calls&)>;
    // The calls in the table capture these by reference, so they have to outlive the loop.
    const std::string sn = kOnline;
    const std::string code = "CODE42";
    struct Case {
        const char* path;
        Call call;
        json parad;
        json answer;
        std::string successText;  // of the success callback, when it gets one
        int reloads;
    };
    // Only the share code update expects a reload. The "/share/cancleShare" path appears twice,
    // because "sqid" is sent only when the caller names one.
    const Case cases[] = {
        {"/share/cancleOwnerShare",
         [&](OVMyDeviceManager& m, Calls& c) {
             m.clearMyShareCameraWithSn(sn, textSuccess(c), failedWith(c));
         },
         {{"sn", sn}},
         {{"errorMsg", "已取消"}},
         "已取消",
         0},
        {"/share/getShareCode",
         [&](OVMyDeviceManager& m, Calls& c) {
             m.getCameraShareCodeWithSn(sn, textSuccess(c), failedWith(c));
         },
         {{"sn", sn}},
         {{"shareCode", "ABC123"}},
         "ABC123",
         0},
        {"/share/updateShareCode",
         [&](OVMyDeviceManager& m, Calls& c) {
             m.verifyCameraShareCodeWithSn(sn, code, textSuccess(c), failedWith(c));
         },
         {{"sn", sn}, {"shareCode", code}},
         {{"errorMsg", "ok"}},
         "ok",
         1},
        {"/share/delShareCode",
         [&](OVMyDeviceManager& m, Calls& c) {
             m.deleteShareCodeWithSn(sn, code, textSuccess(c), failedWith(c));
         },
         {{"sn", sn}, {"shareCode", code}},
         {{"errorMsg", "已删除"}},
         "已删除",
         0},
        {"/share/cancleShare",
         [&](OVMyDeviceManager& m, Calls& c) {
             m.cancelShareCameraWithSn(sn, std::nullopt, dictSuccess(c), failedWith(c));
         },
         {{"sn", sn}},
         json::object(),
         "",
         0},
        {"/share/cancleShare",
         [&](OVMyDeviceManager& m, Calls& c) {
             m.cancelShareCameraWithSn(sn, std::string("sq-9"), dictSuccess(c), failedWith(c));
         },
         {{"sn", sn}, {"sqid", "sq-9"}},
         json::object(),
         "",
         0},
        {"/share/getIpcShareList",
         [&](OVMyDeviceManager& m, Calls& c) {
             m.getCameraShareMemberListWithSn(
                 sn,
                 [&c](const std::vector<std::shared_ptr<OVSharerInfo>>& list) {
                     ++c.successes;
                     // Folds the list into a text so that it fits the table: two sharers "a" and
                     // "b" give "2 b", which checks both the number and the order.
                     c.message = std::to_string(list.size());
                     if (list.size() == 2) c.message += " " + list[1]->sqid().value_or("");
                 },
                 failedWith(c));
         },
         {{"sn", sn}},
         {{"shares", json::array({{{"sqid", "a"}}, {{"sqid", "b"}}})}},
         "2 b",
         0},
    };
    for (const bool withCode : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.path) + (withCode ? "" : " without errorCode") + " " +
                         c.parad.dump());
            service_.clearRequests();
            reloadCount_ = 0;
            json answer = c.answer;
            // The code is the sole difference between the two passes, so a failure in the second
            // one can only come from its absence.
            if (withCode) answer["errorCode"] = 0;
            // The answer is captured by value because the handler stays installed after this
            // round. Setting a handler again for the same path replaces the earlier one.
            service_.setHandler(c.path, [answer](const sim::ServiceRequestRecord&,
                                                 const std::string&) { return answer; });
            Calls calls;
            c.call(manager(), calls);
            waitCalls(calls);
            EXPECT_EQ(calls.calls(), 1);
            auto r = onlyRequest(c.path);
            json sent = r.parad;
            // A "taskid" may travel with the request and is not part of the table, so it is
            // dropped before comparing.
            sent.erase("taskid");
            // The whole object is compared, so an unexpected parameter fails as well, such as a
            // null "sqid" in the row that passes none.
            EXPECT_EQ(sent, c.parad);
            if (withCode) {
                ASSERT_EQ(calls.successes, 1) << calls.message;
                // Rows with an empty text use callbacks whose result is not compared here.
                if (!c.successText.empty()) {
                    EXPECT_EQ(calls.message, c.successText);
                }
                EXPECT_EQ(reloadCount_, c.reloads);
            } else {
                EXPECT_EQ(calls.failures, 1);
                EXPECT_EQ(reloadCount_, 0);
            }
        }
    }
}

// A request without its camera or code sends nothing and fails once, later, on the main loop.
TEST_F(RequestsTest, MissingSerialNumbersAndCodesAreRefusedWithoutSending) {
    using Call = std::function<void(OVMyDeviceManager&, Calls&)>;
    const std::optional<std::string> none;
    // A fresh record has no serial number, so the rename has a device but no camera to name in the
    // request.
    auto nameless = OVDeviceInfo::init();
    struct Case {
        const char* name;
        Call call;
    };
    const Case cases[] = {
        {"getInfo",
         [&](OVMyDeviceManager& m, Calls& c) {
             m.fetchDeviceSettingInfoWithSn(none, succeeded<const Setting&>(c), failedWith(c));
         }},
        {"setDevice",
         [&](OVMyDeviceManager& m, Calls& c) {
             // An empty serial number is refused just like an absent one.
             m.setDeviceWithSn(std::string(""), std::string("light"), 1, dictSuccess(c),
                               failedWith(c));
         }},
        {"rename",
         [&](OVMyDeviceManager& m, Calls& c) {
             m.modifyDeviceInfo(nameless, std::string("x"), none, dictSuccess(c), failedWith(c));
         }},
        {"unbind", [&](OVMyDeviceManager& m,
                       Calls& c) { m.unbindDeviceSn(none, succeeded<>(c), failedWith(c)); }},
        {"share code update",
         [&](OVMyDeviceManager& m, Calls& c) {
             // Here the camera is given and only the code is absent, so both arguments have to be
             // checked.
             m.verifyCameraShareCodeWithSn(std::string(kOnline), none, textSuccess(c),
                                           failedWith(c));
         }},
        {"bind",
         [&](OVMyDeviceManager& m, Calls& c) {
             m.bindDeviceTS(none, succeeded<const std::shared_ptr<OVDeviceInfo>&>(c),
                            [&c](const Dict& d) {
                                ++c.failures;
                                c.dict = d;
                            });
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Calls calls;
        c.call(manager(), calls);
        // A callback made inside the call would already be counted here. It must come later, so
        // that a caller can finish its own setup first.
        EXPECT_EQ(calls.calls(), 0) << "called back before returning";
        waitCalls(calls);
        EXPECT_EQ(calls.successes, 0);
        EXPECT_EQ(calls.failures, 1);
        EXPECT_TRUE(calls.onMainThread);
    }
    // Checked once after the loop: no request from any of the cases may have reached the service.
    EXPECT_TRUE(service_.requests().empty());
}

}  // namespace
}  // namespace camerastest
