// The family-sharing screens against the simulated service: the share list with its stored
// copy, the cards and what their taps do, a WeChat invitation from the share code through
// the share sheet to the pending card, withdrawing an invitation, the member page ending a
// share, the share sheet's types, and the text-message invitation.

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/model/ov_device_info.h"
#include "app/foundation/ov_app_kits.h"
#include "app/store/ov_db_tool.h"
#include "app/foundation/ov_navigation_controller.h"
#include "app/model/ov_sharer_info.h"
#include "app/sharing/ov_family_info_view_controller.h"
#include "app/sharing/ov_share_my_camera_view_controller.h"
#include "app/sharing/ov_share_view.h"
#include "app/sharing/ov_sharer_cell.h"
#include "app/sharing/ov_wechat_sender.h"
#include "app/shell/ov_app_delegate.h"
#include "platform/foundation/paths.h"
#include "sim/service/share_routes.h"
#include "platform/ui/graphics.h"
#include "platform/ui/progress_hud.h"
#include "platform/ui/render.h"
#include "platform/ui/screen.h"
#include "platform/ui/test_driver.h"
#include "platform/ui/window.h"
#include "platform/device/address_book.h"
#include "platform/device/network_status.h"
#include "platform/device/image_downloader.h"
#include "platform/device/message_composer.h"
#include "tests/support/answer_gate.h"
#include "tests/support/damaged_page.h"
#include "tests/service-paths/paths_fixture.h"
#include "tests/ui/screen_pictures.h"
#include "tests/ui/text_seen.h"
#include "tests/ui/title_reading.h"

namespace {

using nlohmann::json;
using platform::IndexPath;

// The application delegate as the screen sees it: records what would go to WeChat.
class RecordingAppDelegate : public platform::ApplicationDelegate,
                             public sendMsgToWeChatViewDelegate {
  public:
    void changeScene(int32_t scene) override { scenes.push_back(scene); }
    // Reports each send as accepted and leaves the callback uncalled, so what a test sees after a
    // send cannot come from that callback.
    bool sendAppContent(const std::string& shareCode, const std::string& sn,
                        std::function<void()>) override {
        sent.push_back({shareCode, sn});
        return true;
    }
    // Both logs keep call order. Tests wait for sent to become non-empty as the sign that an
    // invitation has gone out.
    std::vector<int32_t> scenes;
    std::vector<std::pair<std::string, std::string>> sent;
};

// A list entry for someone who has accepted. The share code is "M-" plus the sqid, so member q1
// can be recognised in the store as "M-q1".
json member(const std::string& sqid, const std::string& nick, const std::string& lastTime) {
    return {{"sqid", sqid},  {"nickName", nick},
            {"accept", 1},   {"lastTime", lastTime},
            {"totleNum", 3}, {"acceptTime", "2026-03-04 05:06:07"},
            {"imgUrl", ""},  {"shareCode", "M-" + sqid}};
}
// Only the code and accept 0: without a sqid, nickname or picture address, the record and the card
// have to fill in or hide the rest.
json pending(const std::string& code) {
    return {{"accept", 0}, {"shareCode", code}};
}
// An answer carrying an error code and message. Tests give it a distinct message, so that a toast
// shows whether the service's words or the screen's own were used.
sim::ServiceScript refusal(int code, const std::string& message = "scripted refusal") {
    sim::ServiceScript s;
    s.errorCode = code;
    s.errorMsg = message;
    return s;
}

// Joins the simulated share routes, a recording delegate and one camera. SetUp does not open the
// screen, so a test first seeds the routes and scripts the answers and then calls open(), which
// sends the first list request.
class ShareScreensTest : public pathstest::PathsTest {
  protected:
    void SetUp() override {
        PathsTest::SetUp();
        platform::uitest::installScreenPicturesOnFailure();
        routes_ = std::make_unique<sim::ShareRoutes>(service_);
        app_ = std::make_shared<RecordingAppDelegate>();
        platform::Application::shared().setDelegate(app_);
        // The kit is one shared object, so a case that marked WeChat as missing must not carry
        // over into the next test.
        WeChatKit::shared().setInstalled(true);
        camera_ = OVDeviceInfo::init();
        camera_->setSn(std::string(pathstest::kOnline));
        camera_->setTitle(std::string("客厅"));
    }
    void TearDown() override {
        // The avatar loader and the text measurer are global hooks that some tests replace.
        // Clearing them here also covers a test that left early through an ASSERT.
        OVSharerCell::setAvatarLoader({});
        platform::setTextMeasurer(nullptr);
        // Takes the window pointer, so it has to come before the window is released.
        OVShareView::checkAlertOnWindow(window_.get());
        window_.reset();
        nav_.reset();
        screen_.reset();
        platform::Application::shared().setDelegate(nullptr);
        // The routes were built over service_, so they go before the base fixture takes its own
        // parts down. This is why they are held by pointer and not as a plain member.
        routes_.reset();
        PathsTest::TearDown();
    }

