// The launch in each start state, told by one event log of the application delegate, and
// what each step left behind: windows, roots, the push channel, the log upload, the lock.

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include "app/account/ov_about_me_view_controller.h"
#include "app/album/ov_more_view_controller.h"
#include "app/cameras/ov_mine_camera_view_controller.h"
#include "app/store/ov_album_files.h"
#include "app/foundation/bt_crash_report.h"
#include "app/foundation/ov_app_kits.h"
#include "app/store/ov_db_tool.h"
#include "app/shell/ov_root_tabbar_controller.h"
#include "app/foundation/ov_write_file_tool.h"
#include "app/pairing/ov_add_camera_start_view_controller.h"
#include "app/model/ov_user_info.h"
#include "app/account/ov_pattern_lock_view_controller.h"
#include "app/messages/tl_push_service.h"
#include "platform/device/network_status.h"
#include "platform/foundation/dates.h"
#include "platform/foundation/notifications.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/navigation_controller.h"
#include "tests/app-start/app_start_fixture.h"
#include "tests/store/store_test_util.h"
#include "tests/support/damaged_page.h"
#include "tests/support/looping_tree.h"
#include "tests/support/set_aside.h"

namespace appstart {
namespace {

using platform::Application;
using platform::Value;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

OVLoginVC* loginRootOf(platform::Window& window) {
    auto* nav = dynamic_cast<platform::NavigationController*>(window.rootViewController().get());
    return nav ? dynamic_cast<OVLoginVC*>(nav->topViewController()) : nullptr;
}

TEST_F(AppStartTest, FirstStartLoggedOutShowsTheLoginRootAndStartsNothingForASession) {
    auto app = launch();

    // The version check is refused locally, and its session-failure path finds the login
    // screen already in view.
    EXPECT_THAT(events(),
                ElementsAre("crashHandlers", "mapKey", "backgroundJob", "wechatRegister", "observe",
                            "photoAlbum", "window", "showLogin", "clearNotifications",
                            "versionCheck", "sessionFailure", "APPSTATECHANGE act"));
    ASSERT_TRUE(app->window());
    EXPECT_TRUE(app->window()->isKeyWindow());
    EXPECT_EQ(app->window()->backgroundColor(), platform::Color::rgb255(240, 240, 240));
    EXPECT_NE(loginRootOf(*app->window()), nullptr);
    EXPECT_FALSE(app->mainTabBarController());
    EXPECT_FALSE(app->patterWindow());
    EXPECT_EQ(driver.topAlert(), nullptr);
    EXPECT_EQ(service_.requests().size(), 0u);
    EXPECT_EQ(logs_.requestCount(), 0u);
    EXPECT_FALSE(platform::NetworkReachability::internet().isMonitoring());
    EXPECT_EQ(MapServiceKit::shared().apiKey(), "47e1d90b6c2a5f3e8d0b71c4a9e26f58");
    EXPECT_EQ(WeChatKit::shared().registeredAppId(), "wx5802031945276104");
    EXPECT_TRUE(PhotoAlbumKit::shared().albumExists(OVAlbumFiles::kAlbumName));
    EXPECT_THAT(Application::shared().badgeHistory(), ElementsAre(1, 0));
    // The crash handlers are in place, SIGTERM's among them.
    struct sigaction term {};
    sigaction(SIGTERM, nullptr, &term);
    EXPECT_EQ(term.sa_handler, &crashSignalHandler);
}

TEST_F(AppStartTest, InstallDateIsTheStartOfTheFirstDayAndNeverChanges) {
    launch();
    auto& defaults = platform::UserDefaults::standard();
    ASSERT_TRUE(defaults.hasKey(kAppInstallDateKey));
    const double first = defaults.doubleForKey(kAppInstallDateKey);
    // The virtual clock starts at 2015-06-01 00:00:00 UTC.
    EXPECT_EQ(platform::formatDate(first, "yyyy-MM-dd HH:mm:ss"),
              platform::formatDate(clock().wallNow(), "yyyy-MM-dd") + " 00:00:00");

    advance(3 * 86400.0);
    relaunchApp();
    launch();
    EXPECT_EQ(platform::UserDefaults::standard().doubleForKey(kAppInstallDateKey), first);
}

TEST_F(AppStartTest, StoredSessionStartsPushUploadsTheLogsAndBuildsTheTabBarWithAHiddenLock) {
    OVWriteFileTool::writeCarshWithFileName("", "\tsignal=SIGSEGV\n");
    // The account's row holds a pattern, but a stored session restores only its push key.
    storeSession(/*pattern=*/2589);
    clearEvents();
    const std::string qid = OVUserInfo::sharedUser().qid();

    auto app = launch();

    EXPECT_THAT(events(),
                ElementsAre("crashHandlers", "mapKey", "pushStart", "backgroundJob",
                            "wechatRegister", "observe", "photoAlbum", "window", "logUpload",
                            "loadApp", "clearNotifications", "versionCheck", "APPSTATECHANGE act"));
    ASSERT_TRUE(app->mainTabBarController());
    EXPECT_EQ(app->window()->rootViewController(), app->mainTabBarController());
    EXPECT_TRUE(platform::NetworkReachability::internet().isMonitoring());
    ASSERT_TRUE(app->patterWindow());
    EXPECT_TRUE(app->patterWindow()->isHidden());
    EXPECT_TRUE(app->window()->isKeyWindow());
    EXPECT_EQ(OVUserInfo::sharedUser().pattern(), 0);
    EXPECT_NE(
        dynamic_cast<OVPatternLockViewController*>(app->patterWindow()->rootViewController().get()),
        nullptr);

    // The previous run's log and crash files go to the log host under their upload names.
    ASSERT_TRUE(logs_.waitForRequests(2, 10.0));
    auto uploads = logs_.uploads();
    ASSERT_EQ(uploads.size(), 2u);
    // Both go out from one job; the host may see them in either order.
    if (uploads[0].src != "yuvo_ios") std::swap(uploads[0], uploads[1]);
    const std::string prefix = qid + "." + servicetest::kDeviceId + ".";
    EXPECT_EQ(uploads[0].src, "yuvo_ios");
    EXPECT_THAT(uploads[0].fileName, HasSubstr("yuvo_ios." + prefix + "20150601"));
    EXPECT_THAT(uploads[0].content, HasSubstr("type=6"));
    EXPECT_EQ(uploads[1].src, "yuvo_ios_crash");
    EXPECT_THAT(uploads[1].fileName, HasSubstr("yuvo_ios_crash." + prefix));
    EXPECT_THAT(uploads[1].content, HasSubstr("signal=SIGSEGV"));
    // The version check went out with the session.
    EXPECT_TRUE(service_.waitForRequests("/app/getNewApp", 1, 5.0));
}

TEST_F(AppStartTest, StoredSessionWithoutPushKeyStartsNoPushButEverythingElse) {
    storeSession(0, /*keepPushKey=*/false);
    clearEvents();
    auto app = launch();
    EXPECT_FALSE(hasEvent("pushStart"));
    EXPECT_TRUE(hasEvent("logUpload"));
    EXPECT_TRUE(hasEvent("loadApp"));
    EXPECT_TRUE(platform::NetworkReachability::internet().isMonitoring());
    EXPECT_TRUE(app->mainTabBarController());
    // The monitor's changes reach the screens as kNotificationNetworkChanged with the status.
    std::vector<int> statuses;
    auto token = platform::NotificationCenter::shared().observe(
        kNotificationNetworkChanged,
        [&](const platform::Notification& n) { statuses.push_back(networkStatusOf(n)); });
    platform::NetworkReachability::internet().setStatus(platform::NetworkStatus::ReachableViaWWAN);
    platform::NetworkReachability::internet().setStatus(platform::NetworkStatus::NotReachable);
    settleAll();
    EXPECT_THAT(statuses, ElementsAre(1, 0));
}

// The camera tab's stack and its list screen, or nulls when the tab bar is not up.
std::pair<platform::NavigationController*, OVMineCameraViewController*> cameraTab(
    OVAppDelegate& app) {
    if (!app.mainTabBarController()) return {nullptr, nullptr};
    auto* nav = dynamic_cast<platform::NavigationController*>(
        app.mainTabBarController()->viewControllers().at(0).get());
    if (!nav) return {nullptr, nullptr};
    return {nav, dynamic_cast<OVMineCameraViewController*>(nav->topViewController())};
}

// The launched app's camera tab opens the other subsystems' real screens, not stand-ins.
TEST_F(AppStartTest, TheCameraTabOpensTheRealMoreAndAddCameraScreens) {
    storeSession(0, /*keepPushKey=*/false);
    auto app = launch();
    auto [nav, tab] = cameraTab(*app);
    ASSERT_TRUE(tab);
    ASSERT_TRUE(driver.tap(tab->leftBtn()));
    settleAll();
    EXPECT_TRUE(dynamic_cast<OVMoreViewController*>(nav->topViewController()));
    nav->popViewController(false);
    settleAll();
    tab->rightBarButtonDidSelected();
    settleAll();
    EXPECT_TRUE(dynamic_cast<OVAddCameraStartViewController*>(nav->topViewController()));
}

// A kept session restores no pattern, yet the account's row holds one: the security page's
// switch reads on, and opening the page shows no lock.
TEST_F(AppStartTest, AfterALaunchWithAKeptSessionTheSecurityPageShowsTheStoredPattern) {
    storeSession(/*pattern=*/2589);
    auto app = launch();
    auto* page = openSecurityPage(*app);
    ASSERT_NE(page, nullptr) << driver.dumpTree();
    ASSERT_TRUE(driver.isTouchable(page->patternSwitch())) << driver.dumpTree();
    EXPECT_TRUE(page->patternSwitch()->isOn());
    EXPECT_EQ(OVUserInfo::sharedUser().pattern(), 0);
    EXPECT_TRUE(app->patterWindow()->isHidden());
}

// A kept session restores no do-not-disturb flag either: a pattern set on the security page
// must not store the record's "off" over the account's "on", or the next login loses it.
TEST_F(AppStartTest, APatternSetAfterALaunchWithAKeptSessionKeepsTheStoredDoNotDisturb) {
    storeSession();
    const auto name = OVUserInfo::sharedUser().signedUpName();
    auto row = OVDBTool::findUserInfoWithUserName(name).valueOr({});
    ASSERT_TRUE(row);
    row->setIsOpenDisturb(true);
    ASSERT_TRUE(OVDBTool::saveUser(*row));
    auto app = launch();
    ASSERT_FALSE(OVUserInfo::sharedUser().isOpenDisturb());
    auto* page = openSecurityPage(*app);
    ASSERT_NE(page, nullptr) << driver.dumpTree();
    platform::NavigationController* nav = page->navigationController();
    ASSERT_TRUE(driver.tap(page->patternSwitch()));
    settleAll();
    auto alert = driver.topAlert();
    ASSERT_TRUE(alert) << driver.dumpTree();
    ASSERT_EQ(alert->alertTextFields().size(), 1u);
    ASSERT_TRUE(driver.type(alert->alertTextFields()[0], servicetest::kPassword));
    ASSERT_TRUE(driver.pressAlertButton(1));
    ASSERT_TRUE(runUntil(
        [&] { return dynamic_cast<OVPatternLockViewController*>(nav->topViewController()); }, 20.0))
        << driver.dumpTree();
    settleAll();
    auto* lock = dynamic_cast<OVPatternLockViewController*>(nav->topViewController());
    ASSERT_NE(lock, nullptr);
    const std::vector<platform::Point> drawing = {{64, 48}, {160, 149}, {256, 250}, {160, 250}};
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(driver.panThrough(lock->plView(), drawing)) << driver.dumpTree();
        settleAll();
    }
    ASSERT_TRUE(runUntil([&] { return nav->topViewController() == page; }, 20.0))
        << driver.dumpTree();
    EXPECT_TRUE(page->patternSwitch()->isOn());

