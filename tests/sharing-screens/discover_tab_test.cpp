// The discover tab against the simulated service: the latest and hot lists, switching
// sides, paging to the end, refreshing, empty and failed loads with what the user reads,
// the rows' texts and covers, and a tap that opens the camera.

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "app/model/ov_device_info.h"
#include "app/foundation/ov_navigation_controller.h"
#include "app/foundation/ov_system_tool.h"
#include "app/model/ov_user_info.h"
#include "app/sharing/ov_hot_cell.h"
#include "app/sharing/ov_hot_view_controller.h"
#include "app/sharing/ov_public_device_manager.h"
#include "platform/device/network_status.h"
#include "platform/ui/image.h"
#include "platform/ui/progress_hud.h"
#include "platform/ui/refresh.h"
#include "platform/ui/render.h"
#include "platform/foundation/notifications.h"
#include "platform/ui/screen.h"
#include "platform/ui/tab_bar_controller.h"
#include "platform/ui/test_driver.h"
#include "platform/ui/window.h"
#include "platform/device/image_downloader.h"
#include "tests/service-paths/paths_fixture.h"
#include "tests/sharing/public_lists.h"
#include "tests/support/answer_gate.h"
#include "tests/ui/screen_pictures.h"
#include "tests/ui/text_seen.h"

namespace {

using platform::IndexPath;
using platform::TableView;
using Devices = OVPublicDeviceManager::Devices;

constexpr int kListed = 24;  // besides the fixture's own public camera: 25 in all

using publictest::pubSn;
using publictest::sns;

sim::ServiceScript refusal(int code) {
    sim::ServiceScript s;
    s.errorCode = code;
    return s;
}
sim::ServiceScript delayed(double seconds) {
    sim::ServiceScript s;
    s.delaySeconds = seconds;
    return s;
}
sim::ServiceScript edited(std::function<void(nlohmann::json&)> edit) {
    sim::ServiceScript s;
    s.editReply = std::move(edit);
    return s;
}

class DiscoverTabTest : public pathstest::PathsTest {
  protected:
    void SetUp() override {
        PathsTest::SetUp();
        platform::uitest::installScreenPicturesOnFailure();
        publictest::seedPublicCameras(service_, kListed, [this](int i, nlohmann::json& c) {
            c["locationPub"] = i % 2 ? "北京" : "";
            c["nickName"] = "owner" + std::to_string(i);
            c["thumbnail"] = service_.thumbnailURL(pubSn(i));
        });
        service_.clearRequests();
    }
    void TearDown() override {
        OVHotViewController::setLiveViewOpener({});
        OVHotCell::setAvatarLoader({});
        platform::setTextMeasurer(nullptr);
        window_.reset();
        nav_.reset();
        hot_.reset();
        PathsTest::TearDown();
    }

    // The tab's screen in a navigation stack on a key window; its first refresh is under way.
    // `seen` runs before the main loop turns, so before any answer can land.
    void open(const std::function<void()>& seen = {}) {
        hot_ = OVHotViewController::init();
        nav_ = std::make_shared<OVNavigationController>(hot_);
        window_ = std::make_shared<platform::Window>(platform::Screen::bounds());
        window_->setRootViewController(nav_);
        window_->makeKeyAndVisible();
        if (seen) seen();
        driver.settle();
    }
    TableView* latest() { return hot_->latestTableView(); }
    TableView* hotTable() { return hot_->hotTableView(); }
    size_t listRequests() { return service_.requests("/public/getPublicList").size(); }
    // Waits until no table of the screen refreshes or loads.
    void waitIdle() {
        ASSERT_TRUE(runUntil([&] {
            for (TableView* t : {latest(), hotTable()}) {
                if (t->refreshHeader()->isRefreshing()) return false;
                if (t->refreshFooter() && t->refreshFooter()->isRefreshing()) return false;
            }
            return true;
        }));
        driver.settle();
    }
    std::vector<std::string> shownSns(TableView* table) {
        driver.layout();
        std::vector<std::string> out;
        for (int r = 0; r < table->numberOfRows(0); ++r) {
            table->scrollToRow({0, r}, platform::TableViewScrollPosition::Top, false);
            driver.layout();
            auto* cell = dynamic_cast<OVHotCell*>(table->cellForRow({0, r}));
            out.push_back(cell && cell->deviceInfo() ? cell->deviceInfo()->sn().value_or("") : "?");
        }
        table->scrollToRow({0, 0}, platform::TableViewScrollPosition::Top, false);
        driver.layout();
        return out;
    }
    // The sort orders the service answers, whole lists.
    std::vector<std::string> expectedOrder(int sortType) {
        return publictest::seededOrder(kListed, sortType, pathstest::kPublic);
    }
    std::vector<std::string> firstOf(const std::vector<std::string>& v, size_t n) {
        return {v.begin(), v.begin() + std::min(n, v.size())};
    }
    std::vector<platform::ProgressHUD*> overlays() {
        return platform::ProgressHUD::allHUDsForView(hot_->view());
    }
    bool overlayShows(const std::string& text) {
        for (auto* hud : overlays()) {
            if (hud->detailsLabelText() == text) return true;
        }
        return false;
    }
    void picture(const std::string& name) {
        driver.layout();
        EXPECT_FALSE(platform::saveScreenPicture("DiscoverTab." + name).empty());
    }
    // The message the manager itself gives for the next scripted refusal.
    std::string managerMessage(int code) {
        service_.script("/public/getPublicList", refusal(code));
        std::string message;
        bool done = false;
        OVPublicDeviceManager::sharedPublicDeviceManager().getPublicDeviceWithCategory(
            0, 0, 1, [&](auto&&...) { done = true; },
            [&](const std::string& m) {
                message = m;
                done = true;
            });
        EXPECT_TRUE(runUntil([&] { return done; }));
        return message;
    }

