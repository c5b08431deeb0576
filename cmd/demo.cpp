#include "cmd/demo.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "sim/relay/relay_media.h"
#include "sim/stack/sim_stack.h"

namespace okavo {

namespace {

// What the in-process servers saw.
class StackWitness : public ServerWitness {
  public:
    explicit StackWitness(sim::SimStack& stack) : stack_(stack) {}

    bool pushBound(const std::string& sid) override {
        if (stack_.push().openConnections() == 0) return false;
        for (const sim::PushBindRecord& bind : stack_.push().binds()) {
            if (bind.u == sid + "@60002") return true;
        }
        return false;
    }

    bool pushClosed() override { return stack_.push().openConnections() == 0; }

    std::string talkBackHeard() override {
        const std::vector<sim::RelayTalkPacket> talk = stack_.relay().talkback();
        // Complete once the end mark (no data, time 0) has arrived.
        if (talk.empty() || !talk.back().payload.empty() || talk.back().time != 0) return "";
        std::vector<sim::RelayBytes> packets;
        for (const sim::RelayTalkPacket& p : talk) {
            if (!p.payload.empty()) packets.push_back(p.payload);
        }
        if (packets.empty()) return "the relay got the talk marks but no sound";
        const std::vector<int16_t> pcm = sim::decodeOpus(packets, 48000);
        const double hz = sim::dominantFrequency(pcm, 48000);
        char text[160];
        std::snprintf(text, sizeof text,
                      "the relay received %zu Opus packets and hears a %.0f Hz tone in them",
                      packets.size(), hz);
        return text;
    }

  private:
    sim::SimStack& stack_;
};

}  // namespace

sim::SimStack::Options demoStackOptions() {
    sim::SimStack::Options options;
    options.relay.width = 640;
    options.relay.height = 360;
    options.relay.fps = 25;
    options.relay.gop = 25;
    options.relay.frames = 50;
    options.relay.lanCamera = false;
    return options;
}

OkavoConfig demoConfig(const sim::SimStack& stack) {
    OkavoConfig config;
    config.userCentre = stack.userCentreURL();
    config.service = stack.serviceURL();
    config.logServer = stack.logURL();
    config.pushList = stack.pushListURL();
    config.caFile = sim::SimStack::caFile();
    config.relayVideoPorts[0] = stack.relayVideoPort(0);
    config.relayVideoPorts[1] = stack.relayVideoPort(1);
    config.relayVoicePorts[0] = stack.relayVoicePort(0);
    config.relayVoicePorts[1] = stack.relayVoicePort(1);
    config.account = stack.options().account;
    config.password = stack.options().password;
    return config;
}

RoadOptions demoRoadOptions(bool shortRun) {
    RoadOptions road;
    if (shortRun) {
        road.playSeconds = 1.5;
        road.talkSeconds = 0.5;
        road.recordSeconds = 2.5;
    }
    return road;
}

int runDemo(const DemoOptions& options, ConsoleOut& out) {
    const auto start = std::chrono::steady_clock::now();
    out.plain("okavo demo: the simulated service on 127.0.0.1, the app along its main road");
    out.note("app home " + options.home.string());

    const sim::SimStack::Options simOptions = demoStackOptions();
    sim::SimStack stack(simOptions);
    out.progress("starting the simulated service...");
    std::string error;
    if (!stack.start(&error)) {
        out.error("the simulated service could not start: " + error);
        return kExitFailed;
    }
    out.progressDone(
        "simulated service up after " +
        std::to_string(static_cast<int>(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count())) +
        " ms: user centre, business service, log host, push service, relay (640x360, 25 fps, "
        "H.264 and Opus)");
    out.note("seeded the account " + simOptions.account + " with the cameras " +
             stack.cameras()[0].sn + " (online) and " + stack.cameras()[1].sn + " (offline)");

    OkavoConfig config = demoConfig(stack);
    // The demo's chat app is its own, not the machine's.
    config.wechatOutbox = (options.home / "wechat-outbox").string();
    if (!config.write(options.configFile, &error)) {
        out.error(error);
        return kExitFailed;
    }
    out.note("configuration written to " + options.configFile.string());
    out.plain("");

    bootApp(config, options.home);
    RoadOptions road = demoRoadOptions(options.shortRun);
    road.home = options.home;
    road.configFile = options.configFile;
    road.consoleFile = options.consoleFile;
    road.picturesDir = options.picturesDir;
    StackWitness witness(stack);
    road.witness = &witness;
    const int code = runMainRoad(config, road, out);

    stack.stop();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    char line[96];
    std::snprintf(line, sizeof line, "demo %s after %.1f s", code == 0 ? "done" : "ended", seconds);
    out.plain("");
    out.plain(line);
    return code;
}

}  // namespace okavo
