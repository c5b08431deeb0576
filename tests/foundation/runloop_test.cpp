#include "platform/foundation/runloop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/app_test.h"

namespace platform {
namespace {

using testsupport::AppTest;

class RunLoopTest : public AppTest {};

TEST_F(RunLoopTest, TimersFireInDeadlineOrderUnderAdvance) {
    std::vector<std::string> fired;
    std::vector<double> at;
    const double start = clock().now();
    auto note = [&](const char* name) {
        return [&, name] {
            fired.push_back(name);
            at.push_back(clock().now() - start);
        };
    };
    mainQueue().after(3, note("c"));
    mainQueue().after(1, note("a"));
    mainQueue().after(2, note("b1"));
    mainQueue().after(2, note("b2"));  // same deadline: scheduling order
    mainQueue().after(10, note("late"));

    advance(0.5);
    EXPECT_TRUE(fired.empty());
    advance(2.5);
    EXPECT_EQ(fired, (std::vector<std::string>{"a", "b1", "b2", "c"}));
    EXPECT_EQ(at, (std::vector<double>{1, 2, 2, 3}));  // each fires at its own deadline
    EXPECT_EQ(clock().now() - start, 3);
}

TEST_F(RunLoopTest, TimerScheduledByATimerFiresWithinTheSameAdvance) {
    std::vector<double> at;
    const double start = clock().now();
    mainQueue().after(1, [&] {
        at.push_back(clock().now() - start);
        mainQueue().after(1, [&] { at.push_back(clock().now() - start); });
    });
    advance(5);
    EXPECT_EQ(at, (std::vector<double>{1, 2}));
}

TEST_F(RunLoopTest, CancelledDelayedTaskNeverRuns) {
    bool ran = false;
    Cancellable c = mainQueue().after(1, [&] { ran = true; });
    EXPECT_TRUE(c.isPending());
    c.cancel();
    advance(2);
    EXPECT_FALSE(ran);
    EXPECT_FALSE(c.isPending());
}

TEST_F(RunLoopTest, RepeatingTimerStopsWhenInvalidated) {
    int ticks = 0;
    Timer t = mainQueue().scheduleRepeating(1, [&] { ++ticks; });
    advance(3.5);
    EXPECT_EQ(ticks, 3);
    t.invalidate();
    EXPECT_FALSE(t.isValid());
    advance(10);
    EXPECT_EQ(ticks, 3);
    EXPECT_EQ(mainQueue().pendingTimerCount(), 0u);
}

TEST_F(RunLoopTest, RepeatingTimerInvalidatedFromItsOwnCallback) {
    int ticks = 0;
    Timer t;
    t = mainQueue().scheduleRepeating(1, [&] {
        if (++ticks == 2) t.invalidate();
    });
    advance(10);
    EXPECT_EQ(ticks, 2);
}

TEST_F(RunLoopTest, DestroyedTimerHandleStopsTheTimer) {
    int ticks = 0;
    {
        Timer t = mainQueue().scheduleRepeating(1, [&] { ++ticks; });
        advance(1);
    }
    advance(5);
    EXPECT_EQ(ticks, 1);
}

TEST_F(RunLoopTest, TasksFromAWorkerRunOnTheMainLoopInOrder) {
    std::vector<int> order;
    std::atomic<bool> sawMain{true};
    std::thread worker([&] {
        for (int i = 0; i < 100; ++i) {
            dispatchMain([&, i] {
                if (!isMainThread()) sawMain = false;
                order.push_back(i);
            });
        }
    });
    worker.join();
    EXPECT_TRUE(order.empty());  // nothing runs until the loop is pumped
    ASSERT_TRUE(runUntil([&] { return order.size() == 100; }, 5));
    EXPECT_TRUE(sawMain);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(order[size_t(i)], i);
}

// A loop that sleeps on something else than the main queue (a window's events) is woken by
// whatever another thread posts, tasks and timers alike, and by its news with no work; the
// main thread's own posts find it awake and call nothing.
TEST_F(RunLoopTest, WorkPostedFromAnotherThreadWakesTheLoopThroughItsWakeUp) {
    std::atomic<int> wakes{0};
    mainQueue().setWakeUp([&] { ++wakes; });
    struct Forget {
        ~Forget() { mainQueue().setWakeUp(nullptr); }
    } forget;
    const struct {
        const char* what;
        std::function<void()> post;
    } posts[] = {
        {"a task", [] { dispatchMain([] {}); }},
        {"a delayed task", [] { mainQueue().after(0.5, [] {}); }},
        {"a repeating timer", [] { Timer t = mainQueue().scheduleRepeating(1, [] {}); }},
        {"news with no work (a picture drawn off the loop)", [] { mainQueue().wake(); }},
    };
    for (const auto& p : posts) {
        SCOPED_TRACE(p.what);
        const int before = wakes;
        p.post();
        EXPECT_EQ(wakes, before) << "posted on the main thread";
        std::thread(p.post).join();
        EXPECT_EQ(wakes, before + 1) << "posted from another thread";
    }
    mainQueue().setWakeUp(nullptr);
    std::thread([] { dispatchMain([] {}); }).join();
    EXPECT_EQ(wakes, 4) << "after it was taken away";
    mainQueue().drain();
}

// Whoever set a wake-up takes away only its own: one set since by someone else stays.
TEST_F(RunLoopTest, AWakeUpIsTakenAwayOnlyByItsOwnToken) {
    std::atomic<int> first{0}, second{0};
    struct Forget {
        ~Forget() { mainQueue().setWakeUp(nullptr); }
    } forget;
    auto postFromAnotherThread = [] { std::thread([] { dispatchMain([] {}); }).join(); };
    const uint64_t firstToken = mainQueue().setWakeUp([&] { ++first; });
    const uint64_t secondToken = mainQueue().setWakeUp([&] { ++second; });
    mainQueue().clearWakeUp(firstToken);
    postFromAnotherThread();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1) << "taken away by the token of the one it replaced";
    mainQueue().clearWakeUp(secondToken);
    postFromAnotherThread();
    EXPECT_EQ(second, 1) << "kept after its own token took it away";
    mainQueue().drain();
}

TEST_F(RunLoopTest, GlobalQueueWorkCompletesOnTheMainLoop) {
    std::atomic<bool> ranOnWorker{false};
    bool completed = false;
    globalQueue().async([&] {
        ranOnWorker = !isMainThread();
        dispatchMain([&] { completed = isMainThread(); });
    });
    EXPECT_TRUE(runUntil([&] { return completed; }, 5));
    EXPECT_TRUE(ranOnWorker);
}

TEST_F(RunLoopTest, RunUntilReturnsFalseAtItsTimeout) {
    auto begin = std::chrono::steady_clock::now();
    EXPECT_FALSE(runUntil([] { return false; }, 0.05));
    EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(50));
    // Virtual timers do not move with real time.
    bool fired = false;
    mainQueue().after(0.01, [&] { fired = true; });
    EXPECT_FALSE(runUntil([&] { return fired; }, 0.05));
    advance(0.01);
    EXPECT_TRUE(fired);
}

