// Where the audio input queue takes its samples: a test's script, else the desktop's
// capture device, else silence.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/media/audio_input.h"
#include "platform/media/openal_capture.h"

namespace {

using platform::AudioInputQueue;

// One 16-bit channel takes 16 / 8 = 2 bytes a frame, and linear PCM puts one frame in a packet, so
// bytesPerPacket and bytesPerFrame are both 2. The sizes must stay in step with the int16_t
// samples the tests read and write.
platform::AudioStreamDescription mono16k() {
    platform::AudioStreamDescription f;
    f.sampleRate = 16000;
    f.formatID = platform::kAudioFormatLinearPCM;
    f.formatFlags = platform::kAudioFormatFlagIsSignedInteger | platform::kAudioFormatFlagIsPacked;
    f.bytesPerPacket = f.bytesPerFrame = 2;
    f.framesPerPacket = 1;
    f.channelsPerFrame = 1;
    f.bitsPerChannel = 16;
    return f;
}

// The first sample of the first buffer a started queue hands over.
int16_t firstSample() {
    std::mutex m;
    int16_t first = 0;
    std::atomic<bool> got{false};
    // The callback captures the locals above by reference, so the queue has to be disposed before
    // this function returns.
    auto queue = AudioInputQueue::create(
        mono16k(), [&](AudioInputQueue&, platform::AudioQueueBuffer* b, uint32_t packets) {
            std::lock_guard lock(m);
            // A buffer without packets still sets got, and first then keeps its initial 0.
            if (!got && packets > 0) first = *reinterpret_cast<const int16_t*>(b->data.data());
            got = true;
        });
    queue->enqueueBuffer(queue->allocateBuffer(320));
    EXPECT_TRUE(queue->start());
    // As long as a loaded machine needs; the first buffer ends the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!got && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    queue->dispose(true);
    EXPECT_TRUE(got);
    std::lock_guard lock(m);
    return first;
}

class MicrophoneTest : public ::testing::Test {
  protected:
    // Both hooks are static and would outlive the test, so empty functions are put back to keep
    // one test's sound out of the next.
    void TearDown() override {
        AudioInputQueue::setSourceForTesting({});
        AudioInputQueue::setDeviceSourceFactory({});
    }
};

// Each source yields its own constant, 0 for silence, 7 for the device and 3 for the script, so
// the sample read tells which one was used.
TEST_F(MicrophoneTest, ScriptedSoundWinsOverTheDeviceWhichWinsOverSilence) {
    EXPECT_EQ(firstSample(), 0);

    // Once the factory returns, the source's captured pointer is what keeps the int alive, so an
    // expired weak_ptr shows that the queue let go of its source.
    std::weak_ptr<int> open;
    double rate = 0;
    AudioInputQueue::setDeviceSourceFactory([&](const platform::AudioStreamDescription& f) {
        rate = f.sampleRate;
        auto held = std::make_shared<int>(7);
        open = held;
        return AudioInputQueue::Source([held](std::vector<int16_t>& s) {
            s.assign(s.size(), int16_t(*held));
            return true;
        });
    });
    EXPECT_EQ(firstSample(), 7);
    EXPECT_EQ(rate, 16000);
    EXPECT_TRUE(open.expired()) << "the device stays open after the queue stopped";

    AudioInputQueue::setSourceForTesting([](std::vector<int16_t>& s) {
        s.assign(s.size(), int16_t(3));
        return true;
    });
    // The device factory is still installed here, so reading 3 rather than 7 proves the order.
    EXPECT_EQ(firstSample(), 3);
}

TEST_F(MicrophoneTest, WithoutACaptureDeviceTheQueueRecordsSilence) {
    // OpenAL's null driver plays but cannot record.
    setenv("ALSOFT_DRIVERS", "null", 1);
    EXPECT_FALSE(platform::captureDeviceAvailable());
    AudioInputQueue::setDeviceSourceFactory(platform::openalCaptureSources());
    EXPECT_EQ(firstSample(), 0);
}

}  // namespace
