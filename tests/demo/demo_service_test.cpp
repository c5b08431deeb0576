// The demo's service in a child process of its own answers the roads' questions as the
// stack in the app's process does, is refused where a fork would copy held locks, and is
// ended when it does not answer or does not end in time.

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include "cmd/demo.h"
#include "cmd/demo_road_kit.h"
#include "cmd/demo_service.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Whether `pid` is gone and reaped: no process, not even one left for its parent to wait for.
bool gone(pid_t pid) {
    errno = 0;
    return ::kill(pid, 0) == -1 && errno == ESRCH;
}

// Stops a child of ours and waits until the kernel says it is stopped: from then on it
// answers nothing and ends only on SIGKILL.
void freeze(pid_t pid) {
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    int status = 0;
    pid_t r;
    while ((r = ::waitpid(pid, &status, WUNTRACED)) < 0 && errno == EINTR) {
    }
    ASSERT_EQ(r, pid);
    ASSERT_TRUE(WIFSTOPPED(status));
}

// A child forked while this is set stops itself before it runs anything of its own.
std::atomic<bool> stopChildAtFork{false};
void stopIfAsked() {
    if (stopChildAtFork.load()) ::raise(SIGSTOP);
}

class DemoServiceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("okavo-demo-service-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
        log_ = std::fopen((dir_ / "out.txt").c_str(), "w");
        ASSERT_NE(log_, nullptr);
    }
    void TearDown() override {
        if (log_) std::fclose(log_);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    fs::path dir_;
    FILE* log_ = nullptr;
};

TEST_F(DemoServiceTest, TheServiceInAChildProcessAnswersTheRoadsQuestions) {
    okavo::ConsoleOut out(log_, log_);
    okavo::OkavoConfig config;
    auto child =
        okavo::ChildService::start(dir_ / "demo.conf", out, &config, okavo::kDemoFps, dir_);
    ASSERT_NE(child, nullptr);
    EXPECT_NE(child->pid(), ::getpid());
    EXPECT_GT(child->threads(), 1);

    // The configuration points at the child's servers and is written as the demo writes it.
    std::string error;
    auto written = okavo::readConfig(dir_ / "demo.conf", &error);
    ASSERT_TRUE(written) << error;
    EXPECT_EQ(written->text(), config.text());
    EXPECT_EQ(config.service.rfind("https://127.0.0.1:", 0), 0u) << config.service;
    EXPECT_EQ(config.wechatOutbox, (dir_ / "wechat-outbox").string());
    // The child's CA certificate lies in the home.
    EXPECT_EQ(fs::path(config.caFile).parent_path(), dir_);
    EXPECT_TRUE(fs::exists(config.caFile));

    const auto& seeded = child->options();
    const auto cameras = child->cameras(seeded.qid);
    ASSERT_EQ(cameras.size(), 2u);
    EXPECT_EQ(cameras[0].value("sn", ""), seeded.relay.serial);
    EXPECT_EQ(cameras[0].value("title", ""), seeded.onlineTitle);
    EXPECT_EQ(cameras[1].value("sn", ""), seeded.offlineSn);
    EXPECT_TRUE(child->cameras(seeded.secondQid).empty());
    EXPECT_EQ(child->cameraSettings(seeded.relay.serial).value("sound", -1), 60);
    EXPECT_EQ(child->openPushConnections(), 0);
    EXPECT_TRUE(child->feedback().empty());
    EXPECT_TRUE(child->commandsGot().empty());
    EXPECT_TRUE(child->talkback().empty());
    EXPECT_NO_THROW(child->addPendingCamera("ts-1", "OKV-NEW-0001"));

    // The child's memory is read from its own entry while it runs.
    EXPECT_GT(child->residentMiB(), 1);

    const pid_t pid = child->pid();
    child->stop();
    EXPECT_TRUE(gone(pid));
    // Ended without its destructors, it left nothing in the system's temporary folder.
    EXPECT_FALSE(
        fs::exists(fs::temp_directory_path() / ("okavo-test-ca-" + std::to_string(pid) + ".pem")));
    // A question nobody answers fails the step that asked it, not the whole walk.
    EXPECT_THROW(child->cameras(seeded.qid), okavo::demo::StepFailed);
}

