// One live view's worth of engine state behind a handle: the open
// parameters, the relay client, the bandwidth statistics, the recording front
// and the talk-back path. Decoding and playing are shared by all players
// (GlobalManager); every player routes into them.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/CBandWidth.h"
#include "engine/RecordFront.h"
#include "engine/VodClient.h"
#include "engine/comn/StreamPacket.h"
#include "engine/comn/Sync.h"
#include "engine/quillon.h"
#include "engine/relay/ISCMSubscriberClient.h"

class Quillon : public IRelayPlayer, public IVodPlayer {
  public:
    Quillon(const Quillon_OpenParam& param, Quillon_Handle handle,
            std::unique_ptr<RecordFront> recorder = nullptr);
    ~Quillon() override;
    Quillon(const Quillon&) = delete;
    Quillon& operator=(const Quillon&) = delete;

    int init();
    int setCallback(Quillon_MsgCallBack callback, void* user);
    int playLive();
    int stop();
    int startSound();
    int stopSound();
    int snap(const char* path);
    int talk(int64_t sequence, int kind, int keyFlag, const uint8_t* pcm, int length,
             uint64_t timeValue);
    int setBDCallBack(int window, Quillon_BDCallBack callback, void* user);
    int startRecord(int trackMask, const char* path);
    int stopRecord();

    int onPacket(const comn::StreamPacket& packet, int live) override;
    void postMessage(long code, long value1, long value2) override;
    int renderQueueDepth() override;
    // Recorded playback is not used by this app: nothing to fetch.
    int requestRecordRange(uint64_t, uint64_t) override { return 0; }

    Quillon_Handle handle() const { return handle_; }
    ISCMSubscriberClient* subscriberClient() { return m_pSubscriberClient.get(); }
    CBandWidth& bandwidth() { return bandwidth_; }

    // The process-wide talk-back sequence: the last number handed out.
    static uint64_t lastTalkSequence();

  private:
    std::unique_ptr<RecordFront> makeRecorder();

    std::unique_ptr<ISCMSubscriberClient> m_pSubscriberClient;
    Quillon_OpenParam param_;
    comn::CriticalSection callbackLock;
    Quillon_MsgCallBack callback_ = nullptr;
    void* user_ = nullptr;
    VodClient vod_;
    CBandWidth bandwidth_;
    comn::CriticalSection talkLock;
    std::unique_ptr<RecordFront> recorder_;
    const Quillon_Handle handle_;
};