    // The screen pushed over a plain root on a key window; `seen` runs before any answer.
    void open(const std::function<void()>& seen = {}) {
        root_ = std::make_shared<OVBaseViewController>();
        nav_ = std::make_shared<OVNavigationController>(root_);
        window_ = std::make_shared<platform::Window>(platform::Screen::bounds());
        window_->setRootViewController(nav_);
        window_->makeKeyAndVisible();
        // The root is settled before the push, so the screen arrives on a stack that is already
        // showing.
        driver.settle();
        screen_ = OVShareMyCameraViewController::initWithNibName("OVShareMyCameraViewController",
                                                                 camera_);
        nav_->pushViewController(screen_, false);
        // At this point the refresh may still be running. A test that wants to look at that state
        // holds the answer with a gate and must let it go inside the callback, because waitIdle()
        // cannot finish while the answer is held.
        if (seen) seen();
        waitIdle();
    }
    // Runs until the refresh has ended, then settles so that the table has taken its new rows. The
    // ASSERT leaves only this helper: on a timeout the test is marked failed, but the caller goes
    // on.
    void waitIdle() {
        ASSERT_TRUE(runUntil([&] { return !screen_->refreshing(); }));
        driver.settle();
    }
    platform::TableView* table() { return screen_->tableView(); }
    // Brings the row to the top and lays out before asking for its cell, so each call scrolls the
    // table. The result is null when the row has no cell or one of another class.
    OVSharerCell* card(int row) {
        table()->scrollToRow({0, row}, platform::TableViewScrollPosition::Top, false);
        driver.layout();
        return dynamic_cast<OVSharerCell*>(table()->cellForRow({0, row}));
    }
    // Walks the rows from top to bottom, which leaves the table scrolled to its last row. A row
    // without a card gives "?", so a mismatch shows at its own position.
    std::vector<std::string> cardNames() {
        std::vector<std::string> out;
        for (int r = 0; r < table()->numberOfRows(0); ++r) {
            auto* c = card(r);
            out.push_back(c ? c->nickLabel()->text() : "?");
        }
        return out;
    }
    // Reads the store and not the screen. A failed read gives an empty list here, and a record
    // without a code gives an empty string. Writes run on a queue of their own, so callers poll
    // this or drain the queue first.
    std::vector<std::string> storedCodes() {
        std::vector<std::string> out;
        for (const auto& s : OVDBTool::findShareInfoList().valueOr({}))
            out.push_back(s->shareCode().value_or(""));
        return out;
    }
    // Null means that no sheet is up. More than one at a time fails the test, since a new sheet
    // has to take the old one's place.
    OVShareView* sheet() {
        auto all = driver.findAllOf<OVShareView>();
        EXPECT_LE(all.size(), 1u);
        return all.empty() ? nullptr : all[0];
    }
    // Taps an invitation card and picks WeChat on the sheet that comes.
    void inviteThroughWeChat(int row) {
        // The sheet comes only after the service has answered with a share code, so it has to be
        // waited for. A failing ASSERT returns from this helper alone, so callers check the
        // outcome themselves.
        ASSERT_TRUE(driver.selectRow(table(), {0, row}));
        ASSERT_TRUE(runUntil([&] { return sheet() != nullptr; }));
        driver.settle();
        ASSERT_TRUE(driver.tap(sheet()->menuButtonWithTag(OVShareView::kWeChatTag)));
    }
    // n is the total number of requests logged for the path, not the number of new ones.
    bool waitRequests(const std::string& path, size_t n) {
        return runUntil([&] { return service_.requests(path).size() >= n; });
    }
    // Fails only when no picture could be saved; the picture is not compared with anything here.
    void picture(const std::string& name) {
        driver.layout();
        EXPECT_FALSE(platform::saveScreenPicture("ShareScreens." + name).empty());
    }
    // Pushes, pops and fades finish on the virtual clock.
    void finishAnimations() {
        advance(0.7);
        driver.settle();
    }