    // The next login restores the account's flags from its row.
    OVUserInfo::sharedUser().logout();
    relaunchApp();
    launch();
    loginThroughScreen();
    EXPECT_EQ(OVUserInfo::sharedUser().pattern(), 1598);
    EXPECT_TRUE(OVUserInfo::sharedUser().isOpenDisturb())
        << "saving the pattern wiped the stored do-not-disturb flag";
}

TEST_F(AppStartTest, LockShowsAfterTheFirstLoginOfAnAccountWithAPatternAndUnlocks) {
    storeAccountWithoutSession(/*pattern=*/1478);
    auto app = launch();
    ASSERT_FALSE(app->patterWindow());
    clearEvents();

    loginThroughScreen();

    EXPECT_THAT(events(), ElementsAre("didLogIn", "loadApp", "patternLock"));
    ASSERT_TRUE(app->patterWindow());
    EXPECT_FALSE(app->patterWindow()->isHidden());
    EXPECT_TRUE(app->patterWindow()->isKeyWindow());
    EXPECT_EQ(app->patterWindow()->windowLevel(), platform::kWindowLevelAlert);
    EXPECT_EQ(app->window()->rootViewController(), app->mainTabBarController());
    // The lock covers the tab bar.
    EXPECT_FALSE(driver.tapTab(1));

    auto* lock =
        dynamic_cast<OVPatternLockViewController*>(app->patterWindow()->rootViewController().get());
    ASSERT_NE(lock, nullptr);
    clearEvents();
    lock->patternDrawn(1478);
    EXPECT_THAT(events(), ElementsAre("unlock", "APPSTATECHANGE act"));
    EXPECT_EQ(app->patterWindow()->windowLevel(), platform::kWindowLevelNormal);
    EXPECT_TRUE(app->window()->isKeyWindow());
    EXPECT_TRUE(driver.tapTab(1));
}

// The account table damaged before a start: the start sets the store aside, carries what still
// reads, and tells once that the lock was reset, since the account's row with its pattern did
// not read. The login then brings up no lock.
TEST_F(AppStartTest, AStoreSetAsideAtStartIsToldOnceWithTheLockReset) {
    storeAccountWithoutSession(/*pattern=*/1478);
    OVDBTool::resetForTesting();
    {
        testsupport::StoreFile file(OVDBTool::databasePath());
        const auto leaves = file.leaves("userInfo");
        ASSERT_FALSE(leaves.empty());
        ASSERT_TRUE(file.overwrite(leaves.front()));
    }
    relaunchApp();
    clearEvents();

    auto app = launch();
    EXPECT_THAT(events(), ::testing::Contains("storeRepair"));
    auto alert = driver.topAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->alertTitle(), "提示");
    EXPECT_EQ(alert->alertMessage(),
              "本地数据已损坏，部分记录未能恢复。手势密码已被重置，如需使用请重新设置。");
    ASSERT_TRUE(driver.pressAlertButton(size_t(0)));
    settleAll();
    EXPECT_EQ(driver.topAlert(), nullptr);

