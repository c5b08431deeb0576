// The main road's account steps: the login on the login screen with the push channel's
// bind, the chat app's invitation, the logout and the push channel's close.

#include "cmd/main_road_kit.h"

#include <algorithm>
#include <atomic>

#include "app/account/ov_login_vc.h"
#include "app/cameras/ov_my_device_manager.h"
#include "app/foundation/ov_app_kits.h"
#include "app/messages/tl_push_service.h"
#include "app/model/ov_device_info.h"
#include "app/model/ov_notifications.h"
#include "app/model/ov_user_info.h"
#include "app/service/app_configuration.h"
#include "app/service/ov_business_manager.h"
#include "app/sharing/ov_share_view.h"
#include "app/shell/ov_app_delegate.h"
#include "platform/foundation/notifications.h"
#include "platform/ui/graphics.h"
#include "platform/ui/window.h"

namespace okavo::road {

// ---- 1. login ----

int Road::login() {
    out_.step(1, steps_,
              "Launch with no session, log in on the login screen, bind the push channel");
    // One shared object for the whole run: the reference is read again after the login, when it
    // holds the new session's q, qid, sid and push key.
    OVUserInfo& user = OVUserInfo::sharedUser();
    if (user.logined()) {
        out_.note("a session from an earlier run is stored; logging it out first");
        // The flag is shared with the callback because the wait below can give up first; a late
        // callback then writes to memory it still co-owns, not to a dead stack variable.
        auto done = std::make_shared<bool>(false);
        OVBusinessManager::sharedBusinessManager().logoutUserCenter([done] { *done = true; });
        // Room for two requests that each run to their time-out, plus 2 s of slack: with a request
        // time-out of 10 s the wait ends at 22 s.
        if (!pump([done] { return *done; }, 2 * config_.requestTimeout + 2)) {
            return abandon(kExitTimeout, "the stored session could not be logged out in time");
        }
    }

    // The screens are drawn with the real fonts, so they are laid out with them too.
    platform::useFontTextMeasurer();
    // The app's own start-up, as the system runs it.
    app_ = std::make_shared<OVAppDelegate>();
    // The callback captures its own copy of the pointer and not this Road. It must be set before
    // launch() below, or the start-up steps printed further down would be missing from the trace.
    auto trace = appTrace_;
    app_->setTrace([trace](const std::string& step) { trace->push_back(step); });
    platform::Application::shared().setDelegate(app_);
    platform::Application::shared().launch(Value());
    // Filled in by the wait's condition, and null for as long as another controller is on top. The
    // wait's own result is ignored because a null pointer after 5 s says the same.
    OVLoginVC* screen = nullptr;
    pump(
        [&] {
            driver_.settle();
            screen = dynamic_cast<OVLoginVC*>(driver_.topViewController());
            return screen != nullptr;
        },
        5.0);
    std::string steps;
    for (const std::string& step : *appTrace_) steps += (steps.empty() ? "" : ", ") + step;
    out_.note("launched through OVAppDelegate: " + steps);
    if (!screen) {
        return abandon(kExitFailed,
                       "the app did not show its login screen; on screen:\n" + driver_.dumpTree());
    }
    picture("login");
    out_.note("no session, so the login screen shows; typing " + config_.account +
              " and the password, tapping the login button (user centre " + config_.userCentre +
              ", then \"/app/login\" at " + config_.service + ")");
    // The return key moves on to the password field, closing the list of remembered names
    // that would otherwise cover it.
    const bool cleared =
        screen->textUserName()->text().empty() || driver_.clearText(screen->textUserName());
    // The order matters and the || chain stops at the first action that fails, so the button is
    // never tapped with a field left unfilled. An already empty name field counts as cleared
    // without calling clearText.
    if (!cleared || !driver_.type(screen->textUserName(), config_.account + "\n") ||
        !driver_.type(screen->textUserKey(), config_.password) ||
        !driver_.tap(screen->btnLogin())) {
        return abandon(kExitFailed, "the login screen did not take the account and password:\n" +
                                        driver_.dumpTree());
    }
    picture("login-sent");

    const auto start = SteadyClock::now();
    // Success is read from the app delegate's trace, so it means the app itself has moved past the
    // login, not merely that some user fields were filled.
    auto loggedIn = [this] {
        return std::find(appTrace_->begin(), appTrace_->end(), "didLogIn") != appTrace_->end();
    };
    // The user centre, then the service: two requests, each with its own time-out.
    const double deadline = 2 * config_.requestTimeout + 2;
    // When the user centre let us in, the service's request began: its own time-out counts
    // from there, however slow the first request was.
    std::optional<SteadyClock::time_point> serviceStart;
    // The wait ends on success or on failure, so true here means only that an answer came; the
    // check on loggedIn() below tells which. loggedIn() is asked first so that, once the app has
    // logged in and may have replaced the login screen, the screen pointer is no longer used.
    const bool answered = pump(
        [&] {
            // Stamped once, on the first pass that sees q filled, so later passes do not move the
            // start of the service's request.
            if (!serviceStart && !user.q().empty()) serviceStart = SteadyClock::now();
            return loggedIn() || !screen->isLoggingIn();
        },
        deadline, [&](double s) { out_.progress("logging in... " + fixed(s) + " s"); });
    if (!answered) {
        return abandon(kExitTimeout, "login: no answer within " + fixed(deadline, 0) + " s");
    }
    if (!loggedIn()) {
        // Time of the request that failed, not of the whole login. If the user centre answers
        // after 6 s and the service fails at 16 s, this is 10 s; without serviceStart it counts
        // from the tap.
        const double took = secondsSince(serviceStart ? *serviceStart : start);
        const std::string toast = driver_.currentToast();
        // A filled q means the user centre had already accepted the account, so the blame falls on
        // the service; an empty one means the first request never succeeded.
        const std::string where = !user.q().empty()
                                      ? "the service (\"/app/login\") at " + config_.service
                                      : "the user centre at " + config_.userCentre;
        // The screen shows the user's message only; the time tells a time-out apart.
        const bool timedOut = took >= 0.9 * config_.requestTimeout;
        // The 0.9 factor allows for small differences in timing. With a request time-out of 10 s,
        // a failure after 9.4 s exits with kExitTimeout, and one after 0.3 s with kExitFailed.
        return abandon(timedOut ? kExitTimeout : kExitFailed,
                       "login failed at " + where + ": the login screen says \"" + toast +
                           "\" after " + fixed(took) + " s" +
                           (timedOut ? ": no answer within the request time-out"
                                     : ": the request failed at once") +
                           (options_.consoleFile.empty()
                                ? std::string()
                                : " (details in " + options_.consoleFile.string() + ")"));
    }
    // Set only once the login has succeeded; logout() clears it whether or not its wait succeeds.
    loggedIn_ = true;
    driver_.settle();
    picture("logged-in");
    // The session id and push key are printed by length only, which keeps their values out of the
    // console; a missing push key shows as 0 characters.
    out_.progressDone("logged in after " + fixed(secondsSince(start), 2) + " s: qid " + user.qid() +
                      ", session id " + std::to_string(user.sid().size()) +
                      " characters, push key " +
                      std::to_string(user.pushKey().value_or("").size()) + " characters; " +
                      (driver_.tabBarController() ? "the tab bar replaced the login screen"
                                                  : "the login screen is gone"));

    // The login started the push channel with the push key and the session id.
    const std::string sid = user.sid();
    const auto pushStart = SteadyClock::now();
    ServerWitness* witness = options_.witness;
    // A connection on the app's side is required in both cases. With a witness, the server must
    // also have accepted this very session id; without one, the connection is all that can be
    // checked, which is why the final message then says only that BIND was sent.
    auto bound = [&] {
        if (pushWatch().connected() == 0) return false;
        return witness == nullptr || witness->pushBound(sid);
    };
    const bool isBound = pump(bound, config_.pushBindTimeout, [&](double s) {
        out_.progress("waiting for the push channel to bind... " + fixed(s) + " s");
    });
    if (!isBound) {
        return abandon(kExitTimeout, "the push channel did not bind within " +
                                         fixed(config_.pushBindTimeout, 0) +
                                         " s: " + pushWatch().why(config_.pushList));
    }
    out_.progressDone(witness
                          ? "push channel bound after " + fixed(secondsSince(pushStart), 2) +
                                " s: the push server accepted the bind for this session"
                          : "push channel connected after " + fixed(secondsSince(pushStart), 2) +
                                " s: BIND sent for this session");
    return kExitOk;
}

// ---- the chat app's message ----

int Road::openInvitation() {
    const std::string file = options_.wechatMessage.string();
    out_.step(2, steps_,
              "Open the chat app's message " + file + " in the app and accept its invitation");
    const auto url = WeChatKit::openURLForMessage(options_.wechatMessage,
                                                  AppConfiguration::current().weChatAppId);
    // Checked before anything is dereferenced: no address means the file held no usable
    // invitation.
    if (!url) {
        return abandon(kExitFailed, file + " is not a chat-app message carrying an invitation");
    }
    // Cuts the address at its first question mark so the long payload is not printed; with no
    // question mark, find returns npos and the whole address is kept.
    out_.note("the chat app opens the app with " + url->substr(0, url->find('?')) + "?extInfo=...");
    if (!platform::Application::shared().handleOpenURL(*url)) {
        return abandon(kExitFailed, "the app did not take the chat app's address");
    }
    driver_.settle();
    auto sheets = driver_.findAllOf<OVShareView>();
    if (sheets.empty()) {
        return abandon(kExitFailed,
                       "no invitation sheet showed; on screen:\n" + driver_.dumpTree());
    }
    picture("invitation");
    out_.note("the sheet reads \"" + sheets[0]->titleLabel()->text() + "\"; accepting");
    // Counts reload notifications. The observer is registered before the tap, so a reload posted
    // while the tap is being handled is not missed, and the token stays in scope until the
    // function returns.
    auto reloads = std::make_shared<int>(0);
    platform::ObserverToken token = platform::NotificationCenter::shared().observe(
        kNotificationReloadData, [reloads](const platform::Notification&) { ++*reloads; });
    if (!driver_.tap(sheets[0]->acceptButton())) {
        return abandon(kExitFailed, "the sheet's accept button did not take the tap");
    }
    const double deadline = 2 * config_.requestTimeout + 2;
    // A reload means the acceptance went through, a toast that it did not; either ends the wait.
    const bool answered = pump(
        [&] {
            driver_.settle();
            return *reloads > 0 || !driver_.currentToast().empty();
        },
        deadline);
    if (!answered) {
        return abandon(kExitTimeout,
                       "no answer to the acceptance within " + fixed(deadline, 0) + " s");
    }
    // The reload decides: if both a reload and a toast were seen, the invitation counts as
    // accepted.
    if (*reloads == 0) {
        return abandon(kExitFailed,
                       "the service refused the invitation: \"" + driver_.currentToast() + "\"");
    }
    std::string sns;
    // Builds a list such as "A1, B2 (shared)": a non-zero role adds the suffix, and a camera
    // without a serial number appears as "?".
    for (const auto& d : *OVMyDeviceManager::sharedMyDeviceManager().data()) {
        sns +=
            (sns.empty() ? "" : ", ") + d->sn().value_or("?") + (d->role() != 0 ? " (shared)" : "");
    }
    out_.progressDone("accepted: the camera list now holds " + sns);
    return kExitOk;
}

// ---- 6. logout ----

int Road::logout() {
    // Passing the total as the step number makes this the last step however many the chosen road
    // has.
    out_.step(steps_, steps_, "Log out; the push channel closes");
    auto done = std::make_shared<bool>(false);
    const auto start = SteadyClock::now();
    OVBusinessManager::sharedBusinessManager().logoutUserCenter([done] { *done = true; });
    const double deadline = 2 * config_.requestTimeout + 2;
    if (!pump([done] { return *done; }, deadline)) {
        // Cleared before abandon() runs, so a logout that timed out is not left marked as a live
        // session.
        loggedIn_ = false;
        return abandon(kExitTimeout, "logout: not done within " + fixed(deadline, 0) + " s");
    }
    loggedIn_ = false;
    // The app answers the logout by going back to its login screen.
    const bool loginShown = pump(
        [this] {
            driver_.settle();
            return dynamic_cast<OVLoginVC*>(driver_.topViewController()) != nullptr;
        },
        5.0);
    // A login screen that does not return is only reported in the note below; it does not fail the
    // step, and neither does a session that is still stored.
    if (loginShown) picture("logged-out");
    out_.note("logged out after " + fixed(secondsSince(start), 2) + " s; session " +
              (OVUserInfo::sharedUser().logined() ? "still stored (unexpected)" : "cleared") +
              (loginShown ? "; the app is back on its login screen"
                          : "; the app did not return to its login screen"));

    // The push run ends on the push queue; a marker queued behind it runs once it has.
    auto idle = std::make_shared<std::atomic<bool>>(false);
    // Atomic, unlike the plain flag above, because the push queue stores it while this thread
    // polls it. It is shared so that a marker running after the deadline still has a valid target.
    TLPushService::sharedTLPushService().q().async([idle] { idle->store(true); });
    ServerWitness* witness = options_.witness;
    const auto closeStart = SteadyClock::now();
    // Without a witness the marker alone decides; with one, the server must also report that no
    // connection is open.
    const bool closed =
        pump([&] { return idle->load() && (witness == nullptr || witness->pushClosed()); },
             config_.pushCloseTimeout);
    if (!closed) {
        return abandon(kExitTimeout, "the push channel did not close within " +
                                         fixed(config_.pushCloseTimeout, 0) + " s of the logout");
    }
    // Counted from closeStart, after the wait for the login screen, so a short time here does not
    // include the logout itself; 0.25 s prints as 250 ms.
    out_.note("push channel closed after " + fixed(secondsSince(closeStart) * 1000, 0) + " ms" +
              (witness ? "; the push server has no connection left" : ""));
    return kExitOk;
}

}  // namespace okavo::road