    std::unique_ptr<sim::ShareRoutes> routes_;
    std::shared_ptr<RecordingAppDelegate> app_;
    std::shared_ptr<OVDeviceInfo> camera_;
    std::shared_ptr<OVBaseViewController> root_;
    std::shared_ptr<OVShareMyCameraViewController> screen_;
    std::shared_ptr<OVNavigationController> nav_;
    std::shared_ptr<platform::Window> window_;
    platform::TestDriver driver;
};

// Sets the row rule the other tests count on: with no shares there are two invitation cards;
// otherwise there is one card per share and a single invitation card at the end, so three shares
// make four rows.
TEST_F(ShareScreensTest, AnEmptyListShowsTwoInvitationCards) {
    open();
    EXPECT_EQ(cardNames(), (std::vector<std::string>{"邀请父母一起观看", "邀请老婆一起观看"}));
    // The card keeps a 320 by 188 shape scaled to the 375-point width: 375 * 188 / 320 = 220.3125
    // points.
    EXPECT_EQ(table()->rectForRow({0, 0}).height(), 375.0 * 188 / 320);
    EXPECT_EQ(card(0)->nickLabel()->font().pointSize, 22) << "the 750 x 1334 screen";
    EXPECT_EQ(screen_->myLbl()->font().pointSize, 14);
    EXPECT_TRUE(nav_->isNavigationBarHidden());
    EXPECT_EQ(driver.currentToast(), "");
    EXPECT_EQ(service_.requests("/share/getIpcShareList").back().parad["sn"], pathstest::kOnline);
    picture("Empty");
}

// The header's description, as the eye reads it in the app's own fonts: all of its lines
// inside its 51-point frame, down to "说说话，让家庭更温馨。", and the frame within the header.
TEST_F(ShareScreensTest, TheHeadersDescriptionReadsWhole) {
    platform::useFontTextMeasurer();  // as the app measures
    open();
    platform::Label& description = *screen_->myLbl();
    EXPECT_EQ(description.frame().height(), 51);
    const platform::View* header = table()->tableHeaderView().get();
    ASSERT_TRUE(header);
    EXPECT_LE(description.frame().maxY(), header->bounds().height()) << "nothing under it covered";
    driver.layout();
    const auto screen = platform::renderScreen();
    ASSERT_TRUE(screen);
    // Works on the rendered pixels and not on the label's string, so text that is clipped or
    // covered fails even though the label holds the right words.
    platform::uitest::expectReadsWhole(*screen, description);
    EXPECT_EQ(platform::uitest::wholeText(description, platform::Color::white(), 2).lines, 3);
    picture("DescriptionWhole");
}

// Follows one screen through stored rows, the service's rows and a refused refresh. The service's
// list replaces the stored one and is not merged with it: "OTHER" must be gone afterwards.
TEST_F(ShareScreensTest, TheStoredListShowsAtOnceThenTheServiceListReplacesItEverywhere) {
    // Another camera's list, stored when its screen was open: the store is per account.
    auto stored = OVSharerInfo::init();
    stored->setAccept(1);
    stored->setShareCode(std::string("OTHER"));
    OVDBTool::replaceShareInfoList({stored});
    routes_->setShares(pathstest::kOnline,
                       json::array({member("q1", "", ""), pending("P1"),
                                    member("q2", "奶奶", "2026-05-06 07:08:09")}));
    // Holds the list answer back so that the stored rows can be seen while the refresh is still
    // running. Without the gate the answer could arrive first and the check would depend on
    // timing.
    auto gate = testsupport::AnswerGate::make();
    gate->hold();
    sim::ServiceScript held;
    held.beforeAnswer = [gate] { gate->pass(); };
    service_.script("/share/getIpcShareList", held);
    open([&] {
        driver.settle();
        // A member without a nickname.
        EXPECT_EQ(cardNames(), (std::vector<std::string>{"未设置昵称", "分享给家人"}));
        EXPECT_TRUE(screen_->refreshing());
        // Has to happen inside the callback, because open() goes on to wait for the refresh that
        // this gate is blocking.
        gate->letGo();
    });
    // The service's member without a nickname is named by the record.
    EXPECT_EQ(cardNames(), (std::vector<std::string>{"TesselU", "TesselU", "奶奶", "分享给家人"}));
    // cellView 0 is the member's card and 1 the pending one. An empty lastTime reads as "not
    // viewed yet", while a filled one is put in front of the viewing text.
    EXPECT_EQ(card(0)->cellView(), 0);
    EXPECT_EQ(card(0)->lastTimeLabel()->text(), "还未查看过");
    EXPECT_EQ(card(0)->mangeButton()->currentTitle(), "管理");
    EXPECT_EQ(card(1)->cellView(), 1) << "the pending card";
    EXPECT_EQ(card(2)->lastTimeLabel()->text(), "2026-05-06 07:08:09 查看过摄像机");
    EXPECT_EQ(card(3)->nickLabel()->font().pointSize, 22);
    EXPECT_TRUE(card(3)->labelView()->isHidden()) << "an invitation card has no record";
    // The store is written behind the screen, so the result is polled. One record was stored
    // before, so a count of three can only come from the service's list.
    ASSERT_TRUE(runUntil([&] { return storedCodes().size() == 3; }));
    EXPECT_EQ(storedCodes(), (std::vector<std::string>{"M-q1", "P1", "M-q2"}));
    picture("Members");

    // A failed refresh keeps what shows and tells why.
    routes_->setShares(pathstest::kOnline, json::array());
    // The route's own list has just been emptied, so taking this answer as data would drop the
    // table to two invitation cards. Four rows and three stored codes show that the refusal
    // replaced nothing.
    service_.script("/share/getIpcShareList", refusal(1300, "服务器忙"));
    screen_->refresh();
    waitIdle();
    EXPECT_EQ(driver.currentToast(), "服务器忙");
    EXPECT_EQ(table()->numberOfRows(0), 4);
    EXPECT_EQ(storedCodes().size(), 3u);
}

// A damaged page of the stored list: the screen says it could not read it while the
// service is asked, and the service's list then shows as usual.
TEST_F(ShareScreensTest, AStoredListThatCannotBeReadIsToldWhileTheServiceIsAsked) {
    auto stored = OVSharerInfo::init();
    stored->setAccept(1);
    stored->setShareCode(std::string("KEPT"));
    ASSERT_TRUE(OVDBTool::replaceShareInfoList({stored}));
    // Done before the file is overwritten, since data still held in memory could hide the damage
    // from the next read.
    OVDBTool::resetForTesting();
    testsupport::StoreFile file(OVDBTool::databasePath());
    // The damage has to hit a page that holds share_info rows, or the read would still succeed.
    // The check that there is one also guards leaves.back().
    const auto leaves = file.leaves("share_info");
    ASSERT_FALSE(leaves.empty());
    ASSERT_TRUE(file.overwrite(leaves.back()));
    routes_->setShares(pathstest::kOnline, json::array({member("q2", "奶奶", "")}));
    // Held so that the toast about the stored list is read before the service's list arrives.
    auto gate = testsupport::AnswerGate::make();
    gate->hold();
    sim::ServiceScript held;
    held.beforeAnswer = [gate] { gate->pass(); };
    service_.script("/share/getIpcShareList", held);
    open([&] {
        driver.settle();
        EXPECT_EQ(driver.currentToast(), OVShareMyCameraViewController::kStoredListFailedText);
        EXPECT_TRUE(screen_->refreshing());
        gate->letGo();
    });
    EXPECT_EQ(cardNames(), (std::vector<std::string>{"奶奶", "分享给家人"}));
    // The damaged table can still be replaced: "KEPT" gives way to the service's one member.
    ASSERT_TRUE(runUntil([&] { return storedCodes().size() == 1; }));
    EXPECT_EQ(storedCodes(), (std::vector<std::string>{"M-q2"}));
}

// Follows one invitation through its steps: the row fetches a code, the sheet carries it, the
// WeChat tap registers it, the delegate sends it, and only then does the pending card appear and
// get stored.
TEST_F(ShareScreensTest, AWeChatInvitationRegistersTheCodeAndAddsThePendingCardAtOnce) {
    routes_->setShares(pathstest::kOnline, json::array({member("q1", "爸爸", "")}));
    routes_->setNextCode("NEWCODE");
    open();
    ASSERT_EQ(table()->numberOfRows(0), 2);
    EXPECT_FALSE(driver.tap(card(1)->mangeButton())) << "an invitation card's button is hidden";
    ASSERT_TRUE(driver.selectRow(table(), {0, 1}));
    ASSERT_TRUE(runUntil([&] { return sheet() != nullptr; }));
    driver.settle();
    // The screen keeps the fetched code while the sheet is up and drops it once the invitation has
    // been sent, which is checked further down.
    EXPECT_EQ(screen_->shareCode(), "NEWCODE");
    EXPECT_EQ(sheet()->viewType(), OVShareView::kTypeInvitationChannel);
    EXPECT_EQ(sheet()->sn(), pathstest::kOnline);
    EXPECT_TRUE(service_.requests("/share/updateShareCode").empty()) << "not before a choice";
    picture("Sheet");

    ASSERT_TRUE(driver.tap(sheet()->menuButtonWithTag(OVShareView::kWeChatTag)));
    // Registration comes before sending, so once a send is recorded the registration request must
    // already be in the log.
    ASSERT_TRUE(runUntil([&] { return !app_->sent.empty(); }));
    auto registered = service_.requests("/share/updateShareCode");
    ASSERT_EQ(registered.size(), 1u);
    EXPECT_EQ(registered[0].parad["shareCode"], "NEWCODE");
    EXPECT_EQ(registered[0].parad["sn"], pathstest::kOnline);
    EXPECT_EQ(app_->scenes, std::vector<int32_t>{0});
    EXPECT_EQ(app_->sent[0],
              std::make_pair(std::string("NEWCODE"), std::string(pathstest::kOnline)));
    EXPECT_FALSE(screen_->shareCode());
    driver.settle();
    // The member, the new pending card and the invitation card make three rows, though the test
    // asks for no refresh. The new card goes after the existing shares and before the invitation
    // card, hence row 1.
    ASSERT_EQ(table()->numberOfRows(0), 3);
    EXPECT_EQ(card(1)->cellView(), 1);
    EXPECT_EQ(card(1)->shareInfo()->shareCode(), "NEWCODE");
    ASSERT_TRUE(runUntil([&] { return storedCodes().size() == 2; }));
    EXPECT_EQ(storedCodes().back(), "NEWCODE");
    finishAnimations();
    EXPECT_EQ(sheet(), nullptr);
}

TEST_F(ShareScreensTest, AnInvitationTheChatAppsOutboxCannotTakeIsToldAndLeavesNothingPending) {
    // The application's own delegate sends, into an outbox that cannot be written (a plain
    // file where its folder should be, as on a full disk).
    auto app = std::make_shared<OVAppDelegate>();
    // Takes the recording delegate's place for this test, so app_->sent stays empty and cannot be
    // used to wait for the send.
    platform::Application::shared().setDelegate(app);
    const auto outbox = platform::AppHome::root() / "outbox-that-cannot-be-written";
    // The temporary stream closes at the end of the statement, so the file exists before its path
    // is used. Nothing can be created beneath a plain file, whatever rights the test runs with.
    std::ofstream(outbox) << "not a folder";
    WeChatKit::shared().setOutbox(outbox);
    routes_->setShares(pathstest::kOnline, json::array({member("q1", "爸爸", "")}));
    routes_->setNextCode("NEWCODE");
    open();
    ASSERT_EQ(table()->numberOfRows(0), 2);
    inviteThroughWeChat(1);

    ASSERT_TRUE(runUntil([&] {
        driver.settle();
        return driver.currentToast() == "发送失败";
    })) << driver.currentToast();
    EXPECT_TRUE(WeChatKit::shared().outboxMessages().empty());
    // The cards are those from before: the member and the one that invites.
    ASSERT_EQ(table()->numberOfRows(0), 2);
    // Row 0 is still the member. Row 1 has no record, which marks it as the invitation card and
    // not as a pending one left behind.
    EXPECT_EQ(card(0)->shareInfo()->shareCode(), "M-q1");
    EXPECT_FALSE(card(1)->shareInfo());
    // An empty job returns only after the writes queued before it. Polling for a size would prove
    // nothing here, because the expected content is what the store already held.
    OVShareMyCameraViewController::storeQueue().sync([] {});
    EXPECT_EQ(storedCodes(), std::vector<std::string>{"M-q1"});
    // The service forgets the code too, so the next refresh brings no pending card.
    ASSERT_TRUE(waitRequests("/share/delShareCode", 1));
    // The code was registered before the send failed, so it has to be withdrawn from the service
    // as well as from the screen.
    EXPECT_EQ(service_.requests("/share/delShareCode")[0].parad["shareCode"], "NEWCODE");
    finishAnimations();
    // Asks the service's own list: a code still registered there would come back as a third row.
    screen_->refresh();
    waitIdle();
    EXPECT_EQ(table()->numberOfRows(0), 2);
    EXPECT_EQ(cardNames().size(), 2u);
    // The outbox path belongs to the shared kit, so it is cleared for the tests that follow.
    WeChatKit::shared().setOutbox({});
}

TEST_F(ShareScreensTest, StoreWritesRunInTheOrderTheyWereAsked) {
    routes_->setShares(pathstest::kOnline, json::array({member("q1", "爸爸", "")}));
    routes_->setNextCode("NEWCODE");
    // The store's writes wait until let go: the list answer's replace is queued first,
    // then the invitation's save.
    auto gate = testsupport::AnswerGate::make();
    gate->hold();
    // Occupies the queue before the screen opens, so that everything the screen writes lines up
    // behind this job.
    OVShareMyCameraViewController::storeQueue().async([gate] { gate->pass(); });
    open();
    ASSERT_EQ(table()->numberOfRows(0), 2);
    inviteThroughWeChat(1);
    // The invitation gets all the way to the send while the queue is blocked, so neither the
    // screen nor the send waits for the store. The read below is direct too; going through the
    // queue it would hang here.
    ASSERT_TRUE(runUntil([&] { return !app_->sent.empty(); }));
    EXPECT_TRUE(storedCodes().empty()) << "nothing written while held";
    // Let go before draining, as the sync job would otherwise wait behind the held one for good.
    gate->letGo();
    OVShareMyCameraViewController::storeQueue().sync([] {});
    // The order decides the result: if the list's replace ran after the invitation's save, it
    // would wipe "NEWCODE" and leave only "M-q1".
    EXPECT_EQ(storedCodes(), (std::vector<std::string>{"M-q1", "NEWCODE"}));
    finishAnimations();
}

// Goes through the places where an invitation can stop, in the order of the flow: no usable
// WeChat, no code, a code that is refused, no network, and a sheet that is closed.
TEST_F(ShareScreensTest, InvitationsThatCannotStartOrAreNotRegisteredSendNothing) {
    open();
    struct Case {
        const char* name;
        bool installed, supports;
        const char* toast;
    } cases[] = {{"no WeChat", false, true, "您未安装微信或微信版本过低，不支持微信分享！"},
                 {"old WeChat", true, false, "您未安装微信或微信版本过低，不支持微信分享！"}};
    // Both switches are set on each turn, so each case turns off just one of them and shows that
    // this one alone is enough to stop the invitation.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WeChatKit::shared().setInstalled(c.installed);
        WeChatKit::shared().setSupportsApi(c.supports);
        ASSERT_TRUE(driver.selectRow(table(), {0, 0}));
        driver.settle();
        EXPECT_EQ(driver.currentToast(), c.toast);
        EXPECT_EQ(sheet(), nullptr);
        // Lets the toast run out. Both cases expect the same text, so one left over from the first
        // would satisfy the second.
        advance(2.5);
        driver.settle();
    }
    // WeChat is checked before a code is asked for, so an invitation that cannot be sent uses none
    // up.
    EXPECT_TRUE(service_.requests("/share/getShareCode").empty());
    // Both flags are restored for the steps below; this fixture's SetUp sets only the installed
    // one.
    WeChatKit::shared().setInstalled(true);
    WeChatKit::shared().setSupportsApi(true);

