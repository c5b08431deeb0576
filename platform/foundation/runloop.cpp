#include "platform/foundation/runloop.h"

#include "platform/foundation/mutex.h"
#include "platform/foundation/pool_workers.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace platform {

namespace {

double steadySeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// ---- clocks

double RealClock::now() const {
    return steadySeconds();
}

double RealClock::wallNow() const {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

VirtualClock::VirtualClock(double wallStart) : wallOffset_(wallStart - 1000.0) {}

double VirtualClock::now() const {
    return now_.load();
}

double VirtualClock::wallNow() const {
    return now_.load() + wallOffset_;
}

void VirtualClock::setNow(double monotonicSeconds) {
    now_.store(monotonicSeconds);
}

void VirtualClock::advance(double seconds) {
    if (seconds < 0) seconds = 0;
    mainQueue().advanceVirtualClock(*this, now() + seconds);
}

// ---- timer state

struct Cancellable::State {
    std::atomic<bool> cancelled{false};
    std::atomic<bool> done{false};
};

void Cancellable::cancel() {
    if (state_) state_->cancelled.store(true);
}

bool Cancellable::isCancelled() const {
    return state_ && state_->cancelled.load();
}

bool Cancellable::isPending() const {
    return state_ && !state_->cancelled.load() && !state_->done.load();
}

Timer::~Timer() {
    invalidate();
}

Timer::Timer(Timer&& other) noexcept : state_(std::move(other.state_)) {}

Timer& Timer::operator=(Timer&& other) noexcept {
    if (this != &other) {
        invalidate();
        state_ = std::move(other.state_);
    }
    return *this;
}

void Timer::invalidate() {
    if (state_) {
        state_->cancelled.store(true);
        state_.reset();
    }
}

bool Timer::isValid() const {
    return state_ && !state_->cancelled.load();
}

// ---- main queue

namespace {

struct TimerEntry {
    std::shared_ptr<Cancellable::State> state;
    std::function<void()> fn;
    double interval = 0;  // 0: one-shot
};

// Timers keyed by (deadline, sequence) so equal deadlines fire in scheduling order.
using TimerKey = std::pair<double, uint64_t>;

}  // namespace

struct MainQueue::Impl {
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> tasks;
    std::map<TimerKey, TimerEntry> timers;
    uint64_t nextSeq = 0;
    std::shared_ptr<Clock> clock = std::make_shared<RealClock>();
    std::atomic<std::thread::id> mainThread{std::this_thread::get_id()};
    bool stopRequested = false;
    std::shared_ptr<const std::function<void()>> wakeUp;
    uint64_t wakeUpToken = 0;  // of the wake-up set last

    // With the lock held, as work is posted: the wake-up to call once it is unlocked (null on
    // the main thread, which finds the work itself).
    std::shared_ptr<const std::function<void()>> wakeUpForPoster() const {
        if (mainThread.load() == std::this_thread::get_id()) return nullptr;
        return wakeUp;
    }

    // Makes a change to the queue under the lock, then wakes the loop: through the condition
    // where it waits here, through its wake-up where it sleeps elsewhere.
    template <class Change>
    void changeAndWake(Change&& change) {
        std::shared_ptr<const std::function<void()>> wakeUp;
        {
            std::lock_guard lock(mutex);
            change();
            wakeUp = wakeUpForPoster();
        }
        wake.notify_one();
        if (wakeUp) (*wakeUp)();
    }

    void addTimer(double deadline, TimerEntry entry) {
        timers.emplace(TimerKey{deadline, nextSeq++}, std::move(entry));
    }

    // Runs the tasks queued at this moment; returns how many ran.
    size_t runTaskBatch() {
        std::deque<std::function<void()>> batch;
        {
            std::lock_guard lock(mutex);
            batch.swap(tasks);
        }
        size_t n = 0;
        while (!batch.empty()) {
            auto fn = std::move(batch.front());
            batch.pop_front();
            if (fn) fn();
            ++n;
        }
        return n;
    }

    // Pops the earliest timer due at `time`, if any, rescheduling a repeating one.
    bool popDueTimer(double time, std::function<void()>& fn,
                     std::shared_ptr<Cancellable::State>& state) {
        std::lock_guard lock(mutex);
        while (!timers.empty()) {
            auto it = timers.begin();
            if (it->first.first > time) return false;
            TimerEntry entry = std::move(it->second);
            double deadline = it->first.first;
            timers.erase(it);
            if (entry.state->cancelled.load()) continue;
            state = entry.state;
            if (entry.interval > 0) {
                fn = entry.fn;
                // Next firing from the planned deadline; skip missed ones as the
                // platform timer does rather than firing a burst.
                double next = deadline + entry.interval;
                if (next <= time) {
                    next = deadline +
                           entry.interval * (std::floor((time - deadline) / entry.interval) + 1);
                }
                addTimer(next, std::move(entry));
            } else {
                fn = std::move(entry.fn);
                state->done.store(true);
            }
            return true;
        }
        return false;
    }

    size_t fireDueTimers(double time) {
        size_t n = 0;
        std::function<void()> fn;
        std::shared_ptr<Cancellable::State> state;
        while (popDueTimer(time, fn, state)) {
            // Checked again here: an invalidate from inside an earlier callback counts.
            if (!state->cancelled.load() && fn) {
                fn();
                ++n;
            }
            fn = nullptr;
        }
        return n;
    }

    std::shared_ptr<Clock> currentClock() const {
        std::lock_guard lock(mutex);
        return clock;
    }

    // Real seconds until the earliest timer, as far as a real clock can tell.
    double nextTimerIn() const {
        std::lock_guard lock(mutex);
        if (timers.empty()) return 1e9;
        if (dynamic_cast<VirtualClock*>(clock.get())) return 1e9;
        return timers.begin()->first.first - clock->now();
    }
};

MainQueue::MainQueue() : impl_(std::make_unique<Impl>()) {}

MainQueue::~MainQueue() = default;

void MainQueue::async(std::function<void()> fn) {
    impl_->changeAndWake([&] { impl_->tasks.push_back(std::move(fn)); });
}

Cancellable MainQueue::after(double delaySeconds, std::function<void()> fn) {
    auto state = std::make_shared<Cancellable::State>();
    impl_->changeAndWake([&] {
        double deadline = impl_->clock->now() + std::max(0.0, delaySeconds);
        impl_->addTimer(deadline, TimerEntry{state, std::move(fn), 0});
    });
    return Cancellable(state);
}

Timer MainQueue::scheduleRepeating(double intervalSeconds, std::function<void()> fn) {
    auto state = std::make_shared<Cancellable::State>();
    double interval = std::max(0.001, intervalSeconds);
    impl_->changeAndWake([&] {
        double deadline = impl_->clock->now() + interval;
        impl_->addTimer(deadline, TimerEntry{state, std::move(fn), interval});
    });
    return Timer(state);
}

void MainQueue::wake() {
    impl_->changeAndWake([] {});
}

bool MainQueue::runOnce(double maxWaitSeconds) {
    size_t ran = impl_->runTaskBatch();
    ran += impl_->fireDueTimers(impl_->currentClock()->now());
    if (ran > 0 || maxWaitSeconds <= 0) return ran > 0;
    {
        std::unique_lock lock(impl_->mutex);
        double wait = maxWaitSeconds;
        if (!impl_->timers.empty() && !dynamic_cast<VirtualClock*>(impl_->clock.get())) {
            wait = std::min(wait, impl_->timers.begin()->first.first - impl_->clock->now());
        }
        if (impl_->tasks.empty() && wait > 0) {
            impl_->wake.wait_for(lock, std::chrono::duration<double>(wait));
        }
    }
    ran += impl_->runTaskBatch();
    ran += impl_->fireDueTimers(impl_->currentClock()->now());
    return ran > 0;
}

size_t MainQueue::drain() {
    size_t total = 0;
    for (;;) {
        size_t n = impl_->runTaskBatch();
        n += impl_->fireDueTimers(impl_->currentClock()->now());
        if (n == 0) return total;
        total += n;
    }
}

bool MainQueue::runUntil(const std::function<bool()>& pred, double timeoutSeconds) {
    const double deadline = steadySeconds() + std::max(0.0, timeoutSeconds);
    if (!isMainThread()) {
        // Only the main thread may run main-loop work; elsewhere just wait for pred.
        for (;;) {
            if (pred()) return true;
            if (steadySeconds() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    for (;;) {
        drain();
        if (pred()) return true;
        double left = deadline - steadySeconds();
        if (left <= 0) return false;
        // Wake for new tasks, the next real timer, or a short slice so a predicate on
        // state changed by another thread without posting is still noticed.
        double wait = std::min({left, impl_->nextTimerIn(), 0.005});
        std::unique_lock lock(impl_->mutex);
        if (impl_->tasks.empty() && wait > 0) {
            impl_->wake.wait_for(lock, std::chrono::duration<double>(wait));
        }
    }
}

void MainQueue::run() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopRequested = false;
    }
    for (;;) {
        drain();
        std::unique_lock lock(impl_->mutex);
        if (impl_->stopRequested) return;
        if (!impl_->tasks.empty()) continue;
        double wait = 0.5;
        if (!impl_->timers.empty() && !dynamic_cast<VirtualClock*>(impl_->clock.get())) {
            wait = std::min(wait, impl_->timers.begin()->first.first - impl_->clock->now());
        }
        if (wait > 0) impl_->wake.wait_for(lock, std::chrono::duration<double>(wait));
    }
}

void MainQueue::stop() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopRequested = true;
    }
    impl_->wake.notify_all();
}

bool MainQueue::isMainThread() const {
    return impl_->mainThread.load() == std::this_thread::get_id();
}

void MainQueue::adoptCurrentThread() {
    impl_->mainThread.store(std::this_thread::get_id());
}

void MainQueue::setClock(std::shared_ptr<Clock> clock) {
    if (!clock) clock = std::make_shared<RealClock>();
    {
        std::lock_guard lock(impl_->mutex);
        // Keep each timer's remaining time across the change of clock.
        double oldNow = impl_->clock->now();
        double newNow = clock->now();
        std::map<TimerKey, TimerEntry> moved;
        for (auto& [key, entry] : impl_->timers) {
            moved.emplace(TimerKey{key.first - oldNow + newNow, key.second}, std::move(entry));
        }
        impl_->timers.swap(moved);
        impl_->clock = std::move(clock);
    }
    impl_->wake.notify_all();
}

std::shared_ptr<Clock> MainQueue::clock() const {
    return impl_->currentClock();
}

double MainQueue::now() const {
    return impl_->currentClock()->now();
}

size_t MainQueue::pendingTaskCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->tasks.size();
}

