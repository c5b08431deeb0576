// Base of every engine worker thread.
#pragma once

#include <pthread.h>
#include <atomic>
#include <cstdint>

namespace comn {

class Thread {
  public:
    Thread() = default;
    virtual ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts the thread. stopFlag is left as it is: owners clear it first.
    bool createThread();
    // Sets stopFlag, wakes the thread and joins it. Returns the join result,
    // or -1 when no thread was running.
    int stop();

    bool isRunning() const { return hasThread_; }
    bool isStopping() const { return stopFlag.load(); }
    void clearStop() { stopFlag.store(false); }

    uint32_t stackSize = 0;

  protected:
    virtual int run() = 0;
    virtual bool onStart() { return true; }
    virtual void onExit() {}
    // Interrupts whatever run() waits on.
    virtual void wakeUp() {}

    std::atomic<bool> stopFlag{false};

  private:
    static void* ThreadFunction(void* self);

    pthread_t threadHandle{};
    bool hasThread_ = false;
};

}  // namespace comn
