// Points the app at the configured servers, and reads the push client's words on the way.

#include "cmd/main_road.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/foundation/ov_app_kits.h"
#include "app/messages/push_engine.h"
#include "app/service/app_configuration.h"
#include "app/shell/ov_app_hooks.h"
#include "cmd/main_road_kit.h"
#include "engine/quillon_tools.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/runloop.h"
#include "platform/foundation/user_defaults.h"

namespace okavo::road {

// Points the app at the configured servers and turns the push client's text into a connection
// status. bootApp sets the home folder and copies the configuration into the app, the push options
// and the relay ports; it also hangs two text sinks on the one shared PushWatch. Console lines
// raise that watch's counters, while the push loop's lines move its state, last server and last
// error, from which why() makes a sentence. A mutex guards these fields, so lines and questions
// may come from different threads.
void PushWatch::seeConsole(const std::string& line) {
    std::lock_guard lock(mutex_);
    if (line.find("push connected...") != std::string::npos) ++connected_;
    if (line.find("push disconnected...") != std::string::npos) ++disconnected_;
}

void PushWatch::seeLoop(const std::string& raw) {
    const std::string text = trimLine(raw);
    std::lock_guard lock(mutex_);
    // rfind with position 0 matches at the start of the line alone. The prefix is 13 characters
    // long, so "root server: abc" leaves "abc" in server_.
    if (text.rfind("root server: ", 0) == 0) {
        server_ = text.substr(13);
        state_ = "connecting";
    } else if (text.rfind("|||||||||||connect fail", 0) == 0) {
        state_ = "connect failed";
        const size_t at = text.find("errno=");
        // The digits begin 6 characters after the start of "errno=": "errno=111" gives 111.
        // Without that field the error becomes 0, and why() then leaves out the system's text.
        error_ = at == std::string::npos ? 0 : std::atoi(text.c_str() + at + 6);
    } else if (text.rfind("|||||||||||connect ok", 0) == 0) {
        state_ = "connected";
    } else if (text.rfind("bind error", 0) == 0) {
        state_ = "bind refused";
    }
}

int PushWatch::connected() const {
    std::lock_guard lock(mutex_);
    return connected_;
}

std::string PushWatch::why(const std::string& listServer) const {
    std::lock_guard lock(mutex_);
    if (server_.empty()) return "no push server address came from the server list at " + listServer;
    if (state_ == "connecting") {
        return "the push server " + server_ + " did not take the connection in time";
    }
    if (state_ == "connect failed") {
        return "connecting to the push server " + server_ + " failed" +
               (error_ > 0 ? ": " + std::string(std::strerror(error_)) : "");
    }
    if (state_ == "bind refused") return "the push server " + server_ + " refused the bind";
    // server_ is set together with the state "connecting", so once a server is known and the three
    // states above are ruled out, "connected" is what remains.
    return "connected to the push server " + server_ + ", but no bind was accepted";
}

PushWatch& pushWatch() {
    // Made on first use and not deleted, so the sinks can still reach it while other statics are
    // destroyed at exit.
    static PushWatch* watch = new PushWatch;
    return *watch;
}

}  // namespace okavo::road

namespace okavo {

void bootApp(const OkavoConfig& config, const std::filesystem::path& home) {
    platform::AppHome::setRoot(home);
    platform::mainQueue().adoptCurrentThread();
    platform::UserDefaults::standard().reopen(platform::UserDefaults::defaultFilePath());

    // Changes go into a local copy and reach the app in the single set() call below.
    AppConfiguration app = AppConfiguration::current();
    app.userCentreURL = config.userCentre;
    app.serviceBaseURL = config.service;
    // An empty log server, web host or forum host keeps the app's own value; the two addresses
    // above are overwritten in any case.
    if (!config.logServer.empty()) app.logUploadURL = config.logServer;
    if (!config.webHost.empty()) app.webPageHost = config.webHost;
    if (!config.forumHost.empty()) app.forumHost = config.forumHost;
    app.caFile = config.caFile;
    app.userCentreTimeout = config.requestTimeout;
    app.serviceTimeout = config.requestTimeout;
    // The request timeout can shorten these two limits but not lengthen them: with 10 s in place,
    // a request timeout of 30 leaves 10 and one of 5 gives 5.
    app.serviceLoginTimeout = std::min(app.serviceLoginTimeout, config.requestTimeout);
    app.thumbnailTimeout = std::min(app.thumbnailTimeout, config.requestTimeout);
    AppConfiguration::set(app);

    push::PushOptions push = push::push_options();
    push.listServer = config.pushList;
    push.listTimeoutSeconds = config.requestTimeout;
    push.console = [](const std::string& text) {
        road::pushWatch().seeLoop(text);
        platform::console(road::trimLine(text));
    };
    push::push_configure(push);
    // The app's own console lines go to the console file too; push news is read on the way.
    platform::setConsoleSink([](const std::string& line) {
        road::pushWatch().seeConsole(line);
        std::fputs(line.c_str(), stderr);
        // The empty test comes first because back() needs at least one character; an empty line
        // still gets its newline.
        if (line.empty() || line.back() != '\n') std::fputc('\n', stderr);
    });

    Quillon_RelayPorts relay{};
    relay.video[0] = config.relayVideoPorts[0];
    relay.video[1] = config.relayVideoPorts[1];
    relay.voice[0] = config.relayVoicePorts[0];
    relay.voice[1] = config.relayVoicePorts[1];
    Quillon_SetRelayPorts(&relay);

    // The hooks the application delegate installs at launch: the roads use the service
    // before any launch.
    OVAppHooks::install();

    WeChatKit::shared().setInstalled(config.wechatInstalled);
    WeChatKit::shared().setOutbox(config.wechatOutbox.empty()
                                      ? WeChatKit::sharedOutbox()
                                      : std::filesystem::path(config.wechatOutbox));
}

}  // namespace okavo
