#pragma once

// What the steps of the main road share: the road itself, the pump that waits on the main
// loop, the reading of a failed reply, and the watch on the push client's words. The steps
// are in files by what they do: main_road_account.cpp (login, the chat app's invitation,
// logout), main_road_cameras.cpp (the list, a command, the pairing payload),
// main_road_live.cpp (live play); main_road_boot.cpp points the app at the servers.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cmd/console_out.h"
#include "cmd/live_session.h"
#include "cmd/main_road.h"
#include "cmd/okavo_config.h"
#include "platform/foundation/value.h"
#include "platform/ui/test_driver.h"

class OVAppDelegate;
class OVDeviceInfo;

namespace okavo::road {

using platform::Dict;
using platform::Value;
using SteadyClock = std::chrono::steady_clock;

constexpr int kSteps = 6;

// Pumps the main loop until done() holds or `seconds` pass; tick() runs about every
// 100 ms with the seconds waited so far.
bool pump(const std::function<bool()>& done, double seconds,
          const std::function<void(double)>& tick = {});

// The outcome of one asynchronous call, shared with its callbacks: a callback that comes
// after its wait gave up lands here harmlessly.
template <class T>
struct Outcome {
    bool done = false;
    bool ok = false;
    T value{};
    Dict error;
};

// The success and failure callbacks of a call whose replies land in `result`.
inline std::function<void(const Dict&)> answeredInto(std::shared_ptr<Outcome<Dict>> result) {
    return [result](const Dict& reply) {
        result->done = result->ok = true;
        result->value = reply;
    };
}
inline std::function<void(const Dict&)> failedInto(std::shared_ptr<Outcome<Dict>> result) {
    return [result](const Dict& reply) {
        result->done = true;
        result->error = reply;
    };
}

int64_t codeOf(const Dict& reply);
// A failure record as a person reads it: the code, the message and what the code means.
std::string describeFailure(const Dict& reply);
int exitCodeFor(const Dict& reply);
std::string trimLine(std::string text);

// What the push client says about its connection: the app's console lines for connected
// and disconnected, the push loop's own words for each attempt.
class PushWatch {
  public:
    void seeConsole(const std::string& line);
    void seeLoop(const std::string& raw);
    int connected() const;
    // Why the channel is not bound, as far as the client can tell.
    std::string why(const std::string& listServer) const;

  private:
    mutable std::mutex mutex_;
    int connected_ = 0;
    int disconnected_ = 0;
    std::string server_;
    std::string state_;
    int error_ = 0;
};

PushWatch& pushWatch();

class Road {
  public:
    Road(const OkavoConfig& config, const RoadOptions& options, ConsoleOut& out)
        : config_(config), options_(options), out_(out) {}

    int run();

  private:
    int login();
    int listCameras();
    int playLive();
    // The play parameters "/app/play" hands out for the camera `sn`.
    int requestPlay(const std::string& sn, PlayParameters* played);
    int awaitFirstPicture(const PlayParameters& params, SteadyClock::time_point requested);
    int playAndTalkBack();
    // What became of the relay since the first picture, as the report names it: empty while
    // its link held (or came back).
    std::string relayLoss();
    // Ends the road when the relay is lost now, naming the loss and what could not be done.
    int stopIfRelayLost(const std::string& notDone);
    int takeSnapshot(const std::filesystem::path& tmp, const std::string& base);
    int recordClip(const std::filesystem::path& tmp, const std::string& base);
    int sendCommand();
    int makePairingPayload();
    int logout();
    int openInvitation();
    void printTable();
    // Ends the road after a failure: stops what runs, within short deadlines of its own.
    int abandon(int code, const std::string& text);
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
    std::shared_ptr<std::vector<std::string>> appTrace_ =
        std::make_shared<std::vector<std::string>>();
    platform::TestDriver driver_;
    std::shared_ptr<OVDeviceInfo> camera_;
    std::unique_ptr<LiveSession> live_;
    bool loggedIn_ = false;
    std::optional<double> firstPictureSeconds_;
    LiveStats stats_;
    double playedSeconds_ = 0;
    double cpuAtStart_ = 0;
    SteadyClock::time_point startedAt_;
    std::vector<std::pair<std::string, std::filesystem::path>> files_;
    int pictures_ = 0;
    int steps_ = kSteps;
};

}  // namespace okavo::road
