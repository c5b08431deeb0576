#include "engine/QuillonPlayer.h"

#include <atomic>
#include <cstdio>
#include <new>

#include "engine/decoder/GlobalManager.h"
#include "engine/decoder/MP4RecorderWrap.h"

namespace {

// Never reset: a second player continues the first one's numbers.
std::atomic<uint64_t> talkSequence{0};

}  // namespace

Quillon::Quillon(const Quillon_OpenParam& param, Quillon_Handle handle,
                 std::unique_ptr<RecordFront> recorder)
    : param_(param),
      vod_(this),
      recorder_(recorder ? std::move(recorder) : makeRecorder()),
      handle_(handle) {}

std::unique_ptr<RecordFront> Quillon::makeRecorder() {
    // The recorder thread's messages name this player.
    return std::make_unique<MP4RecorderWrap>([this](long code, long value1) {
        Quillon_MsgCallBack callback;
        void* user;
        {
            comn::AutoCritSec lock(callbackLock);
            callback = callback_;
            user = user_;
        }
        if (callback != nullptr) callback(handle_, code, value1, 0, user);
    });
}

Quillon::~Quillon() {
    if (m_pSubscriberClient) m_pSubscriberClient->stopLive();
    m_pSubscriberClient.reset();
    GlobalManager::instance().videoManager().uninit();
    GlobalManager::instance().audioManager().uninit();
    recorder_->stop();
    recorder_->uninit();
    Quillon_MsgCallBack callback;
    void* user;
    {
        comn::AutoCritSec lock(callbackLock);
        callback = callback_;
        user = user_;
    }
    if (callback != nullptr) callback(handle_, QUILLON_MSG_PLAYER_CLOSED, 0, 0, user);
}

uint64_t Quillon::lastTalkSequence() {
    return talkSequence.load();
}

int Quillon::init() {
    GlobalManager& global = GlobalManager::instance();
    if (!global.videoManager().init()) return QUILLON_ERR_FAILED;
    if (!global.audioManager().init()) return QUILLON_ERR_FAILED;
    if (!recorder_->init()) return QUILLON_ERR_FAILED;
    m_pSubscriberClient.reset(new (std::nothrow) ISCMSubscriberClient(param_, this));
    if (!m_pSubscriberClient) return QUILLON_ERR_FAILED;
    return 0;
}

int Quillon::setCallback(Quillon_MsgCallBack callback, void* user) {
    {
        comn::AutoCritSec lock(callbackLock);
        callback_ = callback;
        user_ = user;
    }
    GlobalManager::instance().videoManager().setCallback(callback, user, handle_);
    return 0;
}

int Quillon::playLive() {
    if (!m_pSubscriberClient) {
        printf("playAgent m_pSubscriberClient is null\n");
        return QUILLON_ERR_LIVE;
    }
    if (!m_pSubscriberClient->playLive()) {
        printf("playAgent live error\n");
        return QUILLON_ERR_LIVE;
    }
    return 0;
}

int Quillon::stop() {
    if (!m_pSubscriberClient) return QUILLON_ERR_FAILED;
    m_pSubscriberClient->stopLive();
    return 0;
}

int Quillon::startSound() {
    return GlobalManager::instance().audioManager().startSound();
}

int Quillon::stopSound() {
    return GlobalManager::instance().audioManager().stopSound();
}

int Quillon::snap(const char* path) {
    return GlobalManager::instance().videoManager().snap(path) ? 0 : QUILLON_ERR_FAILED;
}

int Quillon::talk(int64_t, int kind, int keyFlag, const uint8_t* pcm, int length,
                  uint64_t timeValue) {
    if (!m_pSubscriberClient) return QUILLON_ERR_FAILED;
    comn::AutoCritSec lock(talkLock);
    if (length > 0 && pcm != nullptr) {
        AudioManager& audio = GlobalManager::instance().audioManager();
        comn::StreamPacket input;
        input.data = const_cast<uint8_t*>(pcm);
        input.size = length;
        input.mediaType = comn::kMediaPcm;
        input.isKey = static_cast<uint32_t>(keyFlag);
        input.timestamp = static_cast<int64_t>(timeValue);
        comn::StreamPacket packet;
        bool encoded = audio.encode(input, packet);
        // Every whole frame already staged goes out in this call.
        while (encoded) {
            const uint64_t sequence = ++talkSequence;
            m_pSubscriberClient->sendTalk(sequence, kind, keyFlag, packet.data,
                                          static_cast<size_t>(packet.size), timeValue);
            encoded = audio.encode(comn::StreamPacket{}, packet);
        }
    } else if (length == 0) {
        m_pSubscriberClient->sendTalk(0, kind, keyFlag, nullptr, 0, timeValue);
    }
    return 0;
}

int Quillon::setBDCallBack(int window, Quillon_BDCallBack callback, void* user) {
    return bandwidth_.start(handle_, window, callback, user);
}

int Quillon::startRecord(int trackMask, const char* path) {
    return recorder_->start(trackMask, path) ? 0 : QUILLON_ERR_RECORD_START;
}

int Quillon::stopRecord() {
    return recorder_->stop() ? 0 : QUILLON_ERR_RECORD_STOP;
}

int Quillon::onPacket(const comn::StreamPacket& packet, int live) {
    if (live == 0) return vod_.push(packet);
    GlobalManager& global = GlobalManager::instance();
    int answer = 0;
    if (packet.mediaType == comn::kMediaOpus) {
        answer = global.audioManager().pushAudio(packet);
    } else if (packet.mediaType == comn::kMediaH264) {
        answer = global.videoManager().pushPacket(packet);
    }
    bandwidth_.add(packet.mediaType, static_cast<uint64_t>(packet.size > 0 ? packet.size : 0));
    recorder_->feed(packet);
    return answer;
}

void Quillon::postMessage(long code, long value1, long value2) {
    Quillon_MsgCallBack callback;
    void* user;
    {
        comn::AutoCritSec lock(callbackLock);
        callback = callback_;
        user = user_;
    }
    if (callback != nullptr) callback(handle_, code, value1, value2, user);
    if (code == QUILLON_MSG_STREAM_CHANGED) {
        GlobalManager& global = GlobalManager::instance();
        global.videoManager().flush();
        global.audioManager().dropUntil(0);
        // On the socket thread: the recording finishes its file on its own thread.
        recorder_->stopAsync();
    }
}

int Quillon::renderQueueDepth() {
    VideoManager& video = GlobalManager::instance().videoManager();
    pthread_mutex_lock(video.queueMutex());
    const int depth = static_cast<int>(video.countLocked());
    pthread_mutex_unlock(video.queueMutex());
    return depth;
}