    // No code: the service's message, no sheet.
    service_.script("/share/getShareCode", refusal(1400, "分享码用完了"));
    ASSERT_TRUE(driver.selectRow(table(), {0, 0}));
    ASSERT_TRUE(runUntil([&] { return driver.currentToast() == "分享码用完了"; }));
    EXPECT_EQ(sheet(), nullptr);
    EXPECT_TRUE(consoleCapture().contains("分享码用完了"));

    // A code the service does not take: the sheet stays and tells why over it for 2 s;
    // nothing is sent or added.
    advance(2.5);
    // Only registration is refused. Fetching a code still works, so the sheet does come up.
    service_.script("/share/updateShareCode", refusal(1401, "注册失败"));
    ASSERT_TRUE(driver.selectRow(table(), {0, 1}));
    ASSERT_TRUE(runUntil([&] { return sheet() != nullptr; }));
    driver.settle();
    ASSERT_TRUE(driver.tap(sheet()->menuButtonWithTag(OVShareView::kWeChatTag)));
    // verifying() turns false once the registration has been answered. The animation time that
    // follows would let a wrongly closing sheet disappear, which gives the check after it its
    // meaning.
    ASSERT_TRUE(runUntil([&] { return !sheet()->verifying(); }));
    finishAnimations();
    ASSERT_NE(sheet(), nullptr);
    EXPECT_EQ(driver.currentToast(), "注册失败");
    EXPECT_TRUE(app_->sent.empty());
    EXPECT_EQ(table()->numberOfRows(0), 2);
    // Just over the 2 s the message stays. The text goes, and the sheet must outlast it so that
    // the user can try again.
    advance(2.1);
    driver.settle();
    EXPECT_EQ(driver.currentToast(), "");
    ASSERT_NE(sheet(), nullptr);