    loginThroughScreen();
    EXPECT_EQ(OVUserInfo::sharedUser().pattern(), 0);
    ASSERT_TRUE(app->patterWindow());
    EXPECT_TRUE(app->patterWindow()->isHidden());

    // Told once.
    OVUserInfo::sharedUser().logout();
    relaunchApp();
    clearEvents();
    launch();
    EXPECT_THAT(events(), ::testing::Not(::testing::Contains("storeRepair")));
    EXPECT_EQ(driver.topAlert(), nullptr);
}

// Another connection holds the store's file through the whole launch (a person with the
// sqlite3 tool): the launch waits for it once and for about a frame, not for every read,
// and still shows its window; once let go, the store answers again.
TEST_F(AppStartTest, ABusyStoreHoldsTheLaunchNoLongerThanAFrame) {
    storeSession();
    relaunchApp();
    {
        storetest::RawDb other(OVDBTool::databasePath());
        ASSERT_TRUE(other.exec("begin exclusive"));
        auto app = launch();
        ASSERT_TRUE(app->mainTabBarController());
        EXPECT_EQ(app->window()->rootViewController(), app->mainTabBarController());
        EXPECT_TRUE(app->window()->isKeyWindow());
        // The waits as measured out on the main thread, every read of the launch together.
        EXPECT_GT(OVDBTool::mainThreadBusyWait(), 0.0) << "the launch met the held file";
        EXPECT_LE(OVDBTool::mainThreadBusyWait(), 1.0 / 60) << "one wait, not one per read";
        ASSERT_TRUE(other.exec("rollback"));
    }
    const auto cameras =
        OVDBTool::findCamerasListWithUserName(OVUserInfo::sharedUser().signedUpName(), 0, 100);
    EXPECT_FALSE(cameras.failed());
}

