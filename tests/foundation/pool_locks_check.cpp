// A pool as the shipped ones are built, compiled by this build's compiler with this build's
// flags: as written it compiles, and each of the faults below, picked by its macro, does not
// (see CMakeLists.txt).

#include <deque>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "platform/foundation/mutex.h"
#include "platform/foundation/pool_workers.h"

namespace {

using platform::CondVar;
using platform::MutexLock;
using platform::PoolWorkers;

struct Pool {
    PoolWorkers workers{5.0};
    CondVar wake;
    std::deque<std::function<void()>> tasks OKAVO_GUARDED_BY(workers.mutex);

    void work(PoolWorkers::Worker& me) {
        MutexLock lock(workers.mutex);
        for (;;) {
            workers.waiting(me);
            while (!workers.told(me) && tasks.empty()) wake.wait(lock);
#ifdef TOLD_AFTER_UNLOCK
            lock.unlock();
#endif
            workers.working(me);
            if (workers.told(me)) return;
#ifdef WORKER_STATE_DIRECTLY
            me.idle = false;
#endif
            auto fn = std::move(tasks.front());
            tasks.pop_front();
            lock.unlock();
            fn();
            lock.lock();
        }
    }
};

void add(const std::shared_ptr<Pool>& pool, std::function<void()> fn) {
    std::vector<std::thread> ended;
    {
#ifndef START_UNLOCKED
        MutexLock lock(pool->workers.mutex);
#endif
        pool->tasks.push_back(std::move(fn));
        ended = pool->workers.retireIdle(pool->tasks.size());
        pool->workers.start([pool](PoolWorkers::Worker& me) { pool->work(me); });
    }
    pool->wake.notifyAll();
    platform::joinAll(ended);
}

size_t queued(const Pool& pool) {
#ifndef READ_UNLOCKED
    MutexLock lock(pool.workers.mutex);
#endif
    return pool.tasks.size();
}

}  // namespace

int main() {
    auto pool = std::make_shared<Pool>();
    add(pool, [] {});
    return int(queued(*pool));
}