double MainQueue::secondsToNextTimer() const {
    return std::max(0.0, impl_->nextTimerIn());
}

uint64_t MainQueue::setWakeUp(std::function<void()> wakeUp) {
    std::lock_guard lock(impl_->mutex);
    impl_->wakeUp =
        wakeUp ? std::make_shared<const std::function<void()>>(std::move(wakeUp)) : nullptr;
    return ++impl_->wakeUpToken;
}

void MainQueue::clearWakeUp(uint64_t token) {
    std::lock_guard lock(impl_->mutex);
    if (token == impl_->wakeUpToken) impl_->wakeUp = nullptr;
}

size_t MainQueue::pendingTimerCount() const {
    std::lock_guard lock(impl_->mutex);
    size_t n = 0;
    for (const auto& [key, entry] : impl_->timers) {
        if (!entry.state->cancelled.load()) ++n;
    }
    return n;
}

void MainQueue::resetForTesting() {
    std::deque<std::function<void()>> tasks;
    std::map<TimerKey, TimerEntry> timers;
    {
        std::lock_guard lock(impl_->mutex);
        tasks.swap(impl_->tasks);
        timers.swap(impl_->timers);
        impl_->clock = std::make_shared<RealClock>();
        impl_->stopRequested = false;
    }
    adoptCurrentThread();
    // Captured objects are released here, outside the lock.
}

