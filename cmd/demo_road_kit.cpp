/*
 * Carries out the moves the roads have in common: finding and tapping views, waiting, taking
 * pictures, logging in and out, and starting the app anew. They act on the app through one test
 * driver, and the waits go through waitFor, which keeps the main loop turning while a condition is
 * polled. An expectation that is not met throws StepFailed, which ends the step, and recover then
 * clears away what the step left open. A restart replaces the app's delegate and resets the shared
 * platform state, so pointers to screens do not outlive it.
 */
#include "cmd/demo_road_kit.h"

#include <algorithm>
#include <cctype>
#include <typeinfo>

#include "app/account/ov_login_vc.h"
#include "app/album/ov_more_view_controller.h"
#include "app/cameras/ov_camera_cell.h"
#include "app/cameras/ov_mine_camera_view_controller.h"
#include "app/cameras/ov_my_device_manager.h"
#include "app/foundation/ov_write_file_tool.h"
#include "app/liveview/corvane_player.h"
#include "app/model/ov_device_info.h"
#include "app/shell/ov_app_delegate.h"
#include "cmd/main_road.h"
#include "cmd/road_helpers.h"
#include "platform/device/kernel_network.h"
#include "platform/foundation/notifications.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/reset.h"
#include "platform/foundation/runloop.h"
#include "platform/foundation/user_defaults.h"
#include "platform/foundation/value.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/resources.h"
#include "platform/ui/tab_bar_controller.h"
#include "platform/ui/test_driver.h"
#include "platform/ui/window.h"

