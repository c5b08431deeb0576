#include "platform/foundation/pool_workers.h"

#include <algorithm>
#include <utility>

namespace platform {

void PoolWorkers::start(std::function<void(Worker&)> body) {
    auto worker = std::make_shared<Worker>();
    std::thread thread([worker, body = std::move(body)] { body(*worker); });
    workers_.push_back(Entry{std::move(worker), std::move(thread)});
}

std::vector<std::thread> PoolWorkers::retireIdle(size_t keepIdle, Clock::duration idleFor) {
    std::vector<std::thread> ended;
    const Clock::time_point before = Clock::now() - idleFor;
    // The idle ones by when they went idle, the longest idle first.
    std::vector<std::pair<Clock::time_point, size_t>> idle;
    for (size_t i = 0; i < workers_.size(); ++i) {
        if (workers_[i].worker->idle) idle.emplace_back(workers_[i].worker->idleSince, i);
    }
    if (idle.size() <= keepIdle) return ended;
    std::sort(idle.begin(), idle.end());
    idle.resize(idle.size() - keepIdle);
    std::vector<size_t> leaving;
    for (const auto& [since, i] : idle) {
        if (since > before) break;
        workers_[i].worker->told = true;
        leaving.push_back(i);
    }
    // Back to front, so the indices left stay valid.
    std::sort(leaving.rbegin(), leaving.rend());
    for (size_t i : leaving) {
        ended.push_back(std::move(workers_[i].thread));
        workers_.erase(workers_.begin() + static_cast<std::ptrdiff_t>(i));
    }
    return ended;
}

std::vector<std::thread> PoolWorkers::takeAll() {
    std::vector<std::thread> all;
    for (Entry& e : workers_) all.push_back(std::move(e.thread));
    workers_.clear();
    return all;
}

void joinAll(std::vector<std::thread>& threads) {
    for (std::thread& t : threads) {
        if (!t.joinable()) continue;
        if (t.get_id() == std::this_thread::get_id()) {
            t.detach();
        } else {
            t.join();
        }
    }
    threads.clear();
}

}  // namespace platform