// A camera table whose pages lead to one leaf over and over: the launch's read of the stored
// list ends as damage instead of holding the window, the first screen is drawn, and the store
// is repaired with the cameras that read.
TEST_F(AppStartTest, ALoopingCameraTreeNeitherHoldsTheLaunchNorLosesTheCameras) {
    storeSession();
    OVDBTool::Cameras cameras;
    for (const char* sn : {"SN-1", "SN-2", "SN-3"}) cameras.push_back(storetest::camera(sn, sn));
    ASSERT_TRUE(OVDBTool::saveCamerasList(cameras));
    OVDBTool::resetForTesting();
    ASSERT_TRUE(testsupport::loopTree(OVDBTool::databasePath(), "cameras", 2));
    relaunchApp();
    consoleCapture().clear();

    auto app = launch();
    ASSERT_TRUE(app->mainTabBarController());
    EXPECT_EQ(app->window()->rootViewController(), app->mainTabBarController());
    EXPECT_TRUE(app->window()->isKeyWindow());
    settleAll();
    EXPECT_TRUE(consoleCapture().contains("数据库读取超出界限"));
    EXPECT_EQ(testsupport::setAsideCopies(OVDBTool::databasePath()).size(), 1u);
    const auto stored =
        OVDBTool::findCamerasListWithUserName(OVUserInfo::sharedUser().signedUpName(), 0, 100);
    ASSERT_FALSE(stored.failed());
    std::vector<std::string> serials;
    for (const auto& camera : *stored.answer()) serials.push_back(camera->sn().value_or(""));
    EXPECT_THAT(serials, ::testing::UnorderedElementsAre("SN-1", "SN-2", "SN-3"));
}

