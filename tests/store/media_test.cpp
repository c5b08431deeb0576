#include <thread>

#include <gtest/gtest.h>

#include "app/store/ov_db_tool.h"
#include "app/foundation/ov_system_tool.h"
#include "app/model/ov_notifications.h"
#include "app/model/ov_user_data_model.h"
#include "app/model/ov_user_info.h"
#include "app/shell/ov_app_hooks.h"
#include "platform/foundation/dates.h"
#include "platform/foundation/notifications.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/runloop.h"
#include "tests/support/app_test.h"

namespace {

namespace fs = std::filesystem;

class MediaTest : public platform::testsupport::AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        OVAppHooks::install();
        // 10 November 2014, noon UTC: the same day in any time zone within 11 hours.
        clock_ = std::make_shared<platform::VirtualClock>(1415620800.0);
        platform::mainQueue().setClock(clock_);
        documents_ = home() / "Documents";
    }

    std::shared_ptr<platform::VirtualClock> clock_;
    fs::path documents_;
};

TEST_F(MediaTest, DayFoldersAndMediaPaths) {
    EXPECT_EQ(OVSystemTool::getTodayDataPathWithUserName(std::string("alice")), "alice/2014-11-10");
    EXPECT_TRUE(fs::is_directory(documents_ / "alice" / "2014-11-10"));

    struct Case {
        const char* name;
        std::string user, title;
        int32_t type;
        std::optional<std::string> path;
    };
    const Case cases[] = {
        {"clip", "alice", "Door", 1, "alice/2014-11-10/Door_noon.mp4"},
        {"snapshot", "alice", "Door", 0, "alice/2014-11-10/Door_noon.bmp"},
        {"other kind", "alice", "Door", 2, std::nullopt},
        // Names from outside never climb out of their folder.
        {"account name with a path", "../../etc", "x", 0, "..%2F..%2Fetc/2014-11-10/x_noon.bmp"},
        {"dot dot account", "..", "x", 1, "%2E%2E/2014-11-10/x_noon.mp4"},
        {"title with a slash", "bob", "a/../../b", 1, "bob/2014-11-10/a%2F..%2F..%2Fb_noon.mp4"},
        {"no account", "", "x", 1, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OVUserDataModel model;
        model.setSignedName(c.user);
        model.setTitle(c.title);
        model.setDataType(c.type);
        auto path = OVSystemTool::getDataPathWithDataModel(model, "noon");
        EXPECT_EQ(path, c.path);
        if (path) {
            fs::path full = fs::weakly_canonical(documents_ / *path);
            EXPECT_EQ(full.parent_path().parent_path().parent_path(), fs::canonical(documents_));
        }
    }
}

TEST_F(MediaTest, FoldersThatCannotBeMadeGiveNoPath) {
    // A file where the user's folder should be.
    ASSERT_TRUE(platform::writeFileAtomically(documents_ / "carol", "x"));
    EXPECT_FALSE(OVSystemTool::getTodayDataPathWithUserName(std::string("carol")));
    EXPECT_TRUE(fs::is_regular_file(documents_ / "carol"));
}

TEST_F(MediaTest, CacheAndUserFolders) {
    auto cache = OVSystemTool::getCacheImagePath();
    ASSERT_TRUE(cache);
    EXPECT_EQ(*cache, home() / "Library" / "Caches" / "ImageCache");
    EXPECT_TRUE(fs::is_directory(*cache));
    EXPECT_EQ(OVSystemTool::getCacheImagePath(), cache);
    EXPECT_EQ(OVSystemTool::getUserDataHomePath(), documents_);

    EXPECT_FALSE(OVSystemTool::getCurrentUserDataPath());  // nobody signed in
    OVUserInfo::sharedUser().setSignedUpName(std::string("dave"));
    EXPECT_EQ(OVSystemTool::getCurrentUserDataPath(), documents_ / "dave");
    EXPECT_TRUE(fs::is_directory(documents_ / "dave"));
}

TEST_F(MediaTest, RegistrationStoresTheRecordThenPostsReloadOnTheMainQueue) {
    OVUserInfo::sharedUser().setSignedUpName(std::string("alice"));
    int posted = 0;
    bool onMain = false;
    auto token = platform::NotificationCenter::shared().observe(
        kNotificationReloadData, [&](const platform::Notification&) {
            ++posted;
            onMain = platform::isMainThread();
        });

    EXPECT_FALSE(OVSystemTool::saveUserDataWithDataModel(nullptr));
    // A record the store refuses (no account) posts nothing either.
    auto orphan = OVUserDataModel::init();
    orphan->setSnCode("SN1");
    EXPECT_FALSE(OVSystemTool::saveUserDataWithDataModel(orphan));
    drain();
    EXPECT_EQ(posted, 0);

    auto model = OVUserDataModel::initWithDataType(1, "SN1", "Door");
    EXPECT_EQ(model->signedName(), "alice");
    model->setFilePath("assets-library://asset/asset.mov?id=1");
    EXPECT_TRUE(OVSystemTool::saveUserDataWithDataModel(model));
    EXPECT_EQ(posted, 0);  // never during the call
    EXPECT_EQ(OVDBTool::countMediaFile().valueOr({})["videoCount"].integerValue(), 1);
    drain();
    EXPECT_EQ(posted, 1);
    EXPECT_TRUE(onMain);

    // From a worker thread the post still lands on the main queue.
    std::thread worker([&] {
        auto m = OVUserDataModel::initWithDataType(0, "SN1", "Door");
        m->setFilePath("assets-library://asset/asset.JPG?id=2");
        EXPECT_TRUE(OVSystemTool::saveUserDataWithDataModel(m));
    });
    worker.join();
    EXPECT_EQ(posted, 1);
    EXPECT_TRUE(runUntil([&] { return posted == 2; }));
    EXPECT_TRUE(onMain);
}

}  // namespace
