#include "cmd/main_road.h"

#include <algorithm>

#include "app/foundation/ov_write_file_tool.h"
#include "app/messages/tl_push_service.h"
#include "app/service/ov_business_manager.h"
#include "cmd/main_road_kit.h"
#include "platform/foundation/runloop.h"
#include "platform/ui/render.h"
#include "platform/ui/window.h"

namespace okavo::road {

bool pump(const std::function<bool()>& done, double seconds,
          const std::function<void(double)>& tick) {
    const auto start = SteadyClock::now();
    while (!done()) {
        const double left = seconds - secondsSince(start);
        if (left <= 0) return false;
        platform::mainQueue().runUntil(done, std::min(0.1, left));
        if (tick) tick(secondsSince(start));
    }
    return true;
}

int64_t codeOf(const Dict& reply) {
    return reply["errorCode"].integerValue();
}

std::string describeFailure(const Dict& reply) {
    const int64_t code = codeOf(reply);
    std::string text = "error " + std::to_string(code);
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

int exitCodeFor(const Dict& reply) {
    const int64_t code = codeOf(reply);
    return code == platform::http_error::kTimedOut || code == -1009 ? kExitTimeout : kExitFailed;
}

std::string trimLine(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    while (!text.empty() && (text.front() == '\n' || text.front() == ' ')) text.erase(0, 1);
    return text;
}

int Road::run() {
    startedAt_ = SteadyClock::now();
    cpuAtStart_ = processCpuSeconds();
    if (!options_.wechatMessage.empty()) {
        steps_ = 3;
        for (auto step : {&Road::login, &Road::openInvitation, &Road::logout}) {
            if (int code = (this->*step)(); code != kExitOk) return code;
        }
        return kExitOk;
    }
    for (auto step : {&Road::login, &Road::listCameras, &Road::playLive, &Road::sendCommand,
                      &Road::makePairingPayload, &Road::logout}) {
        if (int code = (this->*step)(); code != kExitOk) return code;
    }
    printTable();
    return kExitOk;
}

std::filesystem::path Road::picture(const std::string& name) {
    if (options_.picturesDir.empty() || platform::Application::shared().visibleWindows().empty())
        return {};
    driver_.settle();
    ++pictures_;
    const std::string number = (pictures_ < 10 ? "0" : "") + std::to_string(pictures_) + "-";
    const std::filesystem::path path = options_.picturesDir / (number + name + ".png");
    std::string error;
    if (!platform::writeScreenPicture(path, &error)) {
        out_.note("no picture of the screen (" + name + "): " + error);
        return {};
    }
    wrote("screen: " + name, path);
    return path;
}

int Road::abandon(int code, const std::string& text) {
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
        pump([done] { return *done; }, std::min(config_.requestTimeout, 5.0));
        loggedIn_ = false;
    }
    TLPushService::sharedTLPushService().stopPushService();
    return code;
}

// ---- the table ----

void Road::printTable() {
    OVWriteFileTool::waitUntilWritten();
    wrote("log", OVWriteFileTool::logFilePath());
    if (!options_.consoleFile.empty()) wrote("console", options_.consoleFile);
    if (!options_.configFile.empty()) wrote("configuration", options_.configFile);

    const double wall = secondsSince(startedAt_);
    const double cpu = processCpuSeconds() - cpuAtStart_;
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
    for (const auto& [what, path] : files_) rows.emplace_back(what, path.string());
    out_.table(rows);
}

}  // namespace okavo::road

namespace okavo {

int runMainRoad(const OkavoConfig& config, const RoadOptions& options, ConsoleOut& out) {
    road::Road road(config, options, out);
    return road.run();
}

}  // namespace okavo