    std::shared_ptr<OVHotViewController> hot_;
    std::shared_ptr<OVNavigationController> nav_;
    std::shared_ptr<platform::Window> window_;
    platform::TestDriver driver;
};

TEST_F(DiscoverTabTest, OpeningShowsTheLatestAndTheHotListIsAskedForOnlyWhenChosen) {
    open([&] {
        ASSERT_TRUE(hot_->isViewLoaded());
        EXPECT_FALSE(hot_->errorView()->isHidden()) << "shown until the first answer";
        EXPECT_TRUE(latest()->refreshHeader()->isRefreshing());
    });
    EXPECT_EQ(hot_->navigationItem().titleView(), hot_->chooseView());
    waitIdle();
    EXPECT_TRUE(hot_->errorView()->isHidden());
    EXPECT_FALSE(latest()->isHidden());
    EXPECT_TRUE(hotTable()->isHidden());
    EXPECT_EQ(shownSns(latest()), firstOf(expectedOrder(0), 10));
    auto asked = service_.requests("/public/getPublicList");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].parad["sortType"], 0);
    EXPECT_EQ(asked[0].parad["page"], 0);
    EXPECT_EQ(asked[0].parad["category"], 0);
    picture("Latest");

    // "最新" again before the hot side was ever chosen: nothing changes, nothing is asked.
    ASSERT_TRUE(driver.tap(hot_->chooseView()->leftTap()));
    waitIdle();
    EXPECT_FALSE(latest()->isHidden());
    EXPECT_EQ(listRequests(), 1u);

    ASSERT_TRUE(driver.tap(hot_->chooseView()->rightTap()));
    EXPECT_EQ(hot_->chooseTap(), 1);
    waitIdle();
    EXPECT_TRUE(latest()->isHidden());
    EXPECT_FALSE(hotTable()->isHidden());
    EXPECT_EQ(shownSns(hotTable()), firstOf(expectedOrder(1), 10));
    asked = service_.requests("/public/getPublicList");
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].parad["sortType"], 1);
    picture("Hot");

    // Both lists are held now: switching shows them without asking again.
    ASSERT_TRUE(driver.tap(hot_->chooseView()->leftTap()));
    waitIdle();
    EXPECT_FALSE(latest()->isHidden());
    EXPECT_EQ(latest()->numberOfRows(0), 10);
    ASSERT_TRUE(driver.tap(hot_->chooseView()->rightTap()));
    waitIdle();
    EXPECT_EQ(hotTable()->numberOfRows(0), 10);
    EXPECT_EQ(listRequests(), 2u);
}