    // With the network down the reason is the network's.
    auto& internet = platform::NetworkReachability::internet();
    auto& wifi = platform::NetworkReachability::localWiFi();
    // The monitors are shared objects, so their earlier states are kept here and put back as soon
    // as the attempt is over.
    const auto internetStatus = internet.status(), wifiStatus = wifi.status();
    // Both are taken down, so no connection is left whichever of the two is asked.
    internet.setStatus(platform::NetworkStatus::NotReachable);
    wifi.setStatus(platform::NetworkStatus::NotReachable);
    ASSERT_TRUE(driver.tap(sheet()->menuButtonWithTag(OVShareView::kWeChatTag)));
    ASSERT_TRUE(runUntil([&] { return !sheet()->verifying(); }));
    finishAnimations();
    internet.setStatus(internetStatus);
    wifi.setStatus(wifiStatus);
    ASSERT_NE(sheet(), nullptr);
    EXPECT_EQ(driver.currentToast(), "网络不给力，请稍后重试");
    EXPECT_TRUE(app_->sent.empty());
    advance(2.1);
    driver.settle();

    // Closing registers nothing and runs nothing.
    const size_t registered = service_.requests("/share/updateShareCode").size();
    ASSERT_TRUE(driver.tap(sheet()->closeButton()));
    finishAnimations();
    EXPECT_EQ(sheet(), nullptr);
    // Gives a request sent by mistake time to arrive. The comparison below is with the count taken
    // before closing, as the earlier refused attempt is in the log too.
    settle(0.2);
    EXPECT_EQ(service_.requests("/share/updateShareCode").size(), registered);
    EXPECT_TRUE(app_->sent.empty());
    EXPECT_TRUE(OVDBTool::findShareInfoList().valueOr({}).empty());
}

TEST_F(ShareScreensTest, APendingInvitationIsWithdrawnOnlyThroughItsButtonAndAConfirm) {
    // Two invitations, so that withdrawing the second also shows that the right one was removed.
    routes_->setShares(pathstest::kOnline, json::array({pending("P1"), pending("P2")}));
    open();
    ASSERT_TRUE(runUntil([&] { return storedCodes().size() == 2; }));
    ASSERT_TRUE(driver.selectRow(table(), {0, 0}));
    driver.settle();
    EXPECT_EQ(nav_->topViewController(), screen_.get()) << "a pending row opens nothing";
    EXPECT_EQ(driver.topAlert(), nullptr);

    // Not now: nothing is asked and the code is dropped.
    ASSERT_TRUE(driver.tap(card(0)->mangeButton()));
    ASSERT_NE(driver.topAlert(), nullptr);
    EXPECT_EQ(driver.topAlert()->alertTitle(), "确认取消？");
    // The button puts the card's code on the screen while the alert is open. It is cleared again
    // however the alert ends: here by declining, further down after a refusal.
    EXPECT_EQ(screen_->shareCode(), "P1");
    ASSERT_TRUE(driver.pressAlertButton("暂不取消"));
    driver.settle();
    EXPECT_FALSE(screen_->shareCode());
    // Waits a little before checking, since a request sent by mistake might not be in the log yet.
    settle(0.2);
    EXPECT_TRUE(service_.requests("/share/delShareCode").empty());

    // Refused: the message, the card stays.
    service_.script("/share/delShareCode", refusal(1500, "撤回失败"));
    ASSERT_TRUE(driver.tap(card(1)->mangeButton()));
    ASSERT_TRUE(driver.pressAlertButton("取消邀请"));
    ASSERT_TRUE(runUntil([&] { return driver.currentToast() == "撤回失败"; }));
    // Two pending cards and the invitation card: a refused withdrawal removes nothing.
    EXPECT_EQ(table()->numberOfRows(0), 3);
    EXPECT_FALSE(screen_->shareCode());
    advance(2.5);

    // The scripted refusal served the one request above, so the same steps now reach the route,
    // which removes the code.
    ASSERT_TRUE(driver.tap(card(1)->mangeButton()));
    ASSERT_TRUE(driver.pressAlertButton("取消邀请"));
    ASSERT_TRUE(runUntil([&] { return driver.currentToast() == "取消成功"; }));
    EXPECT_EQ(service_.requests("/share/delShareCode").back().parad["shareCode"], "P2");
    driver.settle();
    // "P1" and the invitation card are left, and the store follows with "P1" alone.
    ASSERT_EQ(table()->numberOfRows(0), 2);
    EXPECT_EQ(card(0)->shareInfo()->shareCode(), "P1");
    ASSERT_TRUE(runUntil([&] { return storedCodes().size() == 1; }));
    EXPECT_EQ(storedCodes(), std::vector<std::string>{"P1"});
}

TEST_F(ShareScreensTest, CardsAndTheMemberPageShowTheMembersPictures) {
    json grandpa = member("q1", "爷爷", ""), grandma = member("q2", "奶奶", "");
    // Each member gets a different picture, so that a mix-up between cards would show.
    grandpa["imgUrl"] = uc_.images().url("/head/q1.bmp");
    grandma["imgUrl"] = uc_.images().url("/head/q2.bmp");
    routes_->setShares(pathstest::kOnline, json::array({grandpa, grandma}));
    open();
    // Accepts only an image without a name and 48 pixels wide, so that a named placeholder is not
    // taken for a downloaded picture. Gives null otherwise, which lets callers poll it.
    auto pictureOf = [](platform::ImageView* v) {
        auto shown = v ? v->image() : nullptr;
        return shown && shown->name().empty() && shown->pixelWidth() == 48 ? shown : nullptr;
    };
    // Downloads finish in their own time, so each card is polled; card() scrolls the row back into
    // view on each try.
    ASSERT_TRUE(runUntil([&] { return pictureOf(card(0)->placeHolderImageView()) != nullptr; }));
    ASSERT_TRUE(runUntil([&] { return pictureOf(card(1)->placeHolderImageView()) != nullptr; }));
    EXPECT_NE(card(0)->placeHolderImageView()->image(), card(1)->placeHolderImageView()->image());

    ASSERT_TRUE(driver.tap(card(0)->mangeButton()));
    finishAnimations();
    auto* page = dynamic_cast<OVFamilyInfoViewController*>(nav_->topViewController());
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(runUntil([&] { return pictureOf(page->iconImageView()) != nullptr; }));
    // The same image object as in the cache, not merely an equal one, so the page did not make a
    // copy of its own.
    EXPECT_EQ(page->iconImageView()->image(),
              platform::ImageDownloader::shared().cachedImage(uc_.images().url("/head/q1.bmp")));
    // The card and the page shared one download.
    EXPECT_EQ(uc_.images().requestCount("/head/q1.bmp"), 1u);
}

