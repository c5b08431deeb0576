// The audio pipeline: queues the camera's Opus packets, decodes them on its
// own thread onto the sound output, and encodes talk-back PCM.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/comn/MemQueue.h"
#include "engine/comn/StreamPacket.h"
#include "engine/comn/Sync.h"
#include "engine/comn/TThread.h"
#include "engine/decoder/AvSyncManager.h"
#include "engine/decoder/OpusAudio.h"

class AudioManager : public comn::Thread, public comn::CMemQueue {
  public:
    static constexpr uint64_t kQueueBytes = 51200;
    // Sound kept queued on the output while the thread paces itself, so the
    // decode and wake-up time never let it run dry.
    static constexpr int kOutputMarginMs = 60;
    static constexpr int kWriteRetryMs = 40;
    static constexpr int kPacketWaitMs = 1000;

    // What the audio thread waits for.
    enum class Pause { Packet, Pacing, WriteRetry };

    explicit AudioManager(AvSyncManager& sync);
    ~AudioManager() override;

    virtual bool init();
    virtual void uninit();

    int pushAudio(const comn::StreamPacket& packet);
    // 0 when the output plays, -1001 when it cannot.
    int startSound();
    int stopSound();
    int setDecode(int32_t rate, int32_t channels);
    int setEncode(int32_t rate, int32_t channels, int32_t bitrate, int32_t framesPerSecond);
    // Talk-back: see OpusAudioEncoder::encode. Callers serialise their calls.
    bool encode(const comn::StreamPacket& input, comn::StreamPacket& output);
    // Discards queued packets up to and including the first stamped at or
    // after timestamp; everything for a timestamp of 0 or less.
    bool dropUntil(int64_t timestamp);

    bool isPlaying() const { return playing.load(); }
    bool isOutputOpen() const { return outputOpen.load(); }
    // Packets decoded since the start (for tests and statistics).
    uint64_t decodedPackets() const { return decoded.load(); }
    OpusAudioEncoder& encoder() { return encoder_; }

    // How long to wait before the next packet when outputMs are queued on
    // the output and the clock asked for at most budgetMs.
    static int marginWaitMs(int outputMs, int budgetMs);

  protected:
    int run() override;
    void wakeUp() override;
    // Every wait of the audio thread goes through here. For a packet it pops
    // the oldest into *packet and is true when one came within ms; the other
    // waits end early on wakeUp and are false.
    virtual bool pause(Pause kind, int ms, comn::StreamPacket* packet);

  private:
    void playPacket(const comn::StreamPacket& packet);
    void paceOutput(int budgetMs);

    AvSyncManager& sync;
    std::atomic<bool> inited{false};
    std::atomic<bool> playing{false};
    std::atomic<bool> outputOpen{false};
    std::atomic<uint64_t> decoded{0};
    comn::ConditionEvent event;
    // Settings and output state change under this lock; the audio thread
    // takes it only to read the decoder settings.
    comn::CriticalSection stateLock;
    OpusAudioDecoder decoder_;
    // Talk-back runs on the capture thread, its settings on the caller's.
    comn::CriticalSection encoderLock;
    OpusAudioEncoder encoder_;
    int32_t outputRate = 48000;
    int32_t outputChannels = 1;
};