// An older store whose free pages still hold deleted rows: the launch shows its window and
// first screen without rewriting it, and the rewrite follows on a worker, once.
TEST_F(AppStartTest, TheOneTimeClearingOfDeletedContentFollowsTheFirstScreen) {
    storeSession();
    OVDBTool::Cameras cameras;
    for (int i = 0; i < 300; ++i)
        cameras.push_back(storetest::camera("SN-" + std::to_string(i), "Cam"));
    ASSERT_TRUE(OVDBTool::saveCamerasList(cameras));
    OVDBTool::resetForTesting();
    const auto freePages = [] {
        return storetest::RawDb(OVDBTool::databasePath()).column("PRAGMA freelist_count");
    };
    {
        storetest::RawDb raw(OVDBTool::databasePath());
        ASSERT_TRUE(raw.exec("PRAGMA user_version = 0"));
        ASSERT_TRUE(raw.exec("PRAGMA secure_delete = OFF"));
        ASSERT_TRUE(raw.exec("delete from cameras where cid > 3"));
    }
    ASSERT_NE(freePages(), std::vector<std::string>{"0"});
    relaunchApp();
    consoleCapture().clear();

    delegate_ = std::make_shared<OVAppDelegate>();
    Application::shared().setDelegate(delegate_);
    Application::shared().launch(Value());
    ASSERT_TRUE(delegate_->mainTabBarController());
    EXPECT_EQ(delegate_->window()->rootViewController(), delegate_->mainTabBarController());
    EXPECT_TRUE(delegate_->window()->isKeyWindow());
    EXPECT_FALSE(consoleCapture().contains("已清除数据库空闲页中旧的已删除内容"));
    EXPECT_NE(freePages(), std::vector<std::string>{"0"}) << "not begun before the first screen";

    settleAll();
    EXPECT_TRUE(
        runUntil([&] { return consoleCapture().contains("已清除数据库空闲页中旧的已删除内容"); }));
    EXPECT_EQ(freePages(), std::vector<std::string>{"0"});
    EXPECT_TRUE(testsupport::setAsideCopies(OVDBTool::databasePath()).empty());
    EXPECT_EQ(driver.topAlert(), nullptr) << "nothing to tell";
}

