#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace platform {

// The threads of a worker pool. A worker never ends on its own: whoever adds work tells the
// workers idle for longer than the limit to end, and joins them. So a burst does not keep its
// threads for the life of the process, and no thread is ever left finished and unjoined, nor
// ends by itself while the process exits (its libraries' thread state freed after their own
// teardown). Every call runs under the pool's lock; the threads handed back are joined after it
// is released (joinAll).
class PoolWorkers {
  public:
    using Clock = std::chrono::steady_clock;
    // A worker's state, read and written under the pool's lock.
    struct Worker {
        bool idle = false;
        bool told = false;  // told to end: it returns from its body at the next wake
        Clock::time_point idleSince;
    };

    // Workers idle for idleSeconds (none below zero) are told to end at the next retireIdle().
    explicit PoolWorkers(double idleSeconds)
        : idleLimit_(std::chrono::duration_cast<Clock::duration>(
              std::chrono::duration<double>(idleSeconds > 0 ? idleSeconds : 0))) {}

    // Starts a thread running body with its own state.
    void start(std::function<void(Worker&)> body);
    size_t size() const { return workers_.size(); }

    // A worker about to wait for work, and leaving that wait.
    static void waiting(Worker& worker) {
        worker.idle = true;
        worker.idleSince = Clock::now();
    }
    static void working(Worker& worker) { worker.idle = false; }

    // Tells the workers idle for longer than the limit to end, the longest idle first, leaving
    // keepIdle idle ones for the work already queued. The pool wakes its workers after this.
    std::vector<std::thread> retireIdle(size_t keepIdle) {
        return retireIdle(keepIdle, idleLimit_);
    }
    // The same with a limit of the caller's: zero ends every idle worker beyond keepIdle.
    std::vector<std::thread> retireIdle(size_t keepIdle, Clock::duration idleFor);
    // Every worker's thread, for the pool's end.
    std::vector<std::thread> takeAll();

  private:
    struct Entry {
        std::shared_ptr<Worker> worker;
        std::thread thread;
    };
    Clock::duration idleLimit_;
    std::vector<Entry> workers_;
};

// Joins the threads; one that is the caller's own is let go instead.
void joinAll(std::vector<std::thread>& threads);

}  // namespace platform
