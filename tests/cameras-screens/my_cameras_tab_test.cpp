// The my-cameras tab against the simulated service: the list in the manager's order with its
// title and error view, push state changes and firmware results, row taps through the
// firmware prompt, the row buttons, the head picture, the pairing success overlay and the
// store's list after a change of user.

#include <algorithm>
#include <functional>
#include <thread>

#include "app/model/ov_device_firmware.h"
#include "app/album/ov_more_view_controller.h"
#include "app/cameras/ov_setting_camera_view_controller.h"
#include "app/store/ov_db_tool.h"
#include "app/model/ov_user_info.h"
#include "platform/device/image_downloader.h"
#include "app/service/ov_business_manager.h"
#include "platform/foundation/notifications.h"
#include "platform/foundation/user_defaults.h"
#include "tests/cameras-screens/tab_fixture.h"
#include "tests/support/answer_gate.h"
#include "tests/support/damaged_page.h"
#include "tests/ui/drawn_inside.h"
#include "tests/ui/text_seen.h"
#include "tests/ui/title_reading.h"

namespace tabtest {
namespace {

void postStatus(json payload) {
    // The push client posts from its own queue.
    std::thread([payload] {
        platform::NotificationCenter::shared().post(kNotificationRefreshCameraStatus, nullptr,
                                                    platform::Value::fromJsonObject(payload));
    }).join();
}

TEST_F(TabTest, OpeningListsOwnAndSharedCamerasInOrderUnderACountingTitle) {
    open([&] {
        ASSERT_TRUE(tab_->isViewLoaded());
        EXPECT_TRUE(tab_->firstLoad());
        EXPECT_TRUE(table()->refreshHeader()->isRefreshing());
        EXPECT_TRUE(tab_->errorView()->isHidden()) << "hidden while the first fetch runs";
    });
    waitIdle();
    EXPECT_FALSE(tab_->firstLoad());
    EXPECT_EQ(rows(), (std::vector<std::string>{kOnline, kShared, kOffline}));
    EXPECT_EQ(tab_->myCameraList(), OVMyDeviceManager::sharedMyDeviceManager().data())
        << "the screen keeps the manager's very list";
    EXPECT_EQ(title(), "我的2台智能摄像机在线");
    EXPECT_TRUE(tab_->errorView()->isHidden());
    EXPECT_DOUBLE_EQ(table()->rectForRow({0, 0}).height(), (375.0 - 16) * 9 / 16 + 65);
    EXPECT_EQ(service_.requests("/app/getIpcList").size(), 1u);

    auto* own = cell(0);
    ASSERT_TRUE(own);
    EXPECT_EQ(own->cellLabel()->text(), "客厅");
    EXPECT_FALSE(own->shareBtn()->isHidden());
    EXPECT_TRUE(own->shareBy()->isHidden());
    EXPECT_EQ(own->settingBtn()->btnType(), OVCameraCell::kSettings);
    EXPECT_EQ(own->settingBtn()->image(platform::ControlStateNormal)->name(), "setting");
    EXPECT_EQ(own->showBtn()->title(platform::ControlStateNormal), "开放给大家看");
    EXPECT_EQ(own->cameraTypeImg()->image()->name(), "satus");
    auto* shared = cell(1);
    ASSERT_TRUE(shared);
    EXPECT_TRUE(shared->shareBtn()->isHidden());
    EXPECT_TRUE(shared->showBtn()->isHidden());
    EXPECT_FALSE(shared->shareBy()->isHidden());
    EXPECT_EQ(shared->shareBy()->text(), "分享给我的摄像机");
    EXPECT_EQ(shared->settingBtn()->btnType(), OVCameraCell::kDropShared);
    EXPECT_EQ(cell(2)->cameraTypeImg()->image()->name(), "off-line");
    table()->scrollToRow({0, 0}, platform::TableViewScrollPosition::Top, false);
    picture("List");

    // Coming back to the tab with a list fetches nothing more.
    nav_->pushViewController(std::make_shared<platform::ViewController>(), false);
    nav_->popViewController(false);
    driver.settle();
    EXPECT_EQ(service_.requests("/app/getIpcList").size(), 1u);
}

// A title any client can set at the service, as an eye sees it in the list: on one line of
// the row's label, never over the next camera's row or anything else.
TEST_F(TabTest, ACamerasTitleStaysOnOneLineInsideItsLabel) {
    open();
    waitIdle();
    // The head picture comes on its own; the screens compared are drawn once it is in.
    ASSERT_TRUE(runUntil([] { return OVUserInfo::sharedUser().isLoadHeaderSuc(); }));
    driver.settle();
    platform::Rect frame;  // the row's label, on the screen
    auto shown = [&](const std::string& title) {
        listed(kOnline)->setTitle(title);
        table()->reloadData();
        table()->scrollToRow({0, 0}, platform::TableViewScrollPosition::Top, false);
        driver.settle();
        OVStrokeLabel* label = cell(0)->cellLabel();
        EXPECT_EQ(label->text(), title);
        frame = label->convertRect(label->bounds(), nullptr);
        return platform::renderScreen();
    };
    platform::uitest::expectOddTitlesInside(shown, frame);
    picture("OddTitles");
}

TEST_F(TabTest, WithTheInternetRouteDownTheStoredListStandsIn) {
    open();
    waitIdle();
    ASSERT_EQ(rows(), (std::vector<std::string>{kOnline, kShared, kOffline}));
    // The monitor reports the route gone, as it does for the kernel's routes.
    setReachable(false);
    platform::NotificationCenter::shared().post(kNotificationNetworkChanged, nullptr,
                                                platform::Value(int64_t(0)));
    tab_->refresh();
    waitIdle();
    EXPECT_EQ(service_.requests("/app/getIpcList").size(), 1u) << "nothing is asked offline";
    auto shown = rows();
    std::sort(shown.begin(), shown.end());
    std::vector<std::string> stored = {kOnline, kShared, kOffline};
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(shown, stored);
    // The phone has no network: no camera shows as reachable.
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(cell(row)->cameraTypeImg()->image()->name(), "off-line") << row;
    }
}

// A damaged page of the stored cameras: the copy that could not be read is told as a
// failure, whether the tab reads it itself (a change of user) or the manager answers from
// it offline, and never stands in as an empty list.
TEST_F(TabTest, AStoredListThatCannotBeReadIsToldAsAFailure) {
    open();
    waitIdle();
    ASSERT_EQ(rows().size(), 3u);
    const auto kept = *tab_->myCameraList();
    struct Case {
        const char* name;
        std::function<void()> read;
    };
    const Case cases[] = {
        {"a change of user",
         [] { platform::NotificationCenter::shared().post(kNotificationExchangeUser); }},
        {"offline",
         [&] {
             setReachable(false);
             tab_->refresh();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Also sets a store damaged by the case before aside.
        ASSERT_TRUE(OVDBTool::replaceCamerasList(kept));
        OVDBTool::resetForTesting();
        testsupport::StoreFile file(OVDBTool::databasePath());
        const auto leaves = file.leaves("cameras");
        ASSERT_FALSE(leaves.empty());
        ASSERT_TRUE(file.overwrite(leaves.back()));
        c.read();
        driver.settle();
        ASSERT_TRUE(runUntil([&] {
            driver.settle();
            return driver.currentToast() == OVMyDeviceManager::kStoredListFailedText;
        })) << driver.currentToast();
        EXPECT_EQ(service_.requests("/app/getIpcList").size(), 1u);
        advance(3);  // the toast goes
        driver.settle();
    }
}

TEST_F(TabTest, TheTitleCountsOnlineCamerasAndTheDemoCameraAlone) {
    open();
    waitIdle();
    struct Case {
        const char* what;
        json devices;
        bool reachable;
        const char* title;
    };
    const json on = {{"sn", "A"}, {"state", 1}, {"role", 0}};
    const json off = {{"sn", "B"}, {"state", 0}, {"role", 0}};
    json demoOn = {{"sn", "D"}, {"state", 1}, {"role", 0}, {"isDemo", 1}};
    json demoOff = demoOn;
    demoOff["state"] = 0;
    const std::vector<Case> cases = {
        {"two online of three", {on, on, off}, true, "我的2台智能摄像机在线"},
        {"none online", {off, off}, true, "我的2台智能摄像机"},
        {"offline counts all", {on, off}, false, "我的2台智能摄像机"},
        {"the demo camera alone, online", json::array({demoOn}), true, "我的智能摄像机在线"},
        {"the demo camera alone, offline", json::array({demoOff}), true, "我的智能摄像机"},
        {"the demo camera alone, no network", json::array({demoOn}), false, "我的智能摄像机在线"},
        {"the demo camera among others", {demoOn, off}, true, "我的1台智能摄像机在线"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        listAnswers(c.devices);
        pull();
        setReachable(c.reachable);
        tab_->reloadData();
        EXPECT_EQ(title(), c.title);
        setReachable(true);
    }
}

TEST_F(TabTest, AnEmptyListShowsTheErrorViewAndAFailedFetchTellsTheUser) {
    listAnswers(json::array());
    open();
    waitIdle();
    EXPECT_EQ(table()->numberOfRows(0), 0);
    EXPECT_FALSE(tab_->errorView()->isHidden());
    EXPECT_TRUE(driver.find(OVMineCameraViewController::kErrorText));
    EXPECT_EQ(title(), "我的智能摄像机");
    picture("Empty");

    // The list comes back; then a refused fetch keeps it and shows the manager's message.
    pull();
    ASSERT_EQ(table()->numberOfRows(0), 3);
    EXPECT_TRUE(tab_->errorView()->isHidden());
    sim::ServiceScript refused;
    refused.errorCode = 500;
    service_.script("/app/getIpcList", refused);
    pull();
    EXPECT_FALSE(driver.currentToast().empty());
    EXPECT_EQ(table()->numberOfRows(0), 3);
    EXPECT_TRUE(tab_->errorView()->isHidden());
    EXPECT_FALSE(tab_->firstLoad());
}

// The error view's sentence, as the eye reads it in the app's own fonts: both of its lines
// inside the label's 220 x 40 frame, nothing cut with "…".
TEST_F(TabTest, TheErrorViewReadsItsWholeSentence) {
    platform::useFontTextMeasurer();  // as the app measures
    listAnswers(json::array());
    open();
    waitIdle();
    auto* label =
        dynamic_cast<platform::Label*>(driver.find(OVMineCameraViewController::kErrorText));
    ASSERT_TRUE(label);
    EXPECT_EQ(label->frame().size, (platform::Size{220, 40}));
    driver.layout();
    const auto screen = platform::renderScreen();
    ASSERT_TRUE(screen);
    platform::uitest::expectReadsWhole(*screen, *label);
    EXPECT_EQ(platform::uitest::wholeText(*label, platform::Color::white(), 2).lines, 2);
    picture("ErrorViewWhole");
}

// The route is up but the service does not answer: a new tab shows the store's cameras
// under a counting title without "在线" (the app could not ask), or, with none stored, the
// error view under the plain title.
TEST_F(TabTest, WhenTheServiceCannotBeReachedTheStoredListOrTheErrorViewShows) {
    sim::ServiceScript unreachable;
    unreachable.drop = true;
    unreachable.times = -1;
    struct Case {
        const char* what;
        bool stored;
        std::vector<std::string> rows;
        const char* title;
    };
    const std::vector<Case> cases = {
        {"nothing stored", false, {}, "我的智能摄像机"},
        {"a list stored by an earlier fetch",
         true,
         {kOnline, kShared, kOffline},
         "我的3台智能摄像机"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.stored) {
            service_.clearScripts();
            open();
            waitIdle();
            ASSERT_EQ(rows().size(), 3u);
        }
        service_.script("/app/getIpcList", unreachable);
        const size_t asked = service_.requests("/app/getIpcList").size();
        open();
        ASSERT_TRUE(waitRequests("/app/getIpcList", asked + 1));
        waitIdle();
        EXPECT_FALSE(driver.currentToast().empty());
        // The store keeps its own order, as the offline list shows it.
        auto shown = rows();
        std::sort(shown.begin(), shown.end());
        auto stored = c.rows;
        std::sort(stored.begin(), stored.end());
        EXPECT_EQ(shown, stored);
        EXPECT_EQ(title(), c.title);
        EXPECT_EQ(tab_->errorView()->isHidden(), c.stored);
        EXPECT_EQ(driver.find(OVMineCameraViewController::kErrorText) != nullptr, !c.stored);
        picture(c.stored ? "UnreachableStored" : "UnreachableEmpty");
    }
}

// A new launch while the service cannot be reached: the cameras the tab shows from the store
// are the list the More page counts, not none.
TEST_F(TabTest, TheStoredCamerasShownWhenTheServiceIsUnreachableAreTheOnesTheMorePageCounts) {
    open();
    waitIdle();
    ASSERT_EQ(rows().size(), 3u);
    OVMyDeviceManager::resetForTesting();  // the next launch starts with no list
    sim::ServiceScript unreachable;
    unreachable.drop = true;
    unreachable.times = -1;
    service_.script("/app/getIpcList", unreachable);
    const size_t asked = service_.requests("/app/getIpcList").size();
    open();
    ASSERT_TRUE(waitRequests("/app/getIpcList", asked + 1));
    waitIdle();
    ASSERT_EQ(rows().size(), 3u);
    auto more = OVMoreViewController::initWithNibName("OVMoreViewController");
    nav_->pushViewController(more, false);
    driver.settle();
    EXPECT_EQ(more->outlets().cameras_count->text(), "3 台");
}

// The colour a row's condition badge shows on the rendered screen (the one most of its pixels
// have), in words. Two pictures of the list never share it.
std::string badgeColour(platform::TestDriver& driver, OVCameraCell* cell) {
    if (!cell) return "no row";
    driver.settle();
    const auto screen = platform::renderScreen();
    if (!screen) return "no screen";
    const platform::View& badge = *cell->cameraTypeImg();
    const platform::Rect box = badge.convertRect(badge.bounds(), nullptr);
    return platform::uitest::readTitle(*screen, box).ground.describe();
}

// After a fetch the app could not make, the list on screen is the app's own copy: it reads as
// the offline list does (no "在线" in the title, every camera badged off-line), from a new tab
// and after a pull-down alike, until a fetch succeeds and shows the service's states again.
TEST_F(TabTest, AfterAFailedFetchTheListShowsOfflineUntilAFetchSucceeds) {
    open();
    waitIdle();
    ASSERT_EQ(rows(), (std::vector<std::string>{kOnline, kShared, kOffline}));
    const std::string offline = badgeColour(driver, cell(2));
    ASSERT_NE(badgeColour(driver, cell(0)), offline) << "an online badge reads apart";

    sim::ServiceScript unreachable;
    unreachable.drop = true;
    unreachable.times = -1;
    struct Route {
        const char* what;
        std::function<void()> fetch;
    };
    const std::vector<Route> routes = {
        {"a pull-down", [&] { ASSERT_TRUE(driver.pullToRefresh(table())); }},
        {"a new tab", [&] { open(); }},
    };
    for (const auto& route : routes) {
        SCOPED_TRACE(route.what);
        service_.script("/app/getIpcList", unreachable);
        const size_t asked = service_.requests("/app/getIpcList").size();
        route.fetch();
        ASSERT_TRUE(waitRequests("/app/getIpcList", asked + 1));
        waitIdle();
        ASSERT_EQ(table()->numberOfRows(0), 3);
        EXPECT_TRUE(driver.find("我的3台智能摄像机")) << title();
        EXPECT_FALSE(driver.findContaining("在线")) << title();
        for (int row = 0; row < 3; ++row) {
            EXPECT_EQ(badgeColour(driver, cell(row)), offline) << "row " << row;
        }
        // What the store keeps is left as the last fetch gave it.
        for (const auto& d :
             OVDBTool::findCamerasListWithUserName(OVUserInfo::sharedUser().signedUpName(), 0, 100)
                 .valueOr({})) {
            EXPECT_EQ(d->state(), d->sn() == kOffline ? 0 : 1) << d->sn().value_or("");
        }
        advance(3);  // the failure's toast goes
        driver.settle();

        service_.clearScripts();
        pull();
        ASSERT_EQ(rows(), (std::vector<std::string>{kOnline, kShared, kOffline}));
        EXPECT_TRUE(driver.find("我的2台智能摄像机在线")) << title();
        EXPECT_NE(badgeColour(driver, cell(0)), offline);
        EXPECT_EQ(badgeColour(driver, cell(2)), offline);
    }
}

TEST_F(TabTest, PushStateChangesAndFirmwareResultsUpdateTheFirstMatchingCamera) {
    listAnswers(json::array({{{"sn", "A"}, {"state", 1}, {"role", 0}},
                             {{"sn", "B"}, {"state", 1}, {"role", 0}},
                             {{"sn", "B"}, {"state", 1}, {"role", 0}, {"title", "twin"}}}));
    open();
    waitIdle();
    ASSERT_EQ(tab_->myCameraList()->size(), 3u);
    auto a = (*tab_->myCameraList())[0];
    auto b = (*tab_->myCameraList())[1];
    auto twin = (*tab_->myCameraList())[2];
    struct Case {
        const char* what;
        json payload;
        std::shared_ptr<OVDeviceInfo> camera;
        int32_t state;
        std::optional<int64_t> status;
        const char* icon;  // of the camera's row; nullptr: not looked at
    };
    const std::vector<Case> cases = {
        {"offline", {{"type", 2}, {"sn", "A"}}, a, 0, 0, "off-line"},
        {"online again", {{"type", 1}, {"sn", "A"}}, a, 1, 0, "satus"},
        {"a warning", {{"type", 3}, {"sn", "A"}}, a, 3, 0, "statusWarning"},
        {"a null type keeps the state", {{"type", nullptr}, {"sn", "A"}}, a, 3, 0, nullptr},
        {"another type keeps the state", {{"type", 7}, {"sn", "A"}}, a, 3, 0, nullptr},
        {"an unknown camera", {{"type", 2}, {"sn", "ZZZ"}}, a, 3, 0, nullptr},
        {"a numeric serial number", {{"type", 2}, {"sn", 42}}, a, 3, 0, nullptr},
        {"the first of two twins", {{"type", 2}, {"sn", "B"}}, b, 0, 0, nullptr},
        {"the twin is left alone", {{"type", 2}, {"sn", "B"}}, twin, 1, 0, nullptr},
        {"a failed upgrade",
         {{"command", "firmwareUpgrade"}, {"sn", "A"}, {"errorCode", 5}},
         a,
         3,
         1,
         nullptr},
        {"a result without code", {{"command", "firmwareUpgrade"}, {"sn", "A"}}, a, 3, 0, nullptr},
        {"another command",
         {{"command", "reboot"}, {"sn", "A"}, {"errorCode", 5}},
         a,
         3,
         0,
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        postStatus(c.payload);
        driver.settle();
        EXPECT_EQ(c.camera->state(), c.state);
        EXPECT_EQ(c.camera->status().value_or(0), c.status.value_or(0));
        if (c.icon) {
            auto* row = cell(0);
            ASSERT_TRUE(row);
            EXPECT_EQ(row->cameraTypeImg()->image()->name(), c.icon);
        }
    }
    // A payload that is no dictionary changes nothing.
    std::thread([] {
        platform::NotificationCenter::shared().post(kNotificationRefreshCameraStatus);
    }).join();
    driver.settle();
    EXPECT_EQ(a->state(), 3);
}

TEST_F(TabTest, ARowOpensTheLiveViewUnlessItsFirmwareMustOrIsBeingUpgraded) {
    std::shared_ptr<OVDeviceInfo> opened;
    std::function<void(platform::ImagePtr)> back;
    std::function<void()> firmwareCallBack;
    OVMineCameraViewController::Screens screens;
    screens.liveView = [&](const std::shared_ptr<OVDeviceInfo>& d,
                           std::function<void(platform::ImagePtr)> b, std::function<void()> f) {
        opened = d;
        back = std::move(b);
        firmwareCallBack = std::move(f);
        return std::make_shared<OVBaseViewController>();
    };
    OVMineCameraViewController::setScreens(screens);
    open();
    waitIdle();

    ASSERT_TRUE(driver.selectRow(table(), {0, 0}));
    driver.settle();
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->sn(), kOnline);
    EXPECT_TRUE(nav_->topViewController()->hidesBottomBarWhenPushed());
    nav_->popViewController(false);
    driver.settle();
    EXPECT_FALSE(tab_->hidesBottomBarWhenPushed());
    // The live view hands its last picture back from a background thread.
    auto snapshot = platform::Image::filled({301, 169}, platform::Color::rgb255(10, 200, 10), 2);
    std::thread([&] { back(snapshot); }).join();
    EXPECT_EQ(opened->thumbnail(), snapshot);
    ASSERT_TRUE(runUntil([&] {
        auto* c = cell(0);
        return c && c->cellImg()->image() == snapshot;
    }));
    // Its firmware callback fetches the list again. Its answer is marked and awaited: landing
    // after the pull below, it would end the pull's refresh.
    sim::ServiceScript marked;
    marked.editReply = [](json& reply) {
        for (auto& d : reply["devices"]) d["title"] = "固件之后";
    };
    service_.script("/app/getIpcList", marked);
    const size_t fetches = service_.requests("/app/getIpcList").size();
    std::thread([&] { firmwareCallBack(); }).join();
    ASSERT_TRUE(waitRequests("/app/getIpcList", fetches + 1));
    ASSERT_TRUE(runUntil([&] {
        auto d = listed(kOnline);
        return d && d->title() == "固件之后";
    }));
    driver.settle();

    // Status 2: the upgrading alert, nothing opens.
    opened.reset();
    auto camera = listed(kOnline);
    camera->setStatus(2);
    ASSERT_TRUE(driver.selectRow(table(), {0, rowOf(kOnline)}));
    driver.settle();
    EXPECT_FALSE(opened);
    auto alert = driver.topAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->alertMessage(),
              "升级摄像机固件中，暂时无法操作。如果您确认固件已经升级完毕，请手动刷新下列表");
    EXPECT_EQ(alert->buttonTitles(), (std::vector<std::string>{"确定"}))
        << "the table's text for OK";
    ASSERT_TRUE(driver.pressAlertButton(size_t(0)));
    driver.settle();

    // While the list refreshes, a tap does nothing.
    camera->setStatus(0);
    // Every fetch from here on is held until the tap is done, so none sent meanwhile can
    // take the held answer and leave the pull's own answer quick, however slow the machine.
    auto gate = testsupport::AnswerGate::make();
    gate->hold();
    sim::ServiceScript held;
    held.beforeAnswer = [gate] { gate->pass(); };
    held.times = -1;
    service_.script("/app/getIpcList", held);
    ASSERT_TRUE(driver.pullToRefresh(table()));
    ASSERT_TRUE(table()->refreshHeader()->isRefreshing());
    driver.selectRow(table(), {0, 0});
    EXPECT_FALSE(opened);
    EXPECT_FALSE(driver.topAlert());
    gate->letGo();
    waitIdle();
}

TEST_F(TabTest, TheFirmwarePromptChecksAndStartsTheUpgrade) {
    std::shared_ptr<OVDeviceInfo> opened;
    OVMineCameraViewController::Screens screens;
    screens.liveView = [&](const std::shared_ptr<OVDeviceInfo>& d, auto&&, auto&&) {
        opened = d;
        return std::make_shared<OVBaseViewController>();
    };
    OVMineCameraViewController::setScreens(screens);
    open();
    waitIdle();
    auto camera = listed(kOnline);
    auto tapCamera = [&] {
        tab_->dismissToast();  // a toast on the screen takes the touches
        ASSERT_TRUE(driver.selectRow(table(), {0, rowOf(kOnline)}));
        driver.settle();
    };
    auto confirmPrompt = [&] {
        camera->setStatus(4);
        tapCamera();
        auto alert = driver.topAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->alertTitle(), "发现新固件");
        EXPECT_EQ(alert->alertMessage(), "摄像机需要升级到最新固件才能正常使用");
        EXPECT_EQ(tab_->deviceInfo(), camera);
        ASSERT_TRUE(driver.pressAlertButton("确定"));
    };
    auto toastShows = [&](const std::string& text) {
        return runUntil([&] { return driver.currentToast() == text; });
    };

    // Cancelling keeps the camera asked about and sends nothing.
    camera->setStatus(4);
    tapCamera();
    EXPECT_FALSE(opened);
    ASSERT_TRUE(driver.pressAlertButton("取消"));
    driver.settle();
    EXPECT_EQ(tab_->deviceInfo(), camera);
    EXPECT_TRUE(service_.requests("/app/getNewFirmware").empty());

    // Already current: the camera opens at the next tap.
    service_.model().setFirmwareOffer(kOnline, json{{"status", 0}});
    confirmPrompt();
    EXPECT_TRUE(toastShows("当前固件已是最新版本"));
    EXPECT_FALSE(camera->status());
    tapCamera();
    EXPECT_EQ(opened, camera);
    nav_->popViewController(false);
    driver.settle();

    // Being upgraded already.
    service_.model().setFirmwareOffer(kOnline, json{{"status", 2}});
    confirmPrompt();
    EXPECT_TRUE(toastShows("摄像机正在升级"));
    EXPECT_FALSE(tab_->deviceInfo());

    // A newer firmware: the upgrade starts and the camera counts as upgrading until a result.
    service_.model().setFirmwareOffer(kOnline, json{{"status", 1},
                                                    {"newVersion", "2.0"},
                                                    {"url", "https://fw.example/2.0.bin"},
                                                    {"md5", "abc"},
                                                    {"model", "OKV"},
                                                    {"hardware", "H1"}});
    service_.setHandler("/app/upgradeIpc",
                        [](const sim::ServiceRequestRecord&, const std::string&) {
                            return json{{"errorCode", 0}};
                        });
    confirmPrompt();
    EXPECT_TRUE(toastShows("摄像机开始升级固件"));
    EXPECT_EQ(camera->status(), 2);
    EXPECT_FALSE(tab_->deviceInfo());
    EXPECT_EQ(service_.requests("/app/upgradeIpc").size(), 1u);
    opened.reset();
    tapCamera();
    EXPECT_FALSE(opened);
    ASSERT_TRUE(driver.topAlert());
    ASSERT_TRUE(driver.pressAlertButton(size_t(0)));
    postStatus({{"command", "firmwareUpgrade"}, {"sn", kOnline}, {"errorCode", 0}});
    driver.settle();
    tapCamera();
    EXPECT_EQ(opened, camera);
    nav_->popViewController(false);
    driver.settle();

    // A refused check tells the user and forgets the camera.
    sim::ServiceScript refused;
    refused.errorCode = 500;
    service_.script("/app/getNewFirmware", refused);
    confirmPrompt();
    ASSERT_TRUE(runUntil([&] { return !tab_->deviceInfo(); }));
    EXPECT_FALSE(driver.currentToast().empty());
    EXPECT_EQ(camera->status(), 4);
}

TEST_F(TabTest, RowButtonsOpenTheirScreensAndTheDemoCameraRefusesThem) {
    listAnswers(json::array(
        {{{"sn", "OWN"}, {"title", "自己的"}, {"state", 1}, {"role", 0}},
         {{"sn", "PUB"}, {"title", "公开的"}, {"state", 1}, {"role", 0}, {"public", 1}},
         {{"sn", "DEMO"}, {"title", "演示"}, {"state", 1}, {"role", 0}, {"isDemo", 1}}}));
    open();
    waitIdle();
    struct Case {
        const char* sn;
        ButtonInCell* (OVCameraCell::*button)() const;
        const char* layout;  // of the stand-in pushed; "" for none
        bool presented;
    };
    const std::vector<Case> cases = {
        {"OWN", &OVCameraCell::shareBtn, "OVShareMyCameraViewController", false},
        {"OWN", &OVCameraCell::showBtn, "OVSetShowController", true},
        {"PUB", &OVCameraCell::showBtn, "OVManagepubController", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.sn) + " " + c.layout);
        auto* row = cell(rowOf(c.sn));
        ASSERT_TRUE(row);
        ASSERT_TRUE(driver.tap((row->*c.button)()));
        driver.settle();
        if (c.presented) {
            // The whole screen, the navigation stack, presents.
            auto presented = nav_->presentedViewController();
            ASSERT_TRUE(presented);
            EXPECT_EQ(presented->nibName(), c.layout);
            presented->dismissViewController(false);
        } else {
            auto* top = nav_->topViewController();
            ASSERT_NE(top, tab_.get());
            EXPECT_EQ(top->nibName(), c.layout);
            EXPECT_EQ(top->title(), listed(c.sn)->title().value_or(""));
            EXPECT_TRUE(top->hidesBottomBarWhenPushed());
            nav_->popViewController(false);
        }
        driver.settle();
    }
    EXPECT_EQ(listed("PUB")->title(), "公开的");

    // Settings open the camera's settings screen, on the very record the list holds.
    ASSERT_TRUE(driver.tap(cell(rowOf("OWN"))->settingBtn()));
    driver.settle();
    auto* settings = dynamic_cast<OVSettingCameraViewController*>(nav_->topViewController());
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->deviceInfo(), listed("OWN"));
    EXPECT_TRUE(settings->hidesBottomBarWhenPushed());
    nav_->popViewController(false);
    driver.settle();