TEST_F(DiscoverTabTest, PagingToTheEndThenRefreshingStartsAgain) {
    open();
    waitIdle();
    struct Step {
        int rows, page;
        bool footer;
    } steps[] = {{20, 1, true}, {25, 2, true}, {25, 2, false}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.rows);
        ASSERT_TRUE(latest()->refreshFooter());
        ASSERT_TRUE(driver.pullUpToLoadMore(latest()));
        waitIdle();
        EXPECT_EQ(latest()->numberOfRows(0), s.rows);
        EXPECT_EQ(hot_->currentLatestPage(), s.page);
        EXPECT_EQ(latest()->refreshFooter() != nullptr, s.footer);
    }
    EXPECT_EQ(shownSns(latest()), expectedOrder(0));
    EXPECT_EQ(service_.requests("/public/getPublicList").back().parad["page"], 3);
    EXPECT_TRUE(overlayShows("亲，没有更多的摄像机咯!"));
    picture("End");

    // A page of cameras already listed refreshes them and still moves the counter on.
    advance(1.1);
    drain();
    EXPECT_FALSE(overlayShows("亲，没有更多的摄像机咯!"));
    ASSERT_TRUE(driver.pullToRefresh(latest()));
    waitIdle();
    EXPECT_EQ(hot_->currentLatestPage(), 0);
    EXPECT_EQ(latest()->numberOfRows(0), 10);
    ASSERT_TRUE(latest()->refreshFooter()) << "the footer comes back with a refresh";
    const auto heldFirst = (*hot_->latestList())[0];
    service_.script("/public/getPublicList", edited([sn = *heldFirst->sn()](nlohmann::json& reply) {
                        reply["devices"] = nlohmann::json::array(
                            {{{"sn", sn}, {"public", 1}, {"viewNum", 1234567}}});
                    }));
    ASSERT_TRUE(driver.pullUpToLoadMore(latest()));
    waitIdle();
    EXPECT_EQ(latest()->numberOfRows(0), 10);
    EXPECT_EQ(hot_->currentLatestPage(), 1);
    EXPECT_EQ(heldFirst->viewNum(), 1234567);
}

TEST_F(DiscoverTabTest, TheEndOfTheListIsToldHigherOnTheShortestScreen) {
    struct Case {
        double height, offset;
    } cases[] = {{480, 150}, {568, 180}, {667, 180}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.height);
        platform::ScreenProfile profile;
        profile.size = {320, c.height};
        profile.pixelMode = {640, c.height * 2};
        platform::Screen::setProfile(profile);
        open();
        waitIdle();
        for (int pull = 0; pull < 5 && latest()->refreshFooter(); ++pull) {
            ASSERT_TRUE(driver.pullUpToLoadMore(latest()));
            waitIdle();
        }
        platform::ProgressHUD* end = nullptr;
        for (auto* hud : overlays())
            if (hud->detailsLabelText() == "亲，没有更多的摄像机咯!") end = hud;
        ASSERT_TRUE(end);
        EXPECT_DOUBLE_EQ(end->yOffset(), c.offset);
        advance(1.1);
        drain();
    }
}

// The error view's sentence, as the eye reads it in the app's own fonts: every line inside the
// label's 220 x 40 frame, nothing cut with "…".
TEST_F(DiscoverTabTest, TheErrorViewReadsItsWholeSentence) {
    platform::useFontTextMeasurer();  // as the app measures
    service_.script("/public/getPublicList", refusal(2007));
    open();
    waitIdle();
    advance(2.1);  // the failure's toast goes
    drain();
    ASSERT_FALSE(hot_->errorView()->isHidden());
    auto* label =
        dynamic_cast<platform::Label*>(driver.findContaining("暂时没有获取到开放的摄像机"));
    ASSERT_TRUE(label);
    EXPECT_EQ(label->frame().size, (platform::Size{220, 40}));
    driver.layout();
    const auto screen = platform::renderScreen();
    ASSERT_TRUE(screen);
    platform::uitest::expectReadsWhole(*screen, *label);
    EXPECT_EQ(platform::uitest::wholeText(*label, platform::Color::white(), 2).lines, 2);
    picture("ErrorViewWhole");
}

TEST_F(DiscoverTabTest, EmptyAndFailedLoadsTellTheUserAndKeepTheLists) {
    const std::string refused = managerMessage(2007);
    ASSERT_FALSE(refused.empty());
    service_.clearRequests();

    // The first refresh fails: its message, and the error view stays.
    service_.script("/public/getPublicList", refusal(2007));
    open();
    waitIdle();
    EXPECT_EQ(driver.currentToast(), refused);
    EXPECT_FALSE(hot_->errorView()->isHidden());
    EXPECT_EQ(latest()->numberOfRows(0), 0);
    picture("Failed");
    advance(2.1);
    drain();

    // An empty answer is a success: no rows, no error view.
    service_.script("/public/getPublicList", edited([](nlohmann::json& reply) {
                        reply["devices"] = nlohmann::json::array();
                    }));
    ASSERT_TRUE(driver.pullToRefresh(latest()));
    waitIdle();
    EXPECT_TRUE(hot_->errorView()->isHidden());
    EXPECT_EQ(latest()->numberOfRows(0), 0);
    picture("Empty");

    // A good refresh, then a failed next page: the rows stay, the message shows.
    ASSERT_TRUE(driver.pullToRefresh(latest()));
    waitIdle();
    ASSERT_EQ(latest()->numberOfRows(0), 10);
    service_.script("/public/getPublicList", refusal(2007));
    ASSERT_TRUE(driver.pullUpToLoadMore(latest()));
    waitIdle();
    EXPECT_EQ(driver.currentToast(), refused);
    EXPECT_EQ(latest()->numberOfRows(0), 10);
    EXPECT_EQ(hot_->currentLatestPage(), 0);
    ASSERT_TRUE(latest()->refreshFooter());
    advance(2.1);
    drain();

    // Offline, a side without cameras shows the error view and asks nothing.
    platform::NetworkReachability::internet().setStatus(platform::NetworkStatus::NotReachable);
    const size_t before = listRequests();
    ASSERT_TRUE(driver.tap(hot_->chooseView()->rightTap()));
    driver.settle();
    EXPECT_FALSE(hot_->errorView()->isHidden());
    EXPECT_FALSE(hotTable()->isHidden());
    EXPECT_EQ(listRequests(), before);
    // ...and a side with cameras shows them.
    ASSERT_TRUE(driver.tap(hot_->chooseView()->leftTap()));
    driver.settle();
    EXPECT_FALSE(latest()->isHidden());
    EXPECT_EQ(latest()->numberOfRows(0), 10);
    EXPECT_EQ(listRequests(), before);
}

