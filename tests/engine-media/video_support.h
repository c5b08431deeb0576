// A video manager whose waits are seen, not slept, and a recorder of the
// engine messages it sends.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "engine/decoder/VideoManager.h"
#include "media_fixtures.h"

namespace mediatest {

struct Message {
    Quillon_Handle player;
    long code, value1, value2;
    void* user;
};

class MessageLog {
  public:
    static long callback(Quillon_Handle player, long code, long v1, long v2, void* user) {
        auto* log = static_cast<MessageLog*>(user);
        std::lock_guard<std::mutex> lock(log->mutex);
        log->messages.push_back({player, code, v1, v2, user});
        log->changed.notify_all();
        return 0;
    }
    std::vector<Message> snapshot() {
        std::lock_guard<std::mutex> lock(mutex);
        return messages;
    }
    bool waitFor(size_t n, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, limit, [&] { return messages.size() >= n; });
    }

  private:
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Message> messages;
};

struct PauseCall {
    VideoManager::Pause kind;
    int ms;
    size_t depth;  // packets queued when the wait was asked for
};

// Records every wait. Retries return at once; pacing waits are skipped
// unless a test asks for them (or holds the decode thread in one). Decodes
// take no time on its clock, so each pacing wait is the whole step however
// loaded the machine is.
class ProbeVideoManager : public VideoManager {
  public:
    ~ProbeVideoManager() override {
        unhold();
        stop();
    }
    std::vector<PauseCall> pauses() {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }
    // Holds the decode thread in its next pacing wait until unhold().
    void hold() {
        std::lock_guard<std::mutex> lock(mutex);
        holding = true;
    }
    void unhold() {
        std::lock_guard<std::mutex> lock(mutex);
        holding = false;
        gate.notify_all();
    }
    bool waitUntilHeld(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> lock(mutex);
        return gate.wait_for(lock, limit, [&] { return held; });
    }
    bool noDecodeThread = false;

  protected:
    int run() override { return noDecodeThread ? 0 : VideoManager::run(); }
    uint64_t decodeClockMs() const override { return 0; }
    void pause(Pause kind, int ms) override {
        std::unique_lock<std::mutex> lock(mutex);
        calls.push_back({kind, ms, count()});
        if (kind == Pause::Pacing && holding) {
            held = true;
            gate.notify_all();
            gate.wait(lock, [&] { return !holding; });
            held = false;
        }
    }

  private:
    std::mutex mutex;
    std::condition_variable gate;
    std::vector<PauseCall> calls;
    bool holding = false;
    bool held = false;
};

inline comn::StreamPacket packetOf(Bytes& bytes, uint32_t seq, int64_t timestamp) {
    comn::StreamPacket p;
    p.data = bytes.data();
    p.size = static_cast<int32_t>(bytes.size());
    p.mediaType = comn::kMediaH264;
    p.seq = seq;
    p.isKey = 0;
    p.timestamp = timestamp;
    return p;
}

}  // namespace mediatest