    auto* demo = cell(rowOf("DEMO"));
    ASSERT_TRUE(demo);
    for (auto* button : {demo->settingBtn(), demo->shareBtn(), demo->showBtn()}) {
        tab_->dismissToast();  // a toast on the screen takes the touches
        ASSERT_TRUE(driver.tap(button));
        driver.settle();
        EXPECT_EQ(nav_->topViewController(), tab_.get());
        EXPECT_FALSE(tab_->presentedViewController());
        EXPECT_EQ(driver.currentToast(),
                  "这是个演示摄像机，此功能无法使用。如果喜欢，赶紧购买一个吧！");
    }

    // The head picture and add buttons.
    platform::UserDefaults::standard().setBool(true, "isFromExchangeWiFi");
    ASSERT_TRUE(driver.tap(tab_->leftBtn()));
    driver.settle();
    EXPECT_EQ(nav_->topViewController()->nibName(), "OVMoreViewController");
    nav_->popViewController(false);
    driver.settle();
    tab_->rightBarButtonDidSelected();
    driver.settle();
    EXPECT_EQ(nav_->topViewController()->nibName(), "OVAddCameraStartViewController");
    EXPECT_FALSE(platform::UserDefaults::standard().boolForKey("isFromExchangeWiFi"));
    nav_->popViewController(false);
    driver.settle();
}

