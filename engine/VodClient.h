// The recorded-playback client: asks for a camera's recording in 30-second
// ranges and replays the received packets into the player at their recorded
// pace. The live engine builds it with every player but never sets it going.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/comn/MemQueue.h"
#include "engine/comn/StreamPacket.h"
#include "engine/comn/Sync.h"
#include "engine/comn/TThread.h"

class AudioManager;
class VideoManager;

// What the playback client needs of its player.
class IVodPlayer {
  public:
    virtual ~IVodPlayer() = default;
    // The same routing as a live packet.
    virtual int onPacket(const comn::StreamPacket& packet, int live) = 0;
    // Asks the recording source for [startMs, endMs]; 0 when asked.
    virtual int requestRecordRange(uint64_t startMs, uint64_t endMs) = 0;
};

class VodQueue : public comn::CMemQueue, public comn::Thread {
  public:
    VodQueue() = default;
    ~VodQueue() override;

    // Prepares the packet queue and starts the replay thread (nothing in the
    // engine calls it).
    bool startQueue(IVodPlayer* player, uint64_t bytes);
    bool stopQueue();
    void setEndStreamFlag(int value);

    // How long to wait before replaying a packet stamped t after one stamped previous.
    static int pacingWaitMs(uint64_t previous, uint64_t t, float speed);

    bool isInited() const { return inited; }
    int endStreamFlag() const { return endOfStream.load(); }
    int paused = 0;  // 1: paused
    float speed = 1.0f;

  protected:
    int run() override;
    void wakeUp() override;

  private:
    void pace(uint64_t timestamp);

    IVodPlayer* player = nullptr;
    bool inited = false;
    comn::ConditionEvent event;
    uint64_t lastTimestamp = 0;
    // Set by the client's thread, read by the replay thread.
    std::atomic<int> endOfStream{0};
};

class VodClient : public comn::Thread {
  public:
    enum : int {
        kStateInvalid = -8,
        kStateIdle = -9,       // no range requested
        kStateRequested = -10  // a range was requested
    };
    static constexpr uint64_t kRangeMs = 30000;
    static constexpr size_t kQueueHigh = 320;

    // A range change empties the given media pipelines; the process's own
    // when none are given.
    explicit VodClient(IVodPlayer* player, VideoManager* video = nullptr,
                       AudioManager* audio = nullptr);
    ~VodClient() override;

    // The player's entry for recorded media: 0, or -1 when the queue refused it.
    int push(const comn::StreamPacket& packet);
    // Asks for the next range through the player; -1001 without a source.
    int requestRange();
    int status();
    bool stopAll();

    // The recording source; nothing in the engine sets one.
    void setConnection(void* source) { connection = source; }
    uint64_t rangeStart() const { return rangeStart_; }
    VodQueue& queue() { return queue_; }
    // For tests of the state table.
    void setStateForTesting(int32_t value);
    // For tests of the request loop (nothing in the engine starts it): runs
    // the thread until stopAll.
    bool startForTesting();

  protected:
    int run() override;
    void wakeUp() override { event.set(); }
    // Every wait of the request loop goes through here.
    virtual void pause(int ms);

  private:
    void* connection = nullptr;
    bool running = false;
    uint64_t rangeStart_ = 0;
    comn::ConditionEvent event;
    VodQueue queue_;
    int32_t state = kStateIdle;
    comn::CriticalSection stateMutex;
    IVodPlayer* player;
    VideoManager* video;
    AudioManager* audio;
};
