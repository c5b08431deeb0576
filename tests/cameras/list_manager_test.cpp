// The camera list: its order, its offline copy in the store, what a bad answer leaves, and
// the cover picture files.

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "app/foundation/ov_system_tool.h"
#include "app/foundation/ov_write_file_tool.h"
#include "platform/device/network_status.h"
#include "platform/foundation/paths.h"
#include "platform/ui/image.h"
#include "tests/cameras/manager_fixture.h"

namespace camerastest {
namespace {

using json = nlohmann::json;
using Strings = std::vector<std::string>;

// Leaving role out drops the key from the JSON altogether, which is a different input from role 0;
// the sorting cases below need both.
json camera(const char* sn, int state, json role = nullptr) {
    json c{{"sn", sn}, {"title", std::string("cam ") + sn}, {"state", state}};
    if (!role.is_null()) c["role"] = role;
    return c;
}

// The first case traced: C and E are online with role 0 and keep the order they came in, B is
// online but shared, A is offline and own, D is offline and shared, which gives C, E, B, A, D.
TEST_F(ManagerTest, TheListComesOnlineFirstThenOwnFirstAndIsStoredAsOfflineCopy) {
    struct Case {
        const char* name;
        json devices;
        Strings expected;
    };
    const Case cases[] = {
        {"the four groups, each in the service's order",
         json::array({camera("A", 0, 0), camera("B", 1, 1), camera("C", 1, 0), camera("D", 0, 2),
                      camera("E", 1, 0)}),
         {"C", "E", "B", "A", "D"}},
        {"no role counts as own, any other role as shared",
         json::array({camera("S", 1, 7), camera("N", 1), camera("O", 0), camera("R", 0, 1)}),
         {"N", "S", "O", "R"}},
        {"states other than online and offline stay out",
         json::array({camera("W", 3, 0), camera("X", 1, 0), camera("Y", 4, 0), camera("Z", 10, 1),
                      camera("V", 0, 0)}),
         {"X", "V"}},
    };
    // The rounds share one manager and one account, so the stored check also shows that the
    // cameras of the round before have left the store.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        listAnswers(c.devices);
        std::shared_ptr<OVMyDeviceManager::Devices> handed;
        Calls calls;
        manager().fetchMyDeviceList(
            [&](const std::shared_ptr<OVMyDeviceManager::Devices>& list) {
                ++calls.successes;
                handed = list;
            },
            failedWith(calls));
        // The callbacks hold references to handed and calls, which live for one round only, so the
        // round must not go on before the answer is in.
        waitCalls(calls);
        ASSERT_EQ(calls.successes, 1) << calls.message;
        EXPECT_EQ(calls.failures, 0);
        // The screens keep the very list the manager holds.
        EXPECT_EQ(handed, manager().data());
        EXPECT_EQ(listed(), c.expected);
        // Sorting the expected names makes the store check one of content, not of order. In the
        // third case W, Y and Z must therefore be absent from the store as well as from the list.
        Strings sorted = c.expected;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(stored(), sorted);
    }
}

TEST_F(ManagerTest, TheFetchLogsItsTaskidAndTimes) {
    ASSERT_EQ(fetch().successes, 1);
    // The id is taken from the request that was really sent, which ties the log record to that one
    // fetch.
    const std::string taskid = onlyRequest("/app/getIpcList").parad.value("taskid", "");
    ASSERT_FALSE(taskid.empty());
    auto log = OVWriteFileTool::readFile(OVWriteFileTool::logFilePath());
    ASSERT_TRUE(log);
    // The tab and "t1=" after the id make it match as a whole, so a longer id that merely begins
    // the same way is not accepted.
    const std::string record = "\ttype=1\ttaskid=" + taskid + "\tt1=";
    const size_t at = log->find(record);
    ASSERT_NE(at, std::string::npos) << *log;
    // Cuts from the start of the match to the end of the line. Without a newline find gives npos,
    // the length becomes larger than what is left, and substr takes the rest of the log. Text
    // ahead of "type=1" stays out of the check for dots.
    const std::string line = log->substr(at, log->find('\n', at) - at);
    EXPECT_NE(line.find("\tt2="), std::string::npos) << line;
    EXPECT_EQ(line.find('.'), std::string::npos) << "times are whole milliseconds: " << line;
}

// A refused or failed fetch keeps the list the screens show and the stored copy; an answer
// without a list of devices empties the list but never the stored copy.
TEST_F(ManagerTest, ABadAnswerChangesNothingCached) {
    struct Case {
        const char* name;
        sim::ServiceScript script;
        bool succeeds;
        // Left empty where the wording isn't fixed; the loop then asks only for some non-empty
        // text.
        std::string message;  // of a failure
    };
    sim::ServiceScript refused;
    refused.errorCode = 500;
    sim::ServiceScript notJson;
    notJson.body = "<html>busy</html>";
    sim::ServiceScript dropped;
    dropped.drop = true;
    sim::ServiceScript noDevices;
    noDevices.editReply = [](json& reply) { reply.erase("devices"); };
    sim::ServiceScript devicesNotAList;
    // The key is present but holds a string, so a test for the key alone would not catch this
    // answer.
    devicesNotAList.editReply = [](json& reply) { reply["devices"] = "C, E"; };
    const Case cases[] = {
        {"refused by the service", refused, false, "scripted refusal"},
        {"not JSON", notJson, false, ""},
        {"connection dropped", dropped, false, ""},
        {"no devices", noDevices, true, ""},
        {"devices not a list", devicesNotAList, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A good fetch opens each round because the "no devices" case leaves the list empty, and
        // the next round needs both cameras back before it can compare.
        ASSERT_EQ(fetch().successes, 1);
        const Strings before = listed();
        ASSERT_EQ(before, (Strings{kOnline, kOffline}));
        auto firstRecord = manager().data()->front();

        // Set only after the good fetch, so the bad answer meets a manager that already has a list
        // and a stored copy to lose.
        service_.script("/app/getIpcList", c.script);
        Calls calls = fetch();
        EXPECT_EQ(calls.calls(), 1);
        EXPECT_TRUE(calls.onMainThread);
        if (c.succeeds) {
            EXPECT_EQ(calls.successes, 1);
            EXPECT_TRUE(manager().data()->empty());
        } else {
            ASSERT_EQ(calls.failures, 1);
            EXPECT_FALSE(calls.message.empty());
            if (!c.message.empty()) {
                EXPECT_EQ(calls.message, c.message);
            }
            EXPECT_EQ(listed(), before);
            // Compares the record itself and not just its serial number: a list rebuilt with equal
            // cameras would pass the line above but fail here.
            EXPECT_EQ(manager().data()->front(), firstRecord);
        }
        // Checked for both outcomes. After a success without devices the list is empty while the
        // store still has both cameras.
        EXPECT_EQ(stored(), (Strings{kOnline, kOffline}));
    }
}

TEST_F(ManagerTest, OfflineTheStoredCopyOfTheSignedInNameStandsInForTheService) {
    listAnswers(
        json::array({camera("SHARED-ON", 1, 1), camera("OWN-OFF", 0, 0), camera("OWN-ON", 1, 0)}));
    ASSERT_EQ(fetch().successes, 1);
    ASSERT_EQ(listed(), (Strings{"OWN-ON", "SHARED-ON", "OWN-OFF"}));
    // Forgets the online fetch, so the later check for no requests covers only what happens while
    // offline.
    service_.clearRequests();
    platform::NetworkReachability::internet().setStatus(platform::NetworkStatus::NotReachable);

    // Without a success callback nothing happens at all.
    Calls none;
    manager().fetchMyDeviceList(nullptr, failedWith(none));
    // No callback is expected, so there is nothing to wait for; some time is let pass instead, in
    // which a stray call could still arrive.
    settle(0.2);
    EXPECT_EQ(none.calls(), 0);
    EXPECT_EQ(listed(), (Strings{"OWN-ON", "SHARED-ON", "OWN-OFF"}));

    Calls calls = fetch();
    EXPECT_EQ(calls.successes, 1);
    EXPECT_EQ(calls.failures, 0);
    EXPECT_TRUE(service_.requests().empty());
    // The store's order: own cameras before shared ones, not the display order.
    const Strings offline = listed();
    // Has to stop the test on a wrong size, since back() on an empty list is undefined. Only the
    // shared camera's last place is fixed; the two own cameras may come in either order, hence the
    // sorted comparison below.
    ASSERT_EQ(offline.size(), 3u);
    EXPECT_EQ(offline.back(), "SHARED-ON");
    Strings sorted = offline;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (Strings{"OWN-OFF", "OWN-ON", "SHARED-ON"}));

    // Another account's copy is not this one's.
    OVUserInfo::sharedUser().setSignedUpName(std::string("13900000000"));
    // Still offline: a name with nothing stored gets a success with an empty list, not a failure,
    // and the previous account's cameras leave the screen list.
    EXPECT_EQ(fetch().successes, 1);
    EXPECT_TRUE(manager().data()->empty());
}

TEST_F(ManagerTest, TheCachedListIsACopy) {
    ASSERT_EQ(fetch().successes, 1);
    const auto cached = manager().cacheMyDevieceList();
    EXPECT_EQ(cached.selected, 0);
    ASSERT_EQ(cached.dataArray.size(), 2u);
    // Empties the list the manager holds; the copy taken before must keep its two entries. This
    // shows that the lists are separate, and says nothing about the camera records in them.
    manager().data()->clear();
    EXPECT_EQ(cached.dataArray.size(), 2u);
}

// A reset (a new start in the same process) leaves the old manager reachable for work still
// under way, but not the cameras and covers of the run that ended.
TEST_F(ManagerTest, AResetLetsGoOfTheHeldCamerasAndTheirCovers) {
    ASSERT_EQ(fetch().successes, 1);
    ASSERT_FALSE(manager().data()->empty());
    // The reference is used again after the reset, so the old manager has to outlive it.
    OVMyDeviceManager& old = manager();
    // Weak pointers watch the camera and its cover without keeping them alive; a shared pointer
    // held here would make the expired checks below fail.
    std::weak_ptr<OVDeviceInfo> held = old.data()->front();
    auto cover = platform::Image::filled({300, 200}, platform::Color{1, 0, 0, 1});
    ASSERT_TRUE(cover);
    std::weak_ptr<const platform::Image> heldCover = cover;
    // The cover is moved into the record, which leaves the test no owner of its own. That it
    // hasn't expired on the next line proves the record holds it, so its end after the reset means
    // something.
    held.lock()->setThumbnail(std::move(cover));
    ASSERT_FALSE(heldCover.expired());

    OVMyDeviceManager::resetForTesting();
    EXPECT_TRUE(held.expired());
    EXPECT_TRUE(heldCover.expired());
    // The list object itself stays and is merely empty, so late work that still follows data() on
    // the old manager finds no null pointer.
    EXPECT_TRUE(old.data() && old.data()->empty());
    EXPECT_NE(&manager(), &old);
}

// Cover files sit in the image cache under the serial number made safe for a file name.
TEST_F(ManagerTest, CoverPicturesAreFilesNamedAfterTheSerialNumber) {
    const auto folder = OVSystemTool::getCacheImagePath();
    ASSERT_TRUE(folder);
    const std::string& jpeg = service_.thumbnailBytes();
    const std::vector<uint8_t> picture(jpeg.begin(), jpeg.end());
    // Makes sure the sample bytes are a readable picture, so a missing image further down can't be
    // blamed on them.
    ASSERT_TRUE(platform::Image::decode(picture));
    // Used as they are, "../../escape" would climb out of the folder, ".." would name its parent
    // and "a/b c" would need a subfolder.
    for (const char* sn : {"OKV0001ONLINE", "../../escape", "..", "a/b c"}) {
        SCOPED_TRACE(sn);
        auto device = OVDeviceInfo::init();
        device->setSn(std::string(sn));
        // Also fails if two of these serial numbers end up with the same file name, because the
        // earlier round's file would then be found.
        EXPECT_FALSE(OVMyDeviceManager::isExistCacheImageOfDeviceInfo(device));
        OVMyDeviceManager::saveDevice(device, picture);
        const auto path = OVMyDeviceManager::coverPath(*device);
        ASSERT_TRUE(path);
        EXPECT_EQ(*path, *folder / (platform::safePathComponent(sn) + ".bmp"));
        EXPECT_EQ(path->parent_path(), *folder);
        EXPECT_TRUE(std::filesystem::is_regular_file(*path));
        EXPECT_TRUE(OVMyDeviceManager::isExistCacheImageOfDeviceInfo(device));
        auto image = OVMyDeviceManager::getLocalEventImageWithDeviceInfo(device);
        ASSERT_TRUE(image);
        EXPECT_GT(image->pixelWidth(), 0);
    }
    // Bytes that are no picture are kept, but give no picture.
    auto device = OVDeviceInfo::init();
    device->setSn(std::string("NOT-A-PICTURE"));
    OVMyDeviceManager::saveDevice(device, {'n', 'o', 'p', 'e'});
    // Existence speaks of the file only, not of its content, so a caller that gets true here must
    // still be ready for no image.
    EXPECT_TRUE(OVMyDeviceManager::isExistCacheImageOfDeviceInfo(device));
    EXPECT_FALSE(OVMyDeviceManager::getLocalEventImageWithDeviceInfo(device));
    // Without a serial number nothing is written.
    auto nameless = OVDeviceInfo::init();
    // Saving is silently skipped, and both lookups answer with nothing for a camera that has no
    // serial number.
    OVMyDeviceManager::saveDevice(nameless, picture);
    EXPECT_FALSE(OVMyDeviceManager::isExistCacheImageOfDeviceInfo(nameless));
    EXPECT_FALSE(OVMyDeviceManager::getLocalEventImageWithDeviceInfo(nameless));
}

}  // namespace
}  // namespace camerastest
