// The alarm-event screens driven like a finger would, against the simulated service: one
// camera's list (first page, paging on pull-up, empty, failed loads), the account's list of
// all cameras (paging, opening a camera's list), event pictures fetched once and cached,
// and the full-screen picture.

#include <ctime>
#include <filesystem>

#include <gtest/gtest.h>

#include "app/model/ov_device_info.h"
#include "app/store/ov_db_tool.h"
#include "app/foundation/ov_navigation_controller.h"
#include "app/messages/ov_event_screens.h"
#include "app/messages/ov_message_manager.h"
#include "app/messages/ov_msg_cells.h"
#include "app/model/ov_event_info.h"
#include "app/model/ov_user_info.h"
#include "platform/ui/desktop_input.h"
#include "platform/ui/interface.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/photo_browser.h"
#include "platform/ui/render.h"
#include "platform/ui/resources.h"
#include "platform/ui/screen.h"
#include "platform/ui/tab_bar_controller.h"
#include "platform/ui/test_driver.h"
#include "platform/ui/window.h"
#include "tests/service-paths/paths_fixture.h"
#include "tests/ui/screen_pictures.h"

namespace {

using pathstest::kOffline;
using pathstest::kOnline;
using platform::IndexPath;

// The variable exists so that the call runs during static initialisation, before any test body;
// nothing here reads its value.
const bool picturesOnFailure = platform::uitest::installScreenPicturesOnFailure();

// Looked up through the same resources as the app's texts, so the transport case below compares
// against the localized wording and not a literal copy of it.
const std::string kWeak = platform::Resources::localizedString("Network is weak, please try again");

class EventScreensTest : public pathstest::PathsTest {
  protected:
    // The window goes first and the tab bar it shows next, so the screens lose these owners while
    // the base fixture is still up. The base teardown must therefore stay last.
    void TearDown() override {
        window_.reset();
        tabs_.reset();
        PathsTest::TearDown();
    }

    // `root` in a navigation stack, the first tab of a tab bar on a visible window.
    std::shared_ptr<OVNavigationController> show(std::shared_ptr<platform::ViewController> root) {
        // The tab bar and window are kept in members because the caller gets only the navigation
        // stack back. Calling show() again replaces both, so one test can put up several screens
        // in turn.
        auto nav = std::make_shared<OVNavigationController>(std::move(root));
        tabs_ = std::make_shared<platform::TabBarController>();
        tabs_->setViewControllers({nav});
        window_ = std::make_shared<platform::Window>();
        window_->setRootViewController(tabs_);
        window_->makeKeyAndVisible();
        // After this the screen is laid out, but its first load may still be running. Tests call
        // waitIdle() before they look at rows.
        driver.settle();
        return nav;
    }

    // The camera carries just a serial number and a title: the number selects whose events are
    // asked for, the title becomes the screen's heading. The returned pointer also keeps alive the
    // table that tests hold by reference.
    std::shared_ptr<OVWarningViewController> showCamera(const char* sn, const char* title) {
        auto camera = OVDeviceInfo::init();
        camera->setSn(sn);
        camera->setTitle(title);
        auto screen = OVWarningViewController::initWithDeviceInfo(camera);
        show(screen);
        return screen;
    }

    // Either control may be absent, so each is checked for null before it is asked. A table with
    // neither counts as idle.
    static bool refreshing(platform::TableView& t) {
        return (t.refreshHeader() && t.refreshHeader()->isRefreshing()) ||
               (t.refreshFooter() && t.refreshFooter()->isRefreshing());
    }
    // Waits until the list's controls stopped, then lays the screen out.
    void waitIdle(platform::TableView& t) {
        // A fatal assertion in a helper leaves only the helper: after a timeout the test is marked
        // failed with the view tree printed, yet the calling test goes on with its next line.
        ASSERT_TRUE(runUntil([&] { return !refreshing(t); })) << driver.dumpTree();
        driver.settle();
    }

    // `count` events of one camera at times base+count-1 down to base, types from `types`.
    void addEvents(const char* sn, int count, int64_t base, std::vector<int> types = {1, 2}) {
        for (int i = 0; i < count; ++i)
            service_.model().addEvent(sn, {types[size_t(i) % types.size()], base + i, ""});
    }

    // Returns one (page, row) pair for each recorded request to the path, in the order of the
    // recording, so back() is the latest load. A parameter that was not sent reads as -1, which
    // matches no real page and fails the comparison.
    std::vector<std::pair<int64_t, int64_t>> pagesAsked(const std::string& path) {
        std::vector<std::pair<int64_t, int64_t>> out;
        for (const auto& r : service_.requests(path))
            out.emplace_back(r.parad.value("page", int64_t(-1)), r.parad.value("row", int64_t(-1)));
        return out;
    }

