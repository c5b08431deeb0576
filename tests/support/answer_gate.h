#pragma once

// Holds back the answers of a simulated server while a test looks at what the client shows
// while it waits. A held answer goes once the test lets it go, or after 10 s, so a failing
// test still ends. Share it by pointer with the server's threads.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace testsupport {

class AnswerGate {
  public:
    static std::shared_ptr<AnswerGate> make() { return std::make_shared<AnswerGate>(); }

    void hold() {
        std::lock_guard<std::mutex> lock(mutex_);
        held_ = true;
    }
    void letGo() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            held_ = false;
        }
        opened_.notify_all();
    }
    // On the server's thread, before it answers.
    void pass() {
        std::unique_lock<std::mutex> lock(mutex_);
        opened_.wait_for(lock, std::chrono::seconds(10), [this] { return !held_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool held_ = false;
};

}  // namespace testsupport
