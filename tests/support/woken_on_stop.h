#pragma once

// A thread owner whose waits a test holds in its own seam: the owner's wake-up, which its
// stop sends, also lets the test's held waits go, so a stop never hangs on the seam.
// The derived seam waits on `changed` under `mutex` until `stopping` (or its own state).

#include <condition_variable>
#include <mutex>

namespace testsupport {

template <class Base>
class WokenOnStop : public Base {
  public:
    using Base::Base;

  protected:
    void wakeUp() override {
        Base::wakeUp();
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
        changed.notify_all();
    }

    std::mutex mutex;
    std::condition_variable changed;
    bool stopping = false;
};

}  // namespace testsupport
