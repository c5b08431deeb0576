// Keyboard news around editing, the device's orientation, the status bar and the
// application's own notifications.
#include <gtest/gtest.h>

#include "platform/foundation/notifications.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/orientation.h"
#include "tests/ui/ui_test.h"

namespace platform::uitest {
namespace {

class KeyboardTest : public UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        screen = std::make_shared<ViewController>();
        window = showWindow(screen);
        form = std::make_shared<View>(Rect(0, 100, 375, 200));
        screen->view()->addSubview(form);
        name = std::make_shared<TextField>(Rect(10, 10, 300, 30));
        password = std::make_shared<TextField>(Rect(10, 50, 300, 30));
        form->addSubview(name);
        form->addSubview(password);
        delegate = std::make_shared<Delegate>(log);
        name->setDelegate(delegate);
        password->setDelegate(delegate);
        for (const char* n : {kKeyboardWillShowNotification, kKeyboardDidShowNotification,
                              kKeyboardWillHideNotification, kKeyboardDidHideNotification}) {
            tokens.push_back(
                NotificationCenter::shared().observe(n, [this](const Notification& note) {
                    log->push_back(note.name);
                    last = note.userInfo;
                }));
        }
    }
    struct Delegate : TextFieldDelegate {
        explicit Delegate(std::shared_ptr<std::vector<std::string>> l) : log(std::move(l)) {}
        bool textFieldShouldBeginEditing(TextField&) override {
            log->push_back("shouldBegin");
            return true;
        }
        void textFieldDidBeginEditing(TextField&) override { log->push_back("didBegin"); }
        void textFieldDidEndEditing(TextField&) override { log->push_back("didEnd"); }
        std::shared_ptr<std::vector<std::string>> log;
    };
    std::shared_ptr<ViewController> screen;
    std::shared_ptr<Window> window;
    std::shared_ptr<View> form;
    std::shared_ptr<TextField> name, password;
    std::shared_ptr<Delegate> delegate;
    std::shared_ptr<std::vector<std::string>> log = std::make_shared<std::vector<std::string>>();
    std::vector<ObserverToken> tokens;
    Value last;
};

TEST_F(KeyboardTest, WillShowComesBeforeTheDelegateHearsOfEditing) {
    ASSERT_TRUE(driver.tap(name.get()));
    EXPECT_EQ(*log, (std::vector<std::string>{"shouldBegin", kKeyboardWillShowNotification,
                                              "didBegin", kKeyboardDidShowNotification}));
    // The news carries where the keyboard goes and how long it takes.
    EXPECT_EQ(last["frameEnd"]["y"].doubleValue(), 667 - Keyboard::height());
    EXPECT_EQ(last["frameBegin"]["y"].doubleValue(), 667);
    EXPECT_DOUBLE_EQ(last["duration"].doubleValue(), 0.25);
    // Moving to the next field keeps the keyboard up: no more keyboard news.
    log->clear();
    ASSERT_TRUE(password->becomeFirstResponder());
    EXPECT_EQ(*log, (std::vector<std::string>{"shouldBegin", "didEnd", "didBegin"}));
    // Ending the editing of the whole form sends it away.
    log->clear();
    EXPECT_TRUE(form->endEditing(true));
    EXPECT_EQ(*log, (std::vector<std::string>{"didEnd", kKeyboardWillHideNotification,
                                              kKeyboardDidHideNotification}));
    EXPECT_EQ(last["frameEnd"]["y"].doubleValue(), 667);
    EXPECT_FALSE(Keyboard::isShown());
    // A view that holds no responder has nothing to end.
    log->clear();
    EXPECT_TRUE(screen->view()->endEditing(false));
    EXPECT_TRUE(log->empty());
}

