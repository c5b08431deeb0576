#include <gtest/gtest.h>

#include "platform/ui/alert.h"
#include "platform/ui/progress_hud.h"
#include "tests/ui/ui_test.h"

namespace platform::uitest {
namespace {

class Answers : public AlertViewDelegate {
  public:
    void alertViewClickedButtonAtIndex(AlertView& alert, int index) override {
        log.push_back("tag " + std::to_string(alert.tag()) + " index " + std::to_string(index));
    }
    void alertViewDidDismiss(AlertView&, int index) override {
        log.push_back("dismissed " + std::to_string(index));
    }
    std::vector<std::string> log;
};

class AlertHudTest : public UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        screen = std::make_shared<ViewController>();
        button = std::make_shared<Button>(ButtonType::System, Rect(20, 300, 120, 44));
        button->setTitle("Behind");
        button->addAction(ControlEventTouchUpInside, [this] { ++behindTaps; });
        screen->view()->addSubview(button);
        window = showWindow(screen);
    }
    std::shared_ptr<ViewController> screen;
    std::shared_ptr<Button> button;
    std::shared_ptr<Window> window;
    int behindTaps = 0;
};

TEST_F(AlertHudTest, OldStyleAlertNumbersCancelFirstAndReportsTheTag) {
    auto answers = std::make_shared<Answers>();
    {
        auto alert = std::make_shared<AlertView>("发现新版App", "desc", answers, "取消",
                                                 std::vector<std::string>{"确定"});
        alert->setTag(1);
        EXPECT_EQ(alert->cancelButtonIndex(), 0);
        EXPECT_EQ(alert->firstOtherButtonIndex(), 1);
        alert->show();
    }  // the alert on screen keeps itself alive
    auto top = driver.topAlert();
    ASSERT_TRUE(top);
    EXPECT_EQ(top->alertTitle(), "发现新版App");
    EXPECT_EQ(top->buttonTitles(), (std::vector<std::string>{"取消", "确定"}));
    // The alert covers the screen: the button behind it cannot be reached.
    EXPECT_FALSE(driver.tap("Behind"));
    EXPECT_TRUE(driver.tap("确定"));
    EXPECT_EQ(answers->log, (std::vector<std::string>{"tag 1 index 1", "dismissed 1"}));
    EXPECT_FALSE(driver.topAlert());
    EXPECT_TRUE(driver.tap("Behind"));

    // Without a cancel title the first other button is index 0.
    auto plain =
        std::make_shared<AlertView>("", "m", answers, "", std::vector<std::string>{"A", "B"});
    EXPECT_EQ(plain->cancelButtonIndex(), -1);
    EXPECT_EQ(plain->firstOtherButtonIndex(), 0);
    plain->show();
    EXPECT_TRUE(driver.pressAlertButton("B"));
    EXPECT_EQ(answers->log.back(), "dismissed 1");
}

TEST_F(AlertHudTest, APressReachesALiveDelegateAndSkipsADestroyedOne) {
    auto live = std::make_shared<Answers>();
    auto gone = std::make_shared<Answers>();
    std::weak_ptr<Answers> watch = gone;
    auto first = std::make_shared<AlertView>("first", "", live, "OK", std::vector<std::string>{});
    auto second = std::make_shared<AlertView>("second", "", gone, "OK", std::vector<std::string>{});
    first->show();
    second->show();
    first.reset();
    second.reset();
    gone.reset();  // the screen that asked went away while its alert was up
    ASSERT_TRUE(watch.expired());
    ASSERT_EQ(driver.alerts().size(), 2u);
    EXPECT_EQ(driver.topAlert()->alertTitle(), "second");
    EXPECT_TRUE(driver.pressAlertButton("OK"));  // nobody to tell; it still closes
    EXPECT_EQ(driver.topAlert()->alertTitle(), "first");
    EXPECT_TRUE(driver.pressAlertButton(size_t(0)));
    EXPECT_EQ(live->log, (std::vector<std::string>{"tag 0 index 0", "dismissed 0"}));
    EXPECT_TRUE(driver.alerts().empty());
    EXPECT_FALSE(driver.pressAlertButton("OK"));
}

TEST_F(AlertHudTest, DismissingFromCodeTellsNoClick) {
    auto answers = std::make_shared<Answers>();
    auto alert = std::make_shared<AlertView>("t", "", answers, "OK", std::vector<std::string>{});
    alert->setAlertViewStyle(AlertViewStyle::SecureTextInput);
    alert->show();
    ASSERT_TRUE(alert->textFieldAtIndex(0));
    EXPECT_TRUE(alert->textFieldAtIndex(0)->isFirstResponder());
    alert->dismissWithClickedButtonIndex(0, false);
    EXPECT_EQ(answers->log, (std::vector<std::string>{"dismissed 0"}));
    EXPECT_FALSE(alert->isVisible());
    EXPECT_FALSE(alert->pressButton(0));
    EXPECT_FALSE(Keyboard::isShown());
}