TEST_F(DiscoverTabTest, AnAnswerForTheSideNoLongerShownChangesNothing) {
    service_.script("/public/getPublicList", delayed(1.0));
    open();
    ASSERT_TRUE(service_.waitForRequests("/public/getPublicList", 1, 10));
    ASSERT_TRUE(driver.tap(hot_->chooseView()->rightTap()));
    ASSERT_TRUE(
        runUntil([&] { return hot_->errorView()->isHidden() && !hot_->hotList()->empty(); }));
    // The late latest answer hid the error view only.
    ASSERT_TRUE(runUntil(
        [&] { return !OVPublicDeviceManager::sharedPublicDeviceManager().latestList()->empty(); }));
    driver.settle();
    EXPECT_TRUE(hot_->latestList()->empty());
    EXPECT_FALSE(hotTable()->isHidden());
    EXPECT_EQ(hot_->chooseTap(), 1);
    // Its pull ended, so rows of the shown side still open.
    EXPECT_FALSE(latest()->refreshHeader()->isRefreshing());
    bool opened = false;
    OVHotViewController::setLiveViewOpener([&](auto&&...) {
        opened = true;
        return std::make_shared<OVBaseViewController>();
    });
    ASSERT_TRUE(driver.selectRow(hotTable(), {0, 0}));
    EXPECT_TRUE(opened);
}

TEST_F(DiscoverTabTest, RowsShowTheirOwnersPicturesFromThePictureHost) {
    open();
    waitIdle();
    driver.layout();
    for (int row : {0, 1}) {  // the rows on screen
        SCOPED_TRACE(row);
        auto* cell = dynamic_cast<OVHotCell*>(latest()->cellForRow({0, row}));
        ASSERT_TRUE(cell);
        ASSERT_TRUE(runUntil([&] {
            auto shown = cell->userIcon()->image();
            return shown && shown->name().empty() && shown->pixelWidth() == 48;
        }));
        const auto url = cell->deviceInfo()->imageUrl().value_or("");
        EXPECT_EQ(cell->userIcon()->image(), platform::ImageDownloader::shared().cachedImage(url));
    }
    // Each owner's picture was fetched once, however many rows of both lists asked for it.
    EXPECT_EQ(uc_.images().requestCount("/head/owner-2.bmp"), 1u);  // PUB23
    EXPECT_EQ(uc_.images().requestCount("/head/owner-1.bmp"), 1u);  // PUB22
    EXPECT_LE(uc_.images().requestCount("/head/owner-0.bmp"), 1u);
}

