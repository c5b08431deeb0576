// The in-app web pages, the home-protection tab, the tell-a-friend page and the contacts
// reader: which page each loads, the spinner and the failure path with its timed close,
// the tab's sizes per phone, the WeChat rows and the contacts' log lines.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/album/ov_safe_view_controller.h"
#include "app/album/ov_tell_friend_view_controller.h"
#include "app/album/ov_web_pages.h"
#include "app/foundation/ov_app_kits.h"
#include "platform/device/address_book.h"
#include "platform/ui/progress_hud.h"
#include "platform/ui/resources.h"
#include "tests/album-screens/album_fixture.h"

namespace {

using albumtest::AlbumTest;
using platform::ProgressHUD;

// The address book is one shared object for the whole process, so people or access flags set by
// one test would reach the next. Resetting it both before and after each test keeps the order of
// the tests from mattering.
class AlbumPagesTest : public AlbumTest {
  protected:
    void SetUp() override {
        AlbumTest::SetUp();
        platform::AddressBook::shared().resetForTesting();
    }
    // Undone in the reverse order of SetUp: the address book first, while the base fixture is
    // still up, then the base.
    void TearDown() override {
        platform::AddressBook::shared().resetForTesting();
        AlbumTest::TearDown();
    }
    // Waits until the web view's load ended either way.
    bool loaded(platform::WebView* web) {
        // A web view that has not started is not loading either, so isLoading() alone would be
        // satisfied at once; the load count rules that out. A null web view gives false instead of
        // being dereferenced, so callers can pass webView() unchecked.
        return web && runUntil([&] { return web->loadCount() > 0 && !web->isLoading(); });
    }
    // Collects the detail text of the HUDs attached to the window itself. Finished ones may still
    // be listed there and are skipped. Each remaining HUD adds its own entry, so two notes with
    // equal text appear twice, which the microblog checks rely on.
    std::vector<std::string> windowNotes() {
        std::vector<std::string> texts;
        for (auto* hud : ProgressHUD::allHUDsForView(window_.get()))
            if (!hud->isFinished()) texts.push_back(hud->detailsLabelText());
        return texts;
    }
};

// ---- general web page

TEST_F(AlbumPagesTest, TheWebPageLoadsItsAddressUnderASpinnerThatGoesWhenItHasLoaded) {
    struct Case {
        std::string title, path;  // no path: the buy page by default
        std::string expected;
    } cases[] = {
        {"购买摄像机", "", "/wap/sdfuixcvjsadhdfv.html"},
        {"常见问题", "/wap/iosxcjvhakyewdhsfajk.html", "/wap/iosxcjvhakyewdhsfajk.html"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        auto page = OVBuyEquipmentViewController::init();
        page->setTitle(c.title);
        // The address is set before the push, and left alone for the case without a path, so that
        // case shows what the page picks by itself.
        if (!c.path.empty()) page->setUrl(pages_.base() + c.path);
        // The answer is held back before the push, so the load cannot end before the spinner has
        // been looked for. Without the hold the check for the spinner would race against the load.
        pages_.hold();
        push(page);
        auto* web = page->webView();
        ASSERT_TRUE(web);
        ASSERT_TRUE(web->request());
        EXPECT_EQ(web->request()->url, pages_.base() + c.expected);
        EXPECT_EQ(web->request()->method, "GET");
        EXPECT_EQ(web->backgroundColor(), platform::Color::rgb255(236, 235, 230));
        EXPECT_TRUE(page->view()->viewWithTag(OVBuyEquipmentViewController::kSpinnerTag));
        pages_.letGo();
        ASSERT_TRUE(loaded(web));
        ASSERT_TRUE(web->page());
        // The served page carries its own path as its title, so this shows which page really
        // arrived, not just which one was asked for.
        EXPECT_EQ(web->page()->title, c.expected);
        // A second of test time passes and the queued work runs before the spinner is expected to
        // be gone, so one still on its way out does not fail the check.
        advance(1);
        drain();
        EXPECT_FALSE(page->view()->viewWithTag(OVBuyEquipmentViewController::kSpinnerTag));
        EXPECT_EQ(top(), page.get());
        driver.layout();
        EXPECT_EQ(web->frame(), page->view()->bounds()) << "pinned to the page's edges";
        if (c.path.empty()) picture("WebPage");
        // The back button pops it.
        page->backView();
        driver.settle();
        // Only the root is left, which also gives the next case the stack it starts from.
        EXPECT_EQ(depth(), 1u);
    }
}

TEST_F(AlbumPagesTest, AFailedLoadSaysSoAndClosesThePageTwoSecondsLaterOnlyWhileItIsOnTop) {
    // Both hosts are closed before the page is made, so its load can only fail.
    useHosts(closedHost(), closedHost());
    auto page = push(OVBuyEquipmentViewController::init());
    ASSERT_TRUE(loaded(page->webView()));
    drain();
    EXPECT_FALSE(page->view()->viewWithTag(OVBuyEquipmentViewController::kSpinnerTag));
    EXPECT_EQ(driver.currentToast(), OVBuyEquipmentViewController::kFailureText);
    // The two checks straddle the two-second close: at 1.9 s the page must still be on top, and at
    // 1.9 + 0.2 = 2.1 s it must be gone.
    advance(1.9);
    drain();
    EXPECT_EQ(top(), page.get());
    advance(0.2);
    drain();
    driver.settle();
    EXPECT_EQ(depth(), 1u);

    // Another screen came on top meanwhile: the late close leaves it there.
    auto again = OVBuyEquipmentViewController::init();
    nav_->pushViewController(again, false);
    driver.settle();
    ASSERT_TRUE(loaded(again->webView()));
    drain();
    // The second screen has to go up before the two seconds are over; the 2.5 s that follow then
    // carry the test past the moment of the close.
    auto over = std::make_shared<OVBaseViewController>();
    nav_->pushViewController(over, false);
    driver.settle();
    advance(2.5);
    drain();
    driver.settle();
    EXPECT_EQ(top(), over.get());
    // Root, failed page and the screen above it make three. The depth matters besides the top: it
    // shows the failed page was not taken out from underneath either.
    EXPECT_EQ(depth(), 3u);
}

// ---- shop page

TEST_F(AlbumPagesTest, TheShopPageShowsTheWebHostsRootWithTheBar) {
    auto shop = OVBuyCameraController::initWithNibName("OVBuyCameraController");
    root_ = std::make_shared<OVBaseViewController>();
    showTabs(root_);
    // The bar is hidden before the push, so finding it visible afterwards proves that the shop
    // page brings it back itself.
    nav_->setNavigationBarHidden(true, false);
    nav_->pushViewController(shop, false);
    driver.settle();
    EXPECT_EQ(shop->title(), "购买摄像机");
    EXPECT_FALSE(nav_->isNavigationBarHidden());
    ASSERT_TRUE(loaded(shop->webView().get()));
    EXPECT_EQ(shop->webView()->request()->url, pages_.base());
    EXPECT_TRUE(shop->webView()->page());
}

// ---- home-protection tab and the forum page

TEST_F(AlbumPagesTest, TheHomeProtectionTabTakesTheSizesOfItsPhone) {
    // The last two rows have the same width and differ only in height. Their fonts and text width
    // agree while top and bottom drop from 90 and 129 to 50 and 50, so those two distances cannot
    // be chosen by width alone.
    struct Case {
        double width, height;
        double title, text, time, textWidth, top, bottom;
    } cases[] = {
        {414, 736, 34, 15, 14, 310, 90, 129},
        {375, 667, 29, 13, 12, 270, 90, 129},
        {320, 568, 26, 13, 12, 270, 90, 129},
        {320, 480, 26, 13, 12, 270, 50, 50},
    };
    for (const auto& c : cases) {
        // The height names the case because it is different in each row, whereas the width 320
        // occurs twice.
        SCOPED_TRACE(c.height);
        // The screen profile is set before the controller is made and its view loaded, so that
        // whatever sizes it picks are picked for this phone.
        platform::Screen::setProfile({{c.width, c.height}, 2, {c.width * 2, c.height * 2}, 9.0});
        auto safe = OVSafeViewController::initWithNibName("OVSafeViewController");
        // Called for its effect: asking for the view loads it, and the outlets read next are
        // filled by that.
        safe->view();
        const auto& o = safe->outlets();
        ASSERT_TRUE(o.clickBtn && o.safeTitleLab && o.desLab && o.timeLab);
        EXPECT_DOUBLE_EQ(o.safeTitleLab->font().pointSize, c.title);
        EXPECT_DOUBLE_EQ(o.desLab->font().pointSize, c.text);
        EXPECT_DOUBLE_EQ(o.timeLab->font().pointSize, c.time);
        EXPECT_DOUBLE_EQ(o.textWidthConstraint->constant(), c.textWidth);
        EXPECT_DOUBLE_EQ(o.topTitleConstraint->constant(), c.top);
        EXPECT_DOUBLE_EQ(o.bottomBtnConstraint->constant(), c.bottom);
        auto normal = o.clickBtn->backgroundImage(platform::ControlStateNormal);
        auto pressed = o.clickBtn->backgroundImage(platform::ControlStateHighlighted);
        ASSERT_TRUE(normal && pressed);
        EXPECT_NE(normal, pressed);
        EXPECT_EQ(normal->capInsets().left, 10);
        EXPECT_EQ(normal->capInsets().top, 10);
    }
}

TEST_F(AlbumPagesTest, TheTabsButtonOpensTheForumPageWithoutTheTabBarAndAFailureReturnsToTheTab) {
    auto safe = OVSafeViewController::initWithNibName("OVSafeViewController");
    // The tab under test is the second one, so its index is 1 and its navigation stack is second_,
    // not the nav_ used by the other tests.
    showTabs(std::make_shared<OVBaseViewController>(), safe);
    ASSERT_TRUE(driver.tapTab(1));
    driver.settle();
    EXPECT_TRUE(second_->isNavigationBarHidden());
    EXPECT_EQ(platform::Application::shared().statusBarStyle(), platform::StatusBarStyle::Default);
    picture("HomeProtection");

    // Holding the answer keeps the loading toast up long enough to be checked after the push has
    // settled.
    pages_.hold();
    ASSERT_TRUE(driver.tap(safe->outlets().clickBtn.get()));
    driver.settle();
    auto* forum = dynamic_cast<OVProgressViewController*>(second_->topViewController());
    ASSERT_TRUE(forum);
    EXPECT_TRUE(tabs_->isTabBarHidden());
    EXPECT_FALSE(safe->hidesBottomBarWhenPushed()) << "the mark is only for the push";
    EXPECT_EQ(forum->title(), "家庭防护");
    EXPECT_FALSE(second_->isNavigationBarHidden());
    EXPECT_EQ(driver.currentToast(), "正在加载");
    pages_.letGo();
    ASSERT_TRUE(loaded(forum->webView()));
    EXPECT_EQ(forum->webView()->request()->url, pages_.base() + "/thread-5268201-1-1.html");
    drain();
    advance(1);
    drain();
    EXPECT_EQ(driver.currentToast(), "");
    second_->popViewController(false);
    driver.settle();
    EXPECT_TRUE(second_->isNavigationBarHidden()) << "the tab hides the bar again";
    EXPECT_FALSE(tabs_->isTabBarHidden());

    // Without the forum host: the failure toast, and the tab again a second later.
    useHosts(pages_.base(), closedHost());
    ASSERT_TRUE(driver.tap(safe->outlets().clickBtn.get()));
    driver.settle();
    // The forum page is looked up again because the tap pushes a new one; the earlier pointer
    // belongs to the page already popped and must not be used.
    forum = dynamic_cast<OVProgressViewController*>(second_->topViewController());
    ASSERT_TRUE(forum);
    ASSERT_TRUE(loaded(forum->webView()));
    drain();
    EXPECT_EQ(driver.currentToast(), OVProgressViewController::kFailureText);
    // This page closes one second after the failure, not two as the buy page does, so 1.1 s is
    // just enough.
    advance(1.1);
    drain();
    driver.settle();
    EXPECT_EQ(second_->topViewController(), safe.get());
    EXPECT_TRUE(second_->isNavigationBarHidden());
}

// ---- tell-a-friend page

class RecordingSender : public OVTellFriendSender {
  public:
    void changeScene(int32_t scene) override { calls.push_back("scene " + std::to_string(scene)); }
    void sendRecommendation() override { calls.push_back("send"); }
    // Both overrides write to the same list, so it records the order between choosing a scene and
    // sending as well as the calls themselves.
    std::vector<std::string> calls;
};

TEST_F(AlbumPagesTest, TellAFriendSendsToTheChosenSceneAndTheMicroblogRowOnlySaysItIsNotOpen) {
    auto page = push(OVTellFriendViewController::initWithNibName("OVTellFriendViewController"));
    EXPECT_EQ(page->title(),
              platform::Resources::localizedString("Tell a friend", "TesselOkavo", ""));
    EXPECT_DOUBLE_EQ(page->outlets().CancelShareBtn->layer().cornerRadius, 6);
    EXPECT_TRUE(dynamic_cast<OVAppRecommendationSender*>(page->delegate()));
    EXPECT_EQ(page->outlets().meunTableView->numberOfRows(0), 0);
    picture("TellAFriend");

    // The app's own sender: no WeChat, a note on the window and nothing sent.
    WeChatKit::shared().setInstalled(false);
    ASSERT_TRUE(driver.tap(page->outlets().friendsBtn.get()));
    EXPECT_EQ(windowNotes(), std::vector<std::string>{"未能打开微信，请稍后重试"});
    EXPECT_TRUE(WeChatKit::shared().sentRequests().empty());
    advance(1.1);
    drain();
    EXPECT_TRUE(windowNotes().empty());
    WeChatKit::shared().setInstalled(true);
    ASSERT_TRUE(driver.tap(page->outlets().friendsBtn.get()));
    ASSERT_TRUE(driver.tap(page->outlets().groupBtn.get()));
    auto sent = WeChatKit::shared().sentRequests();
    // Exactly two: the earlier tap without WeChat left no request behind to be sent later. The
    // friends button gives scene 0 and the group button scene 1.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].scene, 0);
    EXPECT_EQ(sent[0].message.title, OVAppRecommendationSender::kTitle);
    EXPECT_EQ(sent[0].message.description, OVAppRecommendationSender::kDescription);
    EXPECT_FALSE(sent[0].bText);
    EXPECT_EQ(sent[1].scene, 1);
    EXPECT_EQ(sent[1].message.description, "") << "the moments show no description";

    auto recorder = std::make_shared<RecordingSender>();
    page->setDelegate(recorder);
    ASSERT_TRUE(driver.tap(page->outlets().groupBtn.get()));
    ASSERT_TRUE(driver.tap(page->outlets().friendsBtn.get()));
    // The scene must be set before each send, since sendRecommendation() takes no argument and has
    // no other word of where to send. Group is tapped first here, so scene 1 leads.
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"scene 1", "send", "scene 0", "send"}));

    // The microblog row, twice (the first note covers the row, so the second comes from
    // code): two notes on the window, each gone after two seconds.
    ASSERT_TRUE(driver.tap(page->outlets().sinaBtn.get()));
    // With the first note at 0 s and the second at 1 s, both are up at 1 s. At 2.1 s the first has
    // passed its two seconds and one is left; at 3.1 s the second has gone too.
    advance(1);
    drain();
    page->ShareToSina(nullptr);
    EXPECT_EQ(windowNotes(), (std::vector<std::string>{OVTellFriendViewController::kSinaText,
                                                       OVTellFriendViewController::kSinaText}));
    advance(1.1);
    drain();
    EXPECT_EQ(windowNotes().size(), 1u);
    advance(1);
    drain();
    EXPECT_TRUE(windowNotes().empty());
    EXPECT_EQ(recorder->calls.size(), 4u) << "the microblog row sends nothing";
}

