#pragma once

// The push client as the login and the start-up see it. Until the real push channel is
// built this one only records what it was asked to do, and writes the same log records
// at start and stop.

#include <functional>
#include <mutex>
#include <string>
#include <vector>

class TLPushService {
  public:
    struct Event {
        enum class Kind { Start, Stop };
        Kind kind;
        std::string pushKey;
        std::string sid;
    };

    static TLPushService& sharedTLPushService();
    static void resetForTesting();

    // Appends "\ttype=6\tstatus=1\n" to the log and keeps the key and the session id.
    void startPushService(const std::string& pushKey, const std::string& sid);
    // Appends "\ttype=6\tstatus=2\n" to the log.
    void stopPushService();

    bool isRunning() const;
    std::vector<Event> events() const;
    // Called with each start and stop, on the calling thread.
    void setEventObserver(std::function<void(const Event&)> observer);

  private:
    TLPushService() = default;
    void record(Event event);

    mutable std::mutex mutex_;
    bool running_ = false;
    std::vector<Event> events_;
    std::function<void(const Event&)> observer_;
};