TEST_F(TabTest, DroppingASharedCameraAsksFirstThenRefetches) {
    open();
    waitIdle();
    service_.setHandler("/share/cancleShare",
                        [](const sim::ServiceRequestRecord&, const std::string&) {
                            return json{{"errorCode", 0}};
                        });
    auto* row = cell(rowOf(kShared));
    ASSERT_TRUE(row);
    ASSERT_TRUE(driver.tap(row->settingBtn()));
    driver.settle();
    auto alert = driver.topAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->alertTitle(), "删除摄像机");
    EXPECT_EQ(alert->alertMessage(), "是否删除摄像机“朋友家”？");
    EXPECT_EQ(tab_->toCancleShareDevice(), listed(kShared));
    // Cancelling sends nothing.
    ASSERT_TRUE(driver.pressAlertButton("取消"));
    driver.settle();
    EXPECT_TRUE(service_.requests("/share/cancleShare").empty());

    const size_t fetches = service_.requests("/app/getIpcList").size();
    ASSERT_TRUE(driver.tap(cell(rowOf(kShared))->settingBtn()));
    ASSERT_TRUE(driver.pressAlertButton("确定"));
    ASSERT_TRUE(waitRequests("/share/cancleShare", 1));
    auto sent = service_.requests("/share/cancleShare").back().parad;
    EXPECT_EQ(sent.value("sn", ""), kShared);
    EXPECT_EQ(sent.value("sqid", ""), qid_);
    ASSERT_TRUE(waitRequests("/app/getIpcList", fetches + 1));
    EXPECT_TRUE(runUntil([&] { return driver.currentToast() == "删除共享成功"; }));

    // A refusal tells the user why.
    service_.setHandler("/share/cancleShare",
                        [](const sim::ServiceRequestRecord&, const std::string&) {
                            return json{{"errorCode", 500}, {"errorMsg", "x"}};
                        });
    waitIdle();
    tab_->dismissToast();
    ASSERT_TRUE(driver.tap(cell(rowOf(kShared))->settingBtn()));
    ASSERT_TRUE(driver.pressAlertButton("确定"));
    EXPECT_TRUE(runUntil([&] { return driver.currentToast().rfind("删除共享失败：", 0) == 0; }))
        << driver.currentToast();
}

