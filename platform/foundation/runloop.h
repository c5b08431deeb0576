#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform {

// Time source for the main loop's timers. Tests install a VirtualClock so a
// 15-second wait takes no real time.
class Clock {
  public:
    virtual ~Clock() = default;
    // Monotonic seconds, arbitrary origin.
    virtual double now() const = 0;
    // Seconds since the Unix epoch, for dates.
    virtual double wallNow() const = 0;
};

class RealClock : public Clock {
  public:
    double now() const override;
    double wallNow() const override;
};

// Stands still until advance(). advance() on the main thread, while this clock is
// installed on the main loop, fires every timer that falls due, in deadline order,
// with the clock set to each timer's deadline, and runs the tasks they post.
class VirtualClock : public Clock {
  public:
    // Wall time starts at 2015-06-01 00:00:00 UTC unless given.
    explicit VirtualClock(double wallStart = 1433116800.0);
    double now() const override;
    double wallNow() const override;
    void advance(double seconds);
    // Moves time without firing anything (used by the main loop while stepping).
    void setNow(double monotonicSeconds);

  private:
    std::atomic<double> now_{1000.0};
    double wallOffset_;
};

// Something that runs tasks.
class Queue {
  public:
    virtual ~Queue() = default;
    virtual void async(std::function<void()> fn) = 0;
};

// Handle of a one-shot delayed task; copies share the task. Dropping it does not cancel.
class Cancellable {
  public:
    Cancellable() = default;
    void cancel();
    bool isCancelled() const;
    // True until it fired or was cancelled.
    bool isPending() const;

    struct State;
    explicit Cancellable(std::shared_ptr<State> s) : state_(std::move(s)) {}

  private:
    std::shared_ptr<State> state_;
};

// A repeating timer on the main loop. Move-only; it stops when invalidated or when
// the handle is destroyed, so an owner that goes away never gets called.
class Timer {
  public:
    Timer() = default;
    ~Timer();
    Timer(Timer&& other) noexcept;
    Timer& operator=(Timer&& other) noexcept;
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    void invalidate();
    bool isValid() const;

    explicit Timer(std::shared_ptr<Cancellable::State> s) : state_(std::move(s)) {}

  private:
    std::shared_ptr<Cancellable::State> state_;
};

// The main run loop: a FIFO task queue plus timers, run by whoever pumps it on the
// main thread (runUntil / runOnce / drain / run). Tasks may be posted from any thread.
class MainQueue : public Queue {
  public:
    MainQueue();
    ~MainQueue() override;
    MainQueue(const MainQueue&) = delete;
    MainQueue& operator=(const MainQueue&) = delete;

    void async(std::function<void()> fn) override;
    // Runs fn on the main loop once `delaySeconds` have passed on the loop's clock.
    Cancellable after(double delaySeconds, std::function<void()> fn);
    // Runs fn every `intervalSeconds` (at least 1 ms) until the timer is invalidated.
    [[nodiscard]] Timer scheduleRepeating(double intervalSeconds, std::function<void()> fn);

    // Pumps tasks and timers until pred() holds (true) or `timeoutSeconds` of real time
    // pass (false). The timeout is always real time, so work coming back from threads
    // can land; a virtual clock's timers move only with VirtualClock::advance().
    bool runUntil(const std::function<bool()>& pred, double timeoutSeconds);
    // Runs the tasks queued now and the timers due now; waits up to `maxWaitSeconds`
    // of real time for work if there is none. Returns true if anything ran.
    bool runOnce(double maxWaitSeconds = 0);
    // Runs until no task is queued and no timer is due. Returns the number run.
    size_t drain();
    // Pumps until stop() (the program's main loop).
    void run();
    void stop();

    bool isMainThread() const;
    // Makes the calling thread the main thread.
    void adoptCurrentThread();

    void setClock(std::shared_ptr<Clock> clock);
    std::shared_ptr<Clock> clock() const;
    double now() const;

    size_t pendingTaskCount() const;
    size_t pendingTimerCount() const;
    // Real seconds until the earliest timer falls due (0 when one is due, a large number
    // when none is pending or the clock is virtual).
    double secondsToNextTimer() const;

    // Called, on the posting thread, whenever work is posted from a thread other than the
    // main one: a loop that sleeps on something else than this queue (a window's events)
    // wakes up through it. It must be cheap and must not post to this queue. Null: none.
    // Returns a token for clearWakeUp.
    uint64_t setWakeUp(std::function<void()> wakeUp);
    // Takes the wake-up away unless another was set since the one `token` came with.
    void clearWakeUp(uint64_t token);
    // Wakes whoever sleeps on the loop (a runOnce, a runUntil, a window through the wake-up)
    // with no work posted: for news another thread left where the loop looks (a picture
    // drawn off the loop). Any thread.
    void wake();

    // Drops every task and timer, installs a real clock and adopts the calling thread.
    void resetForTesting();

    // Used by VirtualClock::advance.
    void advanceVirtualClock(VirtualClock& clock, double target);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Concurrent queue backed by a thread pool that grows while every worker is busy
// (tasks may block, e.g. waiting for an answer), up to a cap.
class GlobalQueue : public Queue {
  public:
    // Workers idle for idleSeconds end at the next async(), so a burst does not keep them.
    explicit GlobalQueue(size_t maxThreads = 64, double idleSeconds = 5.0);
    // Runs the tasks already queued, then joins every worker; destroyed from one of its own
    // tasks, that worker is let go and ends once the task returns.
    ~GlobalQueue() override;
    void async(std::function<void()> fn) override;
    // Waits until no task is queued or running; false at the timeout.
    bool waitIdle(double timeoutSeconds);
    // Runs what is queued, then ends every worker and joins it; false at the timeout,
    // with the workers left running. Tasks posted later start new workers.
    bool finish(double timeoutSeconds);
    size_t threadCount() const;

  private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

// One worker thread running tasks in order. Destruction runs the tasks already
// queued, then joins the worker.
class SerialQueue : public Queue {
  public:
    explicit SerialQueue(std::string label = "serial");
    ~SerialQueue() override;
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void async(std::function<void()> fn) override;
    // Runs fn on the worker and waits for it; runs it inline when called from the worker.
    void sync(const std::function<void()>& fn);
    bool isCurrent() const;
    const std::string& label() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

MainQueue& mainQueue();
GlobalQueue& globalQueue();
inline void dispatchMain(std::function<void()> fn) {
    mainQueue().async(std::move(fn));
}
inline void dispatchGlobal(std::function<void()> fn) {
    globalQueue().async(std::move(fn));
}
inline bool isMainThread() {
    return mainQueue().isMainThread();
}
// The main loop's clock.
inline double monotonicNow() {
    return mainQueue().now();
}
double wallNow();

}  // namespace platform