TEST_F(DiscoverTabTest, ARowShowsItsCameraAndItsCoverFromTheServiceThenFromTheCache) {
    std::vector<std::string> avatars;
    OVHotCell::setAvatarLoader([&](const std::shared_ptr<platform::ImageView>&,
                                   const std::string& url) { avatars.push_back(url); });
    open();
    waitIdle();
    driver.layout();
    auto* cell = dynamic_cast<OVHotPlusCell*>(latest()->cellForRow({0, 0}));
    ASSERT_TRUE(cell) << "a 667-pt screen takes the taller row";
    EXPECT_EQ(cell->reuseIdentifier(), "hotPlusCell");
    // Newest first: PUB23, an odd index, so with a place.
    EXPECT_EQ(cell->cameraLab()->text(), "公开23");
    EXPECT_EQ(cell->shareTimeLab()->text(), "owner23");
    EXPECT_EQ(cell->adressNameLab()->text(), "北京");
    EXPECT_EQ(cell->watchCountLab()->text(), std::to_string((23 * 7) % kListed + 1) + "人");
    auto* second = dynamic_cast<OVHotCell*>(latest()->cellForRow({0, 1}));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->adressNameLab()->text(), "来自火星");
    EXPECT_EQ(cell->userIcon()->image()->name(), "user");
    // The owner's picture, on the picture host.
    EXPECT_NE(std::find(avatars.begin(), avatars.end(), uc_.images().url("/head/owner-2.bmp")),
              avatars.end());
    EXPECT_DOUBLE_EQ(latest()->rectForRow({0, 0}).height(), 375.0 * 9 / 16 + 119);

    // The cover arrives, is kept scaled in the record and written as the service sent it.
    auto device = cell->deviceInfo();
    ASSERT_TRUE(runUntil([&] {
        return cell->cameraImage()->image() &&
               cell->cameraImage()->image()->name() != "find_default";
    }));
    EXPECT_EQ(cell->cameraImage()->image()->size(), (platform::Size{602, 338}));
    EXPECT_EQ(device->thumbnail(), cell->cameraImage()->image());
    auto path = OVHotCell::coverCachePath(device->sn());
    ASSERT_TRUE(path);
    EXPECT_EQ(path->filename(), "pubPUB23.bmp");
    ASSERT_TRUE(runUntil([&] {
        std::ifstream in(*path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        return bytes == service_.thumbnailBytes();
    }));
    picture("Covers");

    // A fresh record of the same camera reads the cache file; the download still runs (here
    // it brings no picture, so the file's cover stays).
    sim::ServiceScript notAPicture;
    notAPicture.contentType = "text/plain";
    service_.script("/thumb/PUB23", notAPicture);
    auto again = OVDeviceInfo::initWithJson(platform::Value(
        platform::Dict{{"sn", "PUB23"}, {"thumbnail", service_.thumbnailURL("PUB23")}}));
    const size_t thumbsBefore = service_.requests("/thumb/PUB23").size();
    auto fresh = OVHotCell::make();
    fresh->setDeviceInfo(again);
    EXPECT_EQ(fresh->cameraImage()->image()->name(), "find_default");
    ASSERT_TRUE(runUntil([&] { return fresh->isNoDefault(); }));
    ASSERT_TRUE(service_.waitForRequests("/thumb/PUB23", thumbsBefore + 1, 10));
    driver.settle();
    ASSERT_TRUE(again->thumbnail());
    EXPECT_EQ(again->thumbnail()->size(), (platform::Size{602, 338}));
    EXPECT_EQ(fresh->cameraImage()->image(), again->thumbnail());
    // Showing the same record again starts nothing.
    fresh->setDeviceInfo(again);
    driver.settle();
    EXPECT_EQ(service_.requests("/thumb/PUB23").size(), thumbsBefore + 1);
}

TEST_F(DiscoverTabTest, CoversThatComeLateFailOrDoNotDecodeLeaveTheRowRight) {
    auto record = [&](const std::string& sn, const std::string& url) {
        return OVDeviceInfo::initWithJson(
            platform::Value(platform::Dict{{"sn", sn}, {"thumbnail", url}}));
    };
    // A row reused while its first camera's cover is on its way.
    service_.script("/thumb/PUB01", delayed(0.5));
    auto first = record("PUB01", service_.thumbnailURL("PUB01"));
    auto second = record("PUB02", service_.baseURL() + "/missing/PUB02");
    auto cell = OVHotCell::make();
    cell->setDeviceInfo(first);
    cell->setDeviceInfo(second);
    EXPECT_EQ(cell->cameraImage()->image()->name(), "find_default");
    ASSERT_TRUE(runUntil([&] { return first->thumbnail()->name() != "find_default"; }));
    driver.settle();
    EXPECT_EQ(first->thumbnail()->size(), (platform::Size{602, 338}));
    EXPECT_EQ(cell->cameraImage()->image()->name(), "find_default") << "the row shows PUB02";

    // The second camera's download fails: the placeholder stays and is not tried again.
    ASSERT_TRUE(service_.waitForRequests("/missing/PUB02", 1, 10));
    driver.settle();
    EXPECT_EQ(second->thumbnail()->name(), "find_default");
    cell->setDeviceInfo(second);
    driver.settle();
    EXPECT_EQ(service_.requests("/missing/PUB02").size(), 1u);

    // A cache file that is no picture gives none until a download brings one.
    auto path = OVHotCell::coverCachePath(std::string("PUB03"));
    ASSERT_TRUE(path);
    std::filesystem::create_directories(path->parent_path());
    std::ofstream(*path) << "not a picture";
    auto third = record("PUB03", service_.baseURL() + "/missing/PUB03");
    auto other = OVHotCell::make();
    other->setDeviceInfo(third);
    ASSERT_TRUE(runUntil([&] { return other->isNoDefault(); }));
    EXPECT_FALSE(third->thumbnail());
    EXPECT_FALSE(other->cameraImage()->image());
}