TEST_F(AlertHudTest, AlertControllerClosesBeforeItsHandlerRuns) {
    std::vector<std::string> log;
    auto alert = AlertController::make("删除摄像机", "是否删除？");
    alert->addAction(AlertAction::make("取消", AlertActionStyle::Cancel,
                                       [&](AlertAction&) { log.push_back("cancel"); }));
    alert->addAction(AlertAction::make("确定", AlertActionStyle::Default, [&](AlertAction& a) {
        log.push_back(a.title() +
                      (screen->presentedViewController() ? " while shown" : " after closing"));
    }));
    alert->addTextField([](TextField& f) { f.setSecureTextEntry(true); });
    screen->presentViewController(alert, false);
    drain();
    EXPECT_TRUE(alert->textFields()[0]->isFirstResponder());
    ASSERT_TRUE(driver.topAlert());
    EXPECT_EQ(driver.topAlert()->alertMessage(), "是否删除？");
    EXPECT_FALSE(driver.tap("Behind"));
    EXPECT_TRUE(driver.tap("确定"));
    EXPECT_EQ(log, (std::vector<std::string>{"确定 after closing"}));
    EXPECT_FALSE(driver.topAlert());
    EXPECT_FALSE(alert->pressButton(0));  // closed: no more answers

    auto sheet = AlertController::make("", "", AlertControllerStyle::ActionSheet);
    sheet->addAction(AlertAction::make("拍照", AlertActionStyle::Default));
    sheet->addTextField();  // sheets take no text fields
    EXPECT_TRUE(sheet->textFields().empty());
    screen->presentViewController(sheet, false);
    EXPECT_TRUE(driver.topAlert()->isActionSheet());
}

TEST_F(AlertHudTest, AnAlertTaggedBeforeItsButtonsWereAddedShowsThemAndItsField) {
    int confirmed = 0;
    auto alert = AlertController::make("Tessel Okavo", "请输入密码");
    alert->view()->setTag(7);  // the view is made before anything is added
    alert->addAction(AlertAction::make("取消", AlertActionStyle::Cancel));
    alert->addTextField([](TextField& f) { f.setSecureTextEntry(true); });
    alert->addAction(
        AlertAction::make("确定", AlertActionStyle::Default, [&](AlertAction&) { ++confirmed; }));
    screen->presentViewController(alert, false);
    drain();
    EXPECT_EQ(alert->alertTag(), 7);
    ASSERT_TRUE(alert->textFields()[0]->isFirstResponder());
    EXPECT_TRUE(driver.type(alert->textFields()[0], "secret"));
    EXPECT_EQ(alert->textFields()[0]->text(), "secret");
    EXPECT_TRUE(driver.find("取消"));
    EXPECT_TRUE(driver.tap("确定"));
    EXPECT_EQ(confirmed, 1);
    EXPECT_FALSE(driver.topAlert());
}

TEST_F(AlertHudTest, TextHudGoesAwayAfterItsDelay) {
    auto hud = ProgressHUD::showHUDAddedTo(screen->view(), true);
    hud->setMode(ProgressHUDMode::Text);
    hud->setDetailsLabelText("失败:网络错误");
    hud->setYOffset(-50);
    hud->setRemoveFromSuperViewOnHide(true);
    hud->hide(true, 2.0);
    driver.layout();
    EXPECT_EQ(driver.currentToast(), "失败:网络错误");
    EXPECT_LT(hud->boxFrame().midY(), 667.0 / 2);
    // While it shows, the screen under it takes no taps.
    EXPECT_FALSE(driver.tap("Behind"));
    driver.advance(1.5);
    EXPECT_EQ(driver.currentToast(), "失败:网络错误");
    driver.advance(0.5);
    EXPECT_EQ(driver.currentToast(), "");
    EXPECT_EQ(hud->superview(), nullptr);
    EXPECT_TRUE(driver.tap("Behind"));
    EXPECT_EQ(behindTaps, 1);
}

TEST_F(AlertHudTest, SpinnerStaysUntilHiddenAndTheNewestHudIsCurrent) {
    auto spinner = ProgressHUD::showHUDAddedTo(screen->view(), true);
    spinner->setLabelText("正在获取验证码");
    EXPECT_EQ(driver.currentToast(), "正在获取验证码");
    driver.advance(60);
    EXPECT_EQ(driver.currentToast(), "正在获取验证码");
    auto text = ProgressHUD::showHUDAddedTo(screen->view(), false);
    text->setMode(ProgressHUDMode::Text);
    text->setLabelText("A");
    text->setDetailsLabelText("B");
    EXPECT_EQ(driver.currentToast(), "A\nB");
    EXPECT_EQ(ProgressHUD::HUDForView(screen->view()), text.get());
    EXPECT_TRUE(ProgressHUD::hideHUDForView(screen->view(), true));
    EXPECT_EQ(driver.currentToast(), "正在获取验证码");
    // A HUD released early never fires its delayed hide on a dead object.
    std::weak_ptr<ProgressHUD> weak = spinner;
    spinner->hide(true, 1.0);
    spinner->removeFromSuperview();
    spinner.reset();
    EXPECT_TRUE(weak.expired());
    driver.advance(2);
    EXPECT_EQ(driver.currentToast(), "");
}

}  // namespace
}  // namespace platform::uitest
