// The main road with its relay lost mid-play: the report names the loss and its cause, and
// claims nothing the road could no longer do (talk-back, snapshot, clip).

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "cmd/demo.h"
#include "cmd/live_session.h"
#include "cmd/main_road.h"
#include "cmd/okavo_config.h"
#include "engine/quillon_tools.h"
#include "sim/stack/sim_stack.h"
#include "tests/demo/run_okavo.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& file) {
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool waitForText(const fs::path& file, const std::string& needle, int seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (slurp(file).find(needle) == std::string::npos) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

TEST(RelayLostTest, ARelayLostMidPlayIsNamedWithItsCauseAndNothingAfterItIsClaimed) {
    sim::SimStack::Options options;
    options.relay.lanCamera = false;
    sim::SimStack stack(options);
    std::string error;
    ASSERT_TRUE(stack.start(&error)) << error;
    platform::testsupport::TempDir data("okavo-relay-lost");
    const fs::path conf = data.path() / "okavo.conf";
    ASSERT_TRUE(okavo::demoConfig(stack).write(conf, &error)) << error;

    demotest::StartedOkavo run(
        {"--config", conf.string(), "--home", (data.path() / "home").string()}, data.path());
    ASSERT_TRUE(run.started());
    // Pictures play; then the relay goes away: its sessions close and it takes no new one.
    ASSERT_TRUE(waitForText(data.path() / "okavo.out", "first picture after", 120))
        << slurp(data.path() / "okavo.out");
    sim::RelaySim& relay = stack.relay();
    relay.stopListening(sim::RelayPortKind::kVideo);
    relay.stopListening(sim::RelayPortKind::kVoice);
    relay.closeVideoSessions();
    relay.closeVoiceSessions();

    const demotest::RunResult result = run.wait(120);
    ASSERT_FALSE(result.hung) << result.out;
    std::printf("exit %d: %s", result.exitCode, result.err.c_str());
    EXPECT_EQ(result.exitCode, okavo::kExitFailed) << result.out << result.err;
    // The relay closed the sessions: the engine's own words for it.
    EXPECT_NE(result.err.find("the relay was lost "), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(" s into play (peer disconnect, error 90002)"), std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("no talk-back, snapshot or clip was made"), std::string::npos)
        << result.err;
    // Where the pictures ended, and no claim of what did not happen.
    EXPECT_NE(result.out.find("frames shown, the last "), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("encoded and sent"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("snapshot (BMP)"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("clip (MP4)"), std::string::npos) << result.out;
}

// The road looks at the link only now and then (seconds apart during talk-back or a clip):
// the loss it reports is timed when the engine saw it, not when the road looked.
TEST(RelayLostTest, ALossIsTimedWhenItHappenedNotWhenTheRoadLooked) {
    sim::SimStack::Options options;
    options.relay.lanCamera = false;
    sim::SimStack stack(options);
    std::string error;
    ASSERT_TRUE(stack.start(&error)) << error;
    Quillon_RelayPorts ports{{stack.relayVideoPort(0), stack.relayVideoPort(1)},
                             {stack.relayVoicePort(0), stack.relayVoicePort(1)}};
    Quillon_SetRelayPorts(&ports);
    sim::RelaySim& relay = stack.relay();
    const auto& o = relay.options();
    okavo::LiveSession live;
    ASSERT_TRUE(live.open({o.serial, o.playKey, o.signature, "127.0.0.1", o.relayId}, &error))
        << error;
    auto until = [](const std::function<bool()>& pred) {
        return sim::RelaySim::waitUntil(pred, 60000);
    };
    ASSERT_TRUE(until([&] { return live.firstPictureAt().has_value(); }));
    live.watchRelay();
    ASSERT_TRUE(live.stats().videoLinked);

    relay.stopListening(sim::RelayPortKind::kVideo);
    const auto closed = std::chrono::steady_clock::now();
    relay.closeVideoSessions();
    ASSERT_TRUE(until([] {
        Quillon_RelayLink link{};
        Quillon_GetRelayLink(&link);
        return link.videoLinked == 0;
    }));
    const auto seenDown = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    live.watchRelay();
    const okavo::LiveStats s = live.stats();
    ASSERT_TRUE(s.relayLostAt);
    // Milliseconds of the engine's stamp: a loss may read up to 1 ms before the close.
    EXPECT_GE(*s.relayLostAt, closed - std::chrono::milliseconds(1));
    EXPECT_LE(*s.relayLostAt, seenDown);
    EXPECT_EQ(s.relayLostError, 90002) << s.relayLostText;
}

}  // namespace
