#include "engine/comn/Sync.h"

#include <cerrno>

#include "engine/comn/Clock.h"

namespace comn {

void initMonotonicCond(pthread_cond_t* cond) {
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(cond, &attr);
    pthread_condattr_destroy(&attr);
}

CriticalSection::CriticalSection() {
    pthread_mutex_init(&mutex_, nullptr);
}
CriticalSection::~CriticalSection() {
    pthread_mutex_destroy(&mutex_);
}
void CriticalSection::lock() {
    pthread_mutex_lock(&mutex_);
}
void CriticalSection::unlock() {
    pthread_mutex_unlock(&mutex_);
}

ConditionEvent::ConditionEvent() {
    pthread_mutex_init(&mutex_, nullptr);
    initMonotonicCond(&cond_);
}

ConditionEvent::~ConditionEvent() {
    pthread_cond_destroy(&cond_);
    pthread_mutex_destroy(&mutex_);
}

int ConditionEvent::timedwait(int ms) {
    pthread_mutex_lock(&mutex_);
    // One deadline for the whole wait: a spurious wake-up must not extend it.
    const timespec deadline = deadlineAfterMs(ms < 0 ? 0 : static_cast<uint64_t>(ms));
    while (!flag) {
        if (ms < 0) {
            pthread_cond_wait(&cond_, &mutex_);
        } else if (pthread_cond_timedwait(&cond_, &mutex_, &deadline) == ETIMEDOUT) {
            break;
        }
    }
    const int result = flag ? 1 : 0;
    flag = false;
    pthread_mutex_unlock(&mutex_);
    return result;
}

void ConditionEvent::set() {
    pthread_mutex_lock(&mutex_);
    flag = true;
    pthread_cond_signal(&cond_);
    pthread_mutex_unlock(&mutex_);
}

ConditionVariable::ConditionVariable() {
    initMonotonicCond(&cond_);
}
ConditionVariable::~ConditionVariable() {
    pthread_cond_destroy(&cond_);
}

int ConditionVariable::timedwait(CriticalSection& cs, uint64_t ms) {
    const timespec deadline = deadlineAfterMs(ms);
    const int rc = pthread_cond_timedwait(&cond_, cs.native(), &deadline);
    if (rc == 0) return 0;
    return rc == ETIMEDOUT ? 1 : 2;
}

void ConditionVariable::signal() {
    pthread_cond_signal(&cond_);
}
void ConditionVariable::broadcast() {
    pthread_cond_broadcast(&cond_);
}

}  // namespace comn