// A pending invitation has no picture: its address reads "(null)", which is no address and
// is never asked for, neither from the stored list nor from the service's, at any reload.
TEST_F(ShareScreensTest, APendingCardAsksForNoPicture) {
    json grandpa = member("q1", "爷爷", "");
    grandpa["imgUrl"] = uc_.images().url("/head/q1.bmp");
    routes_->setShares(pathstest::kOnline, json::array({grandpa, pending("P1")}));
    // Shared with the loader, which stays installed until TearDown clears it. A local vector
    // captured by reference would be gone by then.
    auto asked = std::make_shared<std::vector<std::string>>();
    // The shipped downloader still serves every card; this only notes what it is asked.
    OVSharerCell::setAvatarLoader(
        [asked](const std::shared_ptr<platform::ImageView>& view, const std::string& url) {
            asked->push_back(url);
            platform::ImageDownloader::loadInto(view, url);
        });
    open();
    ASSERT_EQ(card(1)->cellView(), 1) << "the pending card";
    ASSERT_TRUE(card(1)->shareInfo());
    // A missing address turns into the text "(null)" in the record, so a test for an empty string
    // alone would not keep it from being requested.
    EXPECT_EQ(card(1)->shareInfo()->imgUrl(), "(null)");
    // Each refresh fills the cards again, and walking all rows gives each card its chance to ask,
    // including those that start outside the visible part.
    for (int reload = 0; reload < 2; ++reload) {
        screen_->refresh();
        waitIdle();
        for (int r = 0; r < table()->numberOfRows(0); ++r) card(r);
    }
    EXPECT_EQ(std::count(asked->begin(), asked->end(), "(null)"), 0);
    // Shows that the recorder was really in use; without this, a loader that was not called at all
    // would also give zero requests for "(null)".
    EXPECT_NE(std::count(asked->begin(), asked->end(), uc_.images().url("/head/q1.bmp")), 0);
    EXPECT_TRUE(runUntil([&] {
        auto shown = card(0)->placeHolderImageView()->image();
        return shown && shown->pixelWidth() == 48;
    }));
}

// The pending card's three lines as the eye reads them, with the app's fonts: each whole in
// its own place, none under another's plate or cut by its label.
TEST_F(ShareScreensTest, APendingCardsLinesEachReadWhole) {
    // Set before the screen opens, so that the cards are laid out with the app's fonts and not
    // with the plain test measurer.
    platform::useFontTextMeasurer();
    routes_->setShares(pathstest::kOnline, json::array({pending("P1")}));
    open();
    OVSharerCell* pendingCard = card(0);
    ASSERT_EQ(pendingCard->cellView(), 1) << "the pending card";
    driver.layout();
    const auto screen = platform::renderScreen();
    ASSERT_TRUE(screen);
    const std::vector<platform::Label*> lines = {pendingCard->wechant_sended_label(),
                                                 pendingCard->waiting_label(),
                                                 pendingCard->content_label()};
    for (size_t i = 0; i < lines.size(); ++i) {
        platform::Label& line = *lines[i];
        SCOPED_TRACE(line.text());
        // The labels may sit in different parent views, so their bounds are converted to one
        // common coordinate space before they are compared.
        const platform::Rect frame = line.convertRect(line.bounds(), nullptr);
        // The frame must be at least as high as one line of its font; the 1e-6 absorbs rounding in
        // the conversion.
        EXPECT_GE(frame.height() + 1e-6, platform::textMeasurer().lineHeight(line.font()))
            << "the label cuts its letters";
        // Starting after i compares each pair once: for three lines, 0 with 1, 0 with 2 and 1 with
        // 2.
        for (size_t k = i + 1; k < lines.size(); ++k) {
            EXPECT_FALSE(frame.intersects(lines[k]->convertRect(lines[k]->bounds(), nullptr)))
                << "over " << lines[k]->text();
        }
    }
    // The dark line on the card's own ground, nothing else written there (the card's button
    // stands further along its row).
    platform::Label& waiting = *pendingCard->waiting_label();
    platform::Rect box = waiting.convertRect(waiting.bounds(), nullptr);
    // Narrows the box to the measured text plus 2 points. With the label's full width, the button
    // further along the row could be counted as foreign ink.
    box.size.width =
        platform::textMeasurer().measure(waiting.text(), waiting.font(), 0, 1).width + 2;
    const auto reading = platform::uitest::readTitle(*screen, box);
    EXPECT_EQ(reading.foreign, 0) << reading;
    // The ink found on the screen must be close to the label's own colour, so text dimmed or
    // tinted by something drawn over it fails.
    EXPECT_LT(platform::uitest::contrastOf(reading.ink, waiting.textColor()), 1.25) << reading;
    picture("PendingCard");
    platform::setTextMeasurer(nullptr);
}

// A layout that cannot be found leaves a line in the console, which is what gets checked. Both
// screens have to be opened first, hence the tap through to the member page.
TEST_F(ShareScreensTest, TheShareScreenAndTheMemberPageLoadTheirOwnLayouts) {
    routes_->setShares(pathstest::kOnline, json::array({member("q1", "爷爷", "")}));
    open();
    ASSERT_TRUE(driver.tap(card(0)->mangeButton()));
    finishAnimations();
    ASSERT_NE(dynamic_cast<OVFamilyInfoViewController*>(nav_->topViewController()), nullptr);
    for (const char* layout : {"OVShareMyCameraViewController", "OVFamilyInfoViewController"}) {
        EXPECT_FALSE(consoleCapture().contains(std::string("no interface named ") + layout));
    }
}

