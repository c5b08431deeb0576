// The program on its home, run as a person runs it: a second one on a home in use stops at
// once and says so, a crashed one does not keep the home, leftovers of an ended run go
// from its temporary folder, and a missing or incomplete resources folder stops it before
// anything starts.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "cmd/demo.h"
#include "cmd/main_road.h"
#include "cmd/okavo_config.h"
#include "platform/ui/resources.h"
#include "sim/push/push_server.h"
#include "sim/stack/sim_stack.h"
#include "tests/demo/run_okavo.h"
#include "tests/support/closed_port.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

struct Servers {
    sim::SimStack stack{sim::SimStack::Options{}};
    sim::BlackHole hole;
    platform::testsupport::ClosedPort closed;
};

Servers* gServers = nullptr;

class OneHomeTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        gServers = new Servers;
        std::string error;
        ASSERT_TRUE(gServers->stack.start(&error)) << error;
        ASSERT_TRUE(gServers->hole.ok());
    }
    static void TearDownTestSuite() {
        delete gServers;
        gServers = nullptr;
    }

    // A configuration whose user centre never answers (a run waits there, inside its
    // home, for `seconds`), or refuses at once (a run ends soon with a login failure).
    fs::path config(const std::string& name, bool answersNever, int seconds = 120) {
        okavo::OkavoConfig c = okavo::demoConfig(gServers->stack);
        const int port = answersNever ? gServers->hole.port() : gServers->closed.port();
        c.userCentre = "https://127.0.0.1:" + std::to_string(port) + "/api.php?";
        c.requestTimeout = seconds;
        const fs::path file = data_.path() / (name + ".conf");
        std::string error;
        EXPECT_TRUE(c.write(file, &error)) << error;
        return file;
    }
    std::vector<std::string> args(const fs::path& conf) const {
        return {"--config", conf.string(), "--home", home_.string()};
    }
    // The home is taken once the run writes its console there.
    bool waitUntilInside() { return waitForFile(home_ / "console.txt"); }
    static bool waitForFile(const fs::path& file) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!fs::exists(file)) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    // The id of a process that has ended.
    static pid_t endedProcess() {
        const pid_t pid = ::fork();
        if (pid == 0) ::_exit(0);
        ::waitpid(pid, nullptr, 0);
        return pid;
    }
    static void touch(const fs::path& file) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "x";
    }

    platform::testsupport::TempDir data_{"okavo-one-home"};
    const fs::path home_ = data_.path() / "home";
};

TEST_F(OneHomeTest, ASecondRunOnAHomeInUseStopsAtOnceAndACrashedOneLetsGo) {
    demotest::StartedOkavo first(args(config("waits", true)), data_.path() / "first");
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(waitUntilInside());
    // What the first run is writing is not the second's to clear.
    const fs::path clip = home_ / "tmp" / "CAM1.4242.mp4";
    touch(clip);

    const demotest::RunResult second =
        demotest::runOkavo(args(config("refused", false)), data_.path() / "second", 30);
    ASSERT_FALSE(second.hung);
    EXPECT_EQ(second.exitCode, okavo::kExitUsage) << second.out << second.err;
    EXPECT_EQ(second.err, "okavo: the home " + home_.string() + " is in use by another okavo\n");
    EXPECT_EQ(second.out, "");
    EXPECT_TRUE(fs::exists(clip));

    // A run that dies holds nothing: the next one goes on to its login.
    first.kill9();
    const demotest::RunResult third =
        demotest::runOkavo(args(config("refused", false)), data_.path() / "third", 60);
    ASSERT_FALSE(third.hung);
    EXPECT_EQ(third.exitCode, okavo::kExitFailed) << third.out << third.err;
    EXPECT_NE(third.err.find("login failed at the user centre"), std::string::npos) << third.err;
}

