/*
 * Takes the client through its main uses in a fixed order, working the app's own login screen and
 * its service, push, live-play and pairing code, and turns the outcome into an exit code. The full
 * road runs six steps; a chat-app message selects a shorter one of login, invitation and logout.
 * The steps are methods of one Road object and hand state on through it: the camera found by the
 * listing is the one later played and commanded. Asynchronous calls are awaited by pumping the
 * main queue against a deadline, and a failing step cleans up through abandon(). bootApp has to
 * come first, because it sets the home folder, the addresses, the time-outs and the console hooks
 * that the login step's push check reads.
 */
#include "cmd/main_road.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "app/model/ov_device_info.h"
#include "app/model/ov_device_setting.h"
#include "app/cameras/ov_my_device_manager.h"
#include "app/account/ov_login_vc.h"
#include "app/foundation/aes_on_openssl.h"
#include "app/shell/ov_app_delegate.h"
#include "app/shell/ov_app_hooks.h"
#include "app/foundation/ov_app_kits.h"
#include "app/foundation/ov_write_file_tool.h"
#include "app/messages/push_engine.h"
#include "app/messages/push_messages.h"
#include "app/messages/tl_push_service.h"
#include "app/sharing/ov_share_view.h"
#include "app/pairing/ov_tool_qr_code.h"
#include "app/service/app_configuration.h"
#include "app/service/ov_business_manager.h"
#include "app/service/ov_master_server_manager.h"
#include "app/service/ov_path_records.h"
#include "app/model/ov_user_info.h"
#include "app/service/tl_async_request.h"
#include "cmd/live_session.h"
#include "cmd/media_checks.h"
#include "engine/relay/relay_config.h"
#include "pairing-modem/audio_play_library.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notifications.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/runloop.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/graphics.h"
#include "platform/ui/image.h"
#include "platform/ui/render.h"
#include "platform/ui/test_driver.h"
#include "platform/ui/window.h"

namespace okavo {

namespace {

using platform::Dict;
using platform::Value;
using SteadyClock = std::chrono::steady_clock;

// The full road's length. The four steps that belong to that road alone print it directly, while
// login and logout, which both roads share, print steps_.
constexpr int kSteps = 6;

// Pumps the main loop until done() holds or `seconds` pass; tick() runs about every
// 100 ms with the seconds waited so far.
bool pump(const std::function<bool()>& done, double seconds,
          const std::function<void(double)>& tick = {}) {
    const auto start = SteadyClock::now();
    // The condition is tested before the clock, so something already true succeeds even with zero
    // or negative seconds. A condition that is constantly false turns the call into a plain timed
    // wait during which the main queue keeps running.
    while (!done()) {
        const double left = seconds - secondsSince(start);
        if (left <= 0) return false;
        // The slice is cut to what is left, so the last one does not overrun: with 0.03 s left it
        // waits 0.03 s, not 0.1 s.
        platform::mainQueue().runUntil(done, std::min(0.1, left));
        // Runs after the slice and before done() is tested again, so a tick can follow the very
        // slice that fulfilled the condition, and its seconds can slightly exceed the limit.
        // Callers that print the time against a total clamp it.
        if (tick) tick(secondsSince(start));
    }
    return true;
}

// The outcome of one asynchronous call, shared with its callbacks: a callback that comes
// after its wait gave up lands here harmlessly.
template <class T>
struct Outcome {
    bool done = false;
    // Set together with done on success, when value holds the reply. If done is set and ok is not,
    // error holds the failure record instead.
    bool ok = false;
    T value{};
    Dict error;
};

// A reply delivered to a success callback can still carry a code other than zero, which playLive
// treats as a refusal by the service.
int64_t codeOf(const Dict& reply) {
    return reply["errorCode"].integerValue();
}

// A failure record as a person reads it: the code, the message and what the code means.
std::string describeFailure(const Dict& reply) {
    const int64_t code = codeOf(reply);
    std::string text = "error " + std::to_string(code);
    // A message that is missing or not text adds nothing, so no empty brackets appear. Code 12
    // with the message "busy" reads "error 12 (busy)"; code 12 alone reads "error 12".
    const std::string message = reply["errorMsg"].isText() ? reply["errorMsg"].text() : "";
    if (!message.empty()) text += " (" + message + ")";
    switch (code) {
        case platform::http_error::kTimedOut:
            text += ": no answer in time";
            break;
        case platform::http_error::kCannotConnectToHost:
            text += ": nobody listens at that address";
            break;
        case platform::http_error::kNetworkConnectionLost:
            text += ": the connection was lost";
            break;
        case platform::http_error::kServerCertificateUntrusted:
        case platform::http_error::kSecureConnectionFailed:
            text += ": the server's certificate is not trusted (check ca_file)";
            break;
        default:
            break;
    }
    return text;
}

// The time-out code and -1009 end in kExitTimeout and other codes in kExitFailed, so a calling
// script can tell the two kinds of failure apart.
int exitCodeFor(const Dict& reply) {
    const int64_t code = codeOf(reply);
    return code == platform::http_error::kTimedOut || code == -1009 ? kExitTimeout : kExitFailed;
}

// Strips spaces and newlines at both ends; tabs and carriage returns stay. Text made of nothing
// else comes back empty, which the empty() tests allow for before front() and back() are read.
std::string trimLine(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    while (!text.empty() && (text.front() == '\n' || text.front() == ' ')) text.erase(0, 1);
    return text;
}

// What the push client says about its connection: the app's console lines for connected
// and disconnected, the push loop's own words for each attempt.
class PushWatch {
  public:
    // The marker may stand anywhere in the line, so a prefix does not matter. A "push
    // disconnected..." line does not contain "push connected...", so it is not counted as a
    // connection.
    void seeConsole(const std::string& line) {
        std::lock_guard lock(mutex_);
        if (line.find("push connected...") != std::string::npos) ++connected_;
        if (line.find("push disconnected...") != std::string::npos) ++disconnected_;
    }
    // Follows the progress of an attempt by the start of the line. Each match overwrites state_,
    // so why() describes the latest stage reached. The wording must stay in step with what the
    // push loop prints, because a line that matches nothing is ignored.
    void seeLoop(const std::string& raw) {
        const std::string text = trimLine(raw);
        std::lock_guard lock(mutex_);
        if (text.rfind("root server: ", 0) == 0) {
            // The prefix is 13 characters long, so "root server: host" stores "host". Trimming has
            // already removed the final space of a line without an address, so such a line no
            // longer matches and the previous server stays.
            server_ = text.substr(13);
            state_ = "connecting";
        } else if (text.rfind("|||||||||||connect fail", 0) == 0) {
            state_ = "connect failed";
            const size_t at = text.find("errno=");
            // Skips the 6 characters of "errno=" and lets atoi stop at the first character that is
            // no digit: "errno=111)" gives 111. Zero stands for no number given, and why() then
            // leaves out the system's explanation.
            error_ = at == std::string::npos ? 0 : std::atoi(text.c_str() + at + 6);
        } else if (text.rfind("|||||||||||connect ok", 0) == 0) {
            // Means the connection only. An accepted bind is learned from the console lines
            // counted in connected_, which is why why() can still report a missing bind in this
            // state.
            state_ = "connected";
        } else if (text.rfind("bind error", 0) == 0) {
            state_ = "bind refused";
        }
    }
    // The count never goes down, so a value above zero means that the channel has connected at
    // least once in this process, not that it is connected now.
    int connected() const {
        std::lock_guard lock(mutex_);
        return connected_;
    }
    // Why the channel is not bound, as far as the client can tell.
    std::string why(const std::string& listServer) const {
        std::lock_guard lock(mutex_);
        // Tested first, because without a server address the later stages have no server to name
        // and the server list is the place to look.
        if (server_.empty())
            return "no push server address came from the server list at " + listServer;
        if (state_ == "connecting") {
            return "the push server " + server_ + " did not take the connection in time";
        }
        if (state_ == "connect failed") {
            return "connecting to the push server " + server_ + " failed" +
                   (error_ > 0 ? ": " + std::string(std::strerror(error_)) : "");
        }
        if (state_ == "bind refused") return "the push server " + server_ + " refused the bind";
        return "connected to the push server " + server_ + ", but no bind was accepted";
    }

