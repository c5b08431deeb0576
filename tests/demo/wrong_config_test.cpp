// A wrong configuration ends the program with a clear message and a non-zero exit code,
// never a hang: for each server, a port nobody listens on and a black-holed one (a
// listener whose backlog is full, so connects neither complete nor fail).

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <cstdlib>
#include <string>
#include <vector>

#include "cmd/demo.h"
#include "cmd/main_road.h"
#include "cmd/okavo_config.h"
#include "sim/push/push_server.h"
#include "sim/stack/sim_stack.h"
#include "tests/demo/run_okavo.h"
#include "tests/support/temp_dir.h"
#include "tests/support/closed_port.h"

namespace {

using okavo::OkavoConfig;

// The servers all cases share: a working stack, and the dead ends a case can point one address at.
// They live for the whole suite, so a case changes its own configuration and leaves these as they
// are.
struct Servers {
    explicit Servers(sim::SimStack::Options options) : stack(std::move(options)) {}
    sim::SimStack stack;
    sim::BlackHole hole;
    platform::testsupport::ClosedPort closedPort;
    // Members are initialised in the order they are declared, so this has to stay below
    // closedPort, whose port it reads.
    int closed = closedPort.port();
    // Push list services that send the client to the black hole, and to a closed port.
    sim::PushServer holeList;
    sim::PushServer closedList;
};

// Set by SetUpTestSuite and valid until TearDownTestSuite; the test body passes it to each case's
// breakIt.
Servers* gServers = nullptr;

// One way to break a working configuration, with the exit code and message it must lead to.
// breakIt is a function and not a ready configuration because the cases are registered before the
// suite's servers exist, when their ports are still unknown.
struct WrongCase {
    const char* name;
    std::function<void(OkavoConfig&, Servers&)> breakIt;
    int exitCode;
    const char* says;  // part of the error message
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const WrongCase& c, std::ostream* os) {
    *os << c.name;
}

// Starts the servers once for the suite and gives each case a fresh working configuration, so that
// the one thing a case breaks is what the run stumbles over.
class WrongConfigTest : public ::testing::TestWithParam<WrongCase> {
  protected:
    static void SetUpTestSuite() {
        sim::SimStack::Options options;
        options.relay.lanCamera = false;
        gServers = new Servers(options);
        std::string error;
        ASSERT_TRUE(gServers->stack.start(&error)) << error;
        ASSERT_TRUE(gServers->hole.ok());
        ASSERT_TRUE(gServers->holeList.start());
        // The list itself is served properly; only the push address it hands out is dead. That
        // separates the PushServer cases from the PushList ones, where the list cannot be fetched
        // at all.
        gServers->holeList.setListBody("127.0.0.1:" + std::to_string(gServers->hole.port()));
        ASSERT_TRUE(gServers->closedList.start());
        gServers->closedList.setListBody("127.0.0.1:" + std::to_string(gServers->closed));
    }
    static void TearDownTestSuite() {
        delete gServers;
        gServers = nullptr;
    }

