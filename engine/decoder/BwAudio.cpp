#include "engine/decoder/BwAudio.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <deque>
#include <mutex>

namespace {

struct Output {
    std::mutex mutex;
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    ALuint source = 0;
    int rate = 0;
    int channels = 0;
    int bits = 0;
    // Started by BwAudioStartSL and not stopped since: a source that ran
    // dry is restarted only then.
    bool started = false;
    // Sample counts of the buffers on the source, oldest first.
    std::deque<int64_t> queued;
    // Tests: open a loopback device in place of the default one.
    bool useLoopback = false;
    bool loopback = false;
    LPALCRENDERSAMPLESSOFT renderSamples = nullptr;
};

constexpr int kLoopbackRate = 48000;

Output& output() {
    static Output* out = new Output;  // outlives every user, also at exit
    return *out;
}

// Unqueues and deletes the buffers the source has played; in every state,
// so a restart never replays old sound.
void reclaim(Output& out) {
    ALint processed = 0;
    alGetSourcei(out.source, AL_BUFFERS_PROCESSED, &processed);
    while (processed-- > 0) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(out.source, 1, &buffer);
        if (alGetError() != AL_NO_ERROR) break;
        alDeleteBuffers(1, &buffer);
        if (!out.queued.empty()) out.queued.pop_front();
    }
}

void dropAllBuffers(Output& out) {
    alSourceStop(out.source);
    reclaim(out);
    out.queued.clear();
}

}  // namespace

int BwAudioCreateSL(int rate, int channels, int bits) {
    Output& out = output();
    std::lock_guard<std::mutex> lock(out.mutex);
    out.rate = rate;
    out.channels = channels;
    out.bits = bits;
    if (out.device != nullptr) return 0;

    const ALCint* attributes = nullptr;
    const ALCint loopbackAttributes[] = {ALC_FORMAT_CHANNELS_SOFT,
                                         ALC_MONO_SOFT,
                                         ALC_FORMAT_TYPE_SOFT,
                                         ALC_SHORT_SOFT,
                                         ALC_FREQUENCY,
                                         kLoopbackRate,
                                         0};
    out.loopback = false;
    if (out.useLoopback) {
        auto open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(
            alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
        out.renderSamples = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(
            alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
        if (open == nullptr || out.renderSamples == nullptr) return -1;
        out.device = open(nullptr);
        out.loopback = out.device != nullptr;
        attributes = loopbackAttributes;
    } else {
        out.device = alcOpenDevice(nullptr);
    }
    if (out.device == nullptr) return -1;
    out.context = alcCreateContext(out.device, attributes);
    if (out.context == nullptr || alcMakeContextCurrent(out.context) != ALC_TRUE) {
        if (out.context != nullptr) alcDestroyContext(out.context);
        alcCloseDevice(out.device);
        out.context = nullptr;
        out.device = nullptr;
        return -1;
    }
    alGenSources(1, &out.source);
    alSpeedOfSound(1.0f);
    alDopplerVelocity(1.0f);
    alDopplerFactor(1.0f);
    alSourcef(out.source, AL_PITCH, 1.0f);
    alSourcef(out.source, AL_GAIN, 1.0f);
    alSourcei(out.source, AL_LOOPING, AL_FALSE);
    // AL_SOURCE_TYPE is read-only: the source becomes a streaming one by
    // having buffers queued.
    alGetError();
    out.started = false;
    out.queued.clear();
    return 0;
}

void BwAudioDestroySL() {
    Output& out = output();
    std::lock_guard<std::mutex> lock(out.mutex);
    if (out.device == nullptr) return;
    dropAllBuffers(out);
    alDeleteSources(1, &out.source);
    out.source = 0;
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(out.context);
    alcCloseDevice(out.device);
    out.context = nullptr;
    out.device = nullptr;
    out.started = false;
    out.loopback = false;
}

int BwAudioStartSL() {
    Output& out = output();
    std::lock_guard<std::mutex> lock(out.mutex);
    if (out.device == nullptr) return -1;
    ALint state = 0;
    alGetSourcei(out.source, AL_SOURCE_STATE, &state);
    if (state != AL_PLAYING) alSourcePlay(out.source);
    out.started = true;
    return 0;
}

void BwAudioStopSL() {
    Output& out = output();
    std::lock_guard<std::mutex> lock(out.mutex);
    if (out.device == nullptr) return;
    out.started = false;
    alSourceStop(out.source);
}

int BwAudioWriteSL(const uint8_t* pcm, int bytes) {
    Output& out = output();
    std::lock_guard<std::mutex> lock(out.mutex);
    if (out.device == nullptr || pcm == nullptr || bytes <= 0 || out.rate <= 0) return -1;
    alGetError();
    reclaim(out);
    if (alGetError() != AL_NO_ERROR) return -1;

    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    if (alGetError() != AL_NO_ERROR) return -1;
    alBufferData(buffer, AL_FORMAT_MONO16, pcm, bytes, out.rate);
    if (alGetError() != AL_NO_ERROR) {
        alDeleteBuffers(1, &buffer);
        return -1;
    }
    alSourceQueueBuffers(out.source, 1, &buffer);
    if (alGetError() != AL_NO_ERROR) {
        alDeleteBuffers(1, &buffer);
        return -1;
    }
    out.queued.push_back(bytes / 2);

    // Ran dry (or never ran): start again from the buffer just queued.
    ALint state = 0;
    alGetSourcei(out.source, AL_SOURCE_STATE, &state);
    if (out.started && state != AL_PLAYING) alSourcePlay(out.source);
    return 0;
}

int BwAudioQueuedMs() {
    Output& out = output();
    std::lock_guard<std::mutex> lock(out.mutex);
    if (out.device == nullptr || out.rate <= 0) return 0;
    reclaim(out);
    ALint state = 0;
    alGetSourcei(out.source, AL_SOURCE_STATE, &state);
    if (state == AL_STOPPED) return 0;
    int64_t samples = 0;
    for (int64_t n : out.queued) samples += n;
    ALint offset = 0;
    alGetSourcei(out.source, AL_SAMPLE_OFFSET, &offset);
    samples -= offset;
    return samples > 0 ? static_cast<int>(samples * 1000 / out.rate) : 0;
}

void BwAudioUseLoopbackForTesting(bool on) {
    Output& out = output();
    std::lock_guard<std::mutex> lock(out.mutex);
    out.useLoopback = on;
}

bool BwAudioRenderForTesting(int16_t* samples, int count) {
    Output& out = output();
    std::lock_guard<std::mutex> lock(out.mutex);
    if (out.device == nullptr || !out.loopback || count < 0) return false;
    if (count > 0) out.renderSamples(out.device, samples, count);
    return true;
}
