// The demo's road to the gesture lock: set on the security page, asked for after a new
// start.

#include "cmd/demo_road_kit.h"

#include <vector>

#include "app/account/ov_about_me_view_controller.h"
#include "app/account/ov_pattern_lock_view_controller.h"
#include "app/album/ov_more_view_controller.h"
#include "app/cameras/ov_mine_camera_view_controller.h"
#include "cmd/road_helpers.h"

namespace okavo::demo {

// The circles are given by index, and patternThrough turns them into the path the finger takes.
// Only a refused touch fails here; whether the lock accepts the pattern is for the caller to find
// out.
void Roads::drawPattern(OVPatternLockViewController& lock, const std::vector<int>& circles) {
    need(driver_.panThrough(lock.plView(), patternThrough(circles)),
         "the lock screen takes no drawing");
    driver_.settle();
}

void Roads::gestureLock() {
    const std::vector<int>& pattern = kDemoPattern;
    // It is as long as kDemoPattern, four circles, and parts from it at the second one (3 instead
    // of 1), so its length cannot be what gets it refused.
    const std::vector<int> wrong = {0, 3, 6, 7};
    openMore();
    tapText("账号与安全");
    auto* page = waitTop<OVAboutMeViewController>("the account-and-security page");
    pass(0.3);
    shoot("security", "Tapped 账号与安全 on the More page");
    if (page->patternSwitch()->isOn()) {
        // An earlier walk set the lock: off first (the password again), so this walk sets it
        // from the start.
        tapView(page->patternSwitch(), "the gesture password switch");
        pass(0.3);
        auto alert = driver_.topAlert();
        need(alert && alert->alertTextFields().size() == 1, "no password question");
        need(driver_.type(alert->alertTextFields()[0], config_.password),
             "the alert takes no typing");
        need(driver_.pressAlertButton(1), "the alert has no second button");
        // The switch being off is not enough: the alert must be gone too, or the next tap on the
        // switch would meet it.
        need(waitFor([&] { return !page->patternSwitch()->isOn() && !driver_.topAlert(); }, 15),
             "the gesture password did not turn off");
        waitNoToast();
        said("the lock an earlier walk set is off again");
    }
    tapView(page->patternSwitch(), "the gesture password switch");
    pass(0.3);
    auto alert = driver_.topAlert();
    // An alert with exactly one text field is taken for the password question; the field is then
    // typed into by index.
    need(alert && alert->alertTextFields().size() == 1, "no password question");
    need(driver_.type(alert->alertTextFields()[0], config_.password), "the alert takes no typing");
    shoot("security-password", "Turned on the gesture password: the app asks the password");
    // Buttons count from zero, so 1 is the second button, the one that confirms the password.
    need(driver_.pressAlertButton(1), "the alert has no second button");
    auto* setup = waitTop<OVPatternLockViewController>("the lock set-up");
    pass(0.3);
    drawPattern(*setup, pattern);
    shoot("lock-setup", "Drew the pattern once");
    // The set-up wants the same pattern twice and closes by itself after the second drawing. The
    // wait compares with the page pointer from before, so only a return to that very page counts.
    drawPattern(*setup, pattern);
    need(waitFor([&] { return top<OVAboutMeViewController>() == page; }, 10),
         "the set-up did not take the pattern twice");
    need(page->patternSwitch()->isOn(), "the switch is off after the set-up");
    pass(0.3);
    shoot("security-locked", "Drew it again: the gesture password is on");
    said("the pattern is set; the switch is on");
    goBack();
    waitTop<OVMoreViewController>("the More page");
    // The logout has to come before the restart: login() below waits for the login screen, which a
    // start with a live session need not show.
    logOutFromMore();

    // The screens held so far, page and setup, belong to the run that ends here and must not be
    // touched after this call. The lock is looked up anew below.
    relaunch();
    said("logged out and started the app again");
    login(config_.account, config_.password);
    auto* lock = waitTop<OVPatternLockViewController>("the lock at the login");
    pass(0.3);
    shoot("lock", "Logged in: the lock comes up above the tab bar");
    // The lock screen stays up after the wrong drawing, so the same pointer takes the right one.
    // The camera list coming to the top is the proof that it unlocked.
    drawPattern(*lock, wrong);
    shoot("lock-wrong", "Drew a wrong pattern: the prompt turns red");
    drawPattern(*lock, pattern);
    waitTop<OVMineCameraViewController>("the camera list after unlocking", 10);
    pass(0.3);
    shoot("unlocked", "Drew the right pattern: unlocked");
    said(
        "after the login the lock asked for the pattern; a wrong one was refused, the right "
        "one unlocked");
}

}  // namespace okavo::demo