    // Settles first so the picture shows the screen at rest. A picture that could not be written
    // is a non-fatal failure, so the remaining checks of the test still run.
    void savePicture(const std::string& name) {
        driver.settle();
        auto path = platform::saveScreenPicture(name);
        EXPECT_FALSE(path.empty()) << name;
        if (!path.empty()) std::printf("screen picture: %s\n", path.c_str());
    }

    platform::TestDriver driver;
    // Owns the visible screens through its root controller. A test that wants to see a screen
    // destroyed has to let go of this and of tabs_ as well as of its own pointer.
    std::shared_ptr<platform::Window> window_;
    std::shared_ptr<platform::TabBarController> tabs_;
};

// The count of 101 gives two full pages and a third with a single row, so the test covers a full
// page, a partly filled one and the empty one after it.
TEST_F(EventScreensTest, CameraListLoadsFiftyAPageAndAppendsTheNextOnPullUp) {
    addEvents(kOnline, 101, 1000);
    addEvents(kOffline, 3, 5000);  // another camera's events stay out
    auto screen = showCamera(kOnline, "客厅");
    // A reference into the screen, valid only as long as the screen lives.
    auto& table = *screen->warningTableView();
    waitIdle(table);
    EXPECT_EQ(screen->title(), "客厅");
    ASSERT_EQ(screen->warningList().size(), 50u);
    EXPECT_EQ(screen->currentCount(), 50);
    // Newest first: 1000 + 101 - 1 = 1100. The other camera's events, at 5000 to 5002, are later
    // still, so if they leaked in they would stand at the front and fail this line.
    EXPECT_EQ(screen->warningList().front()->createtime(), 1100);
    EXPECT_TRUE(screen->noMessageLabel()->isHidden());
    savePicture("event_screens_camera_list");

    // Rows show the event they stand for, in every reused cell.
    auto checkRows = [&] {
        // Goes from the cell to its current row and from there to the event, because a reused cell
        // may have shown another event before. Run once at the top and again after scrolling to
        // the end.
        for (auto* cell : table.visibleCells()) {
            auto path = table.indexPathForCell(cell);
            ASSERT_TRUE(path);
            const auto& event = screen->warningList()[size_t(path->row)];
            auto* row = dynamic_cast<OVShortWarningCell*>(cell);
            ASSERT_NE(row, nullptr);
            // Two texts are enough here, since addEvents() was called with its default types 1 and
            // 2.
            EXPECT_EQ(row->warningTypeL()->text(),
                      event->type() == 1 ? "摄像机上线" : "摄像机离线");
            EXPECT_EQ(row->dateLabel()->text(), eventTimeText(event->createtime()));
        }
    };
    checkRows();

    // Rows expected after a pull-up and the page that pull-up must have asked for. 101 rows reach
    // into the third page, so the next one is 4; its empty answer must leave the count at 101.
    struct Step {
        size_t rows;
        int64_t page;
    };
    // 50 loaded ask for page 2; 100 for page 3; 101 for page 4, which is empty.
    for (Step step : {Step{100, 2}, Step{101, 3}, Step{101, 4}}) {
        SCOPED_TRACE(step.page);
        ASSERT_TRUE(driver.pullUpToLoadMore(&table));
        waitIdle(table);
        EXPECT_EQ(screen->warningList().size(), step.rows);
        EXPECT_EQ(pagesAsked("/app/eventList").back(), std::make_pair(step.page, int64_t(50)));
    }
    // The oldest event ends the list, which shows that the pages were appended in order.
    EXPECT_EQ(screen->warningList().back()->createtime(), 1000);
    // Row 100 is the 101st and last. Jumping there makes the table fill cells for rows far from
    // those checked before.
    table.scrollToRow({0, 100}, platform::TableViewScrollPosition::Bottom, false);
    driver.settle();
    checkRows();

    // A pull-down starts again from page 1 and replaces the list.
    ASSERT_TRUE(driver.pullToRefresh(&table));
    waitIdle(table);
    // Falls from 101 back to 50: the first page replaces the rows and is not added to them.
    EXPECT_EQ(screen->warningList().size(), 50u);
    EXPECT_EQ(pagesAsked("/app/eventList").back(), std::make_pair(int64_t(1), int64_t(50)));
    for (const auto& r : service_.requests("/app/eventList"))
        EXPECT_EQ(r.parad.value("sn", ""), kOnline);
}

TEST_F(EventScreensTest, ACameraWithoutEventsShowsNoMessage) {
    auto screen = showCamera(kOffline, "门口");
    waitIdle(*screen->warningTableView());
    EXPECT_TRUE(screen->warningList().empty());
    // Comparing pointers shows that the view found by its text is the screen's own label and not
    // another one with the same words.
    EXPECT_EQ(driver.find("没有任何消息"), screen->noMessageLabel().get());
    savePicture("event_screens_camera_empty");
}

TEST_F(EventScreensTest, TheNoMessageNoticeSitsHigherBelowSystemVersionSeven) {
    // The same phone on three systems: the notice keeps its place from 7 on and sits 64
    // points higher below 7.
    auto noticeCentre = [&](double systemVersion) {
        // The profile has to be set before the screen is built, because the notice's place depends
        // on the system version in force at that time.
        platform::Screen::setProfile({{320, 568}, 2, {640, 1136}, systemVersion});
        auto screen = showCamera(kOffline, "门口");
        waitIdle(*screen->warningTableView());
        EXPECT_EQ(driver.find("没有任何消息"), screen->noMessageLabel().get());
        EXPECT_DOUBLE_EQ(screen->noMessageLabel()->center().x,
                         screen->view()->bounds().width() / 2);
        return screen->noMessageLabel()->center().y;
    };
    // The value for 9.0 is the baseline: 7.0 must equal it exactly, and 6.1 must be 64 less.
    const double nine = noticeCentre(9.0);
    EXPECT_DOUBLE_EQ(noticeCentre(7.0), nine);
    EXPECT_DOUBLE_EQ(noticeCentre(6.1), nine - 64);
}

TEST_F(EventScreensTest, AFailedOrRefusedLoadKeepsTheRowsAndTellsTheUser) {
    struct Case {
        const char* name;
        sim::ServiceScript script;
        std::string toast;
    };
    sim::ServiceScript broken;
    broken.httpStatus = 500;
    sim::ServiceScript offline;
    offline.errorCode = 441;
    // Despite the variable's name this answer does carry a message, and that message is the toast
    // expected. The 441 answer above sets none, and its expected toast is a different text.
    sim::ServiceScript refusedSilently;
    refusedSilently.errorCode = 2004;
    refusedSilently.errorMsg = "事件不存在";
    const Case cases[] = {{"transport", broken, kWeak},
                          {"camera offline", offline, "摄像机离线了！"},
                          {"refusal", refusedSilently, "事件不存在"}};
    // Sixty events leave ten for the second page, so a pull-up has something to fetch and the good
    // load at the end has a visible effect.
    addEvents(kOnline, 60, 1000);
    auto screen = showCamera(kOnline, "客厅");
    auto& table = *screen->warningTableView();
    waitIdle(table);
    ASSERT_EQ(screen->warningList().size(), 50u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // First page and next page alike.
        for (bool pullUp : {false, true}) {
            SCOPED_TRACE(pullUp);
            // Set again before each pull. The last script is used up by its own pull, since the
            // load after the loops succeeds without anything being reset.
            service_.script("/app/eventList", c.script);
            ASSERT_TRUE(pullUp ? driver.pullUpToLoadMore(&table) : driver.pullToRefresh(&table));
            waitIdle(table);
            EXPECT_EQ(driver.currentToast(), c.toast);
            EXPECT_EQ(screen->warningList().size(), 50u);
            // The count must stay in step with the rows after a failure, so that a later pull-up
            // carries on behind row 50.
            EXPECT_EQ(screen->currentCount(), 50);
            EXPECT_TRUE(screen->noMessageLabel()->isHidden());
            if (!pullUp && std::string(c.name) == "transport")
                savePicture("event_screens_camera_failed_load");
            // Moving past the toast and checking that it is gone keeps the next round from passing
            // on the message left by this one.
            advance(3);  // the toast goes away
            EXPECT_EQ(driver.currentToast(), "");
        }
    }
    // The next good load carries on where the list is.
    ASSERT_TRUE(driver.pullUpToLoadMore(&table));
    waitIdle(table);
    // 50 kept rows plus the 10 left on the second page: the six failed loads neither skipped a
    // page nor repeated one.
    EXPECT_EQ(screen->warningList().size(), 60u);
}

TEST_F(EventScreensTest, AnAnswerWithoutAnErrorCodeFillsTheList) {
    addEvents(kOnline, 60, 1000);
    sim::ServiceScript silent;
    // Removes the field altogether, which is a different case from sending a success code. The
    // list must take such an answer as a good one, with no toast.
    silent.editReply = [](nlohmann::json& reply) { reply.erase("errorCode"); };
    // Keeps the script in force for both the first page and the pull-up.
    silent.times = -1;
    service_.script("/app/eventList", silent);
    auto screen = showCamera(kOnline, "客厅");
    auto& table = *screen->warningTableView();
    waitIdle(table);
    EXPECT_EQ(screen->warningList().size(), 50u);
    EXPECT_TRUE(screen->noMessageLabel()->isHidden());
    EXPECT_EQ(driver.currentToast(), "");
    ASSERT_TRUE(driver.pullUpToLoadMore(&table));
    waitIdle(table);
    EXPECT_EQ(screen->warningList().size(), 60u);
    EXPECT_EQ(driver.currentToast(), "");
    ASSERT_FALSE(service_.requests("/app/eventList").empty());
}

TEST_F(EventScreensTest, APageThatAnswersAfterTheListWasReplacedIsDropped) {
    // With 70 events the second page holds 20, so a late answer wrongly appended would show as 70
    // rows where 50 are expected.
    addEvents(kOnline, 70, 1000);
    auto screen = showCamera(kOnline, "客厅");
    auto& table = *screen->warningTableView();
    waitIdle(table);
    sim::ServiceScript slow;
    slow.delaySeconds = 0.5;
    service_.script("/app/eventList", slow);
    ASSERT_TRUE(driver.pullUpToLoadMore(&table));  // page 2, answered late
    // The first request was the opening load, the second is the pull-up. Waiting for it to arrive
    // makes sure the delay is spent on page 2 and not on the new first page.
    ASSERT_TRUE(service_.waitForRequests("/app/eventList", 2, 10));
    screen->firstPage();  // a new list starts meanwhile
    ASSERT_TRUE(runUntil([&] { return service_.requests("/app/eventList").size() == 3; }));
    waitIdle(table);
    ASSERT_TRUE(runUntil([&] { return screen->currentCount() == 50; }));
    // Longer than the 0.5 second delay, so the answer for page 2 has had time to arrive before the
    // rows are counted again.
    settle(0.7);
    EXPECT_EQ(screen->warningList().size(), 50u);
    EXPECT_FALSE(refreshing(table));

    // A screen that is gone ignores its answer.
    service_.script("/app/eventList", slow);
    // A weak pointer watches the screen without keeping it alive. Once the strong owners below are
    // released, `table` refers to a view that is gone and must not be used.
    std::weak_ptr<OVWarningViewController> gone = screen;
    screen->firstPage();
    window_->setHidden(true);
    window_.reset();
    tabs_.reset();
    screen.reset();
    // Again longer than the delay: the answer comes back when its screen no longer has an owner,
    // and must neither crash nor keep it alive.
    settle(0.8);
    EXPECT_TRUE(gone.expired());
}

TEST_F(EventScreensTest, PicturesAreFetchedOnceCachedAndOpenFullScreen) {
    // Three types at falling times, so they land in rows 0, 1 and 2 as added: one with a picture,
    // one short row and one without height. The 999 milliseconds matter later, in the time text
    // and in the request.
    service_.model().addEvent(kOnline, {3, 1700000000999, ""});
    service_.model().addEvent(kOnline, {2, 1700000000500, ""});
    service_.model().addEvent(kOnline, {4, 1700000000400, ""});
    auto screen = showCamera(kOnline, "客厅");
    auto& table = *screen->warningTableView();
    waitIdle(table);
    ASSERT_EQ(screen->warningList().size(), 3u);
    auto event = screen->warningList()[0];
    // The picture arrives in two steps, first on the event and then in the cell, so each has its
    // own wait. The second compares pointers: the cell must show the event's own image and not an
    // equal copy.
    ASSERT_TRUE(runUntil([&] { return event->thumbnail() != nullptr; }));
    driver.settle();
    auto* cell = dynamic_cast<OVMsgCell*>(table.cellForRow({0, 0}));
    ASSERT_NE(cell, nullptr);
    ASSERT_TRUE(
        runUntil([&] { return cell->myCameraCachImageView()->image() == event->thumbnail(); }));
    const double scale = platform::Screen::scale();
    // The event keeps a reduced picture, sized in pixels for the screen: the width in points times
    // the scale.
    EXPECT_EQ(event->thumbnail()->pixelWidth(), int(kEventPictureWidth * scale));
    EXPECT_EQ(cell->myAlertTypeLab()->text(), "画面变化");
    EXPECT_EQ(cell->myCameraNameBtn()->title(platform::ControlStateNormal), "客厅");
    EXPECT_EQ(cell->myAlertDateLab()->text(), eventTimeText(1700000000000));
    EXPECT_TRUE(OVMessageManager::isExistCacheImageOfEventInfo(*event));
    // The offline row needs no picture; the sound alarm takes no space.
    EXPECT_EQ(table.rectForRow({0, 1}).height(), 59);
    // The row has no height but stays in the table, so row numbers still match the positions in
    // warningList().
    EXPECT_EQ(table.rectForRow({0, 2}).height(), 0);
    EXPECT_EQ(table.rectForRow({0, 0}).height(), 90);
    auto asked = service_.requests("/app/getEventData");
    ASSERT_EQ(asked.size(), 1u);
    // The request carries the time in full milliseconds, as text, although the row above shows it
    // cut to whole seconds.
    EXPECT_EQ(asked[0].parad.value("time", ""), "1700000000999");
    EXPECT_EQ(asked[0].parad.value("type", ""), "3");

    // Showing the rows again fetches nothing; neither does a fresh list, whose event finds
    // its picture in the cache.
    table.reloadData();
    driver.settle();
    ASSERT_TRUE(driver.pullToRefresh(&table));
    waitIdle(table);
    ASSERT_TRUE(runUntil([&] { return screen->warningList()[0]->thumbnail() != nullptr; }));
    // The recording was not cleared, so this single request covers the first showing, the reload
    // and the refreshed list together.
    EXPECT_EQ(service_.requests("/app/getEventData").size(), 1u);

    // The row opens the cached picture full screen, at its full size.
    ASSERT_TRUE(table.tapRow({0, 0}));
    driver.settle();
    auto* browser = dynamic_cast<platform::PhotoBrowser*>(driver.topViewController());
    ASSERT_NE(browser, nullptr);
    ASSERT_EQ(browser->numberOfPhotos(), 1u);
    ASSERT_TRUE(browser->photos()[0]->image());
    auto full = OVMessageManager::getLocalEventImageWithEventInfo(*event);
    ASSERT_TRUE(full);
    EXPECT_EQ(browser->photos()[0]->image()->pixelWidth(), full->pixelWidth());
    // Needed for the check before it to mean something: were both widths the same, a browser
    // showing only the reduced picture would pass too.
    EXPECT_NE(full->pixelWidth(), event->thumbnail()->pixelWidth());
    savePicture("event_screens_picture_full_screen");
    // Escape closes it by its done button, as the finger does.
    EXPECT_TRUE(platform::keys::back());
    driver.settle();
    EXPECT_EQ(driver.topViewController(), screen.get());
    // The top screen alone would not prove it; this shows that the browser is no longer presented
    // over the list.
    EXPECT_EQ(screen->presentedViewController(), nullptr);
    // A short row opens nothing.
    ASSERT_TRUE(table.tapRow({0, 1}));
    driver.settle();
    EXPECT_EQ(driver.topViewController(), screen.get());
}

TEST_F(EventScreensTest, ARowWithoutItsPictureYetOrARefreshingListOpensNothing) {
    service_.model().addEvent(kOnline, {3, 2000, ""});
    sim::ServiceScript slow;
    slow.delaySeconds = 1;
    service_.script("/app/getEventData", slow);
    auto screen = showCamera(kOnline, "客厅");
    auto& table = *screen->warningTableView();
    waitIdle(table);
    // The request must be out but not answered, so that the tap falls within the one second in
    // which the row has no picture.
    ASSERT_TRUE(service_.waitForRequests("/app/getEventData", 1, 10));
    ASSERT_TRUE(table.tapRow({0, 0}));
    driver.settle();
    EXPECT_EQ(driver.topViewController(), screen.get());
    // The second half needs the picture to be there, so that only the running refresh can be what
    // stops the row from opening.
    ASSERT_TRUE(runUntil([&] { return screen->warningList()[0]->thumbnail() != nullptr; }));

    // With the picture cached, a list refreshing from the top still opens nothing.
    service_.script("/app/eventList", slow);
    ASSERT_TRUE(driver.pullToRefresh(&table));
    // Confirms that the delayed answer is still pending; otherwise the tap would be tested against
    // an idle list.
    ASSERT_TRUE(table.refreshHeader()->isRefreshing());
    // The tap's own result is left unchecked; what counts is that no other screen comes on top.
    table.tapRow({0, 0});
    driver.settle();
    EXPECT_EQ(driver.topViewController(), screen.get());
    // Lets the delayed load end before the fixture is torn down.
    waitIdle(table);
}

TEST_F(EventScreensTest, AReusedRowDropsThePictureRequestOfTheEventItShowedBefore) {
    service_.model().addEvent(kOnline, {3, 3000, ""});
    service_.model().addEvent(kOnline, {3, 2000, ""});
    // The cell is loaded by name without a table, so its interface has to be registered before the
    // load.
    registerEventCellInterfaces();
    auto cell = platform::loadLastFromInterface<OVMsgCell>("OVMsgCell", nullptr);
    ASSERT_NE(cell, nullptr);
    auto camera = OVDeviceInfo::init();
    camera->setSn(kOnline);
    // The two events differ only in their time, which is what tells their picture requests apart.
    auto first = std::make_shared<OVEventInfo>(OVEventInfo::Fields{3, 3000, camera, nullptr});
    auto second = std::make_shared<OVEventInfo>(OVEventInfo::Fields{3, 2000, camera, nullptr});
    sim::ServiceScript slow;
    slow.delaySeconds = 1;
    service_.script("/app/getEventData", slow);
    cell->setCellWithEventInfo(first, nullptr, {0, 0});
    ASSERT_TRUE(service_.waitForRequests("/app/getEventData", 1, 10));
    // Same cell, other event, as when a row is reused during scrolling. Waiting for the first
    // request before this makes sure there is one to withdraw.
    cell->setCellWithEventInfo(second, nullptr, {0, 0});
    EXPECT_EQ(cell->eventInfo(), second);
    ASSERT_TRUE(runUntil([&] { return second->thumbnail() != nullptr; }));
    ASSERT_TRUE(
        runUntil([&] { return cell->myCameraCachImageView()->image() == second->thumbnail(); }));
    // Longer than the one second delay, so a first answer that was still wanted would have come in
    // by now.
    settle(1.2);
    // The first request was withdrawn: its event got no picture and the row shows the second.
    EXPECT_EQ(first->thumbnail(), nullptr);
    EXPECT_EQ(cell->myCameraCachImageView()->image(), second->thumbnail());

    // Offline and sound events take their icons without asking the service.
    service_.clearRequests();
    // No wait between setting the event and checking the image: these icons must be in place as
    // soon as the call returns.
    for (int type : {2, 4}) {
        auto e = std::make_shared<OVEventInfo>(OVEventInfo::Fields{type, 1, camera, nullptr});
        cell->setCellWithEventInfo(e, nullptr, {0, 0});
        EXPECT_EQ(cell->myCameraCachImageView()->image(), e->thumbnail());
        // Without this the comparison above would also hold if both images were null.
        EXPECT_TRUE(e->thumbnail());
        EXPECT_EQ(cell->myAlertTypeLab()->text(), type == 2 ? "摄像机离线" : "声音报警");
    }
    // Gives a stray request time to reach the service before the recording is checked to be empty.
    settle(0.2);
    EXPECT_TRUE(service_.requests("/app/getEventData").empty());
}

TEST(EventTimeText, WholeSecondsWithATrailingSpaceFractionsDropped) {
    const time_t second = 1700000000;
    std::tm local{};
    // The expected text is made from local time, so the test holds in whatever time zone it runs.
    ASSERT_TRUE(localtime_r(&second, &local));
    char expected[64];
    std::strftime(expected, sizeof expected, "%Y-%m-%d %H:%M:%S ", &local);
    EXPECT_EQ(eventTimeText(1700000000999), expected);
    EXPECT_EQ(eventTimeText(1700000000000), expected);
    EXPECT_NE(eventTimeText(1700000001000), expected);
    // Ten characters of date, a space, eight of time and the trailing space make 20.
    EXPECT_EQ(eventTimeText(1700000000999).size(), 20u);
}

// A short row between two tall ones as the eye sees it: as much blank above its lines as
// below them, not pressed against the next row.
TEST_F(EventScreensTest, AShortRowBetweenTallOnesStandsInTheMiddleOfItsSpace) {
    // Added oldest first with types 3, 2, 3; listed newest first they give the same pattern, a
    // short row between two tall ones.
    addEvents(kOnline, 3, 1000, {3, 2, 3});
    auto screen = OVMsgViewController::init();
    show(screen);
    auto& table = *screen->msgTableView();
    waitIdle(table);
    ASSERT_TRUE(screen->msgList());
    ASSERT_EQ(screen->msgList()->size(), 3u);
    ASSERT_EQ((*screen->msgList())[1]->type(), 2);
    auto* above = dynamic_cast<OVMsgCell*>(table.cellForRow({0, 0}));
    auto* middle = dynamic_cast<OVShortMsgCellTableViewCell*>(table.cellForRow({0, 1}));
    auto* below = dynamic_cast<OVMsgCell*>(table.cellForRow({0, 2}));
    ASSERT_TRUE(above && middle && below);
    // Converts to window coordinates, since frames inside different cells cannot be compared
    // directly.
    auto on = [](platform::View& v) { return v.convertRect(v.bounds(), nullptr); };
    // The picture and the date stand side by side as possible lowest parts of the upper row, so
    // the blank begins below whichever ends further down.
    const double aboveEnds =
        std::max(on(*above->myCameraCachImageView()).maxY(), on(*above->myAlertDateLab()).maxY());
    const double over = on(*middle->cameraNameBtn()).minY() - aboveEnds;
    const double under = on(*below->myCameraNameBtn()).minY() - on(*middle->dateLab()).maxY();
    // The blank above the short row's name and the blank below its date may differ by 2 points at
    // most.
    EXPECT_NEAR(over, under, 2);
    // The tall rows' own content stays whole inside them.
    for (OVMsgCell* tall : {above, below}) {
        // Rules out reaching the balance by pushing the tall rows' content past their own edges.
        const platform::Rect row = on(*tall);
        EXPECT_GE(on(*tall->myCameraNameBtn()).minY(), row.minY());
        EXPECT_LE(on(*tall->myCameraCachImageView()).maxY(), row.maxY());
        EXPECT_LE(on(*tall->myAlertDateLab()).maxY(), row.maxY());
    }
    savePicture("event_screens_short_between_tall");
}

TEST_F(EventScreensTest, AccountListPagesAllCamerasAndACameraNameOpensItsList) {
    // The second camera's events, 2000 to 2014, are all newer than the first's, 1000 to 1014, so
    // they fill rows 0 to 14. Row 0 is the event at 2014, offset 14 and so type 2; the first type
    // 3 is the event at 1013, in row 16.
    addEvents(kOnline, 15, 1000, {1, 3});
    addEvents(kOffline, 15, 2000, {2, 4});
    auto screen = OVMsgViewController::init();
    auto nav = show(screen);
    auto& table = *screen->msgTableView();
    waitIdle(table);
    EXPECT_TRUE(nav->isNavigationBarHidden());
    ASSERT_TRUE(screen->msgList());
    EXPECT_EQ(screen->msgList()->size(), 20u);
    // The screen shows the manager's shared list itself, the same object and not a copy.
    EXPECT_EQ(screen->msgList(), OVMessageManager::sharedMessageManager().data());
    EXPECT_TRUE(screen->noMessageLabel()->isHidden());
    savePicture("event_screens_account_list");

    ASSERT_TRUE(driver.pullUpToLoadMore(&table));
    waitIdle(table);
    // The account list loads 20 rows a page, unlike the 50 of a single camera's list, so 30 events
    // take two loads.
    EXPECT_EQ(screen->msgList()->size(), 30u);
    std::vector<int64_t> pages;
    for (auto [page, row] : pagesAsked("/app/account/event")) pages.push_back(page);
    EXPECT_EQ(pages, (std::vector<int64_t>{1, 2}));
    // Rows by type: the sound alarms take no space; pictures are tall here.
    for (int i = 0; i < 30; ++i) {
        const auto& e = (*screen->msgList())[size_t(i)];
        // Type 3 rows are 118 high here against 90 in a single camera's list; the short and the
        // empty heights are the same in both.
        double expected = e->type() == 3 ? 118 : e->type() == 4 ? 0 : 59;
        EXPECT_EQ(table.rectForRow({0, i}).height(), expected) << i;
    }

    // A picture row opens its picture: the row's at once, the full one once read.
    int pictureRow = -1;
    for (int i = 0; i < 30 && pictureRow < 0; ++i)
        if ((*screen->msgList())[size_t(i)]->type() == 3) pictureRow = i;
    ASSERT_GE(pictureRow, 0);
    auto pictured = (*screen->msgList())[size_t(pictureRow)];
    // Brings the row on screen, so that it has a cell, which is what asks for the picture.
    table.scrollToRow({0, pictureRow}, platform::TableViewScrollPosition::Middle, false);
    driver.settle();
    ASSERT_TRUE(runUntil([&] { return pictured->thumbnail() != nullptr; }));
    driver.settle();
    ASSERT_TRUE(table.tapRow({0, pictureRow}));
    driver.settle();
    auto* browser = dynamic_cast<platform::PhotoBrowser*>(driver.topViewController());
    ASSERT_NE(browser, nullptr);
    auto full = OVMessageManager::getLocalEventImageWithEventInfo(*pictured);
    ASSERT_TRUE(full);
    // The image is read afresh on each turn because the browser may replace the row's reduced
    // picture with the full one; equal widths mark the change.
    ASSERT_TRUE(runUntil([&] {
        auto shown = browser->photos()[0]->image();
        return shown && shown->pixelWidth() == full->pixelWidth();
    }));
    EXPECT_TRUE(platform::keys::back());  // Escape: the browser's done button
    driver.settle();
    ASSERT_EQ(driver.topViewController(), screen.get());

    // The camera name of a row opens that camera's own list, without the tab bar.
    table.scrollToRow({0, 0}, platform::TableViewScrollPosition::Top, false);
    // Row 0 must be back on screen before its cell is fetched, since the list was last scrolled to
    // the picture row.
    driver.settle();
    auto* row = dynamic_cast<OVShortMsgCellTableViewCell*>(table.cellForRow({0, 0}));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->cameraNameBtn()->title(platform::ControlStateNormal), "门口");
    EXPECT_EQ(row->typeLab()->text(), "摄像机离线");
    // Its time sits under its event text, as in the other rows, and inside the row.
    const platform::Rect typeFrame = row->typeLab()->frame();
    const platform::Rect dateFrame = row->dateLab()->frame();
    EXPECT_DOUBLE_EQ(dateFrame.x(), typeFrame.x());
    EXPECT_GE(dateFrame.y(), typeFrame.maxY());
    EXPECT_GE(typeFrame.y(), row->cameraNameBtn()->frame().maxY());
    EXPECT_LE(dateFrame.maxY(), row->bounds().height());
    ASSERT_TRUE(driver.tap(row->cameraNameBtn().get()));
    driver.settle();
    auto* opened = dynamic_cast<OVWarningViewController*>(nav->topViewController());
    ASSERT_NE(opened, nullptr);
    EXPECT_TRUE(tabs_->isTabBarHidden());
    // The mark that hides the tab bar must not stay set on the list itself, or the bar would
    // remain hidden after coming back, which is checked further down.
    EXPECT_FALSE(screen->hidesBottomBarWhenPushed());
    EXPECT_EQ(opened->deviceSn(), kOffline);
    waitIdle(*opened->warningTableView());
    EXPECT_EQ(opened->warningList().size(), 15u);
    savePicture("event_screens_account_opened_camera");
    nav->popViewController(false);
    driver.settle();
    EXPECT_FALSE(tabs_->isTabBarHidden());