  private:
    mutable std::mutex mutex_;
    int connected_ = 0;
    int disconnected_ = 0;
    std::string server_;
    std::string state_;
    int error_ = 0;
};

PushWatch& pushWatch() {
    // Allocated once and never destroyed, so a console or push line that arrives while the process
    // is shutting down still finds a living object.
    static PushWatch* watch = new PushWatch;
    return *watch;
}

// The state of one run. It keeps references to the configuration, the options and the output, so
// these must outlive it. The steps share one signature, taking nothing and returning an exit code,
// which lets run() go through them in a loop; a step may rely on what the earlier ones left in the
// fields.
class Road {
  public:
    Road(const OkavoConfig& config, const RoadOptions& options, ConsoleOut& out)
        : config_(config), options_(options), out_(out) {}

    int run();

  private:
    int login();
    int listCameras();
    int playLive();
    int sendCommand();
    int makePairingPayload();
    int logout();
    int openInvitation();
    void printTable();
    // Ends the road after a failure: stops what runs, within short deadlines of its own.
    int abandon(int code, const std::string& text);
    // Remembers a produced file for the final table, which lists them in the order of these calls.
    void wrote(const std::string& what, const std::filesystem::path& path) {
        files_.emplace_back(what, path);
    }
    // With --pictures: the screen as the user sees it now, as "NN-<name>.png"; the path
    // written, or empty.
    std::filesystem::path picture(const std::string& name);

    const OkavoConfig& config_;
    const RoadOptions& options_;
    ConsoleOut& out_;

