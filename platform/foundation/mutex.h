#pragma once

// A mutex the compiler checks: clang's thread-safety analysis (-Wthread-safety, an error in
// this build) proves that what is OKAVO_GUARDED_BY a Mutex is only touched, and what
// OKAVO_REQUIRES it only called, while it is held. The standard library's std::mutex carries
// no such annotations, so code on it goes unchecked.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define OKAVO_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define OKAVO_THREAD_ANNOTATION(x)
#endif

#define OKAVO_CAPABILITY(name) OKAVO_THREAD_ANNOTATION(capability(name))
#define OKAVO_SCOPED_CAPABILITY OKAVO_THREAD_ANNOTATION(scoped_lockable)
#define OKAVO_GUARDED_BY(m) OKAVO_THREAD_ANNOTATION(guarded_by(m))
#define OKAVO_PT_GUARDED_BY(m) OKAVO_THREAD_ANNOTATION(pt_guarded_by(m))
#define OKAVO_REQUIRES(...) OKAVO_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define OKAVO_ACQUIRE(...) OKAVO_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define OKAVO_RELEASE(...) OKAVO_THREAD_ANNOTATION(release_capability(__VA_ARGS__))

namespace platform {

class OKAVO_CAPABILITY("mutex") Mutex {
  public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock() OKAVO_ACQUIRE() { mutex_.lock(); }
    void unlock() OKAVO_RELEASE() { mutex_.unlock(); }

  private:
    friend class MutexLock;
    std::mutex mutex_;
};

// Holds a Mutex for its scope; unlock() and lock() let it go and take it again within it.
class OKAVO_SCOPED_CAPABILITY MutexLock {
  public:
    explicit MutexLock(Mutex& mutex) OKAVO_ACQUIRE(mutex) : lock_(mutex.mutex_) {}
    ~MutexLock() OKAVO_RELEASE() {}
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

    void lock() OKAVO_ACQUIRE() { lock_.lock(); }
    void unlock() OKAVO_RELEASE() { lock_.unlock(); }

  private:
    friend class CondVar;
    std::unique_lock<std::mutex> lock_;
};

// Waited on under a MutexLock. The waits take no condition: the analysis checks a lambda
// apart from the lock its caller holds, so the caller loops, where it is checked:
//   while (!ready) wake.wait(lock);
class CondVar {
  public:
    using Clock = std::chrono::steady_clock;

    void wait(MutexLock& lock) { cv_.wait(lock.lock_); }
    // False once `deadline` has passed.
    bool waitUntil(MutexLock& lock, Clock::time_point deadline) {
        return cv_.wait_until(lock.lock_, deadline) == std::cv_status::no_timeout;
    }
    void notifyOne() { cv_.notify_one(); }
    void notifyAll() { cv_.notify_all(); }

    // `seconds` from now; none below zero, and no later than the clock can count.
    static Clock::time_point deadlineAfter(double seconds) {
        const Clock::time_point now = Clock::now();
        const double most =
            std::chrono::duration<double>(Clock::time_point::max() - now).count() / 2;
        const double wait = seconds > 0 ? std::min(seconds, most) : 0;
        return now +
               std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(wait));
    }

  private:
    std::condition_variable cv_;
};

}  // namespace platform