    // A row that is gone opens nothing.
    const size_t depth = nav->viewControllers().size();
    // Row 500 lies far beyond the 30 loaded, as when a button is tapped for a row the list no
    // longer has; the unchanged depth shows that nothing was pushed.
    screen->nameBtnAction({0, 500});
    driver.settle();
    EXPECT_EQ(nav->viewControllers().size(), depth);
}

TEST_F(EventScreensTest, AccountListEmptyAndFailedLoads) {
    auto screen = OVMsgViewController::init();
    show(screen);
    auto& table = *screen->msgTableView();
    waitIdle(table);
    EXPECT_EQ(driver.find("没有任何消息"), screen->noMessageLabel().get());
    savePicture("event_screens_account_empty");

    // The events are added only after the empty list was shown, so a refused load that still
    // filled the list would give three rows instead of none.
    addEvents(kOnline, 3, 1000);
    sim::ServiceScript refused;
    refused.errorCode = 441;
    service_.script("/app/account/event", refused);
    ASSERT_TRUE(driver.pullUpToLoadMore(&table));
    waitIdle(table);
    EXPECT_EQ(driver.currentToast(), "摄像机离线了！");
    EXPECT_TRUE(screen->msgList()->empty());
    savePicture("event_screens_account_failed_load");
    advance(3);

    ASSERT_TRUE(driver.pullToRefresh(&table));
    waitIdle(table);
    // The refusal was used up by the pull-up, so this load succeeds, fills the list and takes the
    // notice away.
    EXPECT_EQ(screen->msgList()->size(), 3u);
    EXPECT_TRUE(screen->noMessageLabel()->isHidden());
}

}  // namespace