TEST_F(TabTest, TheHeadPictureIsFetchedUntilOneArrivesAndAgainForANewAddress) {
    std::vector<std::string> asked;
    platform::ImagePtr answer;  // none: the address gives no picture
    OVMineCameraViewController::Screens screens;
    screens.headPicture = [&](const std::string& url,
                              std::function<void(platform::ImagePtr)> done) {
        asked.push_back(url);
        platform::dispatchMain([done, picture = answer] { done(picture); });
    };
    OVMineCameraViewController::setScreens(screens);
    const std::string address = OVUserInfo::sharedUser().head_pic().value_or("");
    ASSERT_FALSE(address.empty());
    open();
    waitIdle();
    // The refresh and the appearance each try; no picture leaves "user".
    EXPECT_GE(asked.size(), 1u);
    EXPECT_EQ(asked.back(), address);
    EXPECT_EQ(tab_->leftBtn()->image(platform::ControlStateNormal)->name(), "user");
    EXPECT_FALSE(OVUserInfo::sharedUser().isLoadHeaderSuc());
    EXPECT_EQ(tab_->userHeaderUrl(), "");

    // A change of network tries again, and this time a picture comes.
    answer = platform::Image::filled({32, 32}, platform::Color::rgb255(200, 0, 0), 2);
    const size_t before = asked.size();
    platform::NotificationCenter::shared().post(kNotificationNetworkChanged);
    driver.settle();
    EXPECT_EQ(asked.size(), before + 1);
    EXPECT_EQ(tab_->leftBtn()->image(platform::ControlStateNormal), answer);
    EXPECT_TRUE(OVUserInfo::sharedUser().isLoadHeaderSuc());
    EXPECT_EQ(tab_->userHeaderUrl(), address);

    // Loaded: appearing again does not fetch, and neither does a refresh with the same address.
    nav_->pushViewController(std::make_shared<platform::ViewController>(), false);
    nav_->popViewController(false);
    driver.settle();
    EXPECT_EQ(asked.size(), before + 1);
    tab_->refresh();
    waitIdle();
    EXPECT_EQ(asked.size(), before + 1);

    // Offline nothing is fetched.
    setReachable(false);
    OVUserInfo::sharedUser().setIsLoadHeaderSuc(false);
    platform::NotificationCenter::shared().post(kNotificationNetworkChanged);
    driver.settle();
    EXPECT_EQ(asked.size(), before + 1);
    EXPECT_EQ(tab_->leftBtn()->image(platform::ControlStateNormal)->name(), "user");
}