namespace okavo::demo {

std::string localized(const std::string& key) {
    return platform::Resources::localizedString(key);
}

// ---- driving ----

bool Roads::waitFor(const std::function<bool()>& done, double seconds,
                    const std::function<void(double)>& tick) {
    const auto start = SteadyClock::now();
    for (;;) {
        // Settling comes before the test, so the condition sees the screen after pending work. The
        // condition is tested at least once, even with zero seconds.
        driver_.settle();
        if (done()) return true;
        const double left = seconds - secondsSince(start);
        if (left <= 0) return false;
        // The inner condition is never true, so the loop runs for the whole slice: 20 ms, or less
        // at the end. With 5 ms left the slice is 5 ms, which keeps the wait close to its limit.
        platform::mainQueue().runUntil([] { return false; }, std::min(0.02, left));
        if (tick) tick(secondsSince(start));
    }
}

// A wait whose condition never holds runs out its time; the false it returns means nothing here.
void Roads::pass(double seconds) {
    waitFor([] { return false; }, seconds);
}

std::string Roads::topName() const {
    // The null check has to come first, since typeid on a dereferenced null pointer throws.
    // Through the reference it yields the class of the actual screen, not ViewController.
    platform::ViewController* screen = driver_.topViewController();
    if (!screen) return "nothing";
    std::string name = typeid(*screen).name();
    // Itanium names: the length digits come first.
    size_t at = 0;
    while (at < name.size() && std::isdigit(static_cast<unsigned char>(name[at]))) ++at;
    // For example "9OVLoginVC" becomes "OVLoginVC".
    return name.substr(at);
}

void Roads::tapView(platform::View* view, const std::string& what) {
    // A missing view and a view that refuses the touch fail with different words, both naming the
    // screen on top. The null check also keeps a failed find() in tapText from reaching the
    // driver.
    need(view != nullptr, what + " is not on the screen (" + topName() + ")");
    need(driver_.tap(view), what + " takes no tap (" + topName() + ")");
    driver_.settle();
}

void Roads::tapText(const std::string& text) {
    tapView(driver_.find(text), "\"" + text + "\"");
}

void Roads::goBack() {
    platform::ViewController* screen = driver_.topViewController();
    need(screen && screen->navigationController(), "no way back from " + topName());
    driver_.layout();
    auto* bar = screen->navigationController()->navigationBar();
    auto left = bar->leftItemViews();
    // A screen with left items of its own is left by the first of them; the bar's own back button
    // serves only when there are none.
    tapView(left.empty() ? bar->backButton() : left.front(), "the back button");
    pass(0.4);
}

void Roads::waitToast(const std::string& text, double seconds) {
    std::string seen;
    const bool shown = waitFor(
        [&] {
            const std::string now = driver_.currentToast();
            // The last toast that was not empty is kept, so that a failure can tell what the app
            // said instead. Only an exact match ends the wait.
            if (!now.empty()) seen = now;
            return now == text;
        },
        seconds);
    need(shown,
         "no \"" + text + "\" on the screen" +
             (seen.empty() ? std::string(" (it said nothing)") : " (it said \"" + seen + "\")"));
}

void Roads::waitNoToast() {
    // The result is dropped on purpose of the return type: a message still up after 5 s does not
    // fail the step.
    waitFor([&] { return driver_.currentHud() == nullptr; }, 5);
}

void Roads::shoot(const std::string& screen, const std::string& action) {
    std::string error;
    driver_.layout();
    // An empty path means that no picture was written. That is noted and the walk goes on, as a
    // missing picture says nothing about the app.
    if (gallery_.shoot({stepNumber_, stepCount_, step_}, screen, action, &error).empty()) {
        out_.note("no picture of " + screen + ": " + error);
    }
}

OVMineCameraViewController* Roads::cameraListScreen() {
    auto* list = top<OVMineCameraViewController>();
    need(list != nullptr, "the camera list is not on top (" + topName() + ")");
    return list;
}

OVCameraCell* Roads::cameraRow(OVMineCameraViewController& list, int row) {
    // The row is brought into view and laid out before its cell is asked for. The cast gives null
    // both for no cell and for a cell of another class.
    list.tableView()->scrollToRow({0, row}, platform::TableViewScrollPosition::Top, false);
    driver_.layout();
    auto* cell = dynamic_cast<OVCameraCell*>(list.tableView()->cellForRow({0, row}));
    need(cell != nullptr, "the camera list has no row " + std::to_string(row + 1));
    return cell;
}

std::vector<std::string> Roads::rowTitles(OVMineCameraViewController& list) {
    std::vector<std::string> titles;
    for (int r = 0; r < list.tableView()->numberOfRows(0); ++r) {
        // The text is copied out row by row, as the next turn scrolls the table on.
        titles.push_back(cameraRow(list, r)->cellLabel()->text());
    }
    list.tableView()->scrollToRow({0, 0}, platform::TableViewScrollPosition::Top, false);
    driver_.layout();
    return titles;
}

void Roads::recover() {
    // Alerts go first because they lie over everything else. Here and for presented screens three
    // tries are the limit, so one that will not close cannot hold the walk forever.
    for (int i = 0; i < 3 && driver_.topAlert(); ++i) driver_.pressAlertButton(size_t(0));
    CorvanePlayer& player = CorvanePlayer::sharedCorvanePlayer();
    if (player.isTalking()) player.stopPushTalk([](bool) {});
    if (player.isRecording()) player.recordStop();
    // Popping the screens below skips the live view's back button, which stops its play: stop
    // it here, or its drawing goes on into the next steps and the exit.
    if (player.needDrawVideo() || player.isPlaying()) player.stopPlay();
    platform::ViewController* screen = driver_.topViewController();
    // The top screen is read again after each dismissal, since the old pointer may name a screen
    // that is gone.
    for (int i = 0; i < 3 && screen && screen->presentingViewController(); ++i) {
        screen->presentingViewController()->dismissViewController(false);
        pass(0.3);
        screen = driver_.topViewController();
    }
    // Without a tab bar, as on the login screen after a start, there are no stacks to unwind.
    // Otherwise each navigation stack goes back to its root, not just the visible one, and then
    // the first tab is chosen.
    if (platform::TabBarController* tabs = driver_.tabBarController()) {
        for (const auto& child : tabs->viewControllers()) {
            if (auto* nav = dynamic_cast<platform::NavigationController*>(child.get())) {
                nav->popToRootViewController(false);
            }
        }
        driver_.tapTab(0);
    }
    pass(0.5);
}

// ---- shared moves ----

void Roads::login(const std::string& account, const std::string& password) {
    auto* screen = waitTop<OVLoginVC>("the login screen", 10);
    // A name already in the field is cleared, so the account is not typed on to it.
    if (!screen->textUserName()->text().empty()) driver_.clearText(screen->textUserName());
    // The return key moves on to the password, closing the list of remembered names.
    need(driver_.type(screen->textUserName(), account + "\n") &&
             driver_.type(screen->textUserKey(), password),
         "the login screen did not take the account and password");
    tapView(screen->btnLogin(), "the login button");
    // A login after a logout is presented over the tab bar: it must be gone, too.
    need(waitFor([&] { return driver_.tabBarController() != nullptr && !top<OVLoginVC>(); }, 30),
         "no tab bar after logging in as " + account + "; the screen says \"" +
             driver_.currentToast() + "\"");
    pass(0.3);
}

void Roads::openMore() {
    // A caller may come from the More page itself or from the camera list; any other screen on top
    // fails after the wait.
    if (top<OVMoreViewController>()) return;
    auto* list = waitTop<OVMineCameraViewController>("the camera list");
    tapView(list->leftBtn(), "the user button");
    waitTop<OVMoreViewController>("the More page");
    pass(0.3);
}

void Roads::logOutFromMore() {
    tapText("退出登录");
    // The question is expected as soon as the tap has settled, with no further wait. Its button is
    // picked by label, not by position.
    need(driver_.topAlert() != nullptr, "no question before the logout");
    need(driver_.pressAlertButton("继续退出"), "the alert has no \"继续退出\"");
    waitTop<OVLoginVC>("the login screen", 30);
    pass(0.3);
}

void Roads::relaunch() {
    CorvanePlayer::sharedCorvanePlayer().stopPlay();
    // The next run works on the same home, so files the old run is still writing must be finished
    // before it starts.
    OVWriteFileTool::waitUntilWritten();
    app_.reset();
    platform::Application::shared().setDelegate(nullptr);
    // Work still on the pool may post back; a fresh run starts with none.
    platform::globalQueue().waitIdle(5.0);
    // The main queue is emptied only after the wait for the pool, so that what the pool posted in
    // the meantime is dropped with the rest.
    platform::mainQueue().resetForTesting();
    platform::NotificationCenter::shared().resetForTesting();
    platform::runResetHooks();
    platform::UserDefaults::resetForTesting();
    // The reset took the network monitor back to its defaults; a new start reads the
    // machine again, as the program's own start does.
    platform::followKernelNetworkStatus();
    bootApp(config_, platform::AppHome::root());
    // The new delegate must be in place before launch. The driver stays the same across the
    // restart.
    app_ = std::make_shared<OVAppDelegate>();
    platform::Application::shared().setDelegate(app_);
    platform::Application::shared().launch(platform::Value());
    driver_.settle();
}

void Roads::tapRightBarButton() {
    platform::ViewController* screen = driver_.topViewController();
    need(screen && screen->navigationController(), topName() + " has no bar");
    driver_.layout();
    auto right = screen->navigationController()->navigationBar()->rightItemViews();
    need(!right.empty(), topName() + " has no right bar button");
    tapView(right.front(), "the right bar button");
}

int Roads::streamingRow() {
    const auto cameras = OVMyDeviceManager::sharedMyDeviceManager().data();
    for (size_t i = 0; cameras && i < cameras->size(); ++i) {
        // The index in the manager's data serves as the row number, which holds because the list
        // shows the cameras in the manager's order. With no data at all the loop is skipped and
        // the step fails below.
        if ((*cameras)[i]->sn() == service_.options().relay.serial) return static_cast<int>(i);
    }
    throw StepFailed("the list has no row for the camera " + service_.options().relay.serial);
}

// The -1 keeps a list that is absent or still refreshing apart from a loaded list with 0 rows, so
// a caller can poll this for a count.
int Roads::listedRows() {
    auto* list = top<OVMineCameraViewController>();
    return list && list->tableView() && !refreshing(*list->tableView())
               ? list->tableView()->numberOfRows(0)
               : -1;
}

}  // namespace okavo::demo
