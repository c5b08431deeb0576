#include "engine/decoder/VideoManager.h"

#include <cstdio>

#include "engine/comn/Clock.h"

VideoManager::VideoManager() = default;

VideoManager::~VideoManager() {
    stop();
    if (decoder_.isOpen()) {
        decoder_.close();
        printf("h264Decoder closed\n");
    }
    if (inited.load()) {
        pictures.unInit();
        unInit();
    }
}

bool VideoManager::init() {
    if (!inited.load()) {
        if (!pictures.init(kPictureQueueBytes)) {
            pictures.unInit();
            printf("VideoManager init yuv queue fail\n");
            return false;
        }
        if (!comn::CMemQueue::init(kPacketQueueBytes)) {
            pictures.unInit();
            unInit();
            printf("VideoManager init packet queue fail\n");
            return false;
        }
        if (!decoder_.open()) {
            pictures.unInit();
            unInit();
            printf("h264Decoder open fail\n");
            return false;
        }
        printf("h264Decoder open ok\n");
        decoder_.setSink(this);
        inited.store(true);
        clearStop();
        createThread();
    }
    stopped.store(false);
    speed.store(1.0f);
    printf("VideoManager init ok\n");
    return true;
}

void VideoManager::uninit() {
    stopped.store(true);
    speed.store(1.0f);
    pictures.releaseAllBuffer();
    releaseAllBuffer();
    decoder_.flush();
    // A renderer waiting for a picture returns at once.
    pictures.signalQueue();
    printf("VideoManager uninit ok\n");
}

int VideoManager::pushPacket(const comn::StreamPacket& packet) {
    if (stopped.load() || !inited.load()) return 0;
    for (int attempt = 0; attempt < kPushAttempts; ++attempt) {
        if (push(packet, false, 1)) return 0;
        pause(Pause::PacketRetry, kPushRetryMs);
        if (stopped.load()) return 0;
    }
    push(packet, true, 1);
    return 0;
}

bool VideoManager::onMediaFrame(const Quillon_MediaFrame& frame) {
    return queuePicture(frame, nullptr);
}

bool VideoManager::onHeldMediaFrame(const Quillon_MediaFrame& frame, comn::PictureHold& hold) {
    // With the decoder's frame held, the renderer makes the one copy when it
    // takes the picture, and the decode thread goes straight on to the next.
    return queuePicture(frame, &hold);
}

bool VideoManager::queuePicture(const Quillon_MediaFrame& frame, comn::PictureHold* hold) {
    if (stopped.load()) return false;
    auto push = [&](bool dropOld) {
        return hold != nullptr ? pictures.push(frame, dropOld, *hold)
                               : pictures.push(frame, dropOld);
    };
    bool queued = false;
    for (int attempt = 0; attempt < kPictureAttempts && !queued; ++attempt) {
        queued = push(false);
        if (!queued) {
            pause(Pause::PictureRetry, kPictureRetryMs);
            if (stopped.load()) return false;
        }
    }
    if (!queued && !push(true)) return false;

    Quillon_MsgCallBack callback;
    void* user;
    Quillon_Handle target;
    {
        comn::AutoCritSec lock(callbackLock);
        callback = msgCallback;
        user = msgUser;
        target = player;
    }
    if (callback != nullptr) {
        callback(target, QUILLON_MSG_VIDEO_FRAME, static_cast<long>(frame.timestamp / 1000u), 0,
                 user);
    }
    return true;
}

bool VideoManager::flush() {
    pictures.releaseAllBuffer();
    releaseAllBuffer();
    decoder_.flush();
    return true;
}

bool VideoManager::snap(const char* path) {
    return decoder_.snapshot(path);
}

int VideoManager::popFrame(int waitMs, Quillon_MediaFrame& frame) {
    if (stopped.load()) {
        pictures.releaseAllBuffer();
        releaseAllBuffer();
        return -3;
    }
    return pictures.popTimeWait(frame, waitMs) ? 0 : -2;
}

void VideoManager::releaseFrame(Quillon_MediaFrame& frame) {
    if (frame.plane[0] != nullptr) pictures.release(frame);
}

int VideoManager::setCallback(Quillon_MsgCallBack callback, void* user, Quillon_Handle handle) {
    comn::AutoCritSec lock(callbackLock);
    msgCallback = callback;
    msgUser = user;
    player = handle;
    return 0;
}

int VideoManager::pacingStepMs(size_t depth, float speed) {
    const int factor = static_cast<int>(1.0f / speed);
    const int base = 66 / (factor > 0 ? factor : 1);
    if (depth >= 150) return base / 4;
    if (depth >= 45) return base / 2;
    if (depth >= 4) return static_cast<int>(base / 1.5);
    return base - 5;
}

int VideoManager::pacingWaitMs(int stepMs, int64_t elapsedMs) {
    return stepMs > elapsedMs ? static_cast<int>(stepMs - elapsedMs) : 0;
}

void VideoManager::pause(Pause kind, int ms) {
    switch (kind) {
        case Pause::Pacing:
            pacingEvent.timedwait(ms);
            break;
        case Pause::PacketRetry:
            pushEvent.timedwait(ms);
            break;
        case Pause::PictureRetry:
            // A picture given back ends the wait early; the pacing step
            // is never shortened by it.
            pictures.waitForRoom(ms);
            break;
    }
}

uint64_t VideoManager::decodeClockMs() const {
    return comn::monotonicMs();
}

int VideoManager::run() {
    while (!stopFlag.load()) {
        const uint64_t start = decodeClockMs();
        comn::StreamPacket packet;
        if (!popTimeWait(packet, 30)) continue;
        if (!stopped.load()) decoder_.decode(packet);
        release(packet);

        const auto elapsed = static_cast<int64_t>(decodeClockMs() - start);
        const int wait = pacingWaitMs(pacingStepMs(count(), speed.load()), elapsed);
        if (wait > 0) pause(Pause::Pacing, wait);
    }
    return 0;
}
