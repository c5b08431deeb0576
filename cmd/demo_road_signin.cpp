// The demo's first road: a fresh launch, the login screen, the tab bar and the push channel.

#include "cmd/demo_road_kit.h"

#include "app/account/ov_login_vc.h"
#include "app/account/ov_pattern_lock_view_controller.h"
#include "app/cameras/ov_mine_camera_view_controller.h"
#include "app/shell/ov_app_delegate.h"
#include "platform/foundation/value.h"
#include "platform/ui/graphics.h"
#include "platform/ui/window.h"

namespace okavo::demo {

void Roads::signIn() {
    platform::useFontTextMeasurer();
    // A walk after an earlier one finds the app still running at its login screen, as a
    // person who logged out finds it; only the first walk launches it.
    app_ = std::dynamic_pointer_cast<OVAppDelegate>(platform::Application::shared().delegate());
    const bool launched = app_ == nullptr;
    if (launched) {
        app_ = std::make_shared<OVAppDelegate>();
        platform::Application::shared().setDelegate(app_);
        platform::Application::shared().launch(platform::Value());
    }
    auto* login = waitTop<OVLoginVC>("the login screen", 10);
    shoot("login", launched ? "Launched the app with no session: the login screen"
                            : "The app as the last walk left it: the login screen");
    if (!login->textUserName()->text().empty()) driver_.clearText(login->textUserName());
    // The return key moves on to the password, closing the list of remembered names.
    need(driver_.type(login->textUserName(), config_.account + "\n") &&
             driver_.type(login->textUserKey(), config_.password),
         "the login screen did not take the account and password");
    shoot("login-typed", "Typed the account " + config_.account + " and the password");
    tapView(login->btnLogin(), "the login button");
    const auto start = SteadyClock::now();
    const bool in = waitFor([&] { return driver_.tabBarController() != nullptr; }, 30,
                            [&](double s) { out_.progress("logging in... " + fixed(s) + " s"); });
    need(in, "no tab bar after the login; the screen says \"" + driver_.currentToast() + "\"");
    const double took = secondsSince(start);
    const bool bound = waitFor([&] { return service_.openPushConnections() > 0; }, 15);
    out_.progressDone("logged in after " + fixed(took, 2) + " s; the tab bar replaced the login " +
                      "screen" + (bound ? "; the push channel is bound" : ""));
    need(bound, "the push channel did not connect within 15 s");
    // An earlier walk left the account's gesture lock on: it asks for the pattern now.
    waitFor([&] { return top<OVMineCameraViewController>() || top<OVPatternLockViewController>(); },
            10);
    if (auto* lock = top<OVPatternLockViewController>()) {
        drawPattern(*lock, kDemoPattern);
        waitTop<OVMineCameraViewController>("the camera list after unlocking", 10);
        said("the gesture lock an earlier walk set asked for the pattern; drawn, unlocked");
    }
}

}  // namespace okavo::demo
