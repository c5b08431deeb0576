#include "engine/decoder/MP4RecorderWrap.h"

#include <cstdio>
#include <new>

namespace {

bool isVideoKey(const comn::StreamPacket& p) {
    return p.mediaType == comn::kMediaH264 && p.isKey != 0;
}

}  // namespace

MP4RecorderWrap::MP4RecorderWrap(RecordNotify notify) : notify_(std::move(notify)) {}

MP4RecorderWrap::~MP4RecorderWrap() {
    uninit();
}

bool MP4RecorderWrap::init() {
    return preroll.init(kPrerollBytes);
}

void MP4RecorderWrap::feed(const comn::StreamPacket& packet) {
    {
        comn::AutoCritSec lock(mutex);
        if (recorder) {
            if (!fed) {
                fed = true;
                if (!isVideoKey(packet)) {
                    comn::StreamPacket queued;
                    while (preroll.tryPop(queued)) {
                        recorder->pushPacket(queued);
                        preroll.release(queued);
                    }
                }
            }
            recorder->pushPacket(packet);
        }
    }
    // Nothing is kept until the first key frame.
    if (isVideoKey(packet)) {
        preroll.releaseAll();
    } else if (preroll.count() == 0) {
        return;
    }
    if (!preroll.push(packet, false, 0)) {
        preroll.releaseAllBuffer();
        printf("push error,releaseAllBuffer\n");
    }
}

bool MP4RecorderWrap::start(int trackMask, const char* path) {
    std::lock_guard<std::mutex> serial(control);
    waitForFinishing();
    {
        comn::AutoCritSec lock(mutex);
        if (recorder) return true;
    }
    std::unique_ptr<MP4Recorder> made(new (std::nothrow) MP4Recorder(notify_));
    if (!made) return false;
    // Opening makes the file; feed meanwhile keeps the pre-roll going.
    if (!made->open(trackMask, path)) return false;
    comn::AutoCritSec lock(mutex);
    recorder = std::move(made);
    fed = false;
    return true;
}

bool MP4RecorderWrap::stop() {
    std::lock_guard<std::mutex> serial(control);
    std::unique_ptr<MP4Recorder> running;
    {
        comn::AutoCritSec lock(mutex);
        running = std::move(recorder);
        fed = false;
    }
    waitForFinishing();
    if (!running) return true;
    // Outside the mutex: feed goes on while the file is finished.
    return running->stop();
}

void MP4RecorderWrap::stopAsync() {
    comn::AutoCritSec lock(mutex);
    if (recorder) {
        recorder->requestStop();
        finishing.push_back(std::move(recorder));
    }
    fed = false;
}

void MP4RecorderWrap::uninit() {
    stop();
    preroll.unInit();
}

bool MP4RecorderWrap::isRecording() {
    comn::AutoCritSec lock(mutex);
    return recorder != nullptr;
}

void MP4RecorderWrap::waitForFinishing() {
    std::vector<std::unique_ptr<MP4Recorder>> ending;
    {
        comn::AutoCritSec lock(mutex);
        ending.swap(finishing);
    }
    for (auto& r : ending) r->stop();
}
