#pragma once

// Push-to-talk capture: 16-bit linear PCM in buffers of 40 ms, each handed with its
// average level in decibels (0 is full scale) to one plain callback on the capture's own
// thread. Releasing the capture stops it at once; a buffer being delivered finishes first.
// Where the samples come from is a source function: silence by default (there is no
// microphone on this machine), a scripted one in tests.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class AudioRecord {
  public:
    using StreamCallBack = void (*)(const uint8_t* samples, uint32_t length, void* user,
                                    double level);
    // Fills one buffer of samples; false when the microphone has nothing more.
    using Source = std::function<bool(std::vector<int16_t>& buffer)>;

    AudioRecord(int sampleRate, int channels);
    ~AudioRecord();
    AudioRecord(const AudioRecord&) = delete;
    AudioRecord& operator=(const AudioRecord&) = delete;

    void setAudioRecordStreamCallBack(StreamCallBack callback, void* user);
    void audioRecordStart();
    uint32_t frameSize() const { return frameSize_; }

    // The source every capture made afterwards reads (tests); empty restores silence.
    static void setSourceForTesting(Source source);
    // Average power of 16-bit samples in decibels; -160 for silence.
    static double levelOf(const int16_t* samples, size_t count);

  private:
    void run();

    uint32_t frameSize_;
    int sampleRate_;
    int channels_;
    StreamCallBack callback_ = nullptr;
    void* user_ = nullptr;
    Source source_;
    std::atomic<bool> running_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
    std::thread thread_;
};
