#pragma once

// The platform's audio input queue, as far as this machine has one: there is no
// microphone, so the samples come from a source function (silence unless a test installs
// one). The queue keeps the platform's contract: buffers are handed to the caller's
// callback one at a time on the queue's own thread, at the pace a real microphone fills
// them, and only buffers the caller has enqueued are filled.

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

inline constexpr uint32_t kAudioFormatLinearPCM = 0x6C70636D;  // 'lpcm'
inline constexpr uint32_t kAudioFormatFlagIsSignedInteger = 1u << 2;
inline constexpr uint32_t kAudioFormatFlagIsPacked = 1u << 3;

struct AudioStreamDescription {
    double sampleRate = 0;
    uint32_t formatID = 0;
    uint32_t formatFlags = 0;
    uint32_t bytesPerPacket = 0;
    uint32_t framesPerPacket = 0;
    uint32_t bytesPerFrame = 0;
    uint32_t channelsPerFrame = 0;
    uint32_t bitsPerChannel = 0;
    uint32_t reserved = 0;
};

struct AudioQueueBuffer {
    std::vector<uint8_t> data;  // capacity bytes
    uint32_t byteSize = 0;      // bytes filled by the last delivery
};

// Average and peak power of one channel of the last buffer, in decibels (0 full scale).
struct AudioLevel {
    float averagePower = -160;
    float peakPower = -160;
};

class AudioInputQueue {
  public:
    // One call per filled buffer, on the queue's thread.
    using Callback =
        std::function<void(AudioInputQueue& queue, AudioQueueBuffer* buffer, uint32_t packets)>;
    // Fills one buffer's worth of interleaved samples (the vector comes zeroed, at the
    // buffer's capacity); the source may shorten it. False: the microphone has ended.
    using Source = std::function<bool(std::vector<int16_t>& samples)>;

    // Only 16-bit packed signed linear PCM with 1 or 2 channels and a positive rate is
    // taken; anything else, or a refusal scripted by a test, gives null.
    static std::shared_ptr<AudioInputQueue> create(const AudioStreamDescription& format,
                                                   Callback callback);
    ~AudioInputQueue();
    AudioInputQueue(const AudioInputQueue&) = delete;
    AudioInputQueue& operator=(const AudioInputQueue&) = delete;

    const AudioStreamDescription& format() const { return format_; }
    // Owned by the queue until freed or disposed.
    AudioQueueBuffer* allocateBuffer(uint32_t capacity);
    void freeBuffer(AudioQueueBuffer* buffer);
    // Hands a buffer back to be filled; false for a buffer of another queue.
    bool enqueueBuffer(AudioQueueBuffer* buffer);

    bool start();
    // Stops delivering; a delivery under way finishes first. Never call from the callback.
    void stop(bool immediate);
    void pause();
    bool isRunning() const;
    void setLevelMetering(bool on);
    bool isLevelMetering() const;
    // One entry per channel; the floor (-160) while metering is off.
    std::vector<AudioLevel> currentLevels() const;
    // Stops and frees every buffer.
    void dispose(bool immediate);

    // The microphone of every queue started afterwards (tests); empty gives silence.
    static void setSourceForTesting(Source source);
    // Where a queue takes its samples when no test scripted any: a factory that opens a
    // real capture device for the queue's format (an empty source when it cannot).
    // Without one the microphone is silent.
    using SourceFactory = std::function<Source(const AudioStreamDescription& format)>;
    static void setDeviceSourceFactory(SourceFactory factory);
    // Makes create() refuse, as the platform does without microphone access.
    static void setRefusedForTesting(bool refused);
    // Average power of 16-bit samples in decibels; -160 for silence or no samples.
    static double averagePowerOf(const int16_t* samples, size_t count, size_t stride = 1);

  private:
    AudioInputQueue(const AudioStreamDescription& format, Callback callback);
    void run();
    void stopThread();

    AudioStreamDescription format_;
    Callback callback_;
    Source source_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::thread thread_;
    bool running_ = false;
    bool metering_ = false;
    std::vector<std::unique_ptr<AudioQueueBuffer>> buffers_;
    std::deque<AudioQueueBuffer*> queued_;
    std::vector<AudioLevel> levels_;
};

}  // namespace platform
