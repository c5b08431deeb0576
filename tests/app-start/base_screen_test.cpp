// The base screen (user-change check, toasts, bar look and buttons, notification hooks)
// and the app's alert with its button indexes in both platform variants.

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include "app/cameras/ov_mine_camera_view_controller.h"
#include "app/foundation/ov_alert_view.h"
#include "app/foundation/ov_base_view_controller.h"
#include "app/foundation/ov_navigation_controller.h"
#include "app/model/ov_user_info.h"
#include "app/shell/ov_app_hooks.h"
#include "platform/foundation/notifications.h"
#include "platform/ui/screen.h"
#include "platform/ui/test_driver.h"
#include "platform/ui/window.h"
#include "tests/support/app_test.h"

namespace appstart {
namespace {

using platform::Color;
using platform::Value;

// Stands in for an app screen and records which base-class hooks get called. The overrides do not
// call the base versions, so the counters show the calls and nothing else happens in response.
class CountingScreen : public OVBaseViewController {
  public:
    void refresh() override { ++refreshes; }
    void reloadData() override { ++reloads; }
    void whenNetChanges(const platform::Notification& n) override {
        statuses.push_back(networkStatusOf(n));
    }
    int refreshes = 0;
    int reloads = 0;
    std::vector<int> statuses;
};

class BaseScreenTest : public platform::testsupport::AppTest {
  protected:
    // The record reads the store and the user-centre session as at the app's launch.
    void SetUp() override {
        AppTest::SetUp();
        OVAppHooks::install();
    }