TEST_F(RunLoopTest, RunUntilSeesStateChangedWithoutPosting) {
    std::atomic<bool> flag{false};
    std::thread t([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        flag = true;
    });
    EXPECT_TRUE(runUntil([&] { return flag.load(); }, 5));
    t.join();
}

TEST_F(RunLoopTest, AdvanceFromAnotherThreadOnlyMovesTime) {
    bool fired = false;
    mainQueue().after(1, [&] { fired = true; });
    std::thread t([&] { clock().advance(2); });
    t.join();
    EXPECT_FALSE(fired);  // timers only ever fire on the main thread
    EXPECT_TRUE(runUntil([&] { return fired; }, 5));
}

TEST_F(RunLoopTest, RunUntilOffTheMainThreadNeverRunsMainWork) {
    bool ran = false;
    dispatchMain([&] { ran = true; });
    std::atomic<bool> waited{false};
    std::thread t([&] { waited = !mainQueue().runUntil([] { return false; }, 0.02); });
    t.join();
    EXPECT_TRUE(waited);
    EXPECT_FALSE(ran);
    drain();
    EXPECT_TRUE(ran);
}

TEST_F(RunLoopTest, ResetDropsQueuedWorkAndTimers) {
    bool ran = false;
    dispatchMain([&] { ran = true; });
    mainQueue().after(1, [&] { ran = true; });
    mainQueue().resetForTesting();
    mainQueue().setClock(clockPtr());
    advance(5);
    drain();
    EXPECT_FALSE(ran);
}

TEST(RealClockRunLoop, TimersFireOnRealTime) {
    mainQueue().resetForTesting();
    bool fired = false;
    mainQueue().after(0.02, [&] { fired = true; });
    int ticks = 0;
    Timer t = mainQueue().scheduleRepeating(0.01, [&] { ++ticks; });
    EXPECT_TRUE(mainQueue().runUntil([&] { return fired && ticks >= 3; }, 5));
    t.invalidate();
}

TEST(RealClockRunLoop, ChangingClockKeepsRemainingTime) {
    mainQueue().resetForTesting();
    bool fired = false;
    mainQueue().after(5, [&] { fired = true; });
    auto virtualClock = std::make_shared<VirtualClock>();
    mainQueue().setClock(virtualClock);
    virtualClock->advance(4.9);
    EXPECT_FALSE(fired);
    virtualClock->advance(0.2);
    EXPECT_TRUE(fired);
    mainQueue().resetForTesting();
}

TEST(SerialQueueTest, RunsTasksInOrderOnOneThread) {
    SerialQueue q("test");
    std::mutex m;
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    for (int i = 0; i < 200; ++i) {
        q.async([&, i] {
            std::lock_guard lock(m);
            order.push_back(i);
            threads.push_back(std::this_thread::get_id());
        });
    }
    bool inside = false;
    q.sync([&] { inside = q.isCurrent(); });
    EXPECT_TRUE(inside);
    std::lock_guard lock(m);
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(order[size_t(i)], i);
    for (auto id : threads) EXPECT_EQ(id, threads.front());
}

