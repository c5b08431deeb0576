#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/comn/Singleton.h"
#include "engine/comn/StringUtil.h"
#include "engine/comn/Sync.h"
#include "engine/comn/TThread.h"

namespace {

// A worker that counts its loop passes and waits on an event between them.
class Worker : public comn::Thread {
  public:
    explicit Worker(bool startOk = true) : startOk_(startOk) {}
    ~Worker() override { stop(); }

    std::atomic<int> passes{0};
    std::atomic<bool> started{false}, ran{false}, exited{false};

  protected:
    bool onStart() override {
        started = true;
        return startOk_;
    }
    int run() override {
        ran = true;
        while (!stopFlag) {
            ++passes;
            event_.timedwait(-1);
        }
        return 0;
    }
    void onExit() override { exited = true; }
    void wakeUp() override { event_.set(); }

  private:
    bool startOk_;
    comn::ConditionEvent event_;
};

}  // namespace

TEST(Thread, RunsUntilStoppedAndJoins) {
    Worker w;
    EXPECT_EQ(w.stop(), -1) << "nothing to join yet";
    w.clearStop();
    ASSERT_TRUE(w.createThread());
    EXPECT_TRUE(w.isRunning());
    while (w.passes == 0) std::this_thread::yield();
    EXPECT_EQ(w.stop(), 0);
    EXPECT_FALSE(w.isRunning());
    EXPECT_TRUE(w.ran);
    EXPECT_TRUE(w.exited);
}

TEST(Thread, OnStartFalseSkipsRunButNotOnExit) {
    Worker w(false);
    ASSERT_TRUE(w.createThread());
    while (!w.exited) std::this_thread::yield();
    EXPECT_EQ(w.stop(), 0);
    EXPECT_TRUE(w.started);
    EXPECT_FALSE(w.ran);
    EXPECT_TRUE(w.exited);
}

TEST(Thread, AStopFlagSetBeforeStartRunsNothing) {
    Worker w;
    w.stop();  // sets the flag; createThread leaves it set
    ASSERT_TRUE(w.createThread());
    EXPECT_EQ(w.stop(), 0);
    EXPECT_FALSE(w.started);
    EXPECT_FALSE(w.exited);
}

TEST(ConditionEvent, WaitsAndAutoResets) {
    comn::ConditionEvent e;
    EXPECT_EQ(e.timedwait(0), 0);
    e.set();
    EXPECT_EQ(e.timedwait(0), 1) << "a set with nobody waiting is kept";
    EXPECT_EQ(e.timedwait(0), 0) << "and spent by one wait";

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(e.timedwait(20), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(19));

    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        e.set();
    });
    EXPECT_EQ(e.timedwait(-1), 1);
    setter.join();
}

TEST(ConditionVariable, TimesOutOrIsSignalled) {
    comn::CriticalSection cs;
    comn::ConditionVariable cv;
    cs.lock();
    EXPECT_EQ(cv.timedwait(cs, 10), 1);
    cs.unlock();

    bool ready = false;
    std::thread signaller([&] {
        comn::AutoCritSec lock(cs);
        ready = true;
        cv.signal();
    });
    {
        comn::AutoCritSec lock(cs);
        while (!ready) cv.timedwait(cs, 1000);
    }
    signaller.join();
    EXPECT_TRUE(ready);
}

namespace {
struct Counter {
    int value = 0;
};
}  // namespace

TEST(Singleton, OneInstanceAcrossThreads) {
    std::vector<std::thread> threads;
    std::vector<Counter*> seen(8);
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&seen, i] { seen[i] = &comn::Singleton<Counter>::instance(); });
    }
    for (auto& t : threads) t.join();
    for (Counter* c : seen) EXPECT_EQ(c, seen[0]);
}

TEST(StringUtil, SplitKeepsEmptyEntriesButNoTrailingOne) {
    struct Case {
        std::string text;
        std::vector<std::string> entries;
    };
    const Case cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a,b", {"a", "b"}},
        {"a,b,", {"a", "b"}},
        {"a,,b", {"a", "", "b"}},
        {",a", {"", "a"}},
        {",", {""}},
        {"1.2.3.4:80,host", {"1.2.3.4:80", "host"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> out{"kept"};
        EXPECT_EQ(comn::StringUtil::split(c.text, ",", out), static_cast<int>(c.entries.size()));
        std::vector<std::string> expected{"kept"};
        expected.insert(expected.end(), c.entries.begin(), c.entries.end());
        EXPECT_EQ(out, expected) << c.text;
    }
}

namespace {

std::atomic<bool> forgottenRuns{false};

// A worker whose owner forgot to stop it. Once in its loop it touches
// nothing of the object, so only the destructor's check can catch the
// mistake.
class Forgotten : public comn::Thread {
  protected:
    int run() override {
        forgottenRuns = true;
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    }
};

}  // namespace

TEST(ThreadDeathTest, DestroyedWhileRunningAbortsNamingTheCheck) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            auto* w = new Forgotten;
            w->createThread();
            while (!forgottenRuns) std::this_thread::yield();
            delete w;
        },
        "TThread\\.cpp:[0-9]+: ~Thread: .*isRunning\\(\\) == false");
}
