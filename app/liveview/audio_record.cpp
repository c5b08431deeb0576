#include "app/liveview/audio_record.h"

#include <chrono>
#include <cmath>

namespace {

std::mutex& sourceMutex() {
    static std::mutex m;
    return m;
}

AudioRecord::Source& testSource() {
    static AudioRecord::Source* s = new AudioRecord::Source();
    return *s;
}

}  // namespace

AudioRecord::AudioRecord(int sampleRate, int channels)
    : frameSize_(static_cast<uint32_t>(sampleRate / 25 * channels * 2)),
      sampleRate_(sampleRate),
      channels_(channels) {
    std::lock_guard lock(sourceMutex());
    source_ = testSource();
}

AudioRecord::~AudioRecord() {
    {
        std::lock_guard lock(mutex_);
        running_ = false;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void AudioRecord::setSourceForTesting(Source source) {
    std::lock_guard lock(sourceMutex());
    testSource() = std::move(source);
}

void AudioRecord::setAudioRecordStreamCallBack(StreamCallBack callback, void* user) {
    std::lock_guard lock(mutex_);
    callback_ = callback;
    user_ = user;
}

void AudioRecord::audioRecordStart() {
    std::lock_guard lock(mutex_);
    if (running_) return;
    running_ = true;
    thread_ = std::thread([this] { run(); });
}

double AudioRecord::levelOf(const int16_t* samples, size_t count) {
    if (count == 0) return -160;
    double sum = 0;
    for (size_t i = 0; i < count; ++i) {
        const double s = samples[i] / 32768.0;
        sum += s * s;
    }
    const double mean = sum / static_cast<double>(count);
    return mean <= 0 ? -160 : 10 * std::log10(mean);
}

void AudioRecord::run() {
    std::vector<int16_t> buffer(frameSize_ / 2);
    auto next = std::chrono::steady_clock::now();
    while (running_) {
        std::fill(buffer.begin(), buffer.end(), 0);
        bool more = true;
        if (source_) more = source_(buffer);
        if (!more) break;
        StreamCallBack callback;
        void* user;
        {
            std::lock_guard lock(mutex_);
            callback = callback_;
            user = user_;
        }
        if (callback && running_) {
            callback(reinterpret_cast<const uint8_t*>(buffer.data()), frameSize_, user,
                     levelOf(buffer.data(), buffer.size()));
        }
        // A microphone delivers one buffer every 40 ms.
        next += std::chrono::milliseconds(40);
        std::unique_lock lock(mutex_);
        wake_.wait_until(lock, next, [this] { return !running_; });
    }
}
