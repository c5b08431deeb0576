// The root tab bar: its four tabs and their look, a re-tap back to a tab's first screen,
// the selection indicator per screen height, and accepting a shared camera from a WeChat
// invitation through "/share/acceptShare".

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include "app/service/app_configuration.h"
#include "app/model/ov_device_info.h"
#include "app/cameras/ov_mine_camera_view_controller.h"
#include "app/cameras/ov_my_device_manager.h"
#include "app/foundation/ov_app_kits.h"
#include "app/store/ov_db_tool.h"
#include "app/foundation/ov_navigation_controller.h"
#include "app/shell/ov_root_tabbar_controller.h"
#include "app/service/ov_business_manager.h"
#include "app/model/ov_user_info.h"
#include "app/sharing/ov_hot_view_controller.h"
#include "app/sharing/ov_share_view.h"
#include "platform/foundation/notifications.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/screen.h"
#include "sim/service/share_routes.h"
#include "platform/ui/graphics.h"
#include "platform/ui/render.h"
#include "platform/ui/tab_bar_controller.h"
#include "tests/app-start/app_start_fixture.h"
#include "tests/ui/title_reading.h"

namespace appstart {
namespace {

using platform::Application;
using platform::ImageRenderingMode;
using ::testing::ElementsAre;

// Checks the root tab bar's look and behaviour, then follows a shared-camera invitation from its
// address to the device list. The look is read from the bar's properties and, for the titles, from
// the rendered screen. An invitation is built as a WeChat address, handed to
// Application::handleOpenURL, and appears as an OVShareView sheet; accepting it sends
// /share/acceptShare, whose answer ends in the device list or in a toast. Tests that accept set up
// sim::ShareRoutes on the fixture's service first, and the sheet needs a logged-in user.
class TabBarTest : public AppStartTest {
  protected:
    OVRootTabbarController& tabs() { return *delegate_->mainTabBarController(); }
    // Does not check the index, which must be below the number of tabs. Gives null when the tab's
    // controller is not a navigation controller.
    platform::NavigationController* nav(size_t i) {
        return dynamic_cast<platform::NavigationController*>(tabs().viewControllers()[i].get());
    }
    // Returns all the sheets found, so tests can tell a replaced sheet (1) from a stacked one (2).
    std::vector<OVShareView*> sheets() { return driver.findAllOf<OVShareView>(); }
    // An invitation opened in WeChat, handed to the app.
    bool invite(const std::optional<std::string>& extInfo) {
        bool handled = Application::shared().handleOpenURL(WeChatKit::makeURL(
            AppConfiguration::current().weChatAppId, WXRequest::Type::ShowMessage, extInfo));
        driver.settle();
        return handled;
    }
    // Both fields are strings in the JSON object the app expects; a numeric shareCode is ignored,
    // as a later test shows.
    static std::string invitation(const std::string& code, const std::string& nick) {
        return nlohmann::json{{"nick", nick}, {"shareCode", code}}.dump();
    }
};

TEST_F(TabBarTest, FourTabsWithTheirTitlesTagsAndUntintedPictures) {
    storeSession();
    launch();
    struct Tab {
        const char* title;
        const char* image;
        const char* selected;
    };
    const Tab expected[] = {{"我的摄像机", "tabBar_mycamera", "tabBar_mycamera_sel"},
                            {"我的相册", "tabBar_snaps", "tabBar_snaps_sel"},
                            {"家庭保护", "tabBar_home", "tabBar_home_sel"},
                            {"发现", "tabBar_explore", "tabBar_explore_sel"}};
    ASSERT_EQ(tabs().viewControllers().size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        auto& item = tabs().viewControllers()[i]->tabBarItem();
        EXPECT_EQ(item.title(), expected[i].title);
        // Tags start at 1 while indexes start at 0, so the first tab has tag 1 and the last has
        // tag 4.
        EXPECT_EQ(item.tag(), int(i) + 1);
        ASSERT_TRUE(item.image());
        ASSERT_TRUE(item.selectedImage());
        EXPECT_EQ(item.image()->name(), expected[i].image);
        EXPECT_EQ(item.selectedImage()->name(), expected[i].selected);
        // Without this mode the bar would paint the picture in its tint colour.
        EXPECT_EQ(item.image()->renderingMode(), ImageRenderingMode::AlwaysOriginal);
        EXPECT_EQ(item.titlePositionAdjustment(), (platform::Point{0, -2}));
        EXPECT_EQ(item.titleTextAttributes(platform::ControlStateNormal).color,
                  platform::Color::rgb255(95, 96, 109));
        EXPECT_EQ(item.titleTextAttributes(platform::ControlStateSelected).color,
                  platform::Color::white());
        // Only the third tab, index 2, hides its navigation bar.
        EXPECT_EQ(nav(i)->isNavigationBarHidden(), i == 2);
        EXPECT_NE(dynamic_cast<OVNavigationController*>(nav(i)), nullptr);
    }
    EXPECT_NE(dynamic_cast<OVMineCameraViewController*>(nav(0)->topViewController()), nullptr);
    EXPECT_NE(dynamic_cast<OVHotViewController*>(nav(3)->topViewController()), nullptr);
    // The blue bar with white titles.
    auto* bar = nav(0)->navigationBar();
    EXPECT_FALSE(bar->isTranslucent());
    EXPECT_EQ(bar->barStyle(), platform::BarStyle::Black);
    EXPECT_EQ(bar->titleTextAttributes().color, platform::Color::white());
    ASSERT_TRUE(bar->backgroundImage());
    EXPECT_EQ(bar->backgroundImage()->pixelAt(1, 1), platform::Color::rgb255(0, 174, 255));
    EXPECT_EQ(bar->backgroundImage()->size(), (platform::Size{320, 64}));
}

TEST_F(TabBarTest, ATapOnATabShowsItsFirstScreen) {
    storeSession();
    launch();
    nav(0)->pushViewController(std::make_shared<OVBaseViewController>(), false);
    // Covers the way back from another tab: the page pushed on tab 0 has to be gone after going to
    // tab 1 and returning. The second push below covers a tap that does not change the selection.
    ASSERT_TRUE(driver.tapTab(1));
    ASSERT_TRUE(driver.tapTab(0));
    EXPECT_EQ(nav(0)->viewControllers().size(), 1u);
    nav(0)->pushViewController(std::make_shared<OVBaseViewController>(), false);
    // The selected tab again.
    ASSERT_TRUE(driver.tapTab(0));
    EXPECT_EQ(nav(0)->viewControllers().size(), 1u);
    auto* bar = tabs().tabBar();
    EXPECT_EQ(bar->itemPositioning(), platform::TabBarItemPositioning::Centered);
    EXPECT_EQ(bar->itemSpacing(), 0);
    // 375 / 4 = 93.75, so with no spacing the four items fill a screen 375 points wide exactly.
    EXPECT_EQ(bar->itemWidth(), 375.0 / 4);
}

TEST_F(TabBarTest, TheSelectionIndicatorFollowsTheScreenHeight) {
    struct Case {
        platform::Size screen;
        const char* background;
        int indicatorWidthPixels;  // the cut picture is 95 pixels wide
        const char* indicator;
    };
    // The first height gets an indicator cut from a larger picture, which is why its name is empty
    // and its width is 95. The shorter and the taller screen both use the named 160-pixel picture.
    const Case cases[] = {{{375, 667}, "tabbar_back_white_6", 95, ""},
                          {{320, 568}, "tabbar_back_white", 160, "tabBar_background"},
                          {{414, 736}, "tabbar_back_white", 160, "tabBar_background"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen.height);
        platform::ScreenProfile profile;
        profile.size = c.screen;
        // The profile has to be set before the controller is made and its view loaded, since the
        // pictures depend on the screen height.
        platform::Screen::setProfile(profile);
        auto tab = std::make_shared<OVRootTabbarController>();
        // Called only for its effect: asking for the view loads it, and with it the bar's
        // pictures. No window or launch is needed.
        tab->view();
        auto* bar = tab->tabBar();
        ASSERT_TRUE(bar->backgroundImage());
        ASSERT_TRUE(bar->selectionIndicatorImage());
        EXPECT_EQ(bar->backgroundImage()->name(), c.background);
        EXPECT_EQ(bar->selectionIndicatorImage()->name(), c.indicator);
        EXPECT_EQ(bar->selectionIndicatorImage()->pixelWidth(), c.indicatorWidthPixels);
        EXPECT_EQ(bar->selectionIndicatorImage()->renderingMode(),
                  ImageRenderingMode::AlwaysOriginal);
    }
}

// Each tab's title reads on the bar as a person sees it, the selected one on its indicator:
// nothing else written under it, at least 3:1 against what it stands on.
TEST_F(TabBarTest, EveryTitleReadsOnTheBarsPictures) {
    // Text is measured with the real font here, so the titles take up the room they have when
    // drawn, which the pixel reading below depends on.
    platform::useFontTextMeasurer();
    storeSession();
    launch();
    // The two ends of the bar are selected in turn, so these two titles are read in both their
    // normal and their selected colour.
    for (int selected : {0, 3}) {
        SCOPED_TRACE("selected tab " + std::to_string(selected));
        ASSERT_TRUE(driver.tapTab(selected));
        settleAll();
        driver.layout();
        auto* bar = tabs().tabBar();
        ASSERT_TRUE(bar->backgroundImage() && bar->selectionIndicatorImage())
            << "the titles stand on the bar's pictures";
        const platform::ImagePtr screen = platform::renderScreen();
        ASSERT_TRUE(screen);
        ASSERT_EQ(bar->buttons().size(), 4u);
        for (platform::TabBarButton* button : bar->buttons()) {
            const auto& item = *button->item();
            SCOPED_TRACE(item.title());
            // Below the tab's picture, inside the tab.
            const platform::Rect tab = button->convertRect(button->bounds(), nullptr);
            // Skips 4 points of margin, the picture and 1 point more. For a tab from y 618 to 667
            // with a picture 25 high, top is 618 + 4 + 25 + 1 = 648, and the box is 667 - 1 - 648
            // = 18 high.
            const double top = tab.minY() + 4 + item.image()->size().height + 1;
            const platform::Rect box{tab.minX() + 2, top, tab.width() - 4, tab.maxY() - 1 - top};
            const platform::uitest::TitleReading reading =
                platform::uitest::readTitle(*screen, box);
            EXPECT_EQ(reading.foreign, 0) << reading;
            EXPECT_GE(reading.contrast, 3.0) << reading;
            // Takes the colour for the state the button is in now, because the selected title is
            // drawn in another colour than the rest.
            const auto color =
                item.titleTextAttributes(button->isSelected() ? platform::ControlStateSelected
                                                              : platform::ControlStateNormal)
                    .color;
            ASSERT_TRUE(color);
            // A contrast of 1 means equal colours, so below 1.25 the measured ink is close to the
            // title's own. Without this check, the 3:1 above could have been measured on something
            // else.
            EXPECT_LT(platform::uitest::contrastOf(reading.ink, *color), 1.25)
                << "the ink measured is the title's: " << reading;
        }
    }
}

TEST_F(TabBarTest, AnAcceptedInvitationAddsTheSharedCamera) {
    sim::ShareRoutes shares(service_);
    // Registers the code with the simulated service, which otherwise refuses it, as the test of a
    // failed acceptance shows.
    shares.addShareCode("A1B2C3", {{"sn", "SN-SHARED-1"}, {"title", "客厅"}, {"state", 1}});
    storeSession();
    launch();
    int reloads = 0;
    auto token = platform::NotificationCenter::shared().observe(
        kNotificationReloadData, [&](const platform::Notification&) { ++reloads; });

    // The name has twelve characters, over the limit of ten, so the sheet shows the first nine and
    // three dots.
    ASSERT_TRUE(invite(invitation("A1B2C3", "一二三四五六七八九十十一")));
    ASSERT_EQ(sheets().size(), 1u);
    EXPECT_EQ(sheets()[0]->titleLabel()->text(), "您收到来自一二三四五六七八九...的邀请");
    ASSERT_TRUE(driver.tap(sheets()[0]->acceptButton()));
    ASSERT_TRUE(service_.waitForRequests("/share/acceptShare", 1, 10.0));
    // The request reaching the service does not mean the app has handled the answer. The reload
    // notification marks that point, so the list is read only after it.
    ASSERT_TRUE(runUntil([&] { return reloads > 0; }, 10.0));
    settleAll();

    auto request = service_.requests("/share/acceptShare")[0];
    EXPECT_EQ(request.parad["shareCode"], "A1B2C3");
    auto& list = *OVMyDeviceManager::sharedMyDeviceManager().data();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->sn(), "SN-SHARED-1");
    EXPECT_EQ(list[0]->role(), 1);
    EXPECT_EQ(list[0]->state(), 1);
    // Looks in the local database, so the camera must have been saved there as well as added to
    // the list in memory.
    EXPECT_EQ(OVDBTool::findCameraWithSN(std::string("SN-SHARED-1")).valueOr({}), "SN-SHARED-1");
    EXPECT_TRUE(consoleCapture().contains("分享***验证码验证  success !!!!"));
    // The sheet closed itself.
    advance(0.3);
    driver.settle();
    EXPECT_TRUE(sheets().empty());
    EXPECT_EQ(driver.currentToast(), "");
}

TEST_F(TabBarTest, AnInvitationLeavesThroughTheOutboxAndASecondAccountAcceptsIt) {
    sim::UCAccountRecord second;
    second.account = "13900139000";
    second.password = "second-pass-7";
    second.nickname = "Ann";
    // The second account must exist in the simulated account service before its login further
    // down.
    uc_.addAccount(second);
    sim::ShareRoutes shares(service_);
    shares.addShareCode("Q9W8E7", {{"sn", "SN-FAMILY-1"}, {"title", "客厅"}, {"state", 1}});
    storeSession();
    launch();

    // The first account sends the invitation to the chat app: it leaves as a file.
    delegate_->sendAppContent("Q9W8E7", "SN-FAMILY-1", nullptr);
    const auto messages = WeChatKit::shared().outboxMessages();
    ASSERT_EQ(messages.size(), 1u);
    // The address is made from the file while the first account is logged in and used after the
    // change of accounts, so it must not depend on the first session.
    const auto url =
        WeChatKit::openURLForMessage(messages[0], AppConfiguration::current().weChatAppId);
    ASSERT_TRUE(url);

    // The phone changes hands: the first account logs out, the second logs in.
    const size_t logouts = countEvents("loginOut");
    OVBusinessManager::sharedBusinessManager().logoutUserCenter(nullptr);
    ASSERT_TRUE(runUntil([&] { return countEvents("loginOut") > logouts; }, 20.0));
    settleAll();
    loginThroughScreen(second.account, second.password);
    const std::string secondQid = OVUserInfo::sharedUser().qid();
    ASSERT_FALSE(secondQid.empty());
    settleAll();
    // Shows that the sheet found below comes from the opened address and not from the login.
    ASSERT_TRUE(sheets().empty());

    // Its user taps the message in the chat app, which opens the app with it.
    ASSERT_TRUE(Application::shared().handleOpenURL(*url));
    driver.settle();
    ASSERT_EQ(sheets().size(), 1u);
    EXPECT_EQ(sheets()[0]->titleLabel()->text(), "您收到来自Neo的邀请");
    ASSERT_TRUE(driver.tap(sheets()[0]->acceptButton()))
        << driver.untouchableReason(sheets()[0]->acceptButton());
    ASSERT_TRUE(service_.waitForRequests("/share/acceptShare", 1, 10.0));
    // Waits for the camera itself to appear in the list, not for a notification, as the list is
    // what the checks below read.
    ASSERT_TRUE(runUntil(
        [&] {
            const auto& list = *OVMyDeviceManager::sharedMyDeviceManager().data();
            return std::any_of(list.begin(), list.end(),
                               [](const auto& d) { return d->sn() == "SN-FAMILY-1"; });
        },
        10.0));
    // Compares the whole list of accepted codes, so accepting the same code twice would fail.
    EXPECT_EQ(shares.accepted(), std::vector<std::string>{"Q9W8E7"});
    const auto& list = *OVMyDeviceManager::sharedMyDeviceManager().data();
    // One entry only: the list holds the shared camera and nothing left from the first account.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->role(), 1) << "shared with the second account, not its own";
}

TEST_F(TabBarTest, AFailedAcceptanceShowsItsMessageForTwoSeconds) {
    // No code is registered, so the service refuses the one in the invitation.
    sim::ShareRoutes shares(service_);
    storeSession();
    launch();
    ASSERT_TRUE(invite(invitation("NOSUCH", "Ann")));
    ASSERT_EQ(sheets().size(), 1u);
    EXPECT_EQ(sheets()[0]->titleLabel()->text(), "您收到来自Ann的邀请");
    ASSERT_TRUE(driver.tap(sheets()[0]->acceptButton()));
    ASSERT_TRUE(runUntil([&] { return !driver.currentToast().empty(); }, 10.0));
    // The toast is the app's prefix followed by the reason.
    EXPECT_EQ(driver.currentToast(), "失败:分享码无效");
    EXPECT_TRUE(consoleCapture().contains("分享***验证码验证失败   faile?????"));
    // Brackets the two seconds: still shown after 1.9, gone by 1.9 + 0.2 = 2.1.
    advance(1.9);
    driver.settle();
    EXPECT_EQ(driver.currentToast(), "失败:分享码无效");
    advance(0.2);
    driver.settle();
    EXPECT_EQ(driver.currentToast(), "");
    EXPECT_TRUE(OVMyDeviceManager::sharedMyDeviceManager().data()->empty());
}

TEST_F(TabBarTest, InvitationsWithoutAUsableCodeShowNoSheet) {
    sim::ShareRoutes shares(service_);
    storeSession();
    launch();
    // In order: no extra information, text that is not JSON, JSON that is not an object, no code,
    // a code that is a number, and an empty code.
    const std::optional<std::string> broken[] = {std::nullopt,
                                                 std::string("not json"),
                                                 std::string("[1,2]"),
                                                 std::string(R"({"nick":"Ann"})"),
                                                 std::string(R"({"nick":"Ann","shareCode":42})"),
                                                 std::string(R"({"nick":"Ann","shareCode":""})")};
    for (const auto& ext : broken) {
        SCOPED_TRACE(ext.value_or("(none)"));
        // The app still takes the address as its own; only the sheet is left out.
        EXPECT_TRUE(invite(ext));
        EXPECT_TRUE(sheets().empty());
    }
    EXPECT_EQ(service_.requests("/share/acceptShare").size(), 0u);
}

TEST_F(TabBarTest, ASecondInvitationReplacesTheFirstAndClosingAcceptsNothing) {
    sim::ShareRoutes shares(service_);
    storeSession();
    launch();
    ASSERT_TRUE(invite(invitation("C1", "Ann")));
    // Arrives while the first sheet is still open, which must then be replaced and not covered.
    ASSERT_TRUE(invite(invitation("C2", "Bob")));
    ASSERT_EQ(sheets().size(), 1u);
    EXPECT_EQ(sheets()[0]->titleLabel()->text(), "您收到来自Bob的邀请");
    // The controller's record of the current sheet must follow the replacement, or it would point
    // to the one that was removed.
    EXPECT_EQ(tabs().currentShareView().get(), sheets()[0]);
    ASSERT_TRUE(driver.tap(sheets()[0]->closeButton()));
    advance(0.3);
    settleAll();
    EXPECT_TRUE(sheets().empty());
    // Closing sends no request at all, for either of the two invitations.
    EXPECT_EQ(service_.requests("/share/acceptShare").size(), 0u);
}

TEST(InvitationText, NamesOverTenUnitsAreCutWithoutSplittingACharacter) {
    struct Case {
        std::optional<std::string> name;
        const char* text;
    };
    // Ten characters stay whole, and eleven become nine and three dots. Each emoji takes two
    // UTF-16 units, so six make twelve and are cut as well; nine units would end inside the fifth,
    // so four remain. A missing name leaves its place empty.
    const Case cases[] = {
        {"Ann", "您收到来自Ann的邀请"},
        {"一二三四五六七八九十", "您收到来自一二三四五六七八九十的邀请"},
        {"一二三四五六七八九十壹", "您收到来自一二三四五六七八九...的邀请"},
        {"😀😀😀😀😀😀", "您收到来自😀😀😀😀...的邀请"},
        {std::nullopt, "您收到来自的邀请"},
    };
    for (const Case& c : cases) EXPECT_EQ(OVShareView::invitationText(c.name), c.text);
}

TEST_F(TabBarTest, AnInvitationWhileNobodyIsLoggedInShowsNothing) {
    // Launched without a stored session, so there is no tab bar and tabs() must not be called
    // here; sheets() asks only the driver.
    launch();
    // The address is still accepted although nothing can be shown for it.
    EXPECT_TRUE(invite(invitation("C1", "Ann")));
    EXPECT_TRUE(sheets().empty());
}

}  // namespace
}  // namespace appstart