void MainQueue::advanceVirtualClock(VirtualClock& clock, double target) {
    bool installed;
    {
        std::lock_guard lock(impl_->mutex);
        installed = impl_->clock.get() == &clock;
    }
    if (!installed || !isMainThread()) {
        clock.setNow(std::max(clock.now(), target));
        impl_->wake.notify_all();
        return;
    }
    impl_->runTaskBatch();
    for (;;) {
        double next;
        {
            std::lock_guard lock(impl_->mutex);
            while (!impl_->timers.empty() &&
                   impl_->timers.begin()->second.state->cancelled.load()) {
                impl_->timers.erase(impl_->timers.begin());
            }
            if (impl_->timers.empty() || impl_->timers.begin()->first.first > target) break;
            next = impl_->timers.begin()->first.first;
        }
        if (next > clock.now()) clock.setNow(next);
        impl_->fireDueTimers(clock.now());
        drain();
    }
    if (target > clock.now()) clock.setNow(target);
    drain();
}

// ---- global queue

struct GlobalQueue::Impl {
    Impl(size_t maxThreads, double idleSeconds)
        : maxThreads(std::max<size_t>(1, maxThreads)), workers(idleSeconds) {}

    const size_t maxThreads;
    // Joined by finish(), by async() once idle too long, or by the queue's end: a thread only
    // counts as ended once its thread-local state (libraries' too) has been freed. Its lock
    // guards the rest.
    PoolWorkers workers;
    CondVar wake;
    CondVar idle;
    std::deque<std::function<void()>> tasks OKAVO_GUARDED_BY(workers.mutex);
    size_t threads OKAVO_GUARDED_BY(workers.mutex) = 0;  // workers not told to end
    size_t busy OKAVO_GUARDED_BY(workers.mutex) = 0;
    bool stopping OKAVO_GUARDED_BY(workers.mutex) = false;

