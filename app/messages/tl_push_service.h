#pragma once

// The push channel as the rest of the app starts and stops it: login (or launch with a
// stored session) starts it with the push key and session id, logout stops it. The
// loop runs on the service's own serial queue; see push_engine.h.

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/runloop.h"

class TLPushService {
  public:
    // Made on first use, from any thread; kept until the process ends.
    static TLPushService& sharedTLPushService();

    // Logs the start, hands the key and session id to the engine (a missing id keeps
    // the one held, a missing key counts as empty) and queues one run of the loop. With
    // another key or id than the engine held, the running run and those queued so far end
    // as on a stop (no disconnect reported), so the new run binds at once; with the same
    // ones the running run keeps going and the new run waits behind it.
    void startPushService(const std::optional<std::string>& pushKey,
                          const std::optional<std::string>& sid);
    // Logs the stop and ends the running run and every run queued so far, promptly;
    // no disconnect is reported. Returns at once.
    void stopPushService();

    platform::SerialQueue& q() { return q_; }

    // What the service was asked to do, for tests and the demo's narration.
    struct Event {
        enum class Kind { Start, Stop };
        Kind kind;
        std::string pushKey;
        std::string sid;
    };
    // Between a start and the next stop.
    bool isRunning() const;
    std::vector<Event> events() const;
    // Called with each start and stop, on the calling thread.
    void setEventObserver(std::function<void(const Event&)> observer);

    // Waits until every run queued so far has ended (tests; a stop first).
    void waitUntilIdle();
    // Stops everything, waits for it and brings the engine back to a fresh state.
    static void resetForTesting();

  private:
    TLPushService();
    void record(Event event);

    platform::SerialQueue q_{"sssssss"};
    mutable std::mutex mutex_;
    bool running_ = false;
    std::vector<Event> events_;
    std::function<void(const Event&)> observer_;
};