TEST_F(ShareScreensTest, TheMemberPageShowsTheRecordAndEndsTheSharing) {
    routes_->setShares(pathstest::kOnline,
                       json::array({member("q1", "爷爷", "2026-05-06 07:08:09"), pending("P1")}));
    open();
    ASSERT_TRUE(driver.tap(card(0)->mangeButton())) << "a member's button opens the page";
    finishAnimations();
    auto* page = dynamic_cast<OVFamilyInfoViewController*>(nav_->topViewController());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->sharedSN(), pathstest::kOnline);
    EXPECT_EQ(page->nickLabel()->text(), "爷爷");
    EXPECT_TRUE(nav_->isNavigationBarHidden());
    driver.layout();
    auto row = [&](int section, int r) {
        return dynamic_cast<OVFamilyInfoCell*>(page->tableView()->cellForRow({section, r}));
    };
    // Only the last row of the section is checked for null before the rows are read; the lines
    // below use all three.
    ASSERT_NE(row(0, 2), nullptr);
    EXPECT_EQ(row(0, 0)->rightCintent()->text(), "2026-05-06 07:08:09");
    EXPECT_EQ(row(0, 1)->rightCintent()->text(), "3次");
    // The accept time is cut to the minute, 05:06:07 becoming 05:06, while the last viewing time
    // above keeps its seconds.
    EXPECT_EQ(row(0, 2)->rightCintent()->text(), "2026-03-04 05:06");
    // The row that ends the sharing uses the same cell class but shows the middle label in place
    // of the left title.
    EXPECT_TRUE(row(1, 0)->leftTitle()->isHidden());
    EXPECT_FALSE(row(1, 0)->middleLabel()->isHidden());
    picture("MemberPage");

    // Not confirmed: nothing is asked.
    ASSERT_TRUE(driver.selectRow(page->tableView(), {1, 0}));
    ASSERT_NE(driver.topAlert(), nullptr);
    EXPECT_EQ(driver.topAlert()->alertTitle(), "删除");
    ASSERT_TRUE(driver.pressAlertButton("取消"));
    // Leaves time for a request that should not have been sent, before the log is checked.
    settle(0.2);
    EXPECT_TRUE(service_.requests("/share/cancleShare").empty());

    // Refused: the page stays with its own words, not the service's.
    service_.script("/share/cancleShare", refusal(1600, "内部错误"));
    ASSERT_TRUE(driver.selectRow(page->tableView(), {1, 0}));
    ASSERT_TRUE(driver.pressAlertButton("确定"));
    ASSERT_TRUE(runUntil([&] { return driver.currentToast() == "解除共享失败"; }))
        << driver.currentToast();
    EXPECT_EQ(nav_->topViewController(), page);
    advance(2.5);

    ASSERT_TRUE(driver.selectRow(page->tableView(), {1, 0}));
    ASSERT_TRUE(driver.pressAlertButton("确定"));
    // A successful answer closes the page by itself; the test does not press back.
    ASSERT_TRUE(runUntil([&] { return nav_->topViewController() == screen_.get(); }));
    auto ended = service_.requests("/share/cancleShare").back().parad;
    EXPECT_EQ(ended["sn"], pathstest::kOnline);
    EXPECT_EQ(ended["sqid"], "q1");
    // The success text is looked for among the HUDs on the window, since the page that asked has
    // already left the stack. There may be several, so all of them are gone through.
    bool overlay = false;
    for (auto* hud : platform::ProgressHUD::allHUDsForView(window_.get())) {
        overlay = overlay || hud->detailsLabelText() == "解除共享成功";
    }
    EXPECT_TRUE(overlay);
    finishAnimations();
    // Showing again asks the service, which no longer lists the member.
    waitIdle();
    EXPECT_EQ(service_.requests("/share/getIpcShareList").size(), 2u);
    // "P1" and the invitation card. The second list request, made when the screen showed again,
    // brought a list without the member.
    ASSERT_EQ(table()->numberOfRows(0), 2);
    EXPECT_EQ(card(0)->shareInfo()->shareCode(), "P1");
}

// These text functions need only a record, so the test runs without the fixture, a window or the
// service.
TEST(MemberPageTexts, RowsReadTheRecordAsTheUserShouldSeeIt) {
    struct Case {
        const char* lastTime;
        int totle;
        const char* acceptTime;
        const char *last, *count, *accepted;
    } cases[] = {
        {"", 0, "", "还未查看过", "0次", OVFamilyInfoViewController::kAcceptTimeText},
        {"2026-01-02 03:04:05", 12, "2026-01-02 03:04:05", "2026-01-02 03:04:05", "12次",
         "2026-01-02 03:04"},
        {"x", 1, "2026-01-02 03", "x", "1次", OVFamilyInfoViewController::kAcceptTimeText},
    };
    // The accept row needs 16 characters to reach the minutes. "2026-01-02 03" has 13, so it falls
    // back to the fixed text, as the empty one does. The last viewing time is not checked for a
    // form: "x" is shown as it is.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.acceptTime);
        auto info = OVSharerInfo::init();
        info->setLastTime(std::string(c.lastTime));
        info->setTotleNum(c.totle);
        info->setAcceptTime(std::string(c.acceptTime));
        EXPECT_EQ(OVFamilyInfoViewController::lastTimeText(info), c.last);
        EXPECT_EQ(OVFamilyInfoViewController::countText(info), c.count);
        EXPECT_EQ(OVFamilyInfoViewController::acceptTimeText(info), c.accepted);
    }
}

TEST_F(ShareScreensTest, AMemberWithoutAnAccountIdIsSentWithAnEmptyOneAndTheAnswerDecides) {
    json nobody = member("", "无名", "");
    // Erased and not merely empty, so the record comes from an entry that has no account id at
    // all.
    nobody.erase("sqid");
    routes_->setShares(pathstest::kOnline, json::array({nobody}));
    open();
    // For a member, a tap on the row opens the page just as the card's button does; a pending row
    // opens nothing.
    ASSERT_TRUE(driver.selectRow(table(), {0, 0}));
    finishAnimations();
    auto* page = dynamic_cast<OVFamilyInfoViewController*>(nav_->topViewController());
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(driver.selectRow(page->tableView(), {1, 0}));
    ASSERT_TRUE(driver.pressAlertButton("确定"));
    ASSERT_TRUE(waitRequests("/share/cancleShare", 1));
    ASSERT_TRUE(runUntil([&] { return driver.currentToast() == "解除共享失败"; }))
        << driver.currentToast();
    // Leaves room for a repeated request, so that the count of exactly one below means the page
    // did not try again.
    settle(0.2);
    const auto sent = service_.requests("/share/cancleShare");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].parad["sqid"], "");
    EXPECT_EQ(sent[0].parad["sn"], pathstest::kOnline);
    EXPECT_EQ(nav_->topViewController(), page) << "the service found no such member";
}