// A store whose page 1 is gone and whose repair stops at its time, before the page reader
// reads a table: the start tells which records it could not carry yet and replaces nothing;
// the next start carries them all and replaces the store.
TEST_F(AppStartTest, ARepairStoppedAtItsTimeTellsWhatItDidNotCarryAndTheNextStartEndsIt) {
    storeSession();
    OVDBTool::Cameras cameras;
    for (const char* sn : {"SN-1", "SN-2", "SN-3"}) cameras.push_back(storetest::camera(sn, sn));
    ASSERT_TRUE(OVDBTool::saveCamerasList(cameras));
    OVDBTool::resetForTesting();
    {
        testsupport::StoreFile file(OVDBTool::databasePath());
        ASSERT_TRUE(file.overwrite(1));
    }
    relaunchApp();
    OVDBTool::onRepairStepForTesting([&](std::string_view step) {
        if (step == "carried userInfo") clock().setNow(clock().now() + 3600);
        return true;
    });
    launch();
    OVDBTool::onRepairStepForTesting(nullptr);
    auto alert = driver.topAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->alertMessage(),
              "本地数据已损坏，修复未能在时限内完成，暂未恢复：账号、摄像机列表、摄像机设置、"
              "分享记录、相册记录。下次启动时将继续修复。");
    ASSERT_TRUE(driver.pressAlertButton(size_t(0)));
    EXPECT_TRUE(testsupport::setAsideCopies(OVDBTool::databasePath()).empty());

    relaunchApp();
    launch();
    EXPECT_EQ(driver.topAlert(), nullptr) << "nothing lost";
    EXPECT_EQ(testsupport::setAsideCopies(OVDBTool::databasePath()).size(), 1u);
    const auto stored =
        OVDBTool::findCamerasListWithUserName(OVUserInfo::sharedUser().signedUpName(), 0, 100);
    ASSERT_FALSE(stored.failed());
    EXPECT_EQ(stored.answer()->size(), 3u);
}

// Damage that shows while the app runs: the store is repaired then, and what it lost is told
// then, once, not left for the next start.
TEST_F(AppStartTest, AStoreRepairedWhileRunningIsToldAtOnceAndOnlyOnce) {
    storeSession(/*pattern=*/1478);
    auto app = launch();
    settleAll();
    EXPECT_EQ(driver.topAlert(), nullptr);

    // The account table's page goes bad under the running app.
    OVDBTool::resetForTesting();
    {
        testsupport::StoreFile file(OVDBTool::databasePath());
        const auto leaves = file.leaves("userInfo");
        ASSERT_FALSE(leaves.empty());
        ASSERT_TRUE(file.overwrite(leaves.front()));
    }
    clearEvents();
    // A read meets the damage and has the store repaired before it answers.
    EXPECT_TRUE(OVDBTool::findUserList().failed());
    settleAll();
    EXPECT_THAT(events(), ::testing::Contains("storeRepair"));
    auto alert = driver.topAlert();
    ASSERT_NE(alert, nullptr);
    // The account's row went with its push key: the session ends as a logout does.
    EXPECT_EQ(
        alert->alertMessage(),
        "本地数据已损坏，部分记录未能恢复。手势密码已被重置，如需使用请重新设置。请重新登录。");
    ASSERT_TRUE(driver.pressAlertButton(size_t(0)));
    ASSERT_TRUE(runUntil([&] { return hasEvent("loginOut"); }, 20.0));
    settleAll();
    EXPECT_EQ(driver.topAlert(), nullptr);
    EXPECT_FALSE(OVUserInfo::sharedUser().logined());
    const auto pushes = TLPushService::sharedTLPushService().events();
    ASSERT_FALSE(pushes.empty());
    EXPECT_EQ(pushes.back().kind, TLPushService::Event::Kind::Stop);

    relaunchApp();
    clearEvents();
    auto again = launch();
    EXPECT_THAT(events(), ::testing::Not(::testing::Contains("storeRepair")));
    EXPECT_EQ(driver.topAlert(), nullptr);
    EXPECT_NE(loginRootOf(*again->window()), nullptr);
}