TEST_F(TabTest, TheHeadPictureComesFromThePictureHostWithoutTheSession) {
    const std::string address = OVUserInfo::sharedUser().head_pic().value_or("");
    const std::string host = uc_.images().url("");
    ASSERT_EQ(address.rfind(host + "/head/", 0), 0u) << address;
    open();
    ASSERT_TRUE(runUntil([] { return OVUserInfo::sharedUser().isLoadHeaderSuc(); }));
    auto shown = tab_->leftBtn()->image(platform::ControlStateNormal);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->name(), "");
    EXPECT_EQ(shown->pixelWidth(), 48);
    EXPECT_EQ(uc_.images().requestCount(address.substr(host.size())), 1u);
    // The picture host is not the service: no cookie of the session goes there.
    for (const auto& r : uc_.images().requests()) {
        EXPECT_FALSE(r.headers.contains("Cookie")) << r.path;
    }
}

// Another account signs in on this phone while the previous account's head picture is
// still on its way: that late picture is no longer the user's face and is dropped; the
// placeholder shows until the new account's own picture comes.
TEST_F(TabTest, AHeadPictureThatArrivesAfterAChangeOfAccountIsDropped) {
    const std::string host = uc_.images().url("");
    const std::string before = OVUserInfo::sharedUser().head_pic().value_or("");
    ASSERT_EQ(before.rfind(host, 0), 0u) << before;
    auto oldGate = testsupport::AnswerGate::make();
    oldGate->hold();
    uc_.images().beforeAnswer(before.substr(host.size()), [oldGate] { oldGate->pass(); });
    open();
    waitIdle();
    ASSERT_TRUE(
        runUntil([&] { return uc_.images().requestCount(before.substr(host.size())) > 0; }));
    auto placeholder = platform::Image::named("user");

    // The other account, its picture held too.
    sim::UCAccountRecord other;
    other.account = "13900139000";
    other.password = servicetest::kPassword;
    other.nickname = "Trinity";
    uc_.addAccount(other);
    const std::string after = uc_.account(other.account)->headPic;
    ASSERT_EQ(after.rfind(host, 0), 0u) << after;
    ASSERT_NE(after, before);
    auto newGate = testsupport::AnswerGate::make();
    newGate->hold();
    uc_.images().beforeAnswer(after.substr(host.size()), [newGate] { newGate->pass(); });
    bool done = false, ok = false;
    OVBusinessManager::sharedBusinessManager().loginWithUsername(
        other.account, other.password, [&](const platform::Dict&) { done = ok = true; },
        [&](const platform::Dict&) { done = true; });
    ASSERT_TRUE(runUntil([&] { return done; }));
    ASSERT_TRUE(ok);
    ASSERT_EQ(OVUserInfo::sharedUser().head_pic(), after);
    // The tab comes on screen for the new account and asks for its picture.
    nav_->pushViewController(std::make_shared<platform::ViewController>(), false);
    nav_->popViewController(false);
    driver.settle();
    ASSERT_TRUE(runUntil([&] { return uc_.images().requestCount(after.substr(host.size())) > 0; }));

    // The previous account's picture comes late: dropped.
    oldGate->letGo();
    ASSERT_TRUE(runUntil(
        [&] { return platform::ImageDownloader::shared().cachedImage(before) != nullptr; }));
    driver.settle();
    EXPECT_EQ(tab_->leftBtn()->image(platform::ControlStateNormal), placeholder);
    EXPECT_EQ(OVUserInfo::sharedUser().head_img(), placeholder);
    EXPECT_FALSE(OVUserInfo::sharedUser().isLoadHeaderSuc());
    EXPECT_EQ(tab_->userHeaderUrl(), "");

    // The new account's own picture shows.
    newGate->letGo();
    ASSERT_TRUE(runUntil([] { return OVUserInfo::sharedUser().isLoadHeaderSuc(); }));
    auto own = platform::ImageDownloader::shared().cachedImage(after);
    ASSERT_TRUE(own);
    EXPECT_EQ(tab_->leftBtn()->image(platform::ControlStateNormal), own);
    EXPECT_EQ(OVUserInfo::sharedUser().head_img(), own);
    EXPECT_EQ(tab_->userHeaderUrl(), after);
    uc_.images().beforeAnswer(before.substr(host.size()), {});
    uc_.images().beforeAnswer(after.substr(host.size()), {});
}

