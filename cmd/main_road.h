#pragma once

// The app's main road, driven headless against the configured servers: log in, list the
// cameras, play the online one live (sound, talk-back, snapshot, clip), send it a command
// whose answer comes over the push channel, make the pairing payload, log out. Each step
// is printed as it goes; every wait has its own deadline, so a server that is missing or
// never answers ends the road with a clear message and a non-zero exit code.

#include <filesystem>
#include <functional>
#include <string>

#include "cmd/console_out.h"
#include "cmd/okavo_config.h"

namespace okavo {

enum ExitCode : int {
    kExitOk = 0,
    kExitFailed = 1,   // a server refused or a step could not be done
    kExitUsage = 2,    // bad arguments or configuration
    kExitTimeout = 3,  // a wait passed its deadline
};

// What the servers themselves saw, when the program runs them in-process (the demo).
// Lets a step say more than the app alone can know; absent against real servers.
class ServerWitness {
  public:
    virtual ~ServerWitness() = default;
    // The push server accepted a bind for this session id and keeps its connection.
    virtual bool pushBound(const std::string& sid) = 0;
    // No push connection is open any more.
    virtual bool pushClosed() = 0;
    // What the relay made of the talk-back it received ("" when nothing arrived).
    virtual std::string talkBackHeard() = 0;
};

struct RoadOptions {
    std::filesystem::path home;
    std::filesystem::path configFile;
    std::filesystem::path consoleFile;
    double playSeconds = 5;
    double talkSeconds = 1;
    double recordSeconds = 4;
    double talkToneHz = 1000;
    // The sample network of the pairing step.
    std::string wifiSsid = "HomeNet";
    std::string wifiPassword = "correct-horse-42";
    ServerWitness* witness = nullptr;
    // Where pictures of the screens the road shows are written (PNG, at the screen's pixel
    // size, as the user would see them); empty for none.
    std::filesystem::path picturesDir;
    // A message of the chat app's outbox: the road then logs in, opens it in the app as the
    // chat app would, accepts the invitation it carries and logs out.
    std::filesystem::path wechatMessage;
};

// Points the app at `home` and the configured servers. Call once, on the main thread,
// before anything else of the app runs.
void bootApp(const OkavoConfig& config, const std::filesystem::path& home);

// Runs the road; returns the process's exit code.
int runMainRoad(const OkavoConfig& config, const RoadOptions& options, ConsoleOut& out);

}  // namespace okavo
