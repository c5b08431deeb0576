#pragma once

// A function installed from outside (by the shell at launch, or by a test) and read from
// any thread: set under its own lock, read as a copy, so it runs outside the lock.

#include <functional>
#include <mutex>
#include <utility>

// `Function` is the std::function type the hook holds.
template <typename Function>
class OVHook {
  public:
    void set(Function function) {
        std::lock_guard<std::mutex> lock(mutex_);
        function_ = std::move(function);
    }
    // What is installed now; empty when nothing is.
    Function get() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return function_;
    }

  private:
    mutable std::mutex mutex_;
    Function function_;
};