TEST_F(TabTest, AfterPairingTheNextAppearanceShowsTheSuccessOverlayOnce) {
    open();
    waitIdle();
    auto& center = platform::NotificationCenter::shared();
    center.post(kNotificationAddCameraSuccess, nullptr, platform::Value("yes"));
    EXPECT_FALSE(tab_->showAddCameraSuccess()) << "only a number sets the flag";
    center.post(kNotificationAddCameraSuccess, nullptr, platform::Value(true));
    EXPECT_TRUE(tab_->showAddCameraSuccess());

    // The stand-in overlay: its button fetches the list again.
    nav_->pushViewController(std::make_shared<platform::ViewController>(), false);
    nav_->popViewController(false);
    driver.settle();
    EXPECT_FALSE(tab_->showAddCameraSuccess());
    auto* button = driver.find("添加成功");
    ASSERT_TRUE(button);
    picture("AddSuccess");
    const size_t fetches = service_.requests("/app/getIpcList").size();
    ASSERT_TRUE(driver.tap(button));
    ASSERT_TRUE(waitRequests("/app/getIpcList", fetches + 1));
    waitIdle();
    EXPECT_FALSE(driver.find("添加成功"));

    // An installed overlay gets the callback; a second appearance shows nothing.
    int shown = 0;
    OVMineCameraViewController::Screens screens;
    screens.addSuccess = [&](std::function<void()>) { ++shown; };
    OVMineCameraViewController::setScreens(screens);
    center.post(kNotificationAddCameraSuccess, nullptr, platform::Value(1));
    for (int i = 0; i < 2; ++i) {
        nav_->pushViewController(std::make_shared<platform::ViewController>(), false);
        nav_->popViewController(false);
        driver.settle();
    }
    EXPECT_EQ(shown, 1);
}

