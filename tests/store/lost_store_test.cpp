// A store missing or empty where the app had made one was lost, not a new install: the album's
// files are listed again and the person is told once, the lock's reset with it. A new install
// (no store made before) is told nothing, and lists nothing of files it never recorded.

#include <sqlite3.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/store/ov_album_files.h"
#include "app/store/ov_db_tool.h"
#include "app/model/ov_user_data_model.h"
#include "app/shell/ov_app_hooks.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/runloop.h"
#include "platform/foundation/user_defaults.h"
#include "tests/store/store_test_util.h"
#include "tests/support/app_test.h"
#include "tests/support/set_aside.h"

namespace fs = std::filesystem;

namespace {

class LostStoreTest : public platform::testsupport::AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        OVAppHooks::install();
    }

    static fs::path dbPath() { return OVDBTool::databasePath(); }

    // alice, as a login leaves her (each start reads her name from the user defaults).
    static void signIn() { storetest::signInKept("alice"); }

    // Files in the album's folder, as the live view saves them, oldest first.
    std::vector<std::string> albumFiles() {
        std::vector<std::string> addresses;
        fs::create_directories(OVAlbumFiles::folder());
        const double start = platform::wallNow() - 86400.0;
        for (int i = 0; i < 3; ++i) {
            const std::string name = OVAlbumFiles::newFileName("SN-" + std::to_string(i), i % 2);
            std::ofstream(OVAlbumFiles::folder() / name) << name;
            EXPECT_TRUE(OVAlbumFiles::noteSaved(OVAlbumFiles::kAlbumName, name, start + i));
            addresses.push_back(OVAlbumFiles::address(name));
        }
        return addresses;
    }

    static std::vector<std::string> albumList() {
        const auto read = OVDBTool::findMediaFileListWithUserName("alice", 2, 0, 100);
        EXPECT_FALSE(read.failed());
        std::vector<std::string> paths;
        for (const auto& record : read.valueOr({}))
            paths.push_back(record->filePath().value_or(""));
        std::sort(paths.begin(), paths.end());
        return paths;
    }
};

TEST_F(LostStoreTest, AStoreLostWhereTheAppHadOneListsTheAlbumAgainAndIsToldOnce) {
    struct Case {
        const char* name;
        std::function<void()> lose;
        // Kept aside for a person to look at: something was in it.
        bool setAside;
    };
    const Case cases[] = {
        {"emptied", [] { ASSERT_TRUE(platform::writeFileAtomically(dbPath(), "")); }, false},
        {"missing", [] { ASSERT_TRUE(fs::remove(dbPath())); }, false},
        {"a database of no tables",
         [] {
             ASSERT_TRUE(fs::remove(dbPath()));
             sqlite3* db = nullptr;
             ASSERT_EQ(sqlite3_open(dbPath().c_str(), &db), SQLITE_OK);
             EXPECT_EQ(
                 sqlite3_exec(db, "CREATE TABLE t (x); DROP TABLE t;", nullptr, nullptr, nullptr),
                 SQLITE_OK);
             sqlite3_close(db);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        relaunch();
        storetest::removeStoreAsNewInstall(dbPath());
        testsupport::removeSetAsideCopies(dbPath());
        std::error_code ec;
        fs::remove_all(platform::AppHome::root() / "Media", ec);
        signIn();
        auto alice = OVUserInfo::init();
        alice->setSignedUpName(std::string("alice"));
        alice->setPattern(1478);
        ASSERT_TRUE(OVDBTool::saveUser(*alice));
        std::vector<std::string> files = albumFiles();
        for (const std::string& address : files) {
            auto model =
                OVUserDataModel::initWithDataType(0, std::string("SN-0"), std::string("Door"));
            model->setFilePath(address);
            ASSERT_TRUE(OVDBTool::saveMediaFile(model));
        }
        std::sort(files.begin(), files.end());
        relaunch();
        c.lose();

        // Three starts: the first finds the store lost and tells it, with the lock reset.
        for (int start = 0; start < 3; ++start) {
            SCOPED_TRACE(start);
            relaunch();
            signIn();
            const auto notice = OVDBTool::takeRepairNotice();
            EXPECT_EQ(notice.has_value(), start == 0);
            if (notice) EXPECT_TRUE(notice->patternReset);
            EXPECT_EQ(albumList(), files);
            EXPECT_EQ(OVDBTool::findUserInfoWithUserName("alice").valueOr(nullptr)->pattern(), 0);
        }
        EXPECT_EQ(testsupport::setAsideCopies(dbPath()).size(), c.setAside ? 1u : 0u);
        EXPECT_FALSE(fs::exists(dbPath().string() + ".repair"));
    }
}

// A repair of a lost store cut short leaves the store lost, to be repaired at the next start:
// never the unfinished new store in its place.
TEST_F(LostStoreTest, ALostStoreRepairCutShortIsDoneAgainAtTheNextStart) {
    signIn();
    ASSERT_FALSE(OVDBTool::findUserList().failed());
    const std::vector<std::string> files = albumFiles();
    relaunch();
    ASSERT_TRUE(fs::remove(dbPath()));
    for (const char* step : {"made", "carried mediaFile", "committed"}) {
        SCOPED_TRACE(step);
        relaunch();
        // Before the start's first read, which finds the store lost.
        OVDBTool::onRepairStepForTesting([&](std::string_view at) { return at != step; });
        signIn();
        EXPECT_TRUE(OVDBTool::findUserList().failed());
        OVDBTool::onRepairStepForTesting(nullptr);
    }
    relaunch();
    signIn();
    EXPECT_TRUE(OVDBTool::takeRepairNotice());
    std::vector<std::string> sorted = files;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(albumList(), sorted);
}

// A new install, even one whose photo library still holds the album's files from before, is
// told nothing and lists nothing it did not record.
TEST_F(LostStoreTest, ANewInstallIsToldNothing) {
    albumFiles();
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        relaunch();
        signIn();
        EXPECT_FALSE(OVDBTool::takeRepairNotice());
        EXPECT_TRUE(albumList().empty());
    }
    EXPECT_TRUE(testsupport::setAsideCopies(dbPath()).empty());
}

}  // namespace