TEST_F(DiscoverTabTest, TheCollectRowShowsOneButtonAndHandsItBack) {
    auto cell = OVPubDropdownCell::make();
    std::vector<std::pair<bool, int>> pressed;
    for (bool collect : {true, false}) {
        cell->setCellWithIndexPathOfCell({0, 4}, collect, [&](ButtonInCell& b) {
            pressed.emplace_back(&b == cell->collect_btn(), b.indexPath().row);
        });
        EXPECT_EQ(cell->collect_btn()->isHidden(), !collect);
        EXPECT_EQ(cell->removeCollect_btn()->isHidden(), collect);
        cell->collect_btn()->sendActions(platform::ControlEventTouchUpInside);
        cell->removeCollect_btn()->sendActions(platform::ControlEventTouchUpInside);
    }
    EXPECT_EQ(pressed,
              (std::vector<std::pair<bool, int>>{{true, 4}, {false, 4}, {true, 4}, {false, 4}}));
}

TEST_F(DiscoverTabTest, ViewerCountsAndPlacesReadAsTheUserSeesThem) {
    struct {
        std::optional<int64_t> count;
        const char* text;
    } cases[] = {{std::nullopt, "0人"},
                 {0, "0人"},
                 {999, "999人"},
                 {1000, "1,000人"},
                 {1234567, "1,234,567人"},
                 {123456789012, "123,456,789,012人"},
                 {1234567890123, "1234,567,890,123人"}};
    for (const auto& c : cases) EXPECT_EQ(OVHotCell::viewerCountText(c.count), c.text);
    EXPECT_EQ(OVHotCell::locationText(std::nullopt), "来自火星");
    EXPECT_EQ(OVHotCell::locationText(""), "来自火星");
    EXPECT_EQ(OVHotCell::locationText("上海"), "上海");
    // A serial number from outside stays one file in the cache folder.
    auto path = OVHotCell::coverCachePath("../x/y");
    ASSERT_TRUE(path);
    EXPECT_EQ(path->parent_path(), *OVSystemTool::getCacheImagePath());
}

TEST_F(DiscoverTabTest, ATapOpensTheCameraAndLeavingItUpdatesTheRowsCover) {
    open();
    waitIdle();
    // Without a live view, a stand-in named after the camera.
    ASSERT_TRUE(driver.selectRow(latest(), {0, 0}));
    driver.settle();
    auto* top = nav_->topViewController();
    ASSERT_NE(top, hot_.get());
    EXPECT_EQ(top->title(), "公开23");
    EXPECT_TRUE(top->hidesBottomBarWhenPushed());
    picture("StandIn");
    nav_->popViewController(false);
    driver.settle();

    std::shared_ptr<OVDeviceInfo> opened;
    std::function<void(platform::ImagePtr)> back;
    OVHotViewController::setLiveViewOpener(
        [&](const std::shared_ptr<OVDeviceInfo>& d, std::function<void(platform::ImagePtr)> b) {
            opened = d;
            back = std::move(b);
            return std::make_shared<OVBaseViewController>();
        });
    ASSERT_TRUE(driver.selectRow(latest(), {0, 2}));
    driver.settle();
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened, (*hot_->latestList())[2]);
    EXPECT_FALSE(latest()->indexPathForSelectedRow());
    nav_->popViewController(false);
    driver.settle();
    // The live view hands its last picture back from a background thread.
    auto snapshot = platform::Image::filled({301, 169}, platform::Color::rgb255(10, 200, 10), 2);
    std::thread([&] { back(snapshot); }).join();
    EXPECT_EQ(opened->thumbnail(), snapshot);
    ASSERT_TRUE(runUntil([&] {
        driver.layout();
        auto* c = dynamic_cast<OVHotCell*>(latest()->cellForRow({0, 2}));
        return c && c->cameraImage()->image() == snapshot;
    }));

    // While the latest list refreshes, a tap only deselects.
    opened.reset();
    service_.script("/public/getPublicList", delayed(1.0));
    ASSERT_TRUE(driver.pullToRefresh(latest()));
    ASSERT_TRUE(latest()->refreshHeader()->isRefreshing());
    ASSERT_TRUE(driver.selectRow(latest(), {0, 1}));
    EXPECT_FALSE(opened);
    waitIdle();
}

}  // namespace