    // The root has to be in a visible window for its appearance callbacks to run. Callers hold the
    // returned window for as long as they need the screen on display.
    std::shared_ptr<platform::Window> show(std::shared_ptr<platform::ViewController> root) {
        auto w = std::make_shared<platform::Window>();
        w->setRootViewController(std::move(root));
        w->makeKeyAndVisible();
        driver.settle();
        return w;
    }
    // Changes the name on the shared user object and nothing more; the screens are expected to
    // notice it when they next appear.
    void signIn(const std::string& name) { OVUserInfo::sharedUser().setSignedUpName(name); }
    // Covers and uncovers the top screen of `nav`.
    void reappear(platform::NavigationController& nav) {
        // The pop brings the covered screen back to the top, which gives it a second appearance,
        // the moment at which the user check runs.
        nav.pushViewController(std::make_shared<platform::ViewController>(), false);
        nav.popViewController(false);
        driver.settle();
    }
    platform::TestDriver driver;
};

// Two screens live in separate windows so that each can reappear without the other. Both follow
// the same refresh rule, but the exchange notification has to come from the camera tab alone.
TEST_F(BaseScreenTest, RefreshRunsWhenTheSignedInUserChangedAndOnlyMyCamerasAnnouncesIt) {
    int exchanges = 0;
    auto token = platform::NotificationCenter::shared().observe(
        kNotificationExchangeUser, [&](const platform::Notification&) { ++exchanges; });
    signIn("alice");
    auto mine = OVMineCameraViewController::init();
    auto other = std::make_shared<CountingScreen>();
    auto mineNav = std::make_shared<OVNavigationController>(mine);
    auto otherNav = std::make_shared<OVNavigationController>(other);
    auto w1 = show(mineNav);
    auto w2 = show(otherNav);
    // First appearance.
    EXPECT_EQ(mine->refreshCount(), 1);
    EXPECT_EQ(other->refreshes, 1);
    // Two screens have refreshed by now but one notification was posted, so the plain screen
    // stayed silent.
    EXPECT_EQ(exchanges, 1);
    ASSERT_TRUE(mine->userInfo());
    EXPECT_EQ(mine->userInfo()->signedUpName(), "alice");

    // The same user again: nothing.
    reappear(*mineNav);
    reappear(*otherNav);
    EXPECT_EQ(mine->refreshCount(), 1);
    EXPECT_EQ(other->refreshes, 1);
    EXPECT_EQ(exchanges, 1);

    // Another user: each screen refreshes at its next appearance.
    signIn("bob");
    reappear(*mineNav);
    reappear(*otherNav);
    EXPECT_EQ(mine->refreshCount(), 2);
    EXPECT_EQ(other->refreshes, 2);
    EXPECT_EQ(exchanges, 2);
    // The tab reloads on its own announcement.
    EXPECT_EQ(mine->reloadCount(), 2);

    // Nobody signed in: every appearance refreshes.
    signIn("");
    reappear(*otherNav);
    reappear(*otherNav);
    // Two refreshes so far plus two reappearances make four. An empty name does not count as the
    // same user as before, so even the second reappearance refreshes, although nothing changed in
    // between.
    EXPECT_EQ(other->refreshes, 4);
}

// Type 0 is the spinner and type 1 the text. The checks at 1.9 and 2.1 seconds enclose the
// two-second lifetime from both sides.
TEST_F(BaseScreenTest, ASpinnerFollowedByATextLeavesOnlyTheTextForTwoSeconds) {
    auto screen = std::make_shared<CountingScreen>();
    auto w = show(screen);
    screen->showToast(0, "加载中");
    EXPECT_EQ(driver.currentToast(), "加载中");
    screen->showToast(1, "保存成功");
    driver.settle();
    // The visible text alone would not prove that the spinner is gone, as it could still lie
    // underneath; a single HUD on the view does.
    EXPECT_EQ(platform::ProgressHUD::allHUDsForView(screen->view()).size(), 1u);
    EXPECT_EQ(driver.currentToast(), "保存成功");
    advance(1.9);
    driver.settle();
    EXPECT_EQ(driver.currentToast(), "保存成功");
    advance(0.2);
    driver.settle();
    EXPECT_EQ(driver.currentToast(), "");
    EXPECT_TRUE(platform::ProgressHUD::allHUDsForView(screen->view()).empty());
}

// A text toast's timer ends only that toast: a toast shown before, or at the very moment,
// it runs out stays for its own time.
TEST_F(BaseScreenTest, AToastsTimerNeverHidesTheToastThatFollowedIt) {
    // Each row is a second toast that arrives while the first one's timer is pending or just
    // firing.
    struct Case {
        const char* name;
        double shownAfter;  // seconds after the first toast
        int type;
    };
    const Case cases[] = {
        {"a spinner at the same moment", 2.0, 0},
        {"a spinner just before", 1.5, 0},
        {"a text at the same moment", 2.0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto screen = std::make_shared<CountingScreen>();
        auto w = show(screen);
        screen->showToast(1, "旧的提示");
        // Scheduled after the first toast's own timer, so at an equal time it runs second.
        platform::mainQueue().after(
            c.shownAfter, [screen, type = c.type] { screen->showToast(type, "新的提示"); });
        // This step reaches the first toast's expiry. In the 1.5 row the new spinner is already up
        // when that old timer fires and has to survive it; in the 2.0 rows the old timer fires
        // first and the new toast follows at the same instant.
        advance(2.0);
        EXPECT_EQ(driver.currentToast(), "新的提示");
        // The clock is now at 3.9 seconds. A text shown at 2.0 is 1.9 seconds old and still due to
        // be visible; the next step takes it to 2.1 and past its end.
        advance(1.9);
        EXPECT_EQ(driver.currentToast(), "新的提示");
        // A text goes after its own two seconds; a spinner stays until dismissed.
        advance(0.2);
        EXPECT_EQ(driver.currentToast(), c.type == 0 ? "新的提示" : "");
        // The spinner has no timer, so it is removed by hand. For the text row nothing is showing
        // any more, and dismissing again has to leave it that way.
        screen->dismissToast();
        driver.settle();
        EXPECT_EQ(driver.currentToast(), "");
    }
}

TEST_F(BaseScreenTest, ToastVariantsKeepTheirParentAndDelay) {
    auto screen = std::make_shared<CountingScreen>();
    auto w = show(screen);
    // A text without auto-dismissal stays until dismissed.
    screen->showToast(2, "请稍候", false);
    // A minute is far beyond the two seconds of an ordinary text toast, so a timer started in
    // spite of the false argument would have fired by now.
    advance(60);
    driver.settle();
    EXPECT_EQ(driver.currentToast(), "请稍候");
    screen->dismissToast();
    driver.settle();
    EXPECT_EQ(driver.currentToast(), "");

    screen->showToastInterval(1, "五秒", 5);
    // At 4.5 seconds the toast has outlived the usual two, which shows that the given interval
    // replaced the default; 5.1 seconds is just past its end.
    advance(4.5);
    driver.settle();
    EXPECT_EQ(driver.currentToast(), "五秒");
    advance(0.6);
    driver.settle();
    EXPECT_EQ(driver.currentToast(), "");

    screen->showToastAttachToWindow(1, "在窗口上", true);
    ASSERT_TRUE(screen->hud());
    EXPECT_EQ(screen->hud()->superview(), w.get());
    screen->showToastAttachToWindow(1, "在屏幕上", false);
    // The last argument picks the parent: true attaches to the window, false to the screen's own
    // view. hud() has to return the newer toast here, although the first has not run out.
    EXPECT_EQ(screen->hud()->superview(), screen->view());
}

TEST_F(BaseScreenTest, AWhiteBarGoesBackToBlueWhenTheScreenLeaves) {
    auto screen = std::make_shared<CountingScreen>();
    auto nav = std::make_shared<OVNavigationController>(screen);
    auto w = show(nav);
    auto* bar = nav->navigationBar();
    auto blue = bar->backgroundImage();
    ASSERT_TRUE(blue);
    // Already blue: nothing changes.
    screen->setNavigationBarType(0);
    // Comparing with the image fetched earlier shows that the bar kept the same one, where a pixel
    // check would also accept a newly built blue image.
    EXPECT_EQ(bar->backgroundImage(), blue);

    screen->setNavigationBarType(1);
    EXPECT_EQ(screen->navigationBarType(), 1);
    EXPECT_EQ(bar->barStyle(), platform::BarStyle::Default);
    EXPECT_EQ(bar->titleTextAttributes().color, Color::black());
    EXPECT_EQ(bar->backgroundImage()->pixelAt(0, 0), Color::white());
    EXPECT_EQ(platform::Application::shared().statusBarStyle(), platform::StatusBarStyle::Default);

    // The bar belongs to the navigation controller and is shared by its screens, so a white look
    // left behind would carry over to the next one. The pushed screen sets no bar type itself,
    // which leaves the reset to the one that is leaving.
    nav->pushViewController(std::make_shared<CountingScreen>(), false);
    driver.settle();
    EXPECT_EQ(screen->navigationBarType(), 0);
    EXPECT_EQ(bar->barStyle(), platform::BarStyle::Black);
    EXPECT_EQ(bar->titleTextAttributes().color, Color::white());
    EXPECT_EQ(bar->backgroundImage()->pixelAt(0, 0), Color::rgb255(0, 174, 255));
    EXPECT_EQ(platform::Application::shared().statusBarStyle(),
              platform::StatusBarStyle::LightContent);
    // The top screen decides rotation.
    EXPECT_EQ(nav->supportedInterfaceOrientations(), unsigned(platform::OrientationPortrait));
}

TEST_F(BaseScreenTest, BarButtonsCallTheirActionsAndTheBackButtonPops) {
    auto root = std::make_shared<CountingScreen>();
    auto second = std::make_shared<CountingScreen>();
    auto nav = std::make_shared<OVNavigationController>(root);
    auto w = show(nav);
    nav->pushViewController(second, false);
    // A null image selects the default back arrow, which the check on back_bar below confirms.
    second->setBackBarWithImage(nullptr);
    int saves = 0;
    second->setRightBarWithTitle("保存", [&] { ++saves; });
    driver.settle();

    auto left = second->navigationItem().leftBarButtonItem();
    ASSERT_TRUE(left);
    // The bar item is only a holder; the control that can be measured and tapped is the button in
    // its custom view.
    auto* back = dynamic_cast<platform::Button*>(left->customView().get());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->frame().size, (platform::Size{17, 17}));
    ASSERT_TRUE(back->currentImage());
    EXPECT_EQ(back->currentImage()->name(), "back_bar");

    const auto& right = second->navigationItem().rightBarButtonItems();
    // One title produces two items. The first is a spacer whose negative width of -10 pulls the
    // button closer to the bar's edge, so the button itself is at index 1.
    ASSERT_EQ(right.size(), 2u);
    EXPECT_EQ(right[0]->systemItem(), platform::BarButtonSystemItem::FixedSpace);
    EXPECT_EQ(right[0]->width(), -10);
    auto* save = dynamic_cast<platform::Button*>(right[1]->customView().get());
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(save->frame().size, (platform::Size{44, 44}));
    EXPECT_EQ(save->currentTitleColor(), Color::white());
    EXPECT_EQ(save->titleLabel()->font().pointSize, 14);
    ASSERT_TRUE(driver.tap(save));
    EXPECT_EQ(saves, 1);

    ASSERT_TRUE(driver.tap(back));
    EXPECT_EQ(nav->viewControllers().size(), 1u);
}

TEST_F(BaseScreenTest, NotificationsReachTheHooksWhileTheScreenLives) {
    auto screen = std::make_shared<CountingScreen>();
    // Asking for the view loads it without a window. The notifications below reach the hooks even
    // though this screen was never put on display.
    screen->view();
    auto& center = platform::NotificationCenter::shared();
    center.post(kNotificationReloadData);
    center.post(kNotificationNetworkChanged, nullptr, Value(int64_t(2)));
    center.post(kNotificationNetworkChanged, nullptr, Value(int64_t(0)));
    EXPECT_EQ(screen->reloads, 1);
    EXPECT_THAT(screen->statuses, ::testing::ElementsAre(2, 0));
    EXPECT_EQ(screen->view()->backgroundColor(), Color::rgb255(240, 240, 240));
    screen.reset();
    // No expectation follows, because the screen is gone: the post has to return without calling
    // into the destroyed object.
    center.post(kNotificationReloadData);
}

// ---- OVAlertView ----------------------------------------------------------------------

class AlertAnswers : public platform::Object, public OVAlertViewDelegate {
  public:
    void alertViewClickedButtonAtIndex(OVAlertView& alert, int index) override {
        pressed.push_back({alert.alertTag(), index});
        firstOther = alert.firstOtherButtonIndex();
    }
    std::vector<std::pair<int, int>> pressed;
    // The starting value lies outside the indexes used in these tests, 0 to 2, so a callback that
    // did not run cannot pass for a real answer.
    int firstOther = -99;
};

TEST_F(BaseScreenTest, AlertButtonsAnswerWithTheirIndexesInBothVariants) {
    using Text = std::optional<std::string>;
    struct Case {
        double system;
        Text cancel, confirm, other;
        size_t press;  // position on screen
        int index;     // what the delegate hears
    };
    // On 9.0 the index follows the button's role, not its place: cancel is 0, confirm 1, other 2.
    // Without a confirm title, the other button is second on screen, so pressing position 1
    // answers 2. A confirm button alone is pressed at position 0 and answers 1.
    const Case cases[] = {
        {9.0, "取消", {}, {}, 0, 0},
        {9.0, "取消", "确定", {}, 1, 1},
        {9.0, "取消", "确定", "更多", 2, 2},
        {9.0, "取消", {}, "更多", 1, 2},
        {9.0, {}, "确定", {}, 0, 1},
        {7.0, "取消", {}, {}, 0, 0},
        {7.0, "取消", "确定", {}, 1, 1},
        {7.0, "取消", "确定", "更多", 2, 2},
        // The old alert's list ends at the first missing title.
        {7.0, "取消", {}, "更多", 0, 0},
        {7.0, {}, "确定", {}, 0, 0},
    };
    auto answers = std::make_shared<AlertAnswers>();
    auto screen = std::make_shared<CountingScreen>();
    auto w = show(screen);
    for (const Case& c : cases) {
        // Names a failing row by its values, such as "9.000000 取消 - 更多", where the dash marks a
        // missing title.
        SCOPED_TRACE(std::to_string(c.system) + " " + c.cancel.value_or("-") + " " +
                     c.confirm.value_or("-") + " " + c.other.value_or("-"));
        platform::ScreenProfile profile;
        profile.systemVersion = c.system;
        // The system version selects the alert variant, so the profile has to be in place before
        // the alert is built.
        platform::Screen::setProfile(profile);
        // The recorder is shared by all rows; clearing it lets the size check below count this
        // row's presses alone.
        answers->pressed.clear();
        OVAlertView::alertViewWithTitle(std::string("标题"), std::string("内容"), answers, 0,
                                        screen.get(), c.cancel, c.confirm, c.other, 1001);
        driver.settle();
        auto alert = driver.topAlert();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->alertTag(), 1001);
        EXPECT_EQ(alert->alertTitle(), "标题");
        ASSERT_TRUE(driver.pressAlertButton(c.press));
        ASSERT_EQ(answers->pressed.size(), 1u);
        // The tag given at creation comes back with the press, which is how a delegate serving
        // several alerts can tell them apart.
        EXPECT_EQ(answers->pressed[0], std::make_pair(1001, c.index));
        EXPECT_EQ(driver.topAlert(), nullptr);
    }
    // Cancel and confirm: the confirm button is the first other button in both variants.
    for (double system : {7.0, 9.0}) {
        platform::ScreenProfile profile;
        profile.systemVersion = system;
        platform::Screen::setProfile(profile);
        OVAlertView::alertViewWithTitle(std::string("t"), std::string("m"), answers, 0,
                                        screen.get(), std::string("取消"), std::string("确定"),
                                        std::nullopt, 1);
        driver.settle();
        ASSERT_TRUE(driver.pressAlertButton(1));
        // Cancel takes index 0, which leaves 1 for confirm as the first button after it.
        EXPECT_EQ(answers->firstOther, 1);
    }
}

TEST_F(BaseScreenTest, AnAlertWhoseDelegateDoesNotAnswerClosesSilently) {
    auto screen = std::make_shared<CountingScreen>();
    auto w = show(screen);
    // A plain view does not implement the alert delegate interface, so there is nobody to hear the
    // press; the alert still has to close.
    auto notADelegate = std::make_shared<platform::View>();
    for (double system : {7.0, 9.0}) {
        platform::ScreenProfile profile;
        profile.systemVersion = system;
        platform::Screen::setProfile(profile);
        OVAlertView::alertViewWithTitle(std::string("t"), std::nullopt, notADelegate, 0,
                                        screen.get(), std::string("取消"), std::string("确定"),
                                        std::nullopt, 3);
        driver.settle();
        ASSERT_TRUE(driver.pressAlertButton(1));
        EXPECT_EQ(driver.topAlert(), nullptr);
    }
    // dissmissAlertView closes without an answer.
    auto answers = std::make_shared<AlertAnswers>();
    // This call keeps the returned alert so that code can close it without a button press. The 2
    // asks for a style with one text field, as the count below shows.
    auto alert = OVAlertView::show(std::string("t"), std::nullopt, answers, 2, screen.get(),
                                   std::string("取消"), std::nullopt, std::nullopt, 4);
    driver.settle();
    ASSERT_NE(driver.topAlert(), nullptr);
    EXPECT_EQ(driver.topAlert()->alertTextFields().size(), 1u);
    alert->dissmissAlertView();
    driver.settle();
    EXPECT_EQ(driver.topAlert(), nullptr);
    // Closing from code must not look like a press on cancel, so the recorder stays empty.
    EXPECT_TRUE(answers->pressed.empty());
}

}  // namespace
}  // namespace appstart