// The app's temporary files live in a folder of their process; a start clears the folders
// of processes that have ended, and nothing else: a person's files stay whatever their
// names, and so do the files of a process still running.
TEST_F(OneHomeTest, AStartClearsTheLeftoversOfEndedRunsAndNothingElse) {
    const fs::path tmp = home_ / "tmp";
    const fs::path ended = tmp / ("okavo-" + std::to_string(endedProcess()));
    const fs::path running = tmp / ("okavo-" + std::to_string(::getpid()));
    const std::vector<fs::path> leftovers = {
        ended / "CAM1.mp4", ended / "CAM1-0F3C.mp4",    ended / "CAM1-77AB.jpg",
        ended / "CAM1.bmp", ended / "pairing-home.png", ended / "CAM1-1A2B.jpg.tmp.4242.0"};
    const fs::path elsewhere = data_.path() / "elsewhere" / "CAM1.mp4";
    const std::vector<fs::path> kept = {tmp / "holiday.jpg",
                                        tmp / "report.tmp.txt",
                                        tmp / "notes.txt",
                                        tmp / "CAM1.4242.mp4",
                                        tmp / "keep" / "CAM1.mp4",
                                        tmp / "okavo-notes" / "CAM1.mp4",
                                        tmp / "okavo-0042" / "CAM1.mp4",
                                        running / "CAM1.mp4",
                                        elsewhere};
    for (const auto& file : leftovers) touch(file);
    for (const auto& file : kept) touch(file);
    // A link with an ended run's name leads out of the folder: what it leads to stays.
    const fs::path link = tmp / ("okavo-" + std::to_string(endedProcess()));
    fs::create_directory_symlink(elsewhere.parent_path(), link);

    const demotest::RunResult run =
        demotest::runOkavo(args(config("refused", false)), data_.path(), 60);
    ASSERT_FALSE(run.hung);
    EXPECT_EQ(run.exitCode, okavo::kExitFailed) << run.out << run.err;
    EXPECT_FALSE(fs::exists(ended));
    for (const auto& file : kept) EXPECT_TRUE(fs::exists(file)) << file;
    EXPECT_TRUE(fs::is_symlink(link));
}

// A demo killed once it is up leaves nothing in the system's temporary folder: what its
// service's certificate needs lies in the demo's home.
TEST_F(OneHomeTest, AKilledDemoLeavesNothingInTheTemporaryFolder) {
    const fs::path tmp = data_.path() / "system-tmp";
    fs::create_directories(tmp);
    demotest::StartedOkavo demo({"demo", "--home", home_.string()}, data_.path() / "demo",
                                {"TMPDIR=" + tmp.string()});
    ASSERT_TRUE(demo.started());
    const fs::path conf = home_ / "okavo-demo.conf";
    ASSERT_TRUE(waitForFile(conf)) << "the demo wrote no configuration";
    demo.kill9();
    std::string error;
    const auto written = okavo::readConfig(conf, &error);
    ASSERT_TRUE(written) << error;
    EXPECT_EQ(fs::path(written->caFile).parent_path(), home_);
    EXPECT_TRUE(fs::exists(written->caFile));
    std::vector<std::string> left;
    for (const auto& e : fs::recursive_directory_iterator(tmp)) left.push_back(e.path());
    EXPECT_TRUE(left.empty()) << testing::PrintToString(left);
}

TEST_F(OneHomeTest, AMissingOrIncompleteResourcesFolderStopsTheProgramAndNamesIt) {
    const fs::path shipped = platform::Resources::directory();
    const fs::path partial = data_.path() / "partial";
    fs::create_directories(partial);
    for (const char* name : {"TesselOkavo.strings", "pictures.txt", "photo.mp3"})
        fs::copy_file(shipped / name, partial / name);
    struct Case {
        fs::path folder;
        std::string says;
    };
    const Case cases[] = {
        {data_.path() / "nowhere",
         "okavo: no resources folder " + (data_.path() / "nowhere").string()},
        {partial, "okavo: the resources folder " + partial.string() +
                      " lacks Vertext.glsl, Fragment.glsl, code.mp3"},
    };
    const fs::path conf = config("refused", false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        const demotest::RunResult run = demotest::runOkavo(
            args(conf), data_.path(), 30, {"OKAVO_RESOURCES=" + c.folder.string()});
        ASSERT_FALSE(run.hung);
        EXPECT_EQ(run.exitCode, okavo::kExitUsage) << run.out << run.err;
        EXPECT_EQ(run.err.rfind(c.says, 0), 0u) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

}  // namespace
