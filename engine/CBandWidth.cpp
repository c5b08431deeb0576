#include "engine/CBandWidth.h"

#include "engine/comn/StreamPacket.h"

CBandWidth::CBandWidth(int period) : periodMs(period) {}

CBandWidth::~CBandWidth() {
    stop();
    comn::AutoCritSec lock(mutex);
    records.clear();
}

int CBandWidth::start(Quillon_Handle handle, int seconds, Quillon_BDCallBack cb, void* userPtr) {
    bool startThread = false;
    {
        comn::AutoCritSec lock(mutex);
        player = handle;
        window = seconds;
        callback = cb;
        user = userPtr;
        if (records.empty()) records.emplace_back();
        startThread = !isRunning();
    }
    if (startThread) {
        clearStop();
        createThread();
    }
    return 0;
}

void CBandWidth::add(int mediaType, uint64_t bytes) {
    comn::AutoCritSec lock(mutex);
    if (records.empty()) return;
    CBandWithData& now = records.back();
    if (mediaType == comn::kMediaH264) {
        now.videoFrames += 1;
        now.videoBytes += bytes;
    } else {
        now.audioFrames += 1;
        now.audioBytes += bytes;
    }
}

void CBandWidth::report() {
    comn::AutoCritSec lock(mutex);
    CBandWithData sum;
    for (const CBandWithData& r : records) {
        sum.videoBytes += r.videoBytes;
        sum.audioBytes += r.audioBytes;
        sum.videoFrames += r.videoFrames;
        sum.audioFrames += r.audioFrames;
    }
    if (!records.empty()) {
        const uint64_t n = records.size();
        sum.videoBytes /= n;
        sum.audioBytes /= n;
        sum.videoFrames /= n;
        sum.audioFrames /= n;
    }
    if (callback != nullptr) {
        callback(player, static_cast<int64_t>(sum.videoBytes), static_cast<int64_t>(sum.audioBytes),
                 static_cast<int64_t>(sum.videoFrames), static_cast<int64_t>(sum.audioFrames), 0, 0,
                 0, 0, 0);
    }
    records.emplace_back();
    while (records.size() > static_cast<size_t>(window < 0 ? 0 : window)) records.pop_front();
}

size_t CBandWidth::recordCount() {
    comn::AutoCritSec lock(mutex);
    return records.size();
}

int CBandWidth::run() {
    while (!stopFlag.load()) {
        // A set event means a stop, not a second gone by.
        if (event.timedwait(periodMs) == 0 && !stopFlag.load()) report();
    }
    return 0;
}
