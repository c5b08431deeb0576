// Every read of the store is bounded: one that meets pages leading to the same pages over and
// over ends as damage, and the store is set aside and repaired with the rows that read, while
// the costliest read of an intact store stays well inside the bounds. The bounds follow the
// tables' own pages: padding the file buys no read more steps.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/store/aes_on_openssl.h"
#include "app/model/ov_device_setting.h"
#include "app/model/ov_sharer_info.h"
#include "app/store/ov_db_tool.h"
#include "app/store/sqlite_db.h"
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

// Appends zeroes to an SQLite file up to `bytes` (whole pages), its header counting them, as
// a crafted file may: pages that no table's tree reaches.
bool padWithZeroes(const std::filesystem::path& db, uint64_t bytes) {
    testsupport::StoreFile file(db);
    const uint32_t size = file.pageSize();
    if (size == 0) return false;
    std::string all = file.bytes();
    const uint64_t pages = bytes / size;
    if (pages * size < all.size()) return false;
    all.resize(size_t(pages * size), '\0');
    for (int i = 0; i < 4; ++i) all[28 + i] = char((pages >> (24 - 8 * i)) & 0xff);
    return platform::writeFileAtomically(db, all);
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

    // A new install's store, alice signed in, for each case of a table.
    void freshStore() {
        relaunch();
        storetest::removeStoreAsNewInstall(dbPath());
        testsupport::removeSetAsideCopies(dbPath());
        signIn();
    }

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
        freshStore();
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
        EXPECT_FALSE(OVDBTool::takeRepairNotice()) << "no row was lost";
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

// A camera table whose root leads through two added interior levels to its one leaf, hundreds
// of times at each, in a file padded with zeroes to 20 MB; the settings, album and share
// tables after it are intact. The read that meets the loop ends within the steps the tables'
// own pages allow, not the 20 MB's; the repair's copy of the looping table ends within its
// own, and every row of the intact tables is carried.
TEST_F(StoreBoundsTest, APaddedLoopingTableCostsOnlyItsOwnBoundAndItsOwnRows) {
    constexpr int kSettings = 50;
    constexpr int kRecords = 3002;
    constexpr int kShares = 30;
    const std::vector<std::string> serials = {"SN-1", "SN-2", "SN-3", "SN-4", "SN-5"};
    OVDBTool::Cameras cameras;
    for (const std::string& sn : serials) cameras.push_back(storetest::camera(sn, "Cam " + sn));
    ASSERT_TRUE(OVDBTool::saveCamerasList(cameras));
    for (int i = 0; i < kSettings; ++i) {
        auto setting = std::make_shared<OVDeviceSetting>();
        setting->setSn("SN-" + std::to_string(i));
        setting->setLight(i);
        ASSERT_TRUE(OVDBTool::saveDeviceSetting(setting));
    }
    OVDBTool::Sharers shares;
    for (int i = 0; i < kShares; ++i) {
        auto info = OVSharerInfo::init();
        info->setSqid("qid-" + std::to_string(i));
        info->setShareCode("code-" + std::to_string(i));
        shares.push_back(info);
    }
    ASSERT_TRUE(OVDBTool::saveShareinfoList(shares));
    {
        RawDb raw(dbPath());
        ASSERT_TRUE(raw.exec("begin"));
        for (int i = 0; i < kRecords; ++i) {
            ASSERT_TRUE(raw.exec(
                "insert into mediaFile (userName, sn, pubTitle, path, type, createtime) values "
                "('" +
                enc("alice") + "', '" + enc("SN-1") + "', 'title', 'assets-library://asset/" +
                std::to_string(i) + ".jpg', 0, '2015-06-01 10:00:00')"));
        }
        ASSERT_TRUE(raw.exec("commit"));
    }
    relaunch();
    ASSERT_TRUE(testsupport::loopTree(dbPath(), "cameras", 3));
    const uint64_t unpadded = std::filesystem::file_size(dbPath());
    ASSERT_TRUE(padWithZeroes(dbPath(), uint64_t(20) << 20));
    signIn();
    consoleCapture().clear();

    EXPECT_TRUE(OVDBTool::findCamerasListWithUserName("alice", 0, 100).failed());
    EXPECT_TRUE(consoleCapture().contains("数据库读取超出界限（步数）"));
    EXPECT_EQ(testsupport::setAsideCopies(dbPath()).size(), 1u);
    // What the unpadded file's every page could buy, far below the 20 MB's.
    EXPECT_LE(OVDBTool::mostStepsCharged(),
              SqliteDatabase::kLeastSteps + SqliteDatabase::kStepsPerByte * unpadded + 1000);
    EXPECT_TRUE(consoleCapture().contains("表 cameras 经 SQLite 复制超出其页所能容纳的界限"));
    // The intact tables are copied through SQLite, each within what its own pages hold.
    for (const char* table : {"userInfo", "camera_conf", "share_info", "mediaFile"})
        EXPECT_FALSE(consoleCapture().contains(std::string("表 ") + table + " 经 SQLite 复制超出"))
            << table;

    EXPECT_EQ(cameraSerials(), serials);
    for (int i = 0; i < kSettings; ++i) {
        const auto setting = OVDBTool::findDeviceSettingWithSN("SN-" + std::to_string(i));
        ASSERT_FALSE(setting.failed());
        EXPECT_EQ((*setting.answer())->light(), i);
    }
    const auto album = OVDBTool::findMediaFileListWithUserName("alice", 2, 0, kRecords * 2);
    ASSERT_FALSE(album.failed());
    EXPECT_EQ(album.answer()->size(), size_t(kRecords));
    const auto shared = OVDBTool::findShareInfoList();
    ASSERT_FALSE(shared.failed());
    EXPECT_EQ(shared.answer()->size(), size_t(kShares));
    // The padding held nothing, and the loop's pages only named pages that read.
    EXPECT_FALSE(OVDBTool::takeRepairNotice()) << "no row was lost";
}

// Slowness is never damage. The main loop's clock moves each time a statement's bounds are
// looked at (every 1,000 steps): a read of the 500 cameras runs past its limit after a few
// thousand steps, fails and is told, and the next read, on a clock that keeps
// still, answers every camera; the one-time clearing of an older store's deleted content is
// work, not a read, and runs to its end on the same clock. Neither sets the intact store
// aside nor repairs it. While the clearing rewrites the file, a read on the main thread fails
// at once and is told, and a worker's read waits for it and answers.
TEST_F(StoreBoundsTest, SlownessIsNeverDamage) {
    constexpr int kCameras = 500;
    struct Case {
        const char* name;
        // A store of an older version: deletions left in its free pages, no mark.
        bool older;
        // How far the clock moves at each look at the bounds: SQLite copies a table in a
        // VACUUM with few steps.
        double secondsPerCheck;
    };
    const Case cases[] = {{"a read", false, 5.0}, {"the clearing of deleted content", true, 60.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshStore();
        OVDBTool::Cameras cameras;
        for (int i = 0; i < kCameras + 100; ++i)
            cameras.push_back(storetest::camera("SN-" + std::to_string(i), "Cam"));
        ASSERT_TRUE(OVDBTool::saveCamerasList(cameras));
        relaunch();
        {
            RawDb raw(dbPath());
            if (c.older) {
                ASSERT_TRUE(raw.exec("PRAGMA user_version = 0"));
                ASSERT_TRUE(raw.exec("PRAGMA secure_delete = OFF"));
            }
            ASSERT_TRUE(raw.exec("delete from cameras where cid > " + std::to_string(kCameras)));
            if (c.older)
                ASSERT_NE(raw.column("PRAGMA freelist_count"), std::vector<std::string>{"0"});
        }
        signIn();
        ASSERT_EQ(cameraSerials().size(), size_t(kCameras)) << "the clock stands still";
        consoleCapture().clear();
        const uint64_t repairs = OVDBTool::repairsMade();

        // The clock moves for the statement that first met a check (the read, or the
        // clearing on its worker), not for the reads tried beside the clearing.
        std::atomic<int> checks{0};
        std::mutex first;
        std::optional<std::thread::id> slow;
        std::promise<void> underWay;
        std::promise<void> triedMeanwhile;
        std::shared_future<void> tried = triedMeanwhile.get_future().share();
        OVDBTool::onBoundsCheckForTesting([&] {
            {
                std::lock_guard lock(first);
                if (!slow) {
                    slow = std::this_thread::get_id();
                    if (c.older) {
                        underWay.set_value();
                        tried.wait();
                    }
                }
                if (*slow != std::this_thread::get_id()) return;
            }
            ++checks;
            clock().setNow(clock().now() + c.secondsPerCheck);
        });
        if (c.older) {
            // The clearing starts after the launch, on a worker: wait until it is rewriting.
            auto started = underWay.get_future();
            ASSERT_TRUE(runUntil([&] {
                return started.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
            }));
            EXPECT_TRUE(OVDBTool::findCamerasListWithUserName("alice", 0, 1000).failed());
            EXPECT_TRUE(consoleCapture().contains("数据库正在清除旧的已删除内容"));
            std::future<size_t> worker = std::async(std::launch::async, [] {
                return OVDBTool::findCamerasListWithUserName("alice", 0, 1000).valueOr({}).size();
            });
            triedMeanwhile.set_value();
            ASSERT_TRUE(runUntil(
                [&] { return consoleCapture().contains("已清除数据库空闲页中旧的已删除内容"); }));
            OVDBTool::onBoundsCheckForTesting({});
            EXPECT_EQ(worker.get(), size_t(kCameras)) << "the worker waited for the clearing";
            EXPECT_EQ(RawDb(dbPath()).column("PRAGMA freelist_count"),
                      std::vector<std::string>{"0"});
        } else {
            const bool failed = OVDBTool::findCamerasListWithUserName("alice", 0, 1000).failed();
            OVDBTool::onBoundsCheckForTesting({});
            EXPECT_TRUE(failed) << "told as any failed read";
            EXPECT_TRUE(consoleCapture().contains("数据库读取超时"));
        }
        EXPECT_GT(checks.load() * c.secondsPerCheck, 30.0) << "past the limit";
        EXPECT_LT(OVDBTool::mostStepsCharged(), SqliteDatabase::kLeastSteps) << "not the steps";
        EXPECT_FALSE(consoleCapture().contains("数据库读取超出界限"));
        EXPECT_TRUE(testsupport::setAsideCopies(dbPath()).empty());
        EXPECT_EQ(OVDBTool::repairsMade(), repairs);
        EXPECT_EQ(cameraSerials().size(), size_t(kCameras));
        EXPECT_FALSE(OVDBTool::takeRepairNotice());
    }
}

}  // namespace
