#include "app/liveview/audio_record.h"

std::shared_ptr<AudioRecord> AudioRecord::init(int sampleRate, int channels) {
    if (sampleRate <= 0 || channels <= 0) return nullptr;
    std::shared_ptr<AudioRecord> capture(new AudioRecord());
    auto& f = capture->aqc_.mDataFormat;
    f.sampleRate = sampleRate;
    f.formatID = platform::kAudioFormatLinearPCM;
    f.formatFlags = platform::kAudioFormatFlagIsSignedInteger | platform::kAudioFormatFlagIsPacked;
    f.bytesPerPacket = 2 * static_cast<uint32_t>(channels);
    f.framesPerPacket = 1;
    f.bytesPerFrame = 2 * static_cast<uint32_t>(channels);
    f.channelsPerFrame = static_cast<uint32_t>(channels);
    f.bitsPerChannel = 16;
    f.reserved = 0;
    // Rate / 25 samples of one channel: 40 ms mono (20 ms with two channels).
    capture->aqc_.frameSize = static_cast<uint64_t>(sampleRate / 25) * 2;

    AudioRecord* self = capture.get();
    auto queue = platform::AudioInputQueue::create(
        f, [self](platform::AudioInputQueue& q, platform::AudioQueueBuffer* b, uint32_t packets) {
            self->queueCallback(q, b, packets);
        });
    if (!queue) return nullptr;
    capture->aqc_.queue = queue;
    for (auto& buffer : capture->aqc_.mBuffers) {
        buffer = queue->allocateBuffer(static_cast<uint32_t>(capture->aqc_.frameSize));
        queue->enqueueBuffer(buffer);
    }
    capture->aqc_.run = 1;
    capture->run_ = 1;
    return capture;
}

AudioRecord::~AudioRecord() {
    auto& queue = aqc_.queue;
    if (!queue) return;
    queue->stop(true);
    run_ = 0;
    aqc_.run = 0;
    for (auto*& buffer : aqc_.mBuffers) {
        queue->freeBuffer(buffer);
        buffer = nullptr;
    }
    queue->dispose(true);
}

void AudioRecord::setAudioRecordStreamCallBack(StreamCallBack callback, void* user) {
    std::lock_guard lock(callbackMutex_);
    jStreamCallback_ = callback;
    pContext_ = user;
}

void AudioRecord::audioRecordStart() {
    if (!aqc_.queue) return;
    aqc_.queue->start();
    aqc_.queue->setLevelMetering(true);
}

void AudioRecord::audioRecordStop() {
    if (aqc_.queue) aqc_.queue->stop(true);
}

void AudioRecord::audioRecordPause() {
    if (aqc_.queue) aqc_.queue->pause();
}

void AudioRecord::queueCallback(platform::AudioInputQueue& queue,
                                platform::AudioQueueBuffer* buffer, uint32_t packets) {
    // An empty buffer is dropped: not handed on and not queued again.
    if (buffer->byteSize == 0) return;
    if (packets != 0) audioRecordProcessAudioBuffer(buffer, queue);
    if (run_.load() == 1) queue.enqueueBuffer(buffer);
}

void AudioRecord::audioRecordProcessAudioBuffer(platform::AudioQueueBuffer* buffer,
                                                platform::AudioInputQueue& queue) {
    StreamCallBack callback;
    void* user;
    {
        std::lock_guard lock(callbackMutex_);
        callback = jStreamCallback_;
        user = pContext_;
    }
    if (!callback) return;
    const auto levels = queue.currentLevels();
    const double level = levels.empty() ? -160.0 : static_cast<double>(levels[0].averagePower);
    callback(buffer->data.data(), buffer->byteSize, user, level);
}