class Portrait : public ViewController {
  public:
    bool shouldAutorotate() const override { return rotates; }
    unsigned supportedInterfaceOrientations() const override { return mask; }
    StatusBarStyle preferredStatusBarStyle() const override { return StatusBarStyle::LightContent; }
    bool prefersStatusBarHidden() const override { return hidden; }
    bool rotates = true;
    unsigned mask = OrientationPortrait;
    bool hidden = false;
};

class OrientationTest : public UiTest {};

TEST_F(OrientationTest, TheDeviceTellsItsTurnsAndTheScreenDecidesTheInterfaces) {
    auto screen = std::make_shared<Portrait>();
    auto window = showWindow(screen);
    Device& device = Device::current();
    std::vector<int> seen;
    auto token = NotificationCenter::shared().observe(
        kDeviceOrientationDidChangeNotification, [&](const Notification& n) {
            seen.push_back(int(static_cast<const Device*>(n.sender)->orientation()));
        });
    // Nothing is posted until someone asks for the news.
    device.setOrientation(DeviceOrientation::LandscapeLeft);
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(device.orientation(), DeviceOrientation::Unknown);
    device.beginGeneratingDeviceOrientationNotifications();
    device.setOrientation(DeviceOrientation::LandscapeRight);
    device.setOrientation(DeviceOrientation::FaceUp);
    EXPECT_EQ(seen, (std::vector<int>{4, 5}));
    // A portrait-only screen keeps the interface upright whatever the device does.
    EXPECT_EQ(device.interfaceOrientation(), InterfaceOrientation::Portrait);
    // One that allows landscape turns with the device; one that refuses to rotate does not.
    screen->mask = OrientationAllButUpsideDown;
    device.setOrientation(DeviceOrientation::LandscapeLeft);
    EXPECT_EQ(device.interfaceOrientation(), InterfaceOrientation::LandscapeRight);
    EXPECT_FALSE(Device::isPortrait(device.interfaceOrientation()));
    screen->rotates = false;
    device.setOrientation(DeviceOrientation::Portrait);
    EXPECT_EQ(device.interfaceOrientation(), InterfaceOrientation::LandscapeRight);
    // Calls are counted: one end of two begins keeps the news coming.
    device.beginGeneratingDeviceOrientationNotifications();
    device.endGeneratingDeviceOrientationNotifications();
    device.setOrientation(DeviceOrientation::PortraitUpsideDown);
    EXPECT_EQ(seen.back(), 2);
    device.endGeneratingDeviceOrientationNotifications();
    EXPECT_FALSE(device.isGeneratingDeviceOrientationNotifications());

    // The status bar follows the top screen when asked to.
    screen->hidden = true;
    setNeedsStatusBarAppearanceUpdate();
    EXPECT_EQ(Application::shared().statusBarStyle(), StatusBarStyle::LightContent);
    EXPECT_TRUE(Application::shared().isStatusBarHidden());
}

TEST_F(OrientationTest, TheApplicationPostsItsLifeCycleAndRecordsWhatItIsTold) {
    std::vector<std::string> seen;
    std::vector<ObserverToken> tokens;
    for (const char* n :
         {kApplicationWillResignActiveNotification, kApplicationDidEnterBackgroundNotification,
          kApplicationWillEnterForegroundNotification, kApplicationDidBecomeActiveNotification}) {
        tokens.push_back(NotificationCenter::shared().observe(
            n, [&](const Notification& note) { seen.push_back(note.name); }));
    }
    Application& app = Application::shared();
    app.enterBackground();
    app.becomeActive();
    EXPECT_EQ(seen, (std::vector<std::string>{kApplicationWillResignActiveNotification,
                                              kApplicationDidEnterBackgroundNotification,
                                              kApplicationWillEnterForegroundNotification,
                                              kApplicationDidBecomeActiveNotification}));
    app.setIdleTimerDisabled(true);
    EXPECT_TRUE(app.isIdleTimerDisabled());
    app.cancelAllLocalNotifications();
    EXPECT_EQ(app.cancelAllLocalNotificationsCount(), 1);
}

}  // namespace
}  // namespace platform::uitest