    void work(PoolWorkers::Worker& me) {
        MutexLock lock(workers.mutex);
        for (;;) {
            workers.waiting(me);
            while (!workers.told(me) && !stopping && tasks.empty()) wake.wait(lock);
            workers.working(me);
            if (workers.told(me)) return;  // counted out and joined by the one who told it
            if (tasks.empty()) {
                --threads;
                idle.notifyAll();
                return;
            }
            auto fn = std::move(tasks.front());
            tasks.pop_front();
            ++busy;
            lock.unlock();
            if (fn) fn();
            fn = nullptr;
            lock.lock();
            --busy;
            if (busy == 0 && tasks.empty()) idle.notifyAll();
        }
    }
};

GlobalQueue::GlobalQueue(size_t maxThreads, double idleSeconds)
    : impl_(std::make_shared<Impl>(maxThreads, idleSeconds)) {}

GlobalQueue::~GlobalQueue() {
    // The workers run what is queued, then end.
    std::vector<std::thread> ended;
    {
        MutexLock lock(impl_->workers.mutex);
        impl_->stopping = true;
        ended = impl_->workers.takeAll();
    }
    impl_->wake.notifyAll();
    joinAll(ended);
}

void GlobalQueue::async(std::function<void()> fn) {
    std::vector<std::thread> ended;
    {
        MutexLock lock(impl_->workers.mutex);
        impl_->tasks.push_back(std::move(fn));
        ended = impl_->workers.retireIdle(impl_->tasks.size());
        impl_->threads -= ended.size();
        // Grow while every worker is busy: tasks may block waiting for an answer.
        size_t idleWorkers = impl_->threads - impl_->busy;
        if (idleWorkers < impl_->tasks.size() && impl_->threads < impl_->maxThreads) {
            ++impl_->threads;
            auto impl = impl_;
            impl_->workers.start([impl](PoolWorkers::Worker& me) { impl->work(me); });
        }
    }
    if (ended.empty()) {
        impl_->wake.notifyOne();
    } else {
        impl_->wake.notifyAll();
        joinAll(ended);
    }
}