// A kept session whose account row was lost at the start (its page overwritten): the row held
// the push key the channel starts with, and only a login gives one. The start tells it, ends
// the session and shows the login, starting no channel; the login then starts it, and the
// next start keeps the session with its channel.
TEST_F(AppStartTest, AKeptSessionWhoseAccountRowIsLostSignsInAgain) {
    storeSession(/*pattern=*/2589);
    const auto name = OVUserInfo::sharedUser().signedUpName();
    OVDBTool::resetForTesting();
    {
        testsupport::StoreFile file(OVDBTool::databasePath());
        const auto leaves = file.leaves("userInfo");
        ASSERT_FALSE(leaves.empty());
        ASSERT_TRUE(file.overwrite(leaves.front()));
    }
    relaunchApp();
    clearEvents();
    const size_t pushesBefore = TLPushService::sharedTLPushService().events().size();

    auto app = launch();
    settleAll();
    EXPECT_THAT(events(), ::testing::Contains("signInAgain"));
    EXPECT_THAT(events(), ::testing::Not(::testing::Contains("loadApp")));
    EXPECT_EQ(TLPushService::sharedTLPushService().events().size(), pushesBefore)
        << "no channel runs without its key";
    EXPECT_FALSE(OVUserInfo::sharedUser().logined());
    EXPECT_NE(loginRootOf(*app->window()), nullptr) << driver.dumpTree();
    auto alert = driver.topAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(
        alert->alertMessage(),
        "本地数据已损坏，部分记录未能恢复。手势密码已被重置，如需使用请重新设置。请重新登录。");
    ASSERT_TRUE(driver.pressAlertButton(size_t(0)));
    settleAll();

    loginThroughScreen();
    auto pushes = TLPushService::sharedTLPushService().events();
    ASSERT_GT(pushes.size(), pushesBefore);
    EXPECT_EQ(pushes.back().kind, TLPushService::Event::Kind::Start);
    EXPECT_FALSE(pushes.back().pushKey.empty());
    const auto row = OVDBTool::findUserInfoWithUserName(name).valueOr(nullptr);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->pushKey().value_or(""), pushes.back().pushKey);

    relaunchApp();
    clearEvents();
    launch();
    settleAll();
    EXPECT_THAT(events(), ::testing::Contains("pushStart"));
    EXPECT_THAT(events(), ::testing::Not(::testing::Contains("storeRepair")));
    EXPECT_EQ(driver.topAlert(), nullptr);
}

// The account table's index overwritten (its one page), the table's own pages whole: a read
// of the account's row meets the damage and fails, after the store was repaired with every
// row carried.
void damageAccountIndex() {
    OVDBTool::resetForTesting();
    testsupport::StoreFile file(OVDBTool::databasePath());
    const auto index = file.rootOf("sqlite_autoindex_userInfo_1");
    ASSERT_TRUE(index);
    ASSERT_TRUE(file.overwrite(*index));
}

// A kept session's start whose first read of the account meets the damage: the row is read
// again from the repaired store, so the push channel starts with the stored key, and the
// account keeps its pattern, with nothing to tell since no row was lost.
TEST_F(AppStartTest, AKeptSessionWhoseAccountIndexIsDamagedStartsPushAndKeepsTheLock) {
    storeSession(/*pattern=*/2589);
    const auto name = OVUserInfo::sharedUser().signedUpName();
    const std::string pushKey = OVUserInfo::sharedUser().pushKey().value_or("");
    ASSERT_FALSE(pushKey.empty());
    damageAccountIndex();
    relaunchApp();
    clearEvents();
    const size_t pushesBefore = TLPushService::sharedTLPushService().events().size();

    auto app = launch();
    settleAll();
    EXPECT_EQ(testsupport::setAsideCopies(OVDBTool::databasePath()).size(), 1u)
        << "the launch met the damage";
    EXPECT_THAT(events(), ::testing::Contains("pushStart"));
    const auto pushes = TLPushService::sharedTLPushService().events();
    ASSERT_EQ(pushes.size(), pushesBefore + 1);
    EXPECT_EQ(pushes.back().kind, TLPushService::Event::Kind::Start);
    EXPECT_EQ(pushes.back().pushKey, pushKey);
    EXPECT_EQ(pushes.back().sid, OVUserInfo::sharedUser().sid());
    EXPECT_THAT(events(), ::testing::Not(::testing::Contains("storeRepair")));
    EXPECT_EQ(driver.topAlert(), nullptr) << "no row lost, no lock reset";
    const auto row = OVDBTool::findUserInfoWithUserName(name).valueOr(nullptr);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->pattern(), 2589);
    auto* page = openSecurityPage(*app);
    ASSERT_NE(page, nullptr) << driver.dumpTree();
    ASSERT_TRUE(driver.isTouchable(page->patternSwitch())) << driver.dumpTree();
    EXPECT_TRUE(page->patternSwitch()->isOn());
}