namespace {

// The user publishes while the tab was left on "最热": the publish screen hands the camera
// over and the tab comes on screen again. The hand-over asks for the latest list once, puts
// the camera on top, and shows one tips cover for two seconds.
TEST_F(DiscoverTabTest, APublishedCameraGoesOnTopWithTheTipsForTwoSeconds) {
    // The tab inside a tab bar, as the app has it: the tips cover the tab bar's view.
    hot_ = OVHotViewController::init();
    nav_ = std::make_shared<OVNavigationController>(hot_);
    auto tabs = std::make_shared<platform::TabBarController>();
    tabs->setViewControllers({nav_});
    window_ = std::make_shared<platform::Window>(platform::Screen::bounds());
    window_->setRootViewController(tabs);
    window_->makeKeyAndVisible();
    driver.settle();
    waitIdle();
    ASSERT_EQ(sns(*hot_->latestList())[3], "PUB20");

    // The user looks at the hot side before publishing.
    const double highlightHome = hot_->chooseView()->chooseImageView()->frame().origin.x;
    ASSERT_TRUE(driver.tap(hot_->chooseView()->rightTap()));
    driver.settle();
    waitIdle();
    advance(0.3);
    drain();
    ASSERT_NE(hot_->chooseView()->chooseImageView()->frame().origin.x, highlightHome);

    // The publish: the manager's notice refreshes the side shown then, the hot one.
    platform::NotificationCenter::shared().post(kNotificationNetworkChanged);
    driver.settle();
    waitIdle();
    EXPECT_EQ(service_.requests("/public/getPublicList").back().parad["sortType"], 1);
    const size_t requestsBefore = listRequests();

    // The publish screen hands its published camera over, then the tab comes on screen again;
    // the latest list's answer is held meanwhile.
    auto gate = testsupport::AnswerGate::make();
    gate->hold();
    sim::ServiceScript held;
    held.beforeAnswer = [gate] { gate->pass(); };
    service_.script("/public/getPublicList", held);
    auto published = OVDeviceInfo::init();
    published->setSn(std::string("PUB20"));
    published->setTitlePub(std::string("我的公开"));
    published->setCommon(true);
    hot_->setPublicState(true);
    hot_->setDeviceInfo(published);
    auto comeBack = [&] {
        nav_->pushViewController(std::make_shared<OVBaseViewController>(), false);
        nav_->popViewController(false);
        driver.settle();
    };
    comeBack();
    // The tips covers on the tab bar's view, hidden or not.
    auto covers = [&] {
        int n = 0;
        for (const auto& v : tabs->view()->subviews()) {
            for (const auto& inner : v->subviews()) {
                auto* tips = dynamic_cast<platform::ImageView*>(inner.get());
                if (tips && tips->image() == platform::Image::named("find_tips")) {
                    ++n;
                    break;
                }
            }
        }
        return n;
    };
    ASSERT_TRUE(hot_->cover());
    EXPECT_EQ(covers(), 1);
    EXPECT_TRUE(hot_->cover()->isHidden()) << "shown with the refresh's answer";
    EXPECT_EQ(hot_->cover()->superview(), tabs->view());
    EXPECT_TRUE(latest()->refreshHeader()->isRefreshing());
    ASSERT_TRUE(runUntil([&] { return listRequests() == requestsBefore + 1; }));
    EXPECT_EQ(service_.requests("/public/getPublicList").back().parad["sortType"], 0);
    EXPECT_EQ(service_.requests("/public/getPublicList").back().parad["page"], 0);
    EXPECT_TRUE(published->pubCreateTime().has_value());
    EXPECT_EQ(published->nickName(), OVUserInfo::sharedUser().nickname());
    // The chooser is back on "最新" at once, as the tables are.
    auto* chooser = hot_->chooseView().get();
    EXPECT_EQ(hot_->chooseTap(), 0);
    EXPECT_FALSE(latest()->isHidden());
    EXPECT_TRUE(hotTable()->isHidden());
    EXPECT_EQ(chooser->leftTap()->image(platform::ControlStateNormal),
              platform::Image::named("find_time"));
    EXPECT_EQ(chooser->rightTap()->image(platform::ControlStateNormal),
              platform::Image::named("find_fire_sel"));
    EXPECT_EQ(chooser->leftTap()->titleColor(platform::ControlStateNormal),
              platform::Color::rgb255(67, 67, 67));
    EXPECT_DOUBLE_EQ(chooser->chooseImageView()->frame().origin.x, highlightHome);
    // Coming on screen again while the answer is awaited: still one cover, one request.
    comeBack();
    EXPECT_EQ(covers(), 1);

    gate->letGo();
    waitIdle();
    EXPECT_EQ(listRequests(), requestsBefore + 1);
    auto list = sns(*hot_->latestList());
    ASSERT_FALSE(list.empty());
    EXPECT_EQ((*hot_->latestList())[0], published);
    EXPECT_EQ(shownSns(latest())[0], "PUB20");
    EXPECT_EQ(std::count(list.begin(), list.end(), "PUB20"), 1) << "the service's copy goes";
    ASSERT_TRUE(hot_->cover());
    EXPECT_FALSE(hot_->cover()->isHidden());
    EXPECT_EQ(covers(), 1);
    picture("Published");
    advance(1.9);
    drain();
    EXPECT_TRUE(hot_->cover());
    advance(0.2);
    drain();
    EXPECT_FALSE(hot_->cover());
    EXPECT_EQ(covers(), 0);
    EXPECT_FALSE(hot_->publicState());

    // Other change notices (snapshots, edits, shares) keep the published camera on top;
    // once its publication is stopped, the next one takes it out.
    platform::NotificationCenter::shared().post(kNotificationReloadData);
    driver.settle();
    ASSERT_FALSE(hot_->latestList()->empty());
    EXPECT_EQ((*hot_->latestList())[0], published);
    EXPECT_EQ(latest()->numberOfRows(0), int(hot_->latestList()->size()));
    published->setCommon(false);
    platform::NotificationCenter::shared().post(kNotificationReloadData);
    driver.settle();
    EXPECT_EQ(std::count(hot_->latestList()->begin(), hot_->latestList()->end(), published), 0);
    EXPECT_EQ(latest()->numberOfRows(0), int(hot_->latestList()->size()));
}

// The chooser's highlight lies inside it, under the side chosen, on the screen whose
// highlight starts further in too.
TEST_F(DiscoverTabTest, TheChoosersHighlightLiesUnderTheChosenSide) {
    struct Case {
        platform::Size size, pixels;
        double start;
    } cases[] = {{{375, 667}, {750, 1334}, 6}, {{414, 736}, {1242, 2208}, 17}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size.height);
        platform::ScreenProfile profile;
        profile.size = c.size;
        profile.pixelMode = c.pixels;
        platform::Screen::setProfile(profile);
        open();
        waitIdle();
        auto* chooser = hot_->chooseView().get();
        const double width = chooser->bounds().width();
        auto under = [&](platform::Button* side) {
            const platform::Rect h = chooser->chooseImageView()->frame();
            const platform::Rect b = side->frame();
            const double middle = h.x() + h.width() / 2;
            return middle >= b.x() && middle <= b.maxX() && h.x() >= 0 && h.maxX() <= width;
        };
        EXPECT_DOUBLE_EQ(chooser->chooseImageView()->frame().x(), c.start);
        EXPECT_TRUE(under(chooser->leftTap())) << chooser->chooseImageView()->frame().x();
        ASSERT_TRUE(driver.tap(chooser->rightTap()));
        advance(0.3);
        drain();
        EXPECT_TRUE(under(chooser->rightTap())) << chooser->chooseImageView()->frame().x();
        EXPECT_FALSE(under(chooser->leftTap()));
        ASSERT_TRUE(driver.tap(chooser->leftTap()));
        advance(0.3);
        drain();
        EXPECT_TRUE(under(chooser->leftTap())) << chooser->chooseImageView()->frame().x();
        EXPECT_DOUBLE_EQ(chooser->chooseImageView()->frame().x(), c.start);
        waitIdle();
        if (c.start == 6) picture("ChooserLatest");
    }
}

