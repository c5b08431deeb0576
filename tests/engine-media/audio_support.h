// Audio manager probes and packet helpers.
#pragma once

#include <condition_variable>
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

// An audio manager whose thread starts only when the test opens its gate, so
// a test can queue packets first.
class GatedAudioManager : public AudioManager {
  public:
    explicit GatedAudioManager(AvSyncManager& sync) : AudioManager(sync) {}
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
