// The album's list of the files whose records the person deleted, through a repair that
// lists the album's records again from its files: a deleted record never comes back, also
// when a write of the list is cut short or the list cannot be read; what the repair cannot
// decide it leaves unlisted and tells.

#include <filesystem>
#include <functional>
#include <set>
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
#include "tests/support/damaged_page.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/set_aside.h"

namespace fs = std::filesystem;

namespace {

class AlbumDeletedTest : public platform::testsupport::AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        OVAppHooks::install();
    }

    fs::path dbPath() const { return OVDBTool::databasePath(); }

    void signIn(const std::string& name) { storetest::signInKept(name); }

    // A snapshot in the album's folder, saved `offset` seconds from now, with its record
    // when `recorded`.
    std::string saveFile(double offset, bool recorded) {
        const std::string name = OVAlbumFiles::newFileName("SN-1", OVUserDataModel::kSnapshot);
        EXPECT_TRUE(platform::writeFileAtomically(OVAlbumFiles::folder() / name, name));
        EXPECT_TRUE(
            OVAlbumFiles::noteSaved(OVAlbumFiles::kAlbumName, name, platform::wallNow() + offset));
        if (recorded) {
            auto model =
                OVUserDataModel::initWithDataType(OVUserDataModel::kSnapshot, "SN-1", "Cam");
            model->setFilePath(OVAlbumFiles::address(name));
            EXPECT_TRUE(OVDBTool::saveMediaFile(model));
        }
        return name;
    }

    // Every page of the album's table overwritten while the app is away; the next read
    // meets it and has the store repaired, the records listed again from the files.
    void damageAlbumAndRepair() {
        relaunch();
        {
            testsupport::StoreFile file(dbPath());
            const auto leaves = file.leaves("mediaFile");
            ASSERT_FALSE(leaves.empty());
            for (uint32_t page : leaves) ASSERT_TRUE(file.overwrite(page));
        }
        signIn("alice");
        EXPECT_TRUE(OVDBTool::countMediaFile().failed());
        ASSERT_EQ(testsupport::setAsideCopies(dbPath()).size(), 1u);
    }

    std::set<std::string> listedNames() {
        std::set<std::string> names;
        storetest::RawDb raw(dbPath());
        for (const auto& path : raw.column("select path from mediaFile")) {
            const auto parts = OVAlbumFiles::parseAddress(path);
            names.insert(parts ? parts->file : path);
        }
        return names;
    }
};

TEST_F(AlbumDeletedTest, ADeletedRecordStaysDeletedWhateverBecameOfTheList) {
    enum Undecided { kNone, kSavedBeforeTheLoss, kAll };
    struct Case {
        const char* name;
        // Done to the list after "deleted" was noted; `later` is a file saved after it.
        std::function<void(const std::string& later)> act;
        Undecided undecided;
    };
    const fs::path list = OVAlbumFiles::deletedListPath();
    const auto garble = [list] {
        ASSERT_TRUE(platform::writeFileAtomically(list, std::string("[\"SN-1-\x01\xff", 9)));
    };
    const Case cases[] = {
        {"the list whole", [](const std::string&) {}, kNone},
        {"a later note cut short by a full disk",
         [](const std::string& later) {
             testsupport::FileSizeLimit limit(8);
             ASSERT_TRUE(limit.ok());
             EXPECT_FALSE(OVAlbumFiles::noteDeleted({OVAlbumFiles::address(later)}));
         },
         kNone},
        {"the list's bytes damaged", [&](const std::string&) { garble(); }, kAll},
        {"a folder in the list's place",
         [list](const std::string&) {
             fs::remove(list);
             fs::create_directories(list);
         },
         kAll},
        {"the list damaged, then another deletion noted",
         [&](const std::string&) {
             garble();
             ASSERT_TRUE(OVAlbumFiles::noteDeleted(
                 {OVAlbumFiles::address(saveFile(0, /*recorded=*/false))}));
         },
         kSavedBeforeTheLoss},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        relaunch();
        std::error_code ec;
        fs::remove_all(platform::AppHome::root() / "Media", ec);
        signIn("alice");
        ASSERT_FALSE(OVDBTool::findUserList().failed()) << "the store is set up";
        {
            storetest::RawDb raw(dbPath());
            ASSERT_TRUE(raw.exec("delete from mediaFile"));
        }
        OVDBTool::takeRepairNotice();
        testsupport::removeSetAsideCopies(dbPath());

        const std::string kept = saveFile(-3000, /*recorded=*/true);
        // Saved, then deleted by the person: the record goes, the file stays.
        const std::string deleted = saveFile(-2000, /*recorded=*/false);
        ASSERT_TRUE(OVAlbumFiles::noteDeleted({OVAlbumFiles::address(deleted)}));
        const std::string later = saveFile(1000, /*recorded=*/true);
        c.act(later);
        consoleCapture().clear();

        damageAlbumAndRepair();
        const std::set<std::string> listed = listedNames();
        EXPECT_FALSE(listed.count(deleted)) << "a deleted record came back";
        EXPECT_TRUE(fs::exists(OVAlbumFiles::folder() / deleted));
        const bool keptUndecided = c.undecided != kNone;
        const bool laterUndecided = c.undecided == kAll;
        EXPECT_EQ(listed.count(kept), keptUndecided ? 0u : 1u);
        EXPECT_EQ(listed.count(later), laterUndecided ? 0u : 1u);
        // What could not be decided is told as not recovered, and named in the log.
        EXPECT_EQ(OVDBTool::takeRepairNotice().has_value(), keptUndecided);
        EXPECT_EQ(consoleCapture().contains(kept), keptUndecided);
        EXPECT_EQ(consoleCapture().contains(later), laterUndecided);
        EXPECT_EQ(consoleCapture().contains(deleted), keptUndecided);
        EXPECT_EQ(OVAlbumFiles::list().deletedListRead, c.undecided != kAll);
    }
}

}  // namespace
