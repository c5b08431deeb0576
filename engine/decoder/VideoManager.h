// The video pipeline: queues H.264 packets, decodes them on its own thread at
// a pace set by the queue depth, and queues the pictures for the renderer.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "engine/comn/MemQueue.h"
#include "engine/comn/StreamPacket.h"
#include "engine/comn/Sync.h"
#include "engine/comn/TThread.h"
#include "engine/decoder/H264Decoder.h"
#include "engine/decoder/MediaSink.h"
#include "engine/quillon.h"

class VideoManager : public TMediaSink, public comn::CMemQueue, public comn::Thread {
  public:
    static constexpr uint64_t kPacketQueueBytes = 4194304;
    static constexpr uint64_t kPictureQueueBytes = 6291456;
    static constexpr int kPushAttempts = 6;
    static constexpr int kPushRetryMs = 10;
    static constexpr int kPictureAttempts = 7;
    static constexpr int kPictureRetryMs = 15;

    // What a wait of the pipeline is for.
    enum class Pause { Pacing, PacketRetry, PictureRetry };

    VideoManager();
    ~VideoManager() override;

    bool init() override;
    bool onMediaFrame(const Quillon_MediaFrame& frame) override;
    bool onHeldMediaFrame(const Quillon_MediaFrame& frame, comn::PictureHold& hold) override;
    void uninit() override;

    virtual int pushPacket(const comn::StreamPacket& packet);
    virtual bool snap(const char* path);
    bool flush();

    // 0 with a picture the caller must give back, -2 when none came within
    // waitMs, -3 while play is stopped.
    int popFrame(int waitMs, Quillon_MediaFrame& frame);
    void releaseFrame(Quillon_MediaFrame& frame);

    int setCallback(Quillon_MsgCallBack callback, void* user, Quillon_Handle player);

    // The decode step for a queue depth: 61, 44, 33 or 16 ms at normal speed.
    static int pacingStepMs(size_t depth, float speed);
    // How long to wait after a decode that took elapsedMs.
    static int pacingWaitMs(int stepMs, int64_t elapsedMs);

    h264Decoder& decoder() { return decoder_; }
    size_t pictureCount() { return pictures.count(); }
    bool isStopped() const { return stopped.load(); }

  protected:
    int run() override;
    // Every wait of the pipeline goes through here.
    virtual void pause(Pause kind, int ms);
    // The clock a decode is timed by, so a test can judge pacing apart from the machine's load.
    virtual uint64_t decodeClockMs() const;

  private:
    bool queuePicture(const Quillon_MediaFrame& frame, comn::PictureHold* hold);

    std::atomic<bool> inited{false};
    std::atomic<bool> stopped{false};
    h264Decoder decoder_;
    comn::CYuvMemQueue pictures;
    comn::ConditionEvent pacingEvent;
    comn::ConditionEvent pushEvent;
    std::atomic<float> speed{1.0f};

    comn::CriticalSection callbackLock;
    Quillon_MsgCallBack msgCallback = nullptr;
    void* msgUser = nullptr;
    Quillon_Handle player = 0;
};