namespace {

TEST_F(EventScreensTest, TheDoNotDisturbSwitchStoresTheFlagWithTheUser) {
    registerEventCellInterfaces();
    auto cell = platform::loadLastFromInterface<OVNoDisturbCell>("OVNoDisturbCell", nullptr);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->fazeSwitch()->onTintColor(), platform::Color::rgb255(136, 207, 54));
    // A bare screen holds the cell, because a tap by the driver needs it inside a visible window.
    auto holder = std::make_shared<platform::ViewController>();
    holder->view()->addSubview(cell);
    cell->setFrame(platform::Rect(0, 100, 320, 59));
    show(holder);
    const auto name = OVUserInfo::sharedUser().signedUpName();
    ASSERT_TRUE(name);
    // As after a launch with a kept session: the account's row holds a gesture pattern, the
    // session record does not.
    auto row = OVDBTool::findUserInfoWithUserName(name).valueOr({});
    // The row must already be stored; the test changes it and does not create one.
    ASSERT_TRUE(row);
    row->setPattern(2589);
    ASSERT_TRUE(OVDBTool::saveUser(*row));
    // Makes the session differ from the stored row: 0 here, 2589 there. If the switch saved the
    // whole session record, the stored pattern would turn to 0 and the last check would fail.
    OVUserInfo::sharedUser().setPattern(0);
    // One tap for each value, so the switch has to start in the off position.
    for (bool on : {true, false}) {
        ASSERT_TRUE(driver.tap(cell->fazeSwitch().get()));
        EXPECT_EQ(OVUserInfo::sharedUser().isOpenDisturb(), on);
        // Read again from the store after each tap, so the check does not rest on the copy held in
        // memory.
        auto stored = OVDBTool::findUserInfoWithUserName(name).valueOr({});
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->isOpenDisturb(), on);
        EXPECT_EQ(stored->pattern(), 2589) << "the flag wiped the stored gesture lock";
    }
}

}  // namespace
