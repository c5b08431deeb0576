#include "tests/journeys/journey_fixture.h"

#include <chrono>
#include <cstdio>

#include "app/account/ov_login_vc.h"
#include "app/foundation/bt_crash_report.h"
#include "app/foundation/ov_write_file_tool.h"
#include "app/liveview/corvane_player.h"
#include "cmd/demo.h"
#include "cmd/main_road.h"
#include "platform/device/kernel_network.h"
#include "platform/foundation/runloop.h"
#include "platform/ui/graphics.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/render.h"
#include "platform/ui/resources.h"
#include "platform/ui/tab_bar_controller.h"
#include "platform/ui/window.h"

namespace journeys {

sim::SimStack::Options JourneyTest::okavoDemoStack() {
    return okavo::demoStackOptions();
}

void JourneyTest::SetUp() {
    AppTest::SetUp();
    const double now =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    clock_ = std::make_shared<platform::VirtualClock>(now);
    platform::mainQueue().setClock(clock_);
    // The shipped resources, with no picture asked for yet.
    platform::Resources::resetForTesting();
    if (followKernelNetwork_) platform::followKernelNetworkStatus();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    road_ = info ? info->name() : "road";
    // The launch installs the crash handlers; the test process gets its own back after.
    for (const auto& entry : BTCrashReport::signalTable()) {
        struct sigaction old {};
        sigaction(entry.signal, nullptr, &old);
        savedSignals_.emplace_back(entry.signal, old);
    }
    savedTerminate_ = std::get_terminate();
    std::string error;
    ASSERT_TRUE(stack_.start(&error)) << error;
    config_ = okavo::demoConfig(stack_);
    // The road's chat app is its own, as the demo's is: both accounts of a road share it.
    config_.wechatOutbox = (home() / "wechat-outbox").string();
    okavo::bootApp(config_, home());
    // Pictures show the real fonts, so the screens are laid out with them too.
    platform::useFontTextMeasurer();
}

void JourneyTest::expectEveryPictureListed() {
    std::string names;
    for (const std::string& name : platform::Resources::unlistedPictureNames())
        names += " \"" + name + "\"";
    EXPECT_TRUE(names.empty()) << "the road asked for pictures resources/pictures.txt does not "
                                  "list, so it showed blanks:"
                               << names;
}

void JourneyTest::TearDown() {
    expectEveryPictureListed();
    if (HasFailure()) {
        const auto path = platform::saveScreenPicture("Journey." + road_ + ".failed");
        if (!path.empty()) std::fprintf(stderr, "screen at the failure: %s\n", path.c_str());
    }
    CorvanePlayer::sharedCorvanePlayer().stopPlay();
    OVWriteFileTool::waitUntilWritten();
    delegate_.reset();
    platform::Application::shared().setDelegate(nullptr);
    AppTest::TearDown();
    stack_.stop();
    for (auto& [signal, action] : savedSignals_) sigaction(signal, &action, nullptr);
    std::set_terminate(savedTerminate_);
}

void JourneyTest::launch() {
    delegate_ = std::make_shared<OVAppDelegate>();
    platform::Application::shared().setDelegate(delegate_);
    platform::Application::shared().launch(platform::Value());
    settleAll();
}

void JourneyTest::relaunchApp() {
    CorvanePlayer::sharedCorvanePlayer().stopPlay();
    OVWriteFileTool::waitUntilWritten();
    delegate_.reset();
    platform::Application::shared().setDelegate(nullptr);
    // A relaunch starts the resources afresh: what this run asked for is checked now.
    expectEveryPictureListed();
    relaunch();
    platform::mainQueue().setClock(clock_);
    if (followKernelNetwork_) platform::followKernelNetworkStatus();
    okavo::bootApp(config_, home());
    launch();
}

void JourneyTest::login(const std::string& account, const std::string& password) {
    ASSERT_TRUE(waitFor([&] { return top<OVLoginVC>() != nullptr; }, 10)) << driver.dumpTree();
    auto* screen = top<OVLoginVC>();
    picture("login");
    if (!screen->textUserName()->text().empty()) {
        ASSERT_TRUE(driver.clearText(screen->textUserName()));
    }
    // The return key moves on to the password, closing the list of remembered names.
    ASSERT_TRUE(driver.type(screen->textUserName(), account + "\n"));
    ASSERT_TRUE(driver.type(screen->textUserKey(), password));
    ASSERT_TRUE(driver.tap(screen->btnLogin()));
    // A login after a logout is presented over the tab bar: it must be gone, too.
    ASSERT_TRUE(waitFor(
        [&] { return driver.tabBarController() != nullptr && top<OVLoginVC>() == nullptr; }, 30))
        << "no tab bar after the login; toast \"" << driver.currentToast() << "\"\n"
        << driver.dumpTree();
    settleAll();
}

bool JourneyTest::waitFor(const std::function<bool()>& done, double seconds) {
    return runUntil(
        [&] {
            driver.settle();
            return done();
        },
        seconds);
}

void JourneyTest::pass(double seconds) {
    driver.advance(seconds);
    // Work from the background comes back a moment later; a playing camera keeps the
    // background busy, so this does not wait for it to be idle.
    runUntil([] { return false; }, 0.05);
    driver.settle();
}

void JourneyTest::settleAll() {
    for (int i = 0; i < 3; ++i) {
        platform::globalQueue().waitIdle(5.0);
        drain();
    }
    driver.settle();
}

void JourneyTest::picture(const std::string& what) {
    driver.layout();
    char number[16];
    std::snprintf(number, sizeof number, "%02d", ++pictures_);
    EXPECT_FALSE(
        platform::saveScreenPicture("Journey." + road_ + "." + number + "-" + what).empty())
        << "no picture of " << what;
}

void JourneyTest::tapView(platform::View* view, const std::string& what) {
    ASSERT_NE(view, nullptr) << what << " is not on screen\n" << driver.dumpTree();
    ASSERT_TRUE(driver.tap(view)) << what << " takes no tap\n" << driver.dumpTree();
    driver.settle();
}

void JourneyTest::tapText(const std::string& text) {
    tapView(driver.find(text), "\"" + text + "\"");
}

void JourneyTest::goBack() {
    auto* screen = driver.topViewController();
    ASSERT_NE(screen, nullptr);
    auto* nav = screen->navigationController();
    ASSERT_NE(nav, nullptr) << "no navigation to go back in\n" << driver.dumpTree();
    driver.layout();
    auto* bar = nav->navigationBar();
    auto left = bar->leftItemViews();
    platform::View* back = left.empty() ? bar->backButton() : left.front();
    tapView(back, "the back button");
    pass(0.5);
}

bool JourneyTest::waitToast(const std::string& text, double seconds) {
    return waitFor([&] { return driver.currentToast() == text; }, seconds);
}

}  // namespace journeys
