// The main road with its relay lost mid-play: the report names the loss and its cause, and
// claims nothing the road could no longer do (talk-back, snapshot, clip).

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "cmd/demo.h"
#include "cmd/main_road.h"
#include "cmd/okavo_config.h"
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

}  // namespace