bool GlobalQueue::finish(double timeoutSeconds) {
    std::vector<std::thread> ended;
    {
        const CondVar::Clock::time_point deadline = CondVar::deadlineAfter(timeoutSeconds);
        MutexLock lock(impl_->workers.mutex);
        impl_->stopping = true;
        impl_->wake.notifyAll();
        while (!(impl_->threads == 0 && impl_->tasks.empty())) {
            if (!impl_->idle.waitUntil(lock, deadline)) break;
        }
        const bool done = impl_->threads == 0 && impl_->tasks.empty();
        impl_->stopping = false;
        if (!done) return false;
        ended = impl_->workers.takeAll();
    }
    joinAll(ended);
    return true;
}

bool GlobalQueue::waitIdle(double timeoutSeconds) {
    const CondVar::Clock::time_point deadline = CondVar::deadlineAfter(timeoutSeconds);
    MutexLock lock(impl_->workers.mutex);
    while (!(impl_->busy == 0 && impl_->tasks.empty())) {
        if (!impl_->idle.waitUntil(lock, deadline)) break;
    }
    return impl_->busy == 0 && impl_->tasks.empty();
}

size_t GlobalQueue::threadCount() const {
    MutexLock lock(impl_->workers.mutex);
    return impl_->threads;
}

// ---- serial queue

struct SerialQueue::Impl {
    std::string label;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> tasks;
    bool stopping = false;
    std::thread worker;
    std::thread::id workerId;
};

SerialQueue::SerialQueue(std::string label) : impl_(std::make_unique<Impl>()) {
    impl_->label = std::move(label);
    Impl* impl = impl_.get();
    impl_->worker = std::thread([impl] {
        std::unique_lock lock(impl->mutex);
        for (;;) {
            impl->wake.wait(lock, [&] { return impl->stopping || !impl->tasks.empty(); });
            if (impl->tasks.empty()) return;
            auto fn = std::move(impl->tasks.front());
            impl->tasks.pop_front();
            lock.unlock();
            if (fn) fn();
            fn = nullptr;
            lock.lock();
        }
    });
    impl_->workerId = impl_->worker.get_id();
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
    }
    impl_->wake.notify_all();
    if (impl_->worker.get_id() == std::this_thread::get_id()) {
        impl_->worker.detach();  // destroyed from its own task; cannot join itself
        impl_.release();         // the detached worker still uses the state
        return;
    }
    impl_->worker.join();
}

void SerialQueue::async(std::function<void()> fn) {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->tasks.push_back(std::move(fn));
    }
    impl_->wake.notify_one();
}

void SerialQueue::sync(const std::function<void()>& fn) {
    if (isCurrent()) {
        fn();
        return;
    }
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    async([&] {
        fn();
        std::lock_guard lock(m);
        done = true;
        cv.notify_one();
    });
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return done; });
}

bool SerialQueue::isCurrent() const {
    return impl_->workerId == std::this_thread::get_id();
}

const std::string& SerialQueue::label() const {
    return impl_->label;
}

// ---- singletons

MainQueue& mainQueue() {
    // Never destroyed: threads may still post while the process exits.
    static MainQueue* queue = new MainQueue();
    return *queue;
}

GlobalQueue& globalQueue() {
    static GlobalQueue* queue = new GlobalQueue();
    return *queue;
}

double wallNow() {
    return mainQueue().clock()->wallNow();
}

}  // namespace platform