    std::shared_ptr<OVAppDelegate> app_;
    // Shared with the delegate's trace callback, which holds its own reference and so does not
    // depend on this object being alive. login() searches it for the entry that marks a successful
    // login.
    std::shared_ptr<std::vector<std::string>> appTrace_ =
        std::make_shared<std::vector<std::string>>();
    platform::TestDriver driver_;
    // The first online camera of the list. playLive and sendCommand use it without a null test,
    // which holds because listCameras ends the road when it finds none.
    std::shared_ptr<OVDeviceInfo> camera_;
    // Set only while a player exists: playLive creates and releases it, and abandon() closes it
    // when a step fails in between.
    std::unique_ptr<LiveSession> live_;
    // True from a confirmed login until logout has been tried. It decides whether abandon() has a
    // session to sign out.
    bool loggedIn_ = false;
    // Seconds from sending the play request to the first picture; while it is empty the table
    // shows "-".
    std::optional<double> firstPictureSeconds_;
    LiveStats stats_;
    double playedSeconds_ = 0;
    double cpuAtStart_ = 0;
    SteadyClock::time_point startedAt_;
    std::vector<std::pair<std::string, std::filesystem::path>> files_;
    int pictures_ = 0;
    int steps_ = kSteps;
};

int Road::run() {
    startedAt_ = SteadyClock::now();
    cpuAtStart_ = processCpuSeconds();
    // A message file given in the options selects the short road. It prints no table, since it
    // plays nothing that the table could measure.
    if (!options_.wechatMessage.empty()) {
        steps_ = 3;
        for (auto step : {&Road::login, &Road::openInvitation, &Road::logout}) {
            // The first code other than kExitOk ends the road. The failing step has already
            // cleaned up through abandon(), so nothing is left to undo here, and the steps after
            // it, logout included, do not run.
            if (int code = (this->*step)(); code != kExitOk) return code;
        }
        return kExitOk;
    }
    for (auto step : {&Road::login, &Road::listCameras, &Road::playLive, &Road::sendCommand,
                      &Road::makePairingPayload, &Road::logout}) {
        if (int code = (this->*step)(); code != kExitOk) return code;
    }
    // Reached only when all six steps succeeded; a failed road ends with its error text and
    // without a table.
    printTable();
    return kExitOk;
}

std::filesystem::path Road::picture(const std::string& name) {
    // Before the app is launched there is no window to draw. This also covers a failure while
    // logging out a stored session, when abandon() asks for a picture too early.
    if (options_.picturesDir.empty() || platform::Application::shared().visibleWindows().empty())
        return {};
    driver_.settle();
    // Counted before the write, so a picture that fails leaves a gap in the numbers. The seventh
    // picture named "login" becomes "07-login.png", the twelfth starts with "12-".
    ++pictures_;
    const std::string number = (pictures_ < 10 ? "0" : "") + std::to_string(pictures_) + "-";
    const std::filesystem::path path = options_.picturesDir / (number + name + ".png");
    std::string error;
    if (!platform::writeScreenPicture(path, &error)) {
        // A missing picture is only noted: the screenshots accompany the road and do not decide
        // whether it succeeds.
        out_.note("no picture of the screen (" + name + "): " + error);
        return {};
    }
    wrote("screen: " + name, path);
    return path;
}

int Road::abandon(int code, const std::string& text) {
    // Returns the code it was given, so that a step can end with a single return statement. The
    // order matters: the picture is taken first, while the screen still shows the failure, then
    // the player is closed, and only then is the session ended.
    out_.error(text);
    if (const std::filesystem::path shot = picture("at-failure"); !shot.empty()) {
        out_.note("the screen at the failure: " + shot.string());
    }
    if (live_) {
        live_->close();
        live_.reset();
    }
    if (loggedIn_) {
        // Leave nothing signed in behind, but never wait long for it.
        auto done = std::make_shared<bool>(false);
        OVBusinessManager::sharedBusinessManager().logoutUserCenter([done] { *done = true; });
        // Waits for the shorter of the two limits: a request time-out of 10 s gives 5 s, one of 3
        // s gives 3 s. The result is ignored so that the original failure keeps its exit code, and
        // the shared flag lets a late callback land after this method has returned.
        pump([done] { return *done; }, std::min(config_.requestTimeout, 5.0));
        loggedIn_ = false;
    }
    // Done whether or not the login was confirmed, because a login can fail at the push bind or
    // earlier, with loggedIn_ in either state.
    TLPushService::sharedTLPushService().stopPushService();
    return code;
}

// ---- 1. login ----

int Road::login() {
    out_.step(1, steps_,
              "Launch with no session, log in on the login screen, bind the push channel");
    OVUserInfo& user = OVUserInfo::sharedUser();
    // The login screen is expected only without a session, so a stored one has to go before the
    // launch.
    if (user.logined()) {
        out_.note("a session from an earlier run is stored; logging it out first");
        auto done = std::make_shared<bool>(false);
        OVBusinessManager::sharedBusinessManager().logoutUserCenter([done] { *done = true; });
        // The wait allows two request time-outs and 2 s more: with 10 s that makes 22 s. loggedIn_
        // is still false here, so abandon() does not send a second logout.
        if (!pump([done] { return *done; }, 2 * config_.requestTimeout + 2)) {
            return abandon(kExitTimeout, "the stored session could not be logged out in time");
        }
    }

    // The screens are drawn with the real fonts, so they are laid out with them too.
    platform::useFontTextMeasurer();
    // The app's own start-up, as the system runs it.
    app_ = std::make_shared<OVAppDelegate>();
    auto trace = appTrace_;
    // Set before the launch, so that the launch's own steps are recorded too. The callback
    // captures the shared vector and not this object.
    app_->setTrace([trace](const std::string& step) { trace->push_back(step); });
    platform::Application::shared().setDelegate(app_);
    platform::Application::shared().launch(Value());
    OVLoginVC* screen = nullptr;
    pump(
        [&] {
            // Lets the interface finish its pending work before the top screen is examined. The
            // cast gives null for any other kind of screen, so the wait goes on until the login
            // screen is on top or 5 s have passed; the null test below then takes the place of
            // pump's result.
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
    // The conditions stop at the first one that fails, so the button is not tapped on a
    // half-filled form. An account name already in the field has been cleared before the new one
    // is typed.
    if (!cleared || !driver_.type(screen->textUserName(), config_.account + "\n") ||
        !driver_.type(screen->textUserKey(), config_.password) ||
        !driver_.tap(screen->btnLogin())) {
        return abandon(kExitFailed, "the login screen did not take the account and password:\n" +
                                        driver_.dumpTree());
    }
    picture("login-sent");

    const auto start = SteadyClock::now();
    auto loggedIn = [this] {
        // The delegate's trace entry "didLogIn" is the sign of success. If the delegate named that
        // step differently, a login that worked would be reported as failed.
        return std::find(appTrace_->begin(), appTrace_->end(), "didLogIn") != appTrace_->end();
    };
    // The user centre, then the service: two requests, each with its own time-out.
    const double deadline = 2 * config_.requestTimeout + 2;
    // When the user centre let us in, the service's request began: its own time-out counts
    // from there, however slow the first request was.
    std::optional<SteadyClock::time_point> serviceStart;
    // Ends on success, or as soon as the screen stops logging in, so a refusal is reported at once
    // and not only at the deadline.
    const bool answered = pump(
        [&] {
            if (!serviceStart && !user.q().empty()) serviceStart = SteadyClock::now();
            // The trace is asked first: after a successful login the screen has been replaced, and
            // the pointer to it is then not used.
            return loggedIn() || !screen->isLoggingIn();
        },
        deadline, [&](double s) { out_.progress("logging in... " + fixed(s) + " s"); });
    if (!answered) {
        return abandon(kExitTimeout, "login: no answer within " + fixed(deadline, 0) + " s");
    }
    if (!loggedIn()) {
        // Measures the request that failed, not the sum of both. With a request time-out of 10 s,
        // a user centre that took 8 s and a service that refused after 3 s give 3 s, below the 9 s
        // limit, so this counts as a refusal although 11 s have passed.
        const double took = secondsSince(serviceStart ? *serviceStart : start);
        const std::string toast = driver_.currentToast();
        const std::string where = !user.q().empty()
                                      ? "the service (\"/app/login\") at " + config_.service
                                      : "the user centre at " + config_.userCentre;
        // The screen shows the user's message only; the time tells a time-out apart.
        const bool timedOut = took >= 0.9 * config_.requestTimeout;
        return abandon(timedOut ? kExitTimeout : kExitFailed,
                       "login failed at " + where + ": the login screen says \"" + toast +
                           "\" after " + fixed(took) + " s" +
                           (timedOut ? ": no answer within the request time-out"
                                     : ": the request failed at once") +
                           (options_.consoleFile.empty()
                                ? std::string()
                                : " (details in " + options_.consoleFile.string() + ")"));
    }
    // From here on a failing step signs the session out again through abandon().
    loggedIn_ = true;
    driver_.settle();
    picture("logged-in");
    // The session id and the push key are given by length only; their values stay out of the
    // output.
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
    auto bound = [&] {
        if (pushWatch().connected() == 0) return false;
        // The client's own line is enough when there is no witness. With one, the server side must
        // also have accepted the bind for this very session id, which is why the closing message
        // claims an accepted bind only in that case.
        return witness == nullptr || witness->pushBound(sid);
    };
    const bool isBound = pump(bound, config_.pushBindTimeout, [&](double s) {
        out_.progress("waiting for the push channel to bind... " + fixed(s) + " s");
    });
    if (!isBound) {
        // why() names the furthest stage the push client reported, which separates a missing
        // server address from a failed connection or a refused bind.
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
    // An empty result means that no address could be made from the message, so the app is not
    // opened at all.
    if (!url) {
        return abandon(kExitFailed, file + " is not a chat-app message carrying an invitation");
    }
    // Prints the address up to the question mark and leaves out the invitation data behind it.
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
    auto reloads = std::make_shared<int>(0);
    // Registered before the button is tapped, so that a quick answer cannot slip past. The counter
    // is shared with the callback, which therefore does not refer to this method's locals.
    platform::ObserverToken token = platform::NotificationCenter::shared().observe(
        kNotificationReloadData, [reloads](const platform::Notification&) { ++*reloads; });
    if (!driver_.tap(sheets[0]->acceptButton())) {
        return abandon(kExitFailed, "the sheet's accept button did not take the tap");
    }
    const double deadline = 2 * config_.requestTimeout + 2;
    const bool answered = pump(
        [&] {
            driver_.settle();
            // Two signs end the wait: the reload notification stands for acceptance, a toast for a
            // message from the app. If both are there, the reload decides, because the toast is
            // read as a refusal only when the count is still zero.
            return *reloads > 0 || !driver_.currentToast().empty();
        },
        deadline);
    if (!answered) {
        return abandon(kExitTimeout,
                       "no answer to the acceptance within " + fixed(deadline, 0) + " s");
    }
    if (*reloads == 0) {
        return abandon(kExitFailed,
                       "the service refused the invitation: \"" + driver_.currentToast() + "\"");
    }
    std::string sns;
    // Builds a text such as "A1, B2 (shared)": a role other than zero marks a shared camera, and a
    // camera without a serial number appears as "?".
    for (const auto& d : *OVMyDeviceManager::sharedMyDeviceManager().data()) {
        sns +=
            (sns.empty() ? "" : ", ") + d->sn().value_or("?") + (d->role() != 0 ? " (shared)" : "");
    }
    out_.progressDone("accepted: the camera list now holds " + sns);
    return kExitOk;
}

// ---- 2. camera list ----

int Road::listCameras() {
    out_.step(2, kSteps, "Fetch the camera list");
    out_.note(
        "the list comes from OVMyDeviceManager (\"/app/getIpcList\"), online cameras first "
        "and the account's own before shared ones");
    // Has its own type because this call reports its failure as plain text, where Outcome holds a
    // failure record.
    struct ListOutcome {
        bool done = false;
        bool ok = false;
        std::string message;
    };
    auto result = std::make_shared<ListOutcome>();
    OVMyDeviceManager::sharedMyDeviceManager().fetchMyDeviceList(
        [result](const std::shared_ptr<OVMyDeviceManager::Devices>&) {
            result->done = result->ok = true;
        },
        [result](const std::string& message) {
            result->done = true;
            result->message = message;
        });
    // Waits 2 s longer than one request may take, so the request's own time-out normally reports
    // first and with its own message. The deadline catches a callback that does not come.
    const double deadline = config_.requestTimeout + 2;
    if (!pump([result] { return result->done; }, deadline)) {
        return abandon(kExitTimeout, "camera list: no answer within " + fixed(deadline, 0) + " s");
    }
    if (!result->ok) {
        return abandon(kExitFailed, "camera list failed: " + (result->message.empty()
                                                                  ? std::string("(no message)")
                                                                  : result->message));
    }
    // The loop works on its own copy of the list, taken once the fetch has succeeded.
    const OVDeviceList devices = *OVMyDeviceManager::sharedMyDeviceManager().data();
    out_.note(std::to_string(devices.size()) + " camera(s):");
    int index = 0;
    for (const auto& device : devices) {
        const bool online = device->state() == 1;
        out_.note("  " + std::to_string(++index) + ". " + device->sn().value_or("?") + "  \"" +
                  device->title().value_or("") + "\"  " + (online ? "online" : "offline"));
        // Keeps the first online camera and goes on listing the others. Given the order noted
        // above, one of the account's own is preferred to a shared one.
        if (online && !camera_) camera_ = device;
    }
    if (!camera_) return abandon(kExitFailed, "no camera of the account is online");
    return kExitOk;
}

// ---- 3. live play ----

int Road::playLive() {
    const std::string sn = camera_->sn().value_or("");
    out_.step(3, kSteps, "Play \"" + camera_->title().value_or(sn) + "\" (" + sn + ") live");

    auto result = std::make_shared<Outcome<Dict>>();
    // The zero point for the first-picture time, taken just before the request so that the
    // service's own answer time is included.
    const auto requested = SteadyClock::now();
    OVMasterServerManager::sharedMaster().playSetupSN(
        sn, 0,
        [result](const Dict& reply) {
            result->done = result->ok = true;
            result->value = reply;
        },
        [result](const Dict& reply) {
            result->done = true;
            result->error = reply;
        });
    const double deadline = config_.requestTimeout + 2;
    if (!pump([result] { return result->done; }, deadline)) {
        return abandon(kExitTimeout,
                       "\"/app/play\": no answer within " + fixed(deadline, 0) + " s");
    }
    // Two kinds of failure are kept apart: here the request itself failed, while below an answer
    // arrived whose code is not zero. Only the first can end in the time-out exit code.
    if (!result->ok) {
        return abandon(exitCodeFor(result->error),
                       "\"/app/play\" failed: " + describeFailure(result->error));
    }
    const Dict& reply = result->value;
    if (codeOf(reply) != 0) {
        return abandon(kExitFailed, "\"/app/play\" refused: " + describeFailure(reply));
    }
    PlayParameters params;
    params.sn = sn;
    params.sig = reply["sig"].describe();
    params.playKey = reply["playKey"].describe();
    // A number is as good as its decimal text.
    params.relayId = reply["relayId"].describe();
    // Joins the hosts with commas, so "a" and "b" become "a,b". If the field is not an array the
    // text stays empty.
    if (reply["relay"].isArray()) {
        for (const Value& host : reply["relay"].elements()) {
            if (!params.relays.empty()) params.relays += ",";
            params.relays += host.describe();
        }
    }
    out_.note("play parameters from \"/app/play\": relays " + params.relays + ", relay id " +
              params.relayId + ", signature and play key " +
              std::to_string(params.sig.size() + params.playKey.size()) + " characters");

    // Stored in the field before open() is called, so that abandon() closes the session even when
    // opening fails.
    live_ = std::make_unique<LiveSession>();
    std::string why;
    if (!live_->open(params, &why)) return abandon(kExitFailed, "the engine: " + why);
    out_.note("engine player " + std::to_string(live_->handle()) +
              " open; live play started, audio 48000 Hz mono, " +
              (live_->soundOn() ? "sound on (OpenAL)"
                                : "but no sound output could be opened: pictures only"));

    // First picture: counted from the moment "/app/play" was sent.
    const double left = config_.firstPictureTimeout - secondsSince(requested);
    // The time already spent on the play request is taken off: with a limit of 10 s and an answer
    // after 3 s, 7 s remain. If nothing remains the wait is zero, but pump still tests once
    // whether a picture has arrived.
    const bool shown = pump(
        [this] { return live_->firstPictureAt().has_value(); }, std::max(0.0, left),
        [&](double) {
            const LiveStats s = live_->stats();
            out_.progress("waiting for the first picture... " + fixed(secondsSince(requested)) +
                          " s" + (s.relayLinked ? ", relay linked" : ", relay not linked"));
        });
    // Whether the relay linked tells the two causes apart: a relay that stayed silent, or one that
    // was not reached on the configured video ports.
    if (!shown) {
        const LiveStats s = live_->stats();
        return abandon(
            kExitTimeout,
            "no picture within " + fixed(config_.firstPictureTimeout, 0) +
                " s of the play request (" +
                (s.relayLinked ? "the relay linked but sent no picture"
                               : "the relay at " + params.relays + " ports " +
                                     std::to_string(config_.relayVideoPorts[0]) + "/" +
                                     std::to_string(config_.relayVideoPorts[1]) + " never linked") +
                ")");
    }
    firstPictureSeconds_ =
        std::chrono::duration<double>(*live_->firstPictureAt() - requested).count();
    {
        const LiveStats s = live_->stats();
        out_.progressDone("first picture after " + fixed(*firstPictureSeconds_ * 1000, 0) +
                          " ms: " + std::to_string(s.width) + "x" + std::to_string(s.height));
    }

    // Video and sound.
    const auto playStart = SteadyClock::now();
    // The condition is never true, so this simply plays for the requested time while the main
    // queue goes on working. The false result is expected and not read.
    pump([] { return false; }, options_.playSeconds,
         [&](double s) {
             const LiveStats st = live_->stats();
             out_.progress("playing " + fixed(std::min(s, options_.playSeconds)) + "/" +
                           fixed(options_.playSeconds) + " s: " + std::to_string(st.framesShown) +
                           " frames shown, " + fixed(st.lastKbps, 0) + " kbit/s");
         });
    {
        const LiveStats st = live_->stats();
        out_.progressDone("played " + fixed(secondsSince(playStart)) + " s of video" +
                          (live_->soundOn() ? " and sound: " : ": ") +
                          std::to_string(st.framesShown) + " frames shown");
    }

    // Talk-back: a tone, paced as a microphone would deliver it.
    out_.progress("talking back a " + fixed(options_.talkToneHz, 0) + " Hz tone for " +
                  fixed(options_.talkSeconds) + " s...");
    const int buffers = live_->talkTone(options_.talkToneHz, options_.talkSeconds);
    std::string heard;
    if (options_.witness) {
        // The condition itself stores what the witness heard, and an empty text means nothing yet.
        // After 3 s the road goes on without it, since hearing the tone adds to the message but
        // does not decide the step.
        pump([&] { return !(heard = options_.witness->talkBackHeard()).empty(); }, 3.0);
    }
    out_.progressDone(
        "talked back " + fixed(options_.talkSeconds) + " s: " + std::to_string(buffers) +
        " microphone buffers of 40 ms encoded and sent" + (heard.empty() ? "" : "; " + heard));

    // Snapshot: BMP from the engine, then JPEG.
    const std::filesystem::path tmp = platform::AppHome::tmp();
    // The serial number becomes part of three file names, so it is first turned into a valid path
    // component.
    const std::string base = platform::safePathComponent(sn);
    const std::filesystem::path bmp = tmp / (base + ".bmp");
    const std::filesystem::path jpg = tmp / (base + ".jpg");
    if (int rc = Quillon_Snap(live_->handle(), bmp.c_str()); rc != 0) {
        return abandon(kExitFailed,
                       "snapshot: the engine wrote no picture (" + std::to_string(rc) + ")");
    }
    // Reading the file back shows that the engine's snapshot decodes, and supplies the pixels for
    // the JPEG. In the rest of this method the name means this image and hides Road::picture().
    platform::ImagePtr picture = platform::Image::fromFile(bmp);
    if (!picture) return abandon(kExitFailed, "snapshot: " + bmp.string() + " does not decode");
    const std::vector<uint8_t> jpeg = picture->encodeJpeg(0.7);
    // The tests run in order: an empty encoding is not written, and a written file must decode
    // again before the snapshot counts as done.
    if (jpeg.empty() || !platform::writeFileAtomically(jpg, jpeg) ||
        !platform::Image::fromFile(jpg)) {
        return abandon(kExitFailed, "snapshot: could not write " + jpg.string());
    }
    wrote("snapshot (BMP)", bmp);
    wrote("snapshot (JPEG)", jpg);
    out_.note("snapshot: " + std::to_string(picture->pixelWidth()) + "x" +
              std::to_string(picture->pixelHeight()) + " BMP, then JPEG (" +
              std::to_string(jpeg.size() / 1024) +
              " KB); this road plays through the engine directly, so they stay in the "
              "temporary folder (the demo takes them on the live view, into the album)");

    // Clip.
    const std::filesystem::path mp4 = tmp / (base + ".mp4");
    if (int rc = Quillon_StartRecord(live_->handle(), 3, mp4.c_str()); rc != 0) {
        return abandon(kExitFailed,
                       "recording: the engine refused to start (" + std::to_string(rc) + ")");
    }
    const auto recordStart = SteadyClock::now();
    // Again a plain timed wait, here while the engine records. A negative recordSeconds means
    // there is no written length to show, and the progress line then leaves it out.
    pump([] { return false; }, options_.recordSeconds,
         [&](double s) {
             const LiveStats st = live_->stats();
             out_.progress("recording " + fixed(std::min(s, options_.recordSeconds)) + "/" +
                           fixed(options_.recordSeconds) + " s" +
                           (st.recordSeconds >= 0
                                ? ", " + std::to_string(st.recordSeconds) + " s written"
                                : ""));
         });
    const int stopped = Quillon_StopRecord(live_->handle());
    // Taken after the stop call has returned, so it includes the time needed to finish the clip
    // and can differ from the length found in the file.
    const double recorded = secondsSince(recordStart);
    if (stopped != 0) {
        return abandon(kExitFailed, "recording: the engine could not finish the clip (" +
                                        std::to_string(stopped) + ")");
    }
    std::string probeError;
    // The clip is judged by its contents and only after recording has stopped, when the file is
    // complete. A clip without an audio codec is accepted and described as having no sound.
    std::optional<ClipInfo> clip = probeClip(mp4, &probeError);
    if (!clip) return abandon(kExitFailed, "recording: " + probeError);
    wrote("clip (MP4)", mp4);
    out_.progressDone(
        "clip: " + fixed(recorded) + " s recorded; the file holds " + clip->videoCodec + " " +
        std::to_string(clip->width) + "x" + std::to_string(clip->height) +
        (clip->audioCodec.empty()
             ? " and no sound"
             : " + " + clip->audioCodec + " " + std::to_string(clip->sampleRate) + " Hz") +
        ", " + fixed(clip->seconds) + " s");

    // Runs from the first picture until now, so talk-back, snapshot and recording count as playing
    // time. The table divides the frames shown by this span.
    playedSeconds_ = secondsSince(*live_->firstPictureAt());
    live_->close();
    // Copied after close(), so that the totals no longer change, and before reset(), which
    // destroys the session they come from.
    stats_ = live_->stats();
    live_.reset();
    out_.note("stopped sound, stopped play, closed the player");
    return kExitOk;
}

// ---- 4. camera command ----

int Road::sendCommand() {
    const std::string sn = camera_->sn().value_or("");
    out_.step(4, kSteps, "Send the camera command \"getInfo\"; its answer comes over push");

    // Note the push message when it arrives, to show where the answer came from.
    struct Seen {
        // Guards the list, so the observer may run on whichever thread posts the notification
        // while this step reads it.
        std::mutex mutex;
        std::vector<std::string> taskids;
    };
    auto seen = std::make_shared<Seen>();
    // Registered before the command is sent. An answer that arrived earlier than the observer
    // would look as if it had not come over push.
    platform::ObserverToken token = platform::NotificationCenter::shared().observe(
        kNotificationPushRequestResult, [seen](const platform::Notification& n) {
            const Value& message = pushMessageObject(n);
            if (!message.isDict() || !message["value"].isDict()) return;
            std::lock_guard lock(seen->mutex);
            // Kept as text, like the id taken from the answer below, so that an id compares equal
            // whether it arrives as a number or as a string.
            seen->taskids.push_back(message["value"]["taskid"].describe());
        });

    Dict parameters = Dict::dict();
    parameters.set("command", "getInfo");
    parameters.set("sn", sn);
    auto result = std::make_shared<Outcome<Dict>>();
    const auto start = SteadyClock::now();
    TLAsyncRequest::sharedTLAsyncRequest().POST(
        OVMasterServerManager::serviceURL("/app/cmd"), parameters,
        [result](const Dict& reply) {
            result->done = result->ok = true;
            result->value = reply;
        },
        [result](const Dict& reply) {
            result->done = true;
            result->error = reply;
        });
    const bool answered = pump(
        [result] { return result->done; }, config_.commandTimeout,
        [&](double s) { out_.progress("waiting for the camera's answer... " + fixed(s) + " s"); });
    if (!answered) {
        return abandon(kExitTimeout,
                       "getInfo: no answer within " + fixed(config_.commandTimeout, 0) + " s");
    }
    if (!result->ok) {
        return abandon(exitCodeFor(result->error),
                       "getInfo failed: " + describeFailure(result->error));
    }
    const Dict& answer = result->value;
    // The success callback serves two cases: the camera's answer carries a "value" record, while a
    // reply without one is the service's own refusal and has its code at the top level.
    if (!answer["value"].isDict()) {
        // The service refused the command itself: its HTTP reply came back.
        return abandon(kExitFailed, "getInfo refused by the service: " + describeFailure(answer));
    }
    const std::string taskid = answer["value"]["taskid"].describe();
    bool overPush = false;
    {
        std::lock_guard lock(seen->mutex);
        // Ties the answer to the push channel by its task id. This relies on the notification
        // having been seen before the request's callback set done, since nothing waits for it
        // here.
        overPush =
            std::find(seen->taskids.begin(), seen->taskids.end(), taskid) != seen->taskids.end();
    }
    if (!overPush) {
        return abandon(kExitFailed, "getInfo: the answer did not come over the push channel");
    }
    // The camera has its own error code inside "value", so a command that was delivered properly
    // can still have failed on the camera.
    if (answer["value"]["errorCode"].integerValue() != 0) {
        return abandon(kExitFailed,
                       "getInfo: the camera answered " + describeFailure(answer["value"]));
    }
    out_.progressDone("answer for task " + taskid + " arrived over the push channel after " +
                      fixed(secondsSince(start) * 1000, 0) + " ms");
    // The camera's settings record, as the settings screen reads it from the answer.
    std::shared_ptr<OVDeviceSetting> setting = OVDeviceSetting::initWithJson(answer);
    if (!setting) return abandon(kExitFailed, "getInfo: the answer holds no settings");
    const OVDeviceSetting::Fields f = setting->snapshot();
    // Fields the camera left out get a placeholder: the serial number falls back to the one that
    // was asked for, the firmware to "?", and the network name to an empty text.
    out_.note("settings of " + f.sn.value_or(sn) + ": firmware " + f.versionName.value_or("?") +
              ", Wi-Fi \"" + f.ssid.value_or("") + "\", signal " + std::to_string(f.signal) +
              ", resolution " + std::to_string(f.resolution) + ", volume " +
              std::to_string(f.sound) + ", alarm " + (f.alarm ? "on" : "off"));
    return kExitOk;
}

// ---- 5. pairing payload ----

int Road::makePairingPayload() {
    out_.step(5, kSteps,
              "Make the pairing payload for the network \"" + options_.wifiSsid +
                  "\": QR code and sound");
    const std::string qid = OVUserInfo::sharedUser().qid();
    // Read once and used for the plain text, the QR code and the sound. Taking the time anew for
    // each could give payloads that differ by a second, and the comparisons below would fail.
    const int64_t timestamp = static_cast<int64_t>(platform::wallNow());
    const std::string plain =
        OVToolQRCode::payloadText(options_.wifiSsid, options_.wifiPassword, timestamp, qid);
    // Shows the payload's layout with the password replaced by its length.
    out_.note("payload \"WIFI:S:" + options_.wifiSsid + ";P:<" +
              std::to_string(options_.wifiPassword.size()) + " characters>;TS:" +
              std::to_string(timestamp) + ";Q:" + qid + ";;\", encrypted for the camera");

    platform::ImagePtr qr = OVToolQRCode::generateQRCodeImageSSID(
        options_.wifiSsid, options_.wifiPassword, timestamp, qid, {300, 300});
    if (!qr) return abandon(kExitFailed, "pairing: no QR code could be made");
    const std::filesystem::path png =
        platform::AppHome::tmp() /
        ("pairing-" + platform::safePathComponent(options_.wifiSsid) + ".png");
    const std::vector<uint8_t> pngBytes = qr->encodePng();
    if (pngBytes.empty() || !platform::writeFileAtomically(png, pngBytes)) {
        return abandon(kExitFailed, "pairing: could not write " + png.string());
    }
    std::string why;
    // Reads the code from the written file and not from the image in memory, so drawing, PNG
    // encoding and saving are checked together. The text it gives is still encrypted and is used
    // again for the sound.
    std::optional<std::string> read = readQrCode(png, &why);
    if (!read) return abandon(kExitFailed, "pairing: " + why);
    std::optional<std::string> decrypted = AESonOpenSSL::aesDecrypt(*read);
    if (!decrypted || *decrypted != plain) {
        return abandon(kExitFailed, "pairing: the QR code does not carry the payload");
    }
    wrote("pairing QR code (PNG)", png);
    out_.note("QR code " + std::to_string(qr->pixelWidth()) + "x" +
              std::to_string(qr->pixelHeight()) +
              " written; read back with zbar, it decrypts to the payload");

    // Takes the same four values as the QR code. The sound goes to a path derived from the network
    // name, where the probe then looks for it.
    OVToolQRCode::generateSoundWaveSSID(options_.wifiSsid, options_.wifiPassword, timestamp, qid);
    const std::filesystem::path wav = OVToolQRCode::soundWavePath(options_.wifiSsid);
    std::optional<WavInfo> info = probeWav(wav, &why);
    if (!info) return abandon(kExitFailed, "pairing: the sound: " + why);
    // The same encrypted text through the modem again must give the same file.
    const std::filesystem::path again = platform::AppHome::tmp() / "pairing-check.wav";
    // The reference sound is made from the text read out of the QR code. Equal bytes show that the
    // sound made from the separate values carries that same encrypted text.
    const bool same = AudioPlayLibrary::createWav(*read, again.string()) == 0 &&
                      platform::readFileBytes(again) == platform::readFileBytes(wav);
    std::error_code ec;
    // Removed before the result is judged, so the check file goes on either outcome. With the
    // error code argument a failed removal does not throw and is ignored.
    std::filesystem::remove(again, ec);
    if (!same) return abandon(kExitFailed, "pairing: the sound does not carry the QR's payload");
    wrote("pairing sound (WAV)", wav);
    out_.note("sound " + fixed(info->seconds) + " s, " + std::to_string(info->sampleRate) +
              " Hz, " + std::to_string(info->bitsPerSample) + "-bit, " +
              (info->channels == 1 ? "mono" : std::to_string(info->channels) + " channels") +
              ", the modem's encoding of the same text");
    return kExitOk;
}

// ---- 6. logout ----

int Road::logout() {
    // Logout is the last step on both roads, so the step number equals the total: 6 of 6, or 3 of
    // 3 after an invitation.
    out_.step(steps_, steps_, "Log out; the push channel closes");
    auto done = std::make_shared<bool>(false);
    const auto start = SteadyClock::now();
    OVBusinessManager::sharedBusinessManager().logoutUserCenter([done] { *done = true; });
    const double deadline = 2 * config_.requestTimeout + 2;
    if (!pump([done] { return *done; }, deadline)) {
        // Cleared before abandon() is called, which would otherwise send a second logout and wait
        // for that one too.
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
    // Returning to the login screen is reported but not required; the step fails only if the
    // logout or the closing of the push channel runs out of time.
    if (loginShown) picture("logged-out");
    out_.note("logged out after " + fixed(secondsSince(start), 2) + " s; session " +
              (OVUserInfo::sharedUser().logined() ? "still stored (unexpected)" : "cleared") +
              (loginShown ? "; the app is back on its login screen"
                          : "; the app did not return to its login screen"));

    // The push run ends on the push queue; a marker queued behind it runs once it has.
    auto idle = std::make_shared<std::atomic<bool>>(false);
    // The flag is atomic because the push queue sets it while the main thread polls it, and it is
    // shared so that a marker that runs after the deadline still has somewhere to write.
    TLPushService::sharedTLPushService().q().async([idle] { idle->store(true); });
    ServerWitness* witness = options_.witness;
    const auto closeStart = SteadyClock::now();
    // With a witness, the server must also have lost its connection; without one, the end of the
    // client's push run is enough.
    const bool closed =
        pump([&] { return idle->load() && (witness == nullptr || witness->pushClosed()); },
             config_.pushCloseTimeout);
    if (!closed) {
        return abandon(kExitTimeout, "the push channel did not close within " +
                                         fixed(config_.pushCloseTimeout, 0) + " s of the logout");
    }
    out_.note("push channel closed after " + fixed(secondsSince(closeStart) * 1000, 0) + " ms" +
              (witness ? "; the push server has no connection left" : ""));
    return kExitOk;
}

// ---- the table ----

void Road::printTable() {
    // Log lines may still be waiting to be written, so the log is completed before its path is
    // offered to the reader.
    OVWriteFileTool::waitUntilWritten();
    wrote("log", OVWriteFileTool::logFilePath());
    if (!options_.consoleFile.empty()) wrote("console", options_.consoleFile);
    if (!options_.configFile.empty()) wrote("configuration", options_.configFile);

    const double wall = secondsSince(startedAt_);
    const double cpu = processCpuSeconds() - cpuAtStart_;
    // The two divisions are guarded, so a zero time gives 0. As an example, 300 frames in 12 s
    // make 25 fps, and 3 s of processor time in 60 s make 5%. Several busy threads can push the
    // share of one core above 100%.
    TableRows rows = {
        {"time to first picture",
         firstPictureSeconds_ ? fixed(*firstPictureSeconds_ * 1000, 0) + " ms" : "-"},
        {"frames shown",
         std::to_string(stats_.framesShown) + " in " + fixed(playedSeconds_) + " s (" +
             fixed(playedSeconds_ > 0 ? stats_.framesShown / playedSeconds_ : 0) + " fps)"},
        {"dropped frames", std::to_string(stats_.framesDropped)},
        {"average bitrate", fixed(stats_.averageKbps, 0) + " kbit/s (video and sound)"},
        {"CPU used", fixed(cpu, 2) + " s over " + fixed(wall) + " s (" +
                         fixed(wall > 0 ? 100 * cpu / wall : 0, 0) + "% of one core" +
                         (options_.witness ? ", simulated servers included)" : ")")},
    };
    // The files follow the figures in the order they were made, with the log, console and
    // configuration files last because they were added just above.
    for (const auto& [what, path] : files_) rows.emplace_back(what, path.string());
    out_.table(rows);
}

}  // namespace

void bootApp(const OkavoConfig& config, const std::filesystem::path& home) {
    // The root comes first, because the path of the settings file opened below is asked for only
    // once the home folder is set.
    platform::AppHome::setRoot(home);
    // The calling thread becomes the main queue's thread, so the road, which pumps that queue, has
    // to run on this same thread.
    platform::mainQueue().adoptCurrentThread();
    platform::UserDefaults::standard().reopen(platform::UserDefaults::defaultFilePath());

    // Changes are made to a copy of the current settings and take effect with set() below. The
    // log, web page and forum addresses are replaced only if configured; the user centre, service
    // and certificate file are always taken over.
    AppConfiguration app = AppConfiguration::current();
    app.userCentreURL = config.userCentre;
    app.serviceBaseURL = config.service;
    if (!config.logServer.empty()) app.logUploadURL = config.logServer;
    if (!config.webHost.empty()) app.webPageHost = config.webHost;
    if (!config.forumHost.empty()) app.forumHost = config.forumHost;
    app.caFile = config.caFile;
    app.userCentreTimeout = config.requestTimeout;
    app.serviceTimeout = config.requestTimeout;
    // The configured time-out can only shorten this one and the thumbnail's: with 10 s configured,
    // a default of 15 s becomes 10 s and one of 5 s stays.
    app.serviceLoginTimeout = std::min(app.serviceLoginTimeout, config.requestTimeout);
    app.thumbnailTimeout = std::min(app.thumbnailTimeout, config.requestTimeout);
    AppConfiguration::set(app);

    push::PushOptions push = push::push_options();
    push.listServer = config.pushList;
    push.listTimeoutSeconds = config.requestTimeout;
    push.console = [](const std::string& text) {
        // The watch sees the push loop's line before it is printed, and this feeds the explanation
        // that login gives when the channel does not bind.
        pushWatch().seeLoop(text);
        platform::console(trimLine(text));
    };
    push::push_configure(push);
    // The app's own console lines go to the console file too; push news is read on the way.
    platform::setConsoleSink([](const std::string& line) {
        pushWatch().seeConsole(line);
        std::fputs(line.c_str(), stderr);
        // Adds a line end only where it is missing, so lines neither run together nor gain blank
        // lines between them.
        if (line.empty() || line.back() != '\n') std::fputc('\n', stderr);
    });

    // Only the two pairs of ports are changed; the rest of the relay settings are kept as they
    // were.
    RelayConfig relay = relay_config();
    relay.videoPorts[0] = config.relayVideoPorts[0];
    relay.videoPorts[1] = config.relayVideoPorts[1];
    relay.voicePorts[0] = config.relayVoicePorts[0];
    relay.voicePorts[1] = config.relayVoicePorts[1];
    relay_set_config(relay);

    // The hooks the application delegate installs at launch: the roads use the service
    // before any launch.
    OVAppHooks::install();

    WeChatKit::shared().setInstalled(config.wechatInstalled);
    // Without a configured outbox the kit's shared one is used.
    WeChatKit::shared().setOutbox(config.wechatOutbox.empty()
                                      ? WeChatKit::sharedOutbox()
                                      : std::filesystem::path(config.wechatOutbox));
}

// Expects bootApp to have run earlier on this thread. The road lives only for this call, and the
// result is the exit code of the first failing step, or kExitOk.
int runMainRoad(const OkavoConfig& config, const RoadOptions& options, ConsoleOut& out) {
    Road road(config, options, out);
    return road.run();
}

}  // namespace okavo