    // The demo's configuration with its own deadlines: what still works must work however
    // loaded the machine is. Each case shortens only the deadline it runs into.
    static OkavoConfig baseline() { return okavo::demoConfig(gServers->stack); }
};

std::string at(int port) {
    return "127.0.0.1:" + std::to_string(port);
}

// Writes the broken configuration to a file and runs the real program on it, so the reading of the
// file, the road up to the broken server and the final message are all exercised.
TEST_P(WrongConfigTest, EndsWithAClearMessageAndExitCode) {
    const WrongCase& c = GetParam();
    OkavoConfig config = baseline();
    c.breakIt(config, *gServers);
    // A new folder for each case holds both the configuration and the home, so nothing one run
    // leaves behind reaches the next.
    platform::testsupport::TempDir data("okavo-wrong-data");
    const std::filesystem::path file = data.path() / "okavo.conf";
    std::string error;
    ASSERT_TRUE(config.write(file, &error)) << error;

    // The 40 s only tell a hang from an end. They must stay well above the 2 to 4 s deadlines the
    // cases set, or a proper time-out would be taken for a hang.
    const demotest::RunResult run = demotest::runOkavo(
        {"--config", file.string(), "--home", (data.path() / "home").string()}, data.path(), 40);
    ASSERT_FALSE(run.hung) << "still running after 40 s\n" << run.out;
    // What a person would see.
    std::printf("%s after %.1f s, exit %d: %s", c.name, run.seconds, run.exitCode, run.err.c_str());
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    // rfind with position 0 can match only at the very start, so this demands the prefix there and
    // not just somewhere in the text.
    EXPECT_EQ(run.err.rfind("okavo: ", 0), 0u) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WrongConfigTest,
    ::testing::Values(WrongCase{"UserCentreNobodyListens",
                                [](OkavoConfig& c, Servers& s) {
                                    // A closed port refuses the connect at once, so no deadline is
                                    // shortened here and the expected code is a failure, not a
                                    // time-out.
                                    c.userCentre = "https://" + at(s.closed) + "/api.php?";
                                },
                                okavo::kExitFailed, "login failed at the user centre"},
                      WrongCase{"UserCentreBlackHoled",
                                [](OkavoConfig& c, Servers& s) {
                                    c.userCentre = "https://" + at(s.hole.port()) + "/api.php?";
                                    // The connect neither completes nor fails, so only this
                                    // deadline ends the wait; 2 s keeps the case short.
                                    c.requestTimeout = 2;
                                },
                                okavo::kExitTimeout, "no answer within the request time-out"},
                      WrongCase{
                          "ServiceNobodyListens",
                          [](OkavoConfig& c, Servers& s) { c.service = "https://" + at(s.closed); },
                          okavo::kExitFailed, "the request failed at once"},
                      WrongCase{"ServiceBlackHoled",
                                [](OkavoConfig& c, Servers& s) {
                                    // The user centre still works in this case, so the message has
                                    // to name the service as the place where the login stopped.
                                    c.service = "https://" + at(s.hole.port());
                                    c.requestTimeout = 2;
                                },
                                okavo::kExitTimeout, "login failed at the service"},
                      WrongCase{"PushListNobodyListens",
                                [](OkavoConfig& c, Servers& s) {
                                    c.pushList = "http://" + at(s.closed);
                                    // The message repeats this number ("within 3 s"), so the two
                                    // must be changed together. A refused list still ends as a
                                    // time-out, unlike a refused login: what runs out is the wait
                                    // for the bind.
                                    c.pushBindTimeout = 3;
                                },
                                okavo::kExitTimeout, "the push channel did not bind within 3 s"},
                      WrongCase{"PushListBlackHoled",
                                [](OkavoConfig& c, Servers& s) {
                                    c.pushList = "http://" + at(s.hole.port());
                                    c.pushBindTimeout = 3;
                                },
                                okavo::kExitTimeout, "the push channel did not bind within 3 s"},
                      WrongCase{"PushServerNobodyListens",
                                [](OkavoConfig& c, Servers& s) {
                                    // The list is fetched and sends the client to the closed port;
                                    // the message must then carry the reason for the failed
                                    // connect, not just the missed deadline.
                                    c.pushList = s.closedList.listBase();
                                    c.pushBindTimeout = 3;
                                },
                                okavo::kExitTimeout, "Connection refused"},
                      WrongCase{"PushServerBlackHoled",
                                [](OkavoConfig& c, Servers& s) {
                                    c.pushList = s.holeList.listBase();
                                    c.pushBindTimeout = 3;
                                },
                                okavo::kExitTimeout, "the push channel did not bind within 3 s"},
                      // The engine gives the relay up long before the picture's deadline,
                      // and the road ends then, with the engine's reason.
                      WrongCase{"RelayNobodyListens",
                                [](OkavoConfig& c, Servers& s) {
                                    // Both video ports are broken, since one working port could
                                    // still let a speed test through.
                                    c.relayVideoPorts[0] = c.relayVideoPorts[1] = s.closed;
                                },
                                okavo::kExitFailed, "(no relay answered the speed tests)"},
                      WrongCase{"RelayBlackHoled",
                                [](OkavoConfig& c, Servers& s) {
                                    c.relayVideoPorts[0] = c.relayVideoPorts[1] = s.hole.port();
                                    // Here the picture's deadline is cut to 4 s so that it runs
                                    // out first, giving a time-out where the refused relay gives a
                                    // failure. The expected message repeats the 4.
                                    c.firstPictureTimeout = 4;
                                },
                                okavo::kExitTimeout, "no picture within 4 s"}),
    [](const ::testing::TestParamInfo<WrongCase>& info) { return std::string(info.param.name); });

// Neither run needs a server: the program has to stop while reading its configuration, and say
// what is wrong with it.
TEST(WrongConfigFileTest, MissingOrMalformedFileIsAUsageError) {
    platform::testsupport::TempDir data("okavo-wrong-data");
    const std::filesystem::path missing = data.path() / "nowhere.conf";
    demotest::RunResult run = demotest::runOkavo({"--config", missing.string()}, data.path(), 20);
    EXPECT_EQ(run.exitCode, okavo::kExitUsage);
    EXPECT_NE(run.err.find("bad configuration: cannot read"), std::string::npos) << run.err;

    const std::filesystem::path bad = data.path() / "bad.conf";
    std::FILE* f = std::fopen(bad.c_str(), "w");
    // The first line is well formed and the second gives one port where two are wanted, so the
    // test also checks that the error names the right line.
    std::fputs("service = https://127.0.0.1:1\nrelay_video_ports = 80\n", f);
    std::fclose(f);
    run = demotest::runOkavo({"--config", bad.string()}, data.path(), 20);
    EXPECT_EQ(run.exitCode, okavo::kExitUsage);
    EXPECT_NE(run.err.find("line 2: \"relay_video_ports\" wants two ports"), std::string::npos)
        << run.err;
}

}  // namespace