// The security page is the first to read the account after its index went bad under the
// running app: it reads again after the repair and shows the stored pattern. While the store
// cannot answer at all (another connection holds it), it shows no switch rather than a guess,
// and says why.
TEST_F(AppStartTest, TheSecuritySwitchReadsAgainAfterDamageAndNeverGuesses) {
    storeSession(/*pattern=*/2589);
    auto app = launch();
    settleAll();
    damageAccountIndex();

    auto* page = openSecurityPage(*app);
    ASSERT_NE(page, nullptr) << driver.dumpTree();
    EXPECT_EQ(testsupport::setAsideCopies(OVDBTool::databasePath()).size(), 1u)
        << "the page met the damage";
    ASSERT_TRUE(driver.isTouchable(page->patternSwitch())) << driver.dumpTree();
    EXPECT_TRUE(page->patternSwitch()->isOn());
    EXPECT_NE(driver.currentToast(), OVAboutMeViewController::kPatternReadFailedText);
    platform::NavigationController* nav = page->navigationController();
    // Back to the More page and in again, by taps.
    const auto reopen = [&] {
        nav->popViewController(false);
        settleAll();
        driver.advance(3);
        EXPECT_TRUE(driver.tap("账号与安全"));
        settleAll();
        return dynamic_cast<OVAboutMeViewController*>(nav->topViewController());
    };

    {
        storetest::RawDb other(OVDBTool::databasePath());
        ASSERT_TRUE(other.exec("begin exclusive"));
        page = reopen();
        ASSERT_NE(page, nullptr) << driver.dumpTree();
        const auto visible = driver.visibleViews();
        EXPECT_EQ(std::count(visible.begin(), visible.end(), page->patternSwitch()), 0)
            << "neither on nor off: the store could not tell";
        EXPECT_EQ(driver.currentToast(), OVAboutMeViewController::kPatternReadFailedText);
        ASSERT_TRUE(other.exec("rollback"));
    }
    page = reopen();
    ASSERT_NE(page, nullptr) << driver.dumpTree();
    ASSERT_TRUE(driver.isTouchable(page->patternSwitch())) << driver.dumpTree();
    EXPECT_TRUE(page->patternSwitch()->isOn());
}

TEST_F(AppStartTest, LaunchFromARemoteNotificationSelectsTheHomeProtectionTab) {
    storeSession();
    auto app = launch(Value{{kLaunchOptionsRemoteNotification, Value{{"aps", Value::dict()}}}});
    ASSERT_TRUE(app->mainTabBarController());
    EXPECT_EQ(app->mainTabBarController()->selectedIndex(), 2u);
}

TEST_F(AppStartTest, TheConfiguredMapKeyAndWeChatIdAreTheOnesRegistered) {
    configure([](AppConfiguration& c) {
        c.mapApiKey = "map-key-of-this-build";
        c.weChatAppId = "wx0000000000000001";
    });
    launch();
    EXPECT_EQ(MapServiceKit::shared().apiKey(), "map-key-of-this-build");
    EXPECT_EQ(WeChatKit::shared().registeredAppId(), "wx0000000000000001");
    EXPECT_EQ(driver.topAlert(), nullptr);
}

TEST_F(AppStartTest, MapKeyMissingShowsItsAlertAndTheLaunchGoesOn) {
    configure([](AppConfiguration& c) { c.mapApiKey = ""; });
    auto app = launch();
    auto alert = driver.topAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->alertTitle(), "提示");
    EXPECT_EQ(alert->alertMessage(), "apiKey为空，请检查key是否正确设置。");
    EXPECT_THAT(alert->buttonTitles(), ElementsAre("OK"));
    EXPECT_NE(loginRootOf(*app->window()), nullptr);
}

}  // namespace

OVAboutMeViewController* AppStartTest::openSecurityPage(OVAppDelegate& app) {
    auto [nav, tab] = cameraTab(app);
    if (!tab || !driver.tap(tab->leftBtn())) return nullptr;
    settleAll();
    if (!driver.tap("账号与安全")) return nullptr;
    settleAll();
    return dynamic_cast<OVAboutMeViewController*>(nav->topViewController());
}

}  // namespace appstart
