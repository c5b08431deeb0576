#include "engine/VodClient.h"

#include <cstdio>

#include "engine/decoder/GlobalManager.h"

namespace {

constexpr int kPopWaitMs = 3000;
constexpr uint64_t kLongGapMs = 1000;
constexpr int kLongGapWaitMs = 70;

}  // namespace

// ---- VodQueue ----

VodQueue::~VodQueue() {
    stopQueue();
}

bool VodQueue::startQueue(IVodPlayer* p, uint64_t bytes) {
    if (inited) return true;
    if (!init(bytes)) return false;
    player = p;
    inited = true;
    clearStop();
    createThread();
    return true;
}

bool VodQueue::stopQueue() {
    if (inited) {
        stop();
        unInit();
        inited = false;
    }
    return true;
}

void VodQueue::setEndStreamFlag(int value) {
    endOfStream = value;
    printf(" VodClient queue setEndStreamFlag\n");
}

void VodQueue::wakeUp() {
    event.set();
    // A pop waiting on the packet queue ends on an empty packet.
    push(comn::StreamPacket{}, true, 0);
}

int VodQueue::pacingWaitMs(uint64_t previous, uint64_t t, float speed) {
    if (t < previous) return 0;
    const uint64_t gap = t - previous;
    int wait = gap < kLongGapMs ? static_cast<int>(gap) : kLongGapWaitMs;
    if (speed > 0) wait = static_cast<int>(static_cast<float>(wait) / speed);
    return wait;
}

void VodQueue::pace(uint64_t timestamp) {
    const uint64_t previous = lastTimestamp;
    lastTimestamp = timestamp;
    const int wait = pacingWaitMs(previous, timestamp, speed);
    if (wait > 0) event.timedwait(wait);
}

int VodQueue::run() {
    while (!stopFlag.load()) {
        if (paused == 1) {
            event.timedwait(1000);
            continue;
        }
        comn::StreamPacket packet;
        if (popTimeWait(packet, kPopWaitMs)) {
            if (packet.size > 0) {
                pace(static_cast<uint64_t>(packet.timestamp));
                if (player != nullptr) player->onPacket(packet, 1);
            }
            release(packet);
            continue;
        }
        printf(" VodClient queue thread popTimeWait:%d\n", kPopWaitMs);
        if (endOfStream != 0) {
            if (player != nullptr) printf(" VodClient queue endOfMediaStream\n");
            endOfStream = 0;
        }
    }
    printf(" VodClient queue thread over\n");
    return 0;
}

// ---- VodClient ----

VodClient::VodClient(IVodPlayer* p, VideoManager* v, AudioManager* a)
    : player(p), video(v), audio(a) {}

VodClient::~VodClient() {
    stopAll();
}

int VodClient::push(const comn::StreamPacket& packet) {
    if (!queue_.push(packet, true, 1)) {
        printf("push vodQueue error:%u\n", static_cast<unsigned>(queue_.count()));
        return -1;
    }
    return 0;
}

int VodClient::requestRange() {
    if (connection == nullptr) return -1001;
    const int r =
        player != nullptr ? player->requestRecordRange(rangeStart_, rangeStart_ + kRangeMs) : 0;
    rangeStart_ += kRangeMs;
    comn::AutoCritSec lock(stateMutex);
    state = kStateRequested;
    return r;
}

int VodClient::status() {
    comn::AutoCritSec lock(stateMutex);
    if (state != kStateIdle && state != kStateRequested) return kStateInvalid;
    const size_t queued = queue_.count();
    if (queued > kQueueHigh) return static_cast<int>(queued);
    return state;
}

void VodClient::setStateForTesting(int32_t value) {
    comn::AutoCritSec lock(stateMutex);
    state = value;
}

bool VodClient::startForTesting() {
    if (running) return true;
    clearStop();
    running = createThread();
    return running;
}

void VodClient::pause(int ms) {
    event.timedwait(ms);
}

bool VodClient::stopAll() {
    if (running) {
        stop();
        queue_.stopQueue();
        printf("stop vod thread\n");
        running = false;
    }
    return true;
}

int VodClient::run() {
    while (!stopFlag.load()) {
        int wait = 1000;
        if (queue_.paused != 1) {
            const int rc = status();
            if (rc == kStateInvalid) {
                const int r = requestRange();
                if (r != 0) {
                    queue_.setEndStreamFlag(r);
                } else {
                    queue_.releaseAllBuffer();
                    (video != nullptr ? *video : GlobalManager::instance().videoManager()).flush();
                    (audio != nullptr ? *audio : GlobalManager::instance().audioManager())
                        .dropUntil(0);
                }
                wait = 5000;
            } else if (rc == kStateIdle) {
                const int r = requestRange();
                if (r != 0) queue_.setEndStreamFlag(r);
                wait = 5000;
            } else {
                wait = rc > 0 ? rc : 5000;
            }
        }
        pause(wait);
    }
    printf(" VodClient thread over\n");
    return 0;
}