TEST(SerialQueueTest, SyncFromItsOwnWorkerRunsInline) {
    SerialQueue q;
    std::atomic<int> value{0};
    q.sync([&] { q.sync([&] { value = 7; }); });
    EXPECT_EQ(value, 7);
}

TEST(SerialQueueTest, DestructionRunsQueuedTasks) {
    std::atomic<int> count{0};
    {
        SerialQueue q;
        for (int i = 0; i < 50; ++i) q.async([&] { ++count; });
    }
    EXPECT_EQ(count, 50);
}

TEST(GlobalQueueTest, GrowsWhileWorkersBlock) {
    // Tasks that block on each other must not starve: 16 tasks all wait for the last.
    GlobalQueue q(32);
    std::mutex m;
    std::condition_variable cv;
    int arrived = 0;
    for (int i = 0; i < 16; ++i) {
        q.async([&] {
            std::unique_lock lock(m);
            ++arrived;
            cv.notify_all();
            cv.wait(lock, [&] { return arrived == 16; });
        });
    }
    EXPECT_TRUE(q.waitIdle(10));
    EXPECT_EQ(arrived, 16);
}

// What a worker leaves in thread-local storage is freed by the time finish() answers:
// the process may tear down right after.
std::atomic<int> threadStateFreed{0};
struct ThreadState {
    bool used = false;
    ~ThreadState() {
        if (used) ++threadStateFreed;
    }
};
thread_local ThreadState threadState;

TEST(GlobalQueueTest, FinishRunsQueuedWorkThenEndsAndJoinsEveryWorker) {
    GlobalQueue q(8);
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    std::atomic<int> ran{0};
    // A blocked task holds finish() to its timeout, and the queue keeps working.
    q.async([&] {
        threadState.used = true;
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return release; });
        ++ran;
    });
    for (int i = 0; i < 20; ++i) {
        q.async([&] {
            threadState.used = true;
            ++ran;
        });
    }
    EXPECT_FALSE(q.finish(0.2));
    {
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();

    ASSERT_TRUE(q.finish(10));
    EXPECT_EQ(ran, 21);
    EXPECT_EQ(q.threadCount(), 0u);
    EXPECT_GE(threadStateFreed, 1);
    const int freed = threadStateFreed;

    // Work posted afterwards starts a new worker.
    q.async([&] {
        threadState.used = true;
        ++ran;
    });
    ASSERT_TRUE(q.finish(10));
    EXPECT_EQ(ran, 22);
    EXPECT_EQ(threadStateFreed, freed + 1);
}

// Destruction runs the queued tasks, then joins every worker: their thread-local state is
// freed by the time the destructor returns, as the process may tear down right after.
TEST(GlobalQueueTest, DestructionRunsQueuedTasksThenJoinsEveryWorker) {
    std::mutex m;
    std::condition_variable cv;
    int arrived = 0;
    std::atomic<int> ran{0};
    const int freed = threadStateFreed;
    {
        GlobalQueue q(4);
        // Four tasks that wait for each other hold four workers at once.
        for (int i = 0; i < 4; ++i) {
            q.async([&] {
                threadState.used = true;
                std::unique_lock lock(m);
                ++arrived;
                cv.notify_all();
                cv.wait(lock, [&] { return arrived == 4; });
                ++ran;
            });
        }
        for (int i = 0; i < 20; ++i) {
            q.async([&] {
                threadState.used = true;
                ++ran;
            });
        }
    }
    EXPECT_EQ(ran, 24);
    EXPECT_EQ(threadStateFreed - freed, 4);
}

// A burst's workers that then sit idle past the limit end, joined by the next async(): the
// thread count comes back down and none ends on its own; within the limit they stay.
TEST(GlobalQueueTest, WorkersIdleBeyondTheLimitAreEndedAndJoinedByTheNextTask) {
    struct Case {
        const char* name;
        double idleSeconds;
        size_t threadsAfter;
    };
    const Case cases[] = {{"idle past the limit", 0.05, 1}, {"idle within the limit", 3600, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GlobalQueue q(8, c.idleSeconds);
        std::mutex m;
        std::condition_variable cv;
        int arrived = 0;
        // Eight tasks that wait for each other hold eight workers at once.
        for (int i = 0; i < 8; ++i) {
            q.async([&] {
                threadState.used = true;
                std::unique_lock lock(m);
                ++arrived;
                cv.notify_all();
                cv.wait(lock, [&] { return arrived == 8; });
            });
        }
        ASSERT_TRUE(q.waitIdle(10));
        ASSERT_EQ(q.threadCount(), 8u);
        const int freed = threadStateFreed;
        // Idle is only counted from here on, so longer than the short limit.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));

        std::atomic<bool> ran{false};
        q.async([&] { ran = true; });
        EXPECT_EQ(q.threadCount(), c.threadsAfter);
        // Joined: the ended workers' thread-local state is gone when async() returns.
        EXPECT_EQ(threadStateFreed - freed, static_cast<int>(8 - c.threadsAfter));
        ASSERT_TRUE(q.waitIdle(10));
        EXPECT_TRUE(ran);
        ASSERT_TRUE(q.finish(10));
    }
}

}  // namespace
}  // namespace platform