TEST_F(TabTest, AChangeOfUserShowsTheStoresListThenFetches) {
    open();
    waitIdle();
    ASSERT_EQ(tab_->myCameraList()->size(), 3u);
    // The store holds the list the fetch saved; a fetch held back leaves it on screen
    // meanwhile.
    auto gate = testsupport::AnswerGate::make();
    gate->hold();
    sim::ServiceScript held;
    held.beforeAnswer = [gate] { gate->pass(); };
    service_.script("/app/getIpcList", held);
    platform::NotificationCenter::shared().post(kNotificationExchangeUser);
    driver.settle();
    EXPECT_NE(tab_->myCameraList(), OVMyDeviceManager::sharedMyDeviceManager().data());
    EXPECT_EQ(table()->numberOfRows(0), 3);
    tab_->refresh();
    EXPECT_TRUE(tab_->myCameraList()->empty()) << "emptied while the fetch runs";
    EXPECT_TRUE(tab_->errorView()->isHidden());
    gate->letGo();
    waitIdle();
    EXPECT_EQ(table()->numberOfRows(0), 3);
}

// The offline copy is kept under the name the user signed in with (a phone number or a mail
// address), which need not be the user centre's account name.
TEST_F(TabTest, AChangeOfUserReadsTheStoredListUnderTheSignedInName) {
    open();
    waitIdle();
    auto& user = OVUserInfo::sharedUser();
    const auto before = user.signedUpName();
    const std::string mail = "neo@example.com";
    ASSERT_NE(user.username(), mail);
    user.setSignedUpName(mail);
    auto kept = OVDeviceInfo::init();
    kept->setSn(std::string("SN-MAIL"));
    ASSERT_TRUE(OVDBTool::replaceCamerasList({kept}));
    platform::NotificationCenter::shared().post(kNotificationExchangeUser);
    driver.settle();
    ASSERT_EQ(tab_->myCameraList()->size(), 1u);
    EXPECT_EQ(tab_->myCameraList()->front()->sn(), "SN-MAIL");
    EXPECT_EQ(table()->numberOfRows(0), 1);
    user.setSignedUpName(before);
}

}  // namespace
}  // namespace tabtest
