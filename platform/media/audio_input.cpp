#include "platform/media/audio_input.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace platform {

namespace {

struct Script {
    std::mutex mutex;
    AudioInputQueue::Source source;
    AudioInputQueue::SourceFactory device;
    bool refused = false;
};

Script& script() {
    static Script* s = new Script();
    return *s;
}

float peakPowerOf(const int16_t* samples, size_t count, size_t stride) {
    int peak = 0;
    for (size_t i = 0; i < count; i += stride) peak = std::max(peak, std::abs(int(samples[i])));
    if (peak == 0) return -160;
    return static_cast<float>(20 * std::log10(peak / 32768.0));
}

}  // namespace

double AudioInputQueue::averagePowerOf(const int16_t* samples, size_t count, size_t stride) {
    if (count == 0 || stride == 0) return -160;
    double sum = 0;
    size_t n = 0;
    for (size_t i = 0; i < count; i += stride, ++n) {
        const double s = samples[i] / 32768.0;
        sum += s * s;
    }
    const double mean = sum / static_cast<double>(n);
    return mean <= 0 ? -160 : std::max(-160.0, 10 * std::log10(mean));
}

void AudioInputQueue::setSourceForTesting(Source source) {
    std::lock_guard lock(script().mutex);
    script().source = std::move(source);
}

void AudioInputQueue::setDeviceSourceFactory(SourceFactory factory) {
    std::lock_guard lock(script().mutex);
    script().device = std::move(factory);
}

void AudioInputQueue::setRefusedForTesting(bool refused) {
    std::lock_guard lock(script().mutex);
    script().refused = refused;
}

std::shared_ptr<AudioInputQueue> AudioInputQueue::create(const AudioStreamDescription& format,
                                                         Callback callback) {
    {
        std::lock_guard lock(script().mutex);
        if (script().refused) return nullptr;
    }
    const bool pcm = format.formatID == kAudioFormatLinearPCM && format.bitsPerChannel == 16 &&
                     (format.formatFlags & kAudioFormatFlagIsSignedInteger) &&
                     (format.channelsPerFrame == 1 || format.channelsPerFrame == 2) &&
                     format.bytesPerFrame == 2 * format.channelsPerFrame && format.sampleRate > 0 &&
                     format.sampleRate <= 384000;
    if (!pcm || !callback) return nullptr;
    return std::shared_ptr<AudioInputQueue>(new AudioInputQueue(format, std::move(callback)));
}

AudioInputQueue::AudioInputQueue(const AudioStreamDescription& format, Callback callback)
    : format_(format), callback_(std::move(callback)), levels_(format.channelsPerFrame) {}

AudioInputQueue::~AudioInputQueue() {
    stopThread();
}

AudioQueueBuffer* AudioInputQueue::allocateBuffer(uint32_t capacity) {
    auto buffer = std::make_unique<AudioQueueBuffer>();
    buffer->data.assign(capacity, 0);
    std::lock_guard lock(mutex_);
    buffers_.push_back(std::move(buffer));
    return buffers_.back().get();
}

void AudioInputQueue::freeBuffer(AudioQueueBuffer* buffer) {
    std::lock_guard lock(mutex_);
    std::erase(queued_, buffer);
    std::erase_if(buffers_, [buffer](const auto& b) { return b.get() == buffer; });
}

bool AudioInputQueue::enqueueBuffer(AudioQueueBuffer* buffer) {
    {
        std::lock_guard lock(mutex_);
        const bool ours = std::any_of(buffers_.begin(), buffers_.end(),
                                      [buffer](const auto& b) { return b.get() == buffer; });
        if (!ours || std::find(queued_.begin(), queued_.end(), buffer) != queued_.end())
            return false;
        queued_.push_back(buffer);
    }
    wake_.notify_all();
    return true;
}

bool AudioInputQueue::start() {
    std::lock_guard lock(mutex_);
    if (running_) return true;
    if (thread_.joinable()) return false;  // stopping from the callback's own thread
    SourceFactory device;
    {
        std::lock_guard s(script().mutex);
        source_ = script().source;
        if (!source_) device = script().device;
    }
    // A capture device records only while the queue runs.
    if (device) source_ = device(format_);
    running_ = true;
    thread_ = std::thread([this] { run(); });
    return true;
}

void AudioInputQueue::stopThread() {
    {
        std::lock_guard lock(mutex_);
        running_ = false;
    }
    wake_.notify_all();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
        thread_.join();
        std::lock_guard lock(mutex_);
        source_ = nullptr;  // closes a capture device
    }
}

void AudioInputQueue::stop(bool) {
    stopThread();
}
void AudioInputQueue::pause() {
    stopThread();
}

bool AudioInputQueue::isRunning() const {
    std::lock_guard lock(mutex_);
    return running_;
}

void AudioInputQueue::setLevelMetering(bool on) {
    std::lock_guard lock(mutex_);
    metering_ = on;
}

bool AudioInputQueue::isLevelMetering() const {
    std::lock_guard lock(mutex_);
    return metering_;
}

std::vector<AudioLevel> AudioInputQueue::currentLevels() const {
    std::lock_guard lock(mutex_);
    if (!metering_) return std::vector<AudioLevel>(format_.channelsPerFrame);
    return levels_;
}

void AudioInputQueue::dispose(bool) {
    stopThread();
    std::lock_guard lock(mutex_);
    queued_.clear();
    buffers_.clear();
}

void AudioInputQueue::run() {
    const size_t channels = format_.channelsPerFrame;
    auto next = std::chrono::steady_clock::now();
    std::vector<int16_t> samples;
    for (;;) {
        AudioQueueBuffer* buffer = nullptr;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return !running_ || !queued_.empty(); });
            if (!running_) return;
            buffer = queued_.front();
            queued_.pop_front();
        }
        samples.assign(buffer->data.size() / 2, 0);
        const bool more = source_ ? source_(samples) : true;
        if (!more) {
            std::lock_guard lock(mutex_);
            queued_.push_front(buffer);
            running_ = false;
            return;
        }
        samples.resize(std::min(samples.size(), buffer->data.size() / 2));
        buffer->byteSize = static_cast<uint32_t>(samples.size() * 2);
        std::copy_n(reinterpret_cast<const uint8_t*>(samples.data()), buffer->byteSize,
                    buffer->data.begin());
        const uint32_t packets = static_cast<uint32_t>(samples.size() / channels);
        // A microphone hands over a buffer once it has been filled in real time.
        const double seconds = std::max<double>(packets, 1) / format_.sampleRate;
        next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(seconds));
        {
            std::unique_lock lock(mutex_);
            if (wake_.wait_until(lock, next, [this] { return !running_; })) {
                queued_.push_front(buffer);
                return;
            }
            for (size_t c = 0; c < channels; ++c) {
                const size_t count = samples.size() > c ? samples.size() - c : 0;
                levels_[c].averagePower = static_cast<float>(
                    averagePowerOf(samples.data() + std::min(c, samples.size()), count, channels));
                levels_[c].peakPower =
                    peakPowerOf(samples.data() + std::min(c, samples.size()), count, channels);
            }
        }
        callback_(*this, buffer, packets);
    }
}

}  // namespace platform
