#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "platform/foundation/mutex.h"

namespace platform {

// The threads of a worker pool, and the pool's lock. A worker never ends on its own: whoever
// adds work tells the workers idle for longer than the limit to end, and joins them. So a burst
// does not keep its threads for the life of the process, and no thread is ever left finished
// and unjoined, nor ends by itself while the process exits (its libraries' thread state freed
// after their own teardown). Where that does not hold: a pool ended from a task of one of its
// own workers cannot join that one, so joinAll lets it go, to end by itself once the task
// returns; and the process's own pool (globalQueue()) is never destroyed, so its workers are
// never joined: they wait for work until the process ends.
//
// Every call is made under `mutex`, and the compiler checks it: what the pool keeps beside its
// workers is OKAVO_GUARDED_BY(workers.mutex) too. The threads handed back are joined after the
// lock is released (joinAll).
class PoolWorkers {
  public:
    using Clock = std::chrono::steady_clock;
    // A worker's state, read and written only through the calls below, under the lock.
    class Worker {
        friend class PoolWorkers;
        bool idle = false;
        bool told = false;  // told to end: it returns from its body at the next wake
        Clock::time_point idleSince;
    };

    // Workers idle for idleSeconds (none below zero) are told to end at the next retireIdle().
    explicit PoolWorkers(double idleSeconds)
        : idleLimit_(std::chrono::duration_cast<Clock::duration>(
              std::chrono::duration<double>(idleSeconds > 0 ? idleSeconds : 0))) {}
    PoolWorkers(const PoolWorkers&) = delete;
    PoolWorkers& operator=(const PoolWorkers&) = delete;

    // The pool's lock.
    mutable Mutex mutex;

    // Starts a thread running body with its own state.
    void start(std::function<void(Worker&)> body) OKAVO_REQUIRES(mutex);
    size_t size() const OKAVO_REQUIRES(mutex) { return workers_.size(); }

    // A worker about to wait for work, and leaving that wait.
    void waiting(Worker& worker) OKAVO_REQUIRES(mutex) {
        worker.idle = true;
        worker.idleSince = Clock::now();
    }
    void working(Worker& worker) OKAVO_REQUIRES(mutex) { worker.idle = false; }
    // Whether it was told to end.
    bool told(const Worker& worker) const OKAVO_REQUIRES(mutex) { return worker.told; }

    // Tells the workers idle for longer than the limit to end, the longest idle first, leaving
    // keepIdle idle ones for the work already queued. The pool wakes its workers after this.
    std::vector<std::thread> retireIdle(size_t keepIdle) OKAVO_REQUIRES(mutex) {
        return retireIdle(keepIdle, idleLimit_);
    }
    // The same with a limit of the caller's: zero ends every idle worker beyond keepIdle.
    std::vector<std::thread> retireIdle(size_t keepIdle, Clock::duration idleFor)
        OKAVO_REQUIRES(mutex);
    // Every worker's thread, for the pool's end.
    std::vector<std::thread> takeAll() OKAVO_REQUIRES(mutex);

  private:
    struct Entry {
        std::shared_ptr<Worker> worker;
        std::thread thread;
    };
    const Clock::duration idleLimit_;
    std::vector<Entry> workers_ OKAVO_GUARDED_BY(mutex);
};

// Joins the threads; one that is the caller's own is let go instead.
void joinAll(std::vector<std::thread>& threads);

}  // namespace platform
