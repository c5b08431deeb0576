/*
 * Records from OpenAL's default capture device in 16-bit samples and hands them out one full
 * buffer at a time. The factory opens a device for the format it is given and returns a closure
 * that owns it, so recording starts at opening and ends when the last copy of the closure goes.
 * Each call of the closure blocks in read() until enough frames are waiting, which means it
 * belongs on a thread that may sleep.
 */
#include "platform/media/openal_capture.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <chrono>
#include <memory>
#include <thread>

#include "platform/foundation/log.h"

namespace platform {

namespace {

class CaptureDevice {
  public:
    static std::shared_ptr<CaptureDevice> open(double rate, unsigned channels) {
        const ALCuint frequency = static_cast<ALCuint>(rate);
        // Room for half a second: the queue takes a buffer at a time.
        const ALCsizei room = static_cast<ALCsizei>(rate / 2);
        ALCdevice* device = alcCaptureOpenDevice(
            nullptr, frequency, channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16, room);
        if (!device) return nullptr;
        alcCaptureStart(device);
        // The constructor is private, so std::make_shared could not reach it; the shared pointer
        // takes over the started device, and its destructor stops and closes it.
        return std::shared_ptr<CaptureDevice>(new CaptureDevice(device, channels));
    }
    ~CaptureDevice() {
        alcCaptureStop(device_);
        alcCaptureCloseDevice(device_);
    }

    // Waits until a buffer's worth has been recorded; false when the device stopped giving.
    bool read(std::vector<int16_t>& samples) {
        // OpenAL counts frames, not samples: 3200 samples in stereo are 1600 frames. A buffer too
        // small for one frame succeeds at once, untouched.
        const ALCsizei frames = static_cast<ALCsizei>(samples.size() / channels_);
        if (frames <= 0) return true;
        // The two seconds cover the whole buffer, not each poll, so a device that delivers too
        // slowly fails just as a silent one does.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        for (;;) {
            ALCint ready = 0;
            alcGetIntegerv(device_, ALC_CAPTURE_SAMPLES, 1, &ready);
            if (alcGetError(device_) != ALC_NO_ERROR) return false;
            if (ready >= frames) break;
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        alcCaptureSamples(device_, samples.data(), frames);
        return alcGetError(device_) == ALC_NO_ERROR;
    }

  private:
    CaptureDevice(ALCdevice* device, unsigned channels) : device_(device), channels_(channels) {}
    ALCdevice* device_;
    unsigned channels_;
};

}  // namespace

bool captureDeviceAvailable() {
    // The temporary pointer dies at the end of this expression, so the device is closed again
    // before the caller gets the answer.
    return CaptureDevice::open(16000, 1) != nullptr;
}

AudioInputQueue::SourceFactory openalCaptureSources() {
    return [](const AudioStreamDescription& format) -> AudioInputQueue::Source {
        auto device = CaptureDevice::open(format.sampleRate, format.channelsPerFrame);
        if (!device) {
            console("microphone: the capture device did not open; recording silence");
            return {};
        }
        return [device](std::vector<int16_t>& samples) { return device->read(samples); };
    };
}

}  // namespace platform
