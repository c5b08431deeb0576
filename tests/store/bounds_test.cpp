// Every read of the store is bounded: one that meets pages leading to the same pages over and
// over ends as damage, and the store is set aside and repaired with the rows that read, while
// the costliest read of an intact store stays well inside the bounds.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/store/aes_on_openssl.h"
#include "app/store/ov_db_tool.h"
#include "app/shell/ov_app_hooks.h"
#include "platform/foundation/user_defaults.h"
#include "tests/store/store_test_util.h"
#include "tests/support/app_test.h"
#include "tests/support/looping_tree.h"
#include "tests/support/set_aside.h"

namespace {

using storetest::RawDb;

std::string enc(const std::string& plain) {
    return AESonOpenSSL::aesEncrypt(plain).value();
}

class StoreBoundsTest : public platform::testsupport::AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        OVAppHooks::install();
        signIn();
    }

    static std::filesystem::path dbPath() { return OVDBTool::databasePath(); }

    // alice, as a login leaves her.
    static void signIn() { storetest::signInKept("alice"); }

    static std::vector<std::string> cameraSerials() {
        const auto read = OVDBTool::findCamerasListWithUserName("alice", 0, 100);
        EXPECT_FALSE(read.failed());
        std::vector<std::string> serials;
        for (const auto& camera : read.valueOr({})) serials.push_back(camera->sn().value_or(""));
        return serials;
    }
};

TEST_F(StoreBoundsTest, ALoopingTreeEndsAsDamageAndTheRowsThatReadAreCarried) {
    struct Case {
        const char* name;
        int levels;
        // A read that meets the loop; true when it told its failure.
        std::function<bool()> meet;
    };
    const auto list = [] {
        return OVDBTool::findCamerasListWithUserName("alice", 0, 100).failed();
    };
    const auto lookup = [] { return OVDBTool::findCameraWithSN("SN-3").failed(); };
    const Case cases[] = {
        // Hundreds of copies of each row: more than the file has room for.
        {"one level, the list", 1, list},
        // Hundreds of thousands, sorted before the first is handed back.
        {"two levels, the list", 2, list},
        // Scanned for one serial number.
        {"two levels, a lookup", 2, lookup},
    };
    const std::vector<std::string> serials = {"SN-1", "SN-2", "SN-3", "SN-4", "SN-5"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        relaunch();
        storetest::removeStoreAsNewInstall(dbPath());
        testsupport::removeSetAsideCopies(dbPath());
        signIn();
        OVDBTool::Cameras cameras;
        for (const std::string& sn : serials) cameras.push_back(storetest::camera(sn, "Cam " + sn));
        ASSERT_TRUE(OVDBTool::saveCamerasList(cameras));
        relaunch();
        ASSERT_TRUE(testsupport::loopTree(dbPath(), "cameras", c.levels));
        signIn();
        consoleCapture().clear();

        EXPECT_TRUE(c.meet());
        EXPECT_TRUE(consoleCapture().contains("数据库读取超出界限"));
        // Set aside as it was, and repaired before the read answered.
        EXPECT_EQ(testsupport::setAsideCopies(dbPath()).size(), 1u);
        EXPECT_EQ(cameraSerials(), serials);
        EXPECT_EQ(OVDBTool::findCameraWithSN("SN-3").valueOr(""), "SN-3");
        const auto notice = OVDBTool::takeRepairNotice();
        EXPECT_FALSE(notice && notice->patternReset) << "alice's account was not on the loop";
    }
}

// The read that does the most work for the size of the file: every album record, each
// looking for its camera's title through every stored camera row (its camera is not one of
// them), and the counts.
TEST_F(StoreBoundsTest, TheCostliestReadOfAnIntactStoreStaysInsideTheBounds) {
    constexpr int kCameras = 300;
    constexpr int kRecords = 20000;
    OVDBTool::Cameras cameras;
    for (int i = 0; i < kCameras; ++i)
        cameras.push_back(storetest::camera("SN-" + std::to_string(i), "Cam"));
    ASSERT_TRUE(OVDBTool::saveCamerasList(cameras));
    {
        RawDb raw(dbPath());
        ASSERT_TRUE(raw.exec("begin"));
        const std::string user = enc("alice");
        for (int i = 0; i < kRecords; ++i) {
            ASSERT_TRUE(raw.exec(
                "insert into mediaFile (userName, sn, pubTitle, path, type, createtime) values "
                "('" +
                user + "', '" + enc("SN-GONE-" + std::to_string(i % 50)) +
                "', 'title', 'assets-library://asset/TesselOkavo/SN-GONE-" + std::to_string(i) +
                ".jpg', " + std::to_string(i % 2) + ", '2015-06-01 10:00:00')"));
        }
        ASSERT_TRUE(raw.exec("commit"));
    }
    relaunch();
    signIn();
    consoleCapture().clear();

    const auto all = OVDBTool::findMediaFileListWithUserName("alice", 2, 0, kRecords * 2);
    ASSERT_FALSE(all.failed());
    EXPECT_EQ(all.answer()->size(), size_t(kRecords));
    const auto counts = OVDBTool::countMediaFile();
    ASSERT_FALSE(counts.failed());
    EXPECT_EQ((*counts.answer())["photoCount"].integerValue(), kRecords / 2);
    EXPECT_EQ(cameraSerials().size(), size_t(kCameras));
    EXPECT_FALSE(consoleCapture().contains("数据库读取超出界限"));
    EXPECT_TRUE(testsupport::setAsideCopies(dbPath()).empty());
}

}  // namespace
