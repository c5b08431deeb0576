// The demo's service in a child process of its own answers the roads' questions as the
// stack in the app's process does, and is refused where a fork would copy held locks.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include "cmd/demo.h"
#include "cmd/demo_road_kit.h"
#include "cmd/demo_service.h"

namespace {

namespace fs = std::filesystem;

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

    child->stop();
    EXPECT_EQ(child->residentMiB(), 0);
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

}  // namespace