TEST_F(ShareScreensTest, TheSheetsTypesActOnTheirButtonsAndOnlyOneShows) {
    open();
    std::vector<int> tags;
    // One log for all the sheets below, so the tags add up across them until it is cleared for the
    // unknown type.
    auto record = [&](int tag) { tags.push_back(tag); };
    // The picture sheet: chat and moments run the action, then the sheet goes.
    for (int tag : {OVShareView::kWeChatTag, OVShareView::kMomentsTag}) {
        OVShareView::showWithViewType(OVShareView::kTypePicture, {}, {}, {}, record);
        driver.settle();
        ASSERT_NE(sheet(), nullptr);
        ASSERT_TRUE(driver.tap(sheet()->menuButtonWithTag(tag)));
        finishAnimations();
        EXPECT_EQ(sheet(), nullptr);
    }
    // Both tags in the order they were tapped, each once: a sheet runs its action a single time
    // before it goes.
    EXPECT_EQ(tags, (std::vector<int>{0, 1}));

    // A second sheet takes the first one's place at once.
    auto first = OVShareView::showWithViewType(OVShareView::kTypePicture, {}, {}, {}, record);
    auto second = OVShareView::showWithViewType(OVShareView::kTypeInvitation, {},
                                                std::string("Ann"), {}, record);
    driver.settle();
    // Checked without giving any animation time, so the first sheet must be taken off outright and
    // not faded out.
    EXPECT_EQ(first->superview(), nullptr);
    ASSERT_EQ(sheet(), second.get());
    EXPECT_EQ(second->tag(), OVShareView::kSheetTag);
    EXPECT_EQ(second->familyLabel()->text(), "您收到来自Ann的邀请");
    // Counting characters from 0, "您收到来自" fills 0 to 4, so 5 is the "A" of "Ann": the name stands
    // out in a colour of its own.
    EXPECT_EQ(second->familyLabel()->attributedText().attributesAt(5).color,
              platform::Color::rgb255(218, 67, 67));
    picture("InvitationSheet");
    // The accept runs whatever the tag.
    second->menuButtonPressed(42);
    finishAnimations();
    EXPECT_EQ(tags.back(), 42);
    EXPECT_EQ(sheet(), nullptr);

    // An unknown type shows the channel card, whose buttons do nothing; close still closes.
    tags.clear();
    auto odd = OVShareView::showWithViewType(5, std::string("C"), {}, std::string("SN"), record);
    driver.settle();
    ASSERT_TRUE(driver.tap(odd->menuButtonWithTag(OVShareView::kWeChatTag)));
    finishAnimations();
    // Still the same sheet after enough time for it to close, so the tap neither closed nor
    // replaced it.
    EXPECT_EQ(sheet(), odd.get());
    ASSERT_TRUE(driver.tap(odd->closeButton()));
    finishAnimations();
    EXPECT_EQ(sheet(), nullptr);
    EXPECT_TRUE(tags.empty());
    settle(0.2);
    // This sheet was given both a code and a serial, so it had what a registration takes; the
    // empty log shows that none was tried.
    EXPECT_TRUE(service_.requests("/share/updateShareCode").empty());
}

TEST_F(ShareScreensTest, ATextMessageInvitationGoesToEachNumberOfThePickedEntry) {
    // Set before the screen opens; both values turn up in the text message checked below.
    configure([](AppConfiguration& c) {
        c.smsExampleCamera = "书房";
        c.smsWebAddress = "http://get.example/app";
    });
    open();
    auto person = std::make_shared<platform::AddressBookPerson>();
    // The second entry holds two numbers joined by ",,". It is split at the commas and the empty
    // piece between them dropped, which gives two recipients. The index 1 passed below counts from
    // zero and picks this entry, so the first number must not appear.
    person->phones = {"13900000001", "13900000002,,13900000003"};
    platform::ABPeoplePickerNavigationController picker;
    screen_->peoplePickerDidSelectPerson(picker, person, platform::kABPersonPhoneProperty, 1);
    driver.settle();
    EXPECT_EQ(nav_->presentedViewController(), nullptr) << "presented 0.6 s later";
    // Passes the 0.6 s delay after which the composer is presented.
    advance(0.7);
    driver.settle();
    auto composer = std::dynamic_pointer_cast<platform::MFMessageComposeViewController>(
        nav_->presentedViewController());
    ASSERT_NE(composer, nullptr);
    EXPECT_EQ(composer->recipients(), (std::vector<std::string>{"13900000002", "13900000003"}));
    EXPECT_EQ(composer->body(),
              "我把家里的Tessel智能摄像机“书房”分享给你，现在能立即观看摄像机的画面内容了，"
              "点击链接立即查看http://get.example/app");
    EXPECT_NE(composer->body().find("Tessel"), std::string::npos);
    EXPECT_EQ(composer->body().find("CODE"), std::string::npos) << "no share code in a text";
    // The text carries only the camera name and the address, so this way of inviting asks for no
    // share code.
    EXPECT_TRUE(service_.requests("/share/getShareCode").empty());

    struct Result {
        int result;
        const char* toast;
    } results[] = {{platform::MessageComposeResultCancelled, "取消了"},
                   {platform::MessageComposeResultSent, "发送成功"},
                   {platform::MessageComposeResultFailed, "发送失败"},
                   {7, ""}};
    // The first three results have a message each. 7 is none of them and must close the composer
    // without any toast.
    for (const Result& r : results) {
        SCOPED_TRACE(r.result);
        // Lets the previous result's toast expire, which the last case needs most, as it expects
        // no text at all.
        advance(2.5);
        driver.settle();
        auto c = std::make_shared<platform::MFMessageComposeViewController>();
        c->setMessageComposeDelegate(screen_);
        // On the first turn the composer from above is still up and is used again; later turns
        // present a new one. That is why the shown composer is fetched from the navigation
        // controller and given the delegate again, in place of using c.
        if (!nav_->presentedViewController()) screen_->presentToSendMessageController(c);
        finishAnimations();
        auto shown = std::dynamic_pointer_cast<platform::MFMessageComposeViewController>(
            nav_->presentedViewController());
        ASSERT_NE(shown, nullptr);
        shown->setMessageComposeDelegate(screen_);
        shown->finishWithResult(r.result);
        finishAnimations();
        EXPECT_EQ(nav_->presentedViewController(), nullptr);
        // Showing again refreshes the list; its answer leaves the message up.
        waitIdle();
        EXPECT_EQ(driver.currentToast(), r.toast);
    }

    // An entry out of range or a person without numbers: "[None]"; a phone that cannot
    // text: no composer.
    screen_->buildMessagePerson(person, platform::kABPersonPhoneProperty, 9);
    advance(0.7);
    driver.settle();
    composer = std::dynamic_pointer_cast<platform::MFMessageComposeViewController>(
        nav_->presentedViewController());
    ASSERT_NE(composer, nullptr);
    // The person has two entries, so index 9 points at nothing and the placeholder text takes the
    // recipient's place.
    EXPECT_EQ(composer->recipients(), std::vector<std::string>{"[None]"});
    // Closes this composer, because one left up would make the last check fail for the wrong
    // reason.
    composer->finishWithResult(platform::MessageComposeResultCancelled);
    finishAnimations();
    // Turned off only for the last step, since the steps above need a phone that can text.
    platform::MFMessageComposeViewController::setCanSendText(false);
    screen_->buildMessagePerson(std::make_shared<platform::AddressBookPerson>(),
                                platform::kABPersonPhoneProperty, 0);
    // The same wait as for a composer that does come; checked any earlier, its absence could be
    // due to the delay alone.
    advance(0.7);
    driver.settle();
    EXPECT_EQ(nav_->presentedViewController(), nullptr);
}

}  // namespace