TEST(WrongConfigFileTest, DemoRateOutOfRangeIsAUsageError) {
    platform::testsupport::TempDir data("okavo-wrong-data");
    // 0 and 61 are the nearest values outside the range, "15x" starts with a valid number but does
    // not end there, and the empty string holds no number.
    for (const char* fps : {"0", "61", "15x", ""}) {
        SCOPED_TRACE(fps);
        const demotest::RunResult run = demotest::runOkavo(
            {"demo", "--home", (data.path() / "home").string(), "--fps", fps}, data.path(), 20);
        EXPECT_EQ(run.exitCode, okavo::kExitUsage);
        EXPECT_NE(run.err.find("--fps wants a whole number from 1 to 60"), std::string::npos)
            << run.err;
        // The option must be refused before the demo brings its service up, so the line announcing
        // the service may not appear.
        EXPECT_EQ(run.out.find("simulated service up"), std::string::npos) << run.out;
    }
}

TEST(WrongConfigFileTest, StepsWithTheWindowIsAUsageError) {
    platform::testsupport::TempDir data("okavo-wrong-data");
    // Without a display a window that opened anyway would end with another message.
    unsetenv("DISPLAY");
    // This changes the test's own environment, which StartedOkavo copies for the child; both
    // variables stay unset for the rest of this test process.
    unsetenv("WAYLAND_DISPLAY");
    const std::vector<std::vector<std::string>> orders = {
        {"demo", "--window", "--steps", "7"},
        {"demo", "--steps", "7", "--window"},
    };
    // Both orders are tried because the refusal must not depend on which option is read first.
    // Each list is copied, as the home is added to it, and args[1] in the trace tells which order
    // failed.
    for (std::vector<std::string> args : orders) {
        SCOPED_TRACE(args[1]);
        args.insert(args.end(), {"--home", (data.path() / "home").string()});
        const demotest::RunResult run = demotest::runOkavo(args, data.path(), 20);
        EXPECT_EQ(run.exitCode, okavo::kExitUsage);
        EXPECT_NE(run.err.find("--steps does not go with --window"), std::string::npos) << run.err;
        EXPECT_EQ(run.out.find("simulated service up"), std::string::npos) << run.out;
    }
}
