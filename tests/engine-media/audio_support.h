// Audio manager probes and packet helpers.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "engine/decoder/AudioManager.h"
#include "media_fixtures.h"

namespace mediatest {

inline comn::StreamPacket audioPacket(Bytes& bytes, int64_t timestamp, uint32_t seq = 0) {
    comn::StreamPacket p;
    p.data = bytes.data();
    p.size = static_cast<int32_t>(bytes.size());
    p.mediaType = comn::kMediaOpus;
    p.seq = seq;
    p.timestamp = timestamp;
    return p;
}

// An audio manager that tells when its thread has done everything queued: the
// thread asks for the next packet only once the last one is played or
// dropped, so an ask that finds the queue empty means it is done.
class ProbeAudioManager : public AudioManager {
  public:
    explicit ProbeAudioManager(AvSyncManager& sync) : AudioManager(sync) {}
    // The thread calls pause() here: it ends before this part goes.
    ~ProbeAudioManager() override { stop(); }

    // Waits for an ask on an empty queue made after this call began. The
    // thread asks again at least once a second while idle.
    bool waitUntilIdle(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        std::unique_lock<std::mutex> lock(idleMutex);
        const uint64_t before = idleAsks;
        return idleChanged.wait_for(lock, limit, [&] { return idleAsks > before; });
    }

  protected:
    bool pause(Pause kind, int ms, comn::StreamPacket* packet) override {
        if (kind == Pause::Packet && count() == 0) {
            {
                std::lock_guard<std::mutex> lock(idleMutex);
                ++idleAsks;
            }
            idleChanged.notify_all();
        }
        return AudioManager::pause(kind, ms, packet);
    }

  private:
    std::mutex idleMutex;
    std::condition_variable idleChanged;
    uint64_t idleAsks = 0;
};

// An audio manager whose thread starts only when the test opens its gate, so
// a test can queue packets first.
class GatedAudioManager : public ProbeAudioManager {
  public:
    explicit GatedAudioManager(AvSyncManager& sync) : ProbeAudioManager(sync) {}
    ~GatedAudioManager() override {
        open();
        stop();
    }
    void open() {
        std::lock_guard<std::mutex> lock(mutex);
        opened = true;
        gate.notify_all();
    }
    bool neverRun = false;

  protected:
    int run() override {
        {
            std::unique_lock<std::mutex> lock(mutex);
            gate.wait(lock, [&] { return opened; });
        }
        return neverRun ? 0 : AudioManager::run();
    }

  private:
    std::mutex mutex;
    std::condition_variable gate;
    bool opened = false;
};

}  // namespace mediatest
