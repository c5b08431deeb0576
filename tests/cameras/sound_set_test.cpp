/*
 * Checks the per-camera sound choice that OVDeviceInfo keeps in memory and in a JSON file under
 * the home folder. Tests save and read through its static functions, then either relaunch or call
 * onDisk() to see what was stored. The order of keys in the file is the age of the entries, oldest
 * first, which is why ordered_json is used: a plain json object would sort the keys and hide it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "app/model/ov_device_info.h"
#include "platform/foundation/paths.h"
#include "tests/support/app_test.h"

namespace {

namespace fs = std::filesystem;

class PlaySoundSet : public platform::testsupport::AppTest {
  protected:
    fs::path file() const { return home() / "Library" / "Documentation" / "DeviceSoundSet"; }

    // What a relaunch would read back, in file order.
    nlohmann::ordered_json onDisk() {
        OVDeviceInfo::resetPlaySoundSetForTesting();  // waits for the background writes
        auto bytes = platform::readFile(file());
        // A missing file gives JSON null, and passing false to parse turns bad content into a
        // discarded value instead of an exception.
        if (!bytes) return nullptr;
        return nlohmann::ordered_json::parse(*bytes, nullptr, false);
    }

    // Walks to the end, where the newest entry sits; an empty object gives an empty string.
    static std::string lastKey(const nlohmann::ordered_json& disk) {
        std::string key;
        for (const auto& item : disk.items()) key = item.key();
        return key;
    }

    // Stores s0 first, so s0 is the oldest entry. Even numbers get true, odd ones false.
    void fill(int n) {
        for (int i = 0; i < n; ++i)
            OVDeviceInfo::savePlaySoundSet(i % 2 == 0, "s" + std::to_string(i));
    }
};

TEST_F(PlaySoundSet, NeverStoredReadsNo) {
    EXPECT_FALSE(OVDeviceInfo::getPlaySoundSetWith("nobody"));
    EXPECT_FALSE(fs::exists(file()));
}

TEST_F(PlaySoundSet, PersistsAcrossRelaunchEvenWithoutTheFolder) {
    // With the folder gone, the save has to create it before the file can be written.
    fs::remove_all(home() / "Library" / "Documentation");
    OVDeviceInfo::savePlaySoundSet(true, "CAM-1");
    OVDeviceInfo::savePlaySoundSet(false, "CAM-2");
    OVDeviceInfo::savePlaySoundSet(true, "摄像机/3");
    EXPECT_TRUE(OVDeviceInfo::getPlaySoundSetWith("CAM-1"));

    relaunch();
    EXPECT_TRUE(fs::exists(file()));
    EXPECT_TRUE(OVDeviceInfo::getPlaySoundSetWith("CAM-1"));
    EXPECT_FALSE(OVDeviceInfo::getPlaySoundSetWith("CAM-2"));
    EXPECT_TRUE(OVDeviceInfo::getPlaySoundSetWith("摄像机/3"));

    OVDeviceInfo::savePlaySoundSet(false, "CAM-1");
    relaunch();
    EXPECT_FALSE(OVDeviceInfo::getPlaySoundSetWith("CAM-1"));
    EXPECT_TRUE(OVDeviceInfo::getPlaySoundSetWith("摄像机/3"));
}

TEST_F(PlaySoundSet, ReadBeforeTheFileExistsTriesAgainLater) {
    EXPECT_FALSE(OVDeviceInfo::getPlaySoundSetWith("A"));
    // Another launch wrote the file meanwhile.
    ASSERT_TRUE(platform::writeFileAtomically(file(), std::string(R"({"A": true})")));
    // The earlier miss must not be remembered as an empty set, or this would still read false.
    EXPECT_TRUE(OVDeviceInfo::getPlaySoundSetWith("A"));
}

TEST_F(PlaySoundSet, UnreadableFileStartsEmpty) {
    for (const char* content : {"", "not json", "[1,2]", R"({"A": "yes", "B": true})"}) {
        SCOPED_TRACE(content);
        // Drops what the previous pass left in memory, so the content written next is what gets
        // loaded.
        relaunch();
        ASSERT_TRUE(platform::writeFileAtomically(file(), std::string(content)));
        EXPECT_FALSE(OVDeviceInfo::getPlaySoundSetWith("A"));
        OVDeviceInfo::savePlaySoundSet(true, "C");
        auto disk = onDisk();
        ASSERT_TRUE(disk.is_object());
        EXPECT_EQ(disk["C"], true);
    }
}

TEST_F(PlaySoundSet, CutOnlyAboveFiftyOldestFirst) {
    fill(50);
    OVDeviceInfo::savePlaySoundSet(true, "new1");
    auto disk = onDisk();
    EXPECT_EQ(disk.size(), 51u) << "50 entries grow to 51";

    // The count is tested before the insert: 51 is above 50, so s0 and s1 go, leaving 49, and new2
    // makes 50.
    OVDeviceInfo::savePlaySoundSet(true, "new2");
    disk = onDisk();
    ASSERT_EQ(disk.size(), 50u) << "51 entries are cut to 49 before the store";
    EXPECT_FALSE(disk.contains("s0"));
    EXPECT_FALSE(disk.contains("s1"));
    EXPECT_TRUE(disk.contains("s2"));
    EXPECT_TRUE(disk.contains("new1"));
    EXPECT_EQ(lastKey(disk), "new2");
    EXPECT_EQ(disk.items().begin().key(), "s2");
}

TEST_F(PlaySoundSet, StoringAgainMovesTheCameraToTheNewEnd) {
    // The last of these saves finds 50 entries and cuts nothing, leaving s0 to s50.
    fill(51);
    OVDeviceInfo::savePlaySoundSet(false, "s0");  // s0 was oldest, is cut, then stored anew
    auto disk = onDisk();
    EXPECT_EQ(disk.size(), 50u);
    EXPECT_EQ(disk["s0"], false);
    EXPECT_FALSE(disk.contains("s1"));
    EXPECT_TRUE(disk.contains("s2"));

    // An existing key moves to the end instead of being updated in place, so the size stays the
    // same.
    OVDeviceInfo::savePlaySoundSet(true, "s10");  // 50 entries: no cut
    disk = onDisk();
    EXPECT_EQ(disk.size(), 50u);
    EXPECT_EQ(lastKey(disk), "s10");
}

TEST_F(PlaySoundSet, LatestWriteWins) {
    // The last pass has i = 199, which is odd, so true must be what the background writes leave
    // behind.
    for (int i = 0; i < 200; ++i) OVDeviceInfo::savePlaySoundSet(i % 2 == 1, "flip");
    EXPECT_EQ(onDisk()["flip"], true);
}

}  // namespace
