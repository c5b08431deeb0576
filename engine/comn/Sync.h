// Small synchronisation primitives of the engine's workers.
#pragma once

#include <pthread.h>
#include <cstdint>

namespace comn {

// A plain (non-recursive) mutex.
class CriticalSection {
  public:
    CriticalSection();
    ~CriticalSection();
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void lock();
    void unlock();
    pthread_mutex_t* native() { return &mutex_; }

  private:
    pthread_mutex_t mutex_;
};

// Scoped lock over a CriticalSection.
class AutoCritSec {
  public:
    explicit AutoCritSec(CriticalSection& cs) : cs_(&cs), locked(true) { cs_->lock(); }
    ~AutoCritSec() {
        if (locked) {
            cs_->unlock();
            locked = false;
        }
    }
    AutoCritSec(const AutoCritSec&) = delete;
    AutoCritSec& operator=(const AutoCritSec&) = delete;

  private:
    CriticalSection* cs_;
    bool locked;
};

// Auto-reset event.
class ConditionEvent {
  public:
    ConditionEvent();
    ~ConditionEvent();
    ConditionEvent(const ConditionEvent&) = delete;
    ConditionEvent& operator=(const ConditionEvent&) = delete;

    // Waits until the event is set (ms < 0: without limit). Returns 1 and
    // clears the event when it was set, 0 on time-out.
    int timedwait(int ms);
    // Sets the event; a set with nobody waiting lets the next wait return at once.
    void set();

  private:
    pthread_mutex_t mutex_;
    pthread_cond_t cond_;
    bool flag = false;
};

// Condition variable waited on with a CriticalSection the caller holds.
class ConditionVariable {
  public:
    ConditionVariable();
    ~ConditionVariable();
    ConditionVariable(const ConditionVariable&) = delete;
    ConditionVariable& operator=(const ConditionVariable&) = delete;

    // One wait of at most ms: 0 signalled, 1 time-out, 2 any other error.
    int timedwait(CriticalSection& cs, uint64_t ms);
    void signal();
    void broadcast();

  private:
    pthread_cond_t cond_;
};

// Initialises a condition that measures its time-outs on the monotonic clock.
void initMonotonicCond(pthread_cond_t* cond);

}  // namespace comn