TEST_F(DemoServiceTest, NoChildIsForkedOnceThisProcessRunsThreads) {
    okavo::ConsoleOut out(log_, log_);
    okavo::OkavoConfig config;
    std::promise<void> release;
    std::thread busy([done = release.get_future()]() mutable { done.wait(); });
    auto child =
        okavo::ChildService::start(dir_ / "demo.conf", out, &config, okavo::kDemoFps, dir_);
    release.set_value();
    busy.join();
    EXPECT_EQ(child, nullptr);
    EXPECT_FALSE(fs::exists(dir_ / "demo.conf"));
}

// A stopped child never reads the request to stop: it is ended once the bound passes, and
// reaped, instead of being waited for without end.
TEST_F(DemoServiceTest, AChildThatDoesNotEndWhenToldIsEnded) {
    okavo::ConsoleOut out(log_, log_);
    okavo::OkavoConfig config;
    okavo::ChildService::Bounds bounds;
    bounds.exit = 200ms;
    bounds.afterTerm = 200ms;
    auto child =
        okavo::ChildService::start(dir_ / "demo.conf", out, &config, okavo::kDemoFps, dir_, bounds);
    ASSERT_NE(child, nullptr);
    const pid_t pid = child->pid();
    freeze(pid);
    child->stop();
    EXPECT_TRUE(gone(pid));
    EXPECT_EQ(child->pid(), -1);
    EXPECT_THROW(child->cameras(child->options().qid), okavo::demo::StepFailed);
}

// A child alive but silent fails the question that waits for it once the bound passes, and
// is ended and reaped: no later answer can be taken for another question's.
TEST_F(DemoServiceTest, AChildThatDoesNotAnswerAQuestionFailsTheStepAndIsEnded) {
    okavo::ConsoleOut out(log_, log_);
    okavo::OkavoConfig config;
    okavo::ChildService::Bounds bounds;
    bounds.answer = 300ms;
    bounds.afterTerm = 200ms;
    auto child =
        okavo::ChildService::start(dir_ / "demo.conf", out, &config, okavo::kDemoFps, dir_, bounds);
    ASSERT_NE(child, nullptr);
    const std::string qid = child->options().qid;
    EXPECT_EQ(child->cameras(qid).size(), 2u);
    const pid_t pid = child->pid();
    freeze(pid);
    try {
        child->cameras(qid);
        ADD_FAILURE() << "a frozen child answered";
    } catch (const okavo::demo::StepFailed& e) {
        EXPECT_STREQ(e.what(),
                     "the simulated service's process did not answer within 0.3 s and was ended");
    }
    EXPECT_TRUE(gone(pid));
    EXPECT_EQ(child->pid(), -1);
    EXPECT_THROW(child->cameras(qid), okavo::demo::StepFailed);
}

// A child that never tells its configuration fails the start with the reason, is ended and
// reaped, and no configuration is written.
TEST_F(DemoServiceTest, AChildThatNeverAnswersFailsTheStartAndIsEnded) {
    static const bool installed = [] {
        return ::pthread_atfork(nullptr, nullptr, stopIfAsked) == 0;
    }();
    ASSERT_TRUE(installed);
    okavo::ConsoleOut out(log_, log_);
    okavo::OkavoConfig config;
    okavo::ChildService::Bounds bounds;
    bounds.firstMessage = 300ms;
    bounds.afterTerm = 200ms;
    stopChildAtFork = true;
    auto child =
        okavo::ChildService::start(dir_ / "demo.conf", out, &config, okavo::kDemoFps, dir_, bounds);
    stopChildAtFork = false;
    EXPECT_EQ(child, nullptr);
    // The only child this process had is gone and reaped.
    errno = 0;
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    EXPECT_FALSE(fs::exists(dir_ / "demo.conf"));
    std::fflush(log_);
    std::ifstream in(dir_ / "out.txt");
    const std::string said{std::istreambuf_iterator<char>(in), {}};
    EXPECT_NE(said.find("could not start: its process did not answer within 0.3 s and was ended"),
              std::string::npos)
        << said;
}

}  // namespace
