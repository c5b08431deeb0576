#pragma once

// Push-to-talk capture: the platform's audio input queue with three buffers of 40 ms of
// 16-bit linear PCM, recycled as they come back. Each filled buffer is handed with its
// level (the queue's average power of the first channel, in decibels, 0 full scale) to one
// plain callback on the queue's own thread. Releasing the last reference tears it down:
// the queue stops at once (a buffer being delivered finishes first), then the buffers and
// the queue go.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/media/audio_input.h"

class AudioRecord {
  public:
    using StreamCallBack = void (*)(const uint8_t* samples, uint32_t length, void* user,
                                    double level);
    using Source = platform::AudioInputQueue::Source;

    struct AQCallbackStruct {
        platform::AudioStreamDescription mDataFormat;
        std::shared_ptr<platform::AudioInputQueue> queue;
        std::array<platform::AudioQueueBuffer*, 3> mBuffers{};
        uint64_t frameSize = 0;
        int run = 0;
    };

    // The queue built and its buffers queued, not yet recording; null when the platform
    // refuses the input queue (no microphone access) or the format is not one it takes.
    static std::shared_ptr<AudioRecord> init(int sampleRate, int channels);
    ~AudioRecord();
    AudioRecord(const AudioRecord&) = delete;
    AudioRecord& operator=(const AudioRecord&) = delete;

    void setAudioRecordStreamCallBack(StreamCallBack callback, void* user);
    void audioRecordStart();
    void audioRecordStop();
    void audioRecordPause();
    // Reads the level and hands the buffer to the stream callback, if one is set.
    void audioRecordProcessAudioBuffer(platform::AudioQueueBuffer* buffer,
                                       platform::AudioInputQueue& queue);

    const AQCallbackStruct& aqc() const { return aqc_; }
    uint64_t frameSize() const { return aqc_.frameSize; }
    int64_t audioDataLength() const { return audioDataLength_; }
    void setAudioDataLength(int64_t v) { audioDataLength_ = v; }
    uint32_t fileFormat() const { return fileFormat_; }

    // The microphone every capture started afterwards reads (tests); empty gives silence.
    static void setSourceForTesting(Source source) {
        platform::AudioInputQueue::setSourceForTesting(std::move(source));
    }

  private:
    AudioRecord() = default;
    void queueCallback(platform::AudioInputQueue& queue, platform::AudioQueueBuffer* buffer,
                       uint32_t packets);

    AQCallbackStruct aqc_;
    uint32_t fileFormat_ = 0;
    std::mutex callbackMutex_;
    StreamCallBack jStreamCallback_ = nullptr;
    void* pContext_ = nullptr;
    std::atomic<int> run_{0};
    int64_t audioDataLength_ = 0;
};