// ---- contacts reader

TEST_F(AlbumPagesTest, TheContactsReaderLogsEveryFieldOfEveryContactOnlyWithAccess) {
    // Nickname, job title, department and birthday stay unset even in the full contact, so the
    // expected lines cover empty fields beside filled ones.
    platform::AddressBookPerson full;
    full.firstName = "三";
    full.lastName = "张";
    full.organization = "Tessel";
    full.emails = {"a@example.com", "b@example.com"};
    full.note = "邻居";
    full.phones = {"1", "2", "3"};
    platform::AddressBookPerson bare;
    bare.firstName = "四";
    platform::AddressBook::shared().setPeople({full, bare});

    // The contacts' lines among whatever else the app logs meanwhile.
    auto lines = [&] {
        // "Emails" and "tmpPhoneIndex" stand without a colon because an index follows them in the
        // log, as in "Emails0:".
        const char* fields[] = {
            "First name:",      "Last name:", "Nickname:", "Company name:", "Job Title:",
            "Department name:", "Emails",     "Birthday:", "Note:",         "tmpPhoneIndex"};
        std::vector<std::string> out;
        for (const auto& line : consoleCapture().lines()) {
            auto comma = line.find(',');
            if (comma == std::string::npos) continue;
            // Keeps what follows the first comma, so a comma inside a value survives. The field
            // must then open the text: rfind with position 0 can match only at the start.
            std::string text = line.substr(comma + 1);
            for (const char* f : fields)
                if (text.rfind(f, 0) == 0) {
                    out.push_back(text);
                    break;
                }
        }
        return out;
    };
    // The log is compared right after this call without any wait, so the contacts must be read and
    // logged by the time view() returns.
    OVAddressBookViewController::init()->view();
    const std::vector<std::string> expected = {
        "First name:三", "Last name:张", "Nickname:(null)", "Company name:Tessel",
        "Job Title:(null)", "Department name:(null)", "Emails0:a@example.com",
        "Emails1:b@example.com", "Birthday:(null)", "Note:邻居", "tmpPhoneIndex0:1",
        "tmpPhoneIndex1:2", "tmpPhoneIndex2:3",
        // No e-mail and no phone lines for a contact without them.
        "First name:四", "Last name:(null)", "Nickname:(null)", "Company name:(null)",
        "Job Title:(null)", "Department name:(null)", "Birthday:(null)", "Note:(null)"};
    // Comparing whole lists pins the order of contacts and fields as well, and fails on any extra
    // contact line.
    EXPECT_EQ(lines(), expected);

    for (bool available : {true, false}) {
        // Drops the lines of the previous read; otherwise they would still be found and the list
        // could not be empty.
        consoleCapture().clear();
        platform::AddressBook::shared().setAccessGranted(false);
        platform::AddressBook::shared().setAvailable(available);
        OVAddressBookViewController::init()->view();
        EXPECT_TRUE(lines().empty());
    }
}

}  // namespace