TEST_F(DiscoverTabTest, AShortScreenTakesTheShortRowAndOfflineThenOnlineRefreshes) {
    platform::ScreenProfile small;
    small.size = {320, 568};
    small.pixelMode = {640, 1136};
    platform::Screen::setProfile(small);
    open();
    waitIdle();
    driver.layout();
    auto* cell = latest()->cellForRow({0, 0});
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->reuseIdentifier(), "hotCell");
    EXPECT_EQ(dynamic_cast<OVHotPlusCell*>(cell), nullptr);
    EXPECT_DOUBLE_EQ(latest()->rectForRow({0, 0}).height(), 320.0 * 9 / 16 + 110);
    picture("Short");

    // Offline, the empty hot side shows the error view; the network coming back refreshes
    // the shown side, and its answer hides the view again.
    platform::NetworkReachability::internet().setStatus(platform::NetworkStatus::NotReachable);
    ASSERT_TRUE(driver.tap(hot_->chooseView()->rightTap()));
    driver.settle();
    EXPECT_FALSE(hot_->errorView()->isHidden());
    platform::NetworkReachability::internet().setStatus(platform::NetworkStatus::ReachableViaWiFi);
    platform::NotificationCenter::shared().post(kNotificationNetworkChanged);
    driver.settle();
    waitIdle();
    EXPECT_TRUE(hot_->errorView()->isHidden());
    EXPECT_EQ(hotTable()->numberOfRows(0), 10);
    EXPECT_EQ(service_.requests("/public/getPublicList").back().parad["sortType"], 1);
}

}  // namespace
