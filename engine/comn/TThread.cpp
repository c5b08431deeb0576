#include "engine/comn/TThread.h"

#include <cstdio>
#include <cstdlib>

namespace comn {

// Like assert(), but in every build: the release build must not go on
// silently either.
#define COMN_CHECK(expr)                                                                    \
    do {                                                                                    \
        if (!(expr)) {                                                                      \
            std::fprintf(stderr, "%s:%d: %s: Assertion `%s' failed.\n", __FILE__, __LINE__, \
                         __func__, #expr);                                                  \
            std::fflush(stderr);                                                            \
            std::abort();                                                                   \
        }                                                                                   \
    } while (0)

Thread::~Thread() {
    // Derived classes stop their thread in their own destructor: by now the
    // object the thread runs on is already half gone.
    COMN_CHECK(isRunning() == false);
}

bool Thread::createThread() {
    if (hasThread_) return false;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    if (stackSize != 0) pthread_attr_setstacksize(&attr, stackSize);
    const int rc = pthread_create(&threadHandle, &attr, &Thread::ThreadFunction, this);
    pthread_attr_destroy(&attr);
    hasThread_ = rc == 0;
    return hasThread_;
}

int Thread::stop() {
    stopFlag.store(true);
    wakeUp();
    if (!hasThread_) return -1;
    const int rc = pthread_join(threadHandle, nullptr);
    hasThread_ = false;
    threadHandle = pthread_t{};
    return rc;
}

void* Thread::ThreadFunction(void* self) {
    auto* thread = static_cast<Thread*>(self);
    if (!thread->stopFlag.load()) {
        if (thread->onStart()) thread->run();
        thread->onExit();
    }
    return nullptr;
}

}  // namespace comn
