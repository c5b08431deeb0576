#include "platform/media/audio_player.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <thread>

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include "platform/foundation/reset.h"
#include "platform/foundation/runloop.h"

namespace platform {

// ---- Decoding ---------------------------------------------------------------------------

namespace {

struct FormatCloser {
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct CodecCloser {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct SwrCloser {
    void operator()(SwrContext* s) const { swr_free(&s); }
};
struct FrameCloser {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketCloser {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct Layout {
    AVChannelLayout value{};
    ~Layout() { av_channel_layout_uninit(&value); }
};

// A day of sound is far beyond any prompt; it bounds what a hostile file can make us hold.
constexpr size_t kMaxSamples = size_t(48000) * 2 * 60 * 10;

bool fail(std::string* error, const std::filesystem::path& path, const std::string& why) {
    if (error) *error = "The file “" + path.filename().string() + "” " + why;
    return false;
}

}  // namespace

bool decodeSoundFile(const std::filesystem::path& path, PcmSound& out, std::string* error) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        return fail(error, path, "couldn’t be opened.");
    }
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) {
        return fail(error, path, "couldn’t be opened.");
    }
    std::unique_ptr<AVFormatContext, FormatCloser> format(raw);
    if (avformat_find_stream_info(format.get(), nullptr) < 0) {
        return fail(error, path, "is not a sound.");
    }
    const AVCodec* codec = nullptr;
    const int stream = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (stream < 0 || !codec) return fail(error, path, "is not a sound.");
    std::unique_ptr<AVCodecContext, CodecCloser> decoder(avcodec_alloc_context3(codec));
    if (!decoder ||
        avcodec_parameters_to_context(decoder.get(), format->streams[stream]->codecpar) < 0 ||
        avcodec_open2(decoder.get(), codec, nullptr) < 0 || decoder->sample_rate <= 0 ||
        decoder->ch_layout.nb_channels <= 0) {
        return fail(error, path, "is not a sound.");
    }

    // The sound takes the first frame's channels (at most two: OpenAL takes 16-bit mono or
    // stereo, more are mixed down) and rate. A later frame may carry other channels, another
    // sample format or rate (a file joined from pieces, or a damaged one): the converter is
    // rebuilt from that frame's own parameters, to the same output.
    PcmSound sound;
    std::unique_ptr<SwrContext, SwrCloser> swr;
    Layout swrLayout;
    int swrFormat = -1, swrRate = 0;
    std::unique_ptr<AVFrame, FrameCloser> frame(av_frame_alloc());
    std::unique_ptr<AVPacket, PacketCloser> packet(av_packet_alloc());
    if (!frame || !packet) return fail(error, path, "is not a sound.");
    bool broken = false;  // too long
    bool ended = false;   // a frame no converter takes: what came before is kept
    // Appends what the converter makes of `in` (null: what it still holds).
    auto convert = [&](const uint8_t** in, int count) {
        const int room = swr_get_out_samples(swr.get(), count);
        const size_t channels = size_t(sound.channels);
        if (room < 0 || sound.samples.size() + size_t(room) * channels > kMaxSamples) {
            broken = true;
            return;
        }
        if (room == 0) return;
        const size_t at = sound.samples.size();
        sound.samples.resize(at + size_t(room) * channels);
        uint8_t* dst = reinterpret_cast<uint8_t*>(sound.samples.data() + at);
        const int got = swr_convert(swr.get(), &dst, room, in, count);
        sound.samples.resize(at + size_t(std::max(got, 0)) * channels);
    };
    auto converterFor = [&](AVFrame& f) {
        if (swr && f.format == swrFormat && f.sample_rate == swrRate &&
            av_channel_layout_compare(&f.ch_layout, &swrLayout.value) == 0) {
            return true;
        }
        if (f.sample_rate <= 0 || f.ch_layout.nb_channels <= 0 ||
            av_channel_layout_check(&f.ch_layout) == 0) {
            return false;
        }
        if (swr) {
            convert(nullptr, 0);  // what the old one holds goes first
            if (broken) return false;
        } else {
            sound.rate = f.sample_rate;
            sound.channels = std::min(f.ch_layout.nb_channels, 2);
        }
        AVChannelLayout outLayout;
        av_channel_layout_default(&outLayout, sound.channels);
        SwrContext* made = nullptr;
        if (swr_alloc_set_opts2(&made, &outLayout, AV_SAMPLE_FMT_S16, sound.rate, &f.ch_layout,
                                AVSampleFormat(f.format), f.sample_rate, 0, nullptr) < 0 ||
            swr_init(made) < 0) {
            swr_free(&made);
            swr.reset();
            return false;
        }
        swr.reset(made);
        av_channel_layout_uninit(&swrLayout.value);
        if (av_channel_layout_copy(&swrLayout.value, &f.ch_layout) < 0) {
            swr.reset();
            return false;
        }
        swrFormat = f.format;
        swrRate = f.sample_rate;
        return true;
    };
    auto drain = [&]() {
        while (!broken && !ended && avcodec_receive_frame(decoder.get(), frame.get()) == 0) {
            if (!converterFor(*frame)) {
                ended = true;
            } else {
                convert(const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
            }
            av_frame_unref(frame.get());
        }
    };
    while (!broken && !ended && av_read_frame(format.get(), packet.get()) >= 0) {
        if (packet->stream_index == stream) {
            // A damaged packet is skipped, as a player would; the rest still plays.
            avcodec_send_packet(decoder.get(), packet.get());
            drain();
        }
        av_packet_unref(packet.get());
    }
    if (!ended) {
        avcodec_send_packet(decoder.get(), nullptr);
        drain();
    }
    // A converter that changed rate still holds the last few samples.
    if (swr && !broken) convert(nullptr, 0);
    if (broken) return fail(error, path, "is too long to play.");
    if (sound.samples.empty()) return fail(error, path, "is not a sound.");
    out = std::move(sound);
    return true;
}

// ---- Output -----------------------------------------------------------------------------

namespace {

// The players' own OpenAL device, open while something plays. Each playback thread makes
// the context current for itself only, so the engine's current context is left alone.
class Output {
  public:
    static Output& shared() {
        static Output* output = [] {
            registerResetHook("AudioPlayer", [] { AudioPlayer::resetForTesting(); });
            // Playback threads are detached; none may be inside OpenAL while it unloads.
            std::atexit([] { Output::shared().stopAllAndWait(); });
            return new Output();
        }();
        return *output;
    }

    ALCcontext* acquire() {
        std::lock_guard lock(mutex_);
        if (!context_) {
            device_ = alcOpenDevice(nullptr);
            if (!device_) return nullptr;
            context_ = alcCreateContext(device_, nullptr);
            if (!context_) {
                alcCloseDevice(device_);
                device_ = nullptr;
                return nullptr;
            }
        }
        ++users_;
        return context_;
    }

    // Closing when idle also completes what a file-writing backend has written.
    void release() {
        std::lock_guard lock(mutex_);
        if (--users_ > 0 || !context_) return;
        alcDestroyContext(context_);
        alcCloseDevice(device_);
        context_ = nullptr;
        device_ = nullptr;
        lost_ = false;
    }

    // False once the open device is gone (unplugged, its server ended): OpenAL then stops
    // every source, which would otherwise read as the sound's end.
    bool connected() {
        std::lock_guard lock(mutex_);
        if (!device_ || lost_) return false;
        ALCint connected = ALC_TRUE;
        if (alcIsExtensionPresent(device_, "ALC_EXT_disconnect")) {
            alcGetIntegerv(device_, ALC_CONNECTED, 1, &connected);
        }
        return connected != ALC_FALSE;
    }

    // The device open now, or the one about to open for a sound already started, is gone
    // until every sound on it has ended.
    void disconnect(bool lost) {
        std::lock_guard lock(mutex_);
        lost_ = lost;
    }

    void add(const std::shared_ptr<AudioPlayer::Playback>& p);
    void remove(const AudioPlayer::Playback* p);
    void stopAllAndWait();

  private:
    std::mutex mutex_;
    ALCdevice* device_ = nullptr;
    ALCcontext* context_ = nullptr;
    int users_ = 0;
    bool lost_ = false;

    std::mutex runningMutex_;
    std::condition_variable runningChanged_;
    std::vector<std::weak_ptr<AudioPlayer::Playback>> running_;
};

}  // namespace

struct AudioPlayer::Playback {
    std::mutex mutex;
    std::condition_variable wake;
    bool stopRequested = false;

    void requestStop() {
        std::lock_guard lock(mutex);
        stopRequested = true;
        wake.notify_all();
    }
    bool stopped() {
        std::lock_guard lock(mutex);
        return stopRequested;
    }
};

void Output::add(const std::shared_ptr<AudioPlayer::Playback>& p) {
    std::lock_guard lock(runningMutex_);
    running_.push_back(p);
}

void Output::remove(const AudioPlayer::Playback* p) {
    std::lock_guard lock(runningMutex_);
    std::erase_if(running_, [p](const auto& w) {
        auto s = w.lock();
        return !s || s.get() == p;
    });
    runningChanged_.notify_all();
}

void Output::stopAllAndWait() {
    std::vector<std::shared_ptr<AudioPlayer::Playback>> all;
    {
        std::lock_guard lock(runningMutex_);
        for (auto& w : running_) {
            if (auto s = w.lock()) all.push_back(s);
        }
    }
    for (auto& p : all) p->requestStop();
    all.clear();
    std::unique_lock lock(runningMutex_);
    runningChanged_.wait_for(lock, std::chrono::seconds(5), [&] { return running_.empty(); });
}

namespace {

enum class Outcome { Ended, Stopped, NoOutput };

// Plays `sound` on a source of its own until it ends or a stop is asked for.
Outcome playOut(const PcmSound& sound, AudioPlayer::Playback& playback) {
    Output& output = Output::shared();
    ALCcontext* context = output.acquire();
    if (!context) return Outcome::NoOutput;
    alcSetThreadContext(context);
    ALuint buffer = 0, source = 0;
    alGetError();
    alGenBuffers(1, &buffer);
    alGenSources(1, &source);
    const ALenum format = sound.channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16;
    alBufferData(buffer, format, sound.samples.data(),
                 ALsizei(sound.samples.size() * sizeof(int16_t)), sound.rate);
    alSourcei(source, AL_BUFFER, ALint(buffer));
    alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSourcePlay(source);
    bool ok = alGetError() == AL_NO_ERROR;

    const double frames = double(sound.samples.size()) / sound.channels;
    while (ok) {
        if (!output.connected()) {
            ok = false;
            break;
        }
        ALint state = 0;
        ALint offset = 0;
        alGetSourcei(source, AL_SOURCE_STATE, &state);
        alGetSourcei(source, AL_SAMPLE_OFFSET, &offset);
        if (state != AL_PLAYING) break;
        // Sleep until the sound should be over (the mixer may lag a little), waking at once
        // for a stop.
        const double left = std::clamp((frames - offset) / sound.rate + 0.005, 0.005, 0.25);
        std::unique_lock lock(playback.mutex);
        if (playback.wake.wait_for(lock, std::chrono::duration<double>(left),
                                   [&] { return playback.stopRequested; })) {
            ok = false;
        }
    }
    // A device that went away stops its sources: that is no end of the sound.
    if (ok && !output.connected()) ok = false;
    alSourceStop(source);
    alSourcei(source, AL_BUFFER, 0);
    alDeleteSources(1, &source);
    alDeleteBuffers(1, &buffer);
    alcSetThreadContext(nullptr);
    output.release();
    if (playback.stopped()) return Outcome::Stopped;
    return ok ? Outcome::Ended : Outcome::NoOutput;
}

}  // namespace

// ---- AudioPlayer --------------------------------------------------------------------------

AudioPlayer::AudioPlayer(std::filesystem::path url, PcmSound sound)
    : url_(std::move(url)), sound_(std::make_shared<const PcmSound>(std::move(sound))) {}

AudioPlayer::~AudioPlayer() {
    std::shared_ptr<Playback> playback;
    {
        std::lock_guard lock(mutex_);
        playback = std::move(playback_);
    }
    if (playback) playback->requestStop();
}

std::shared_ptr<AudioPlayer> AudioPlayer::initWithContentsOfURL(const std::filesystem::path& url,
                                                                std::string* error) {
    PcmSound sound;
    if (!decodeSoundFile(url, sound, error)) return nullptr;
    return std::make_shared<AudioPlayer>(url, std::move(sound));
}

std::shared_ptr<AudioPlayer> AudioPlayer::failed(const std::filesystem::path& url) {
    return std::make_shared<AudioPlayer>(url, PcmSound{});
}

bool AudioPlayer::prepareToPlay() {
    return !sound_->samples.empty();
}

void AudioPlayer::setDelegate(std::weak_ptr<AudioPlayerDelegate> d) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(d);
}

std::shared_ptr<AudioPlayerDelegate> AudioPlayer::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

bool AudioPlayer::play() {
    if (sound_->samples.empty()) return false;
    auto playback = std::make_shared<Playback>();
    uint64_t generation;
    {
        std::lock_guard lock(mutex_);
        if (playing_) return true;
        generation = ++generation_;
        playback_ = playback;
        playing_ = true;
        failed_ = false;
    }
    Output::shared().add(playback);
    std::weak_ptr<AudioPlayer> weak = weak_from_this();
    // The thread holds the samples, not the player: dropping the player stops the sound.
    std::thread([weak, sound = sound_, playback, generation] {
        const Outcome outcome = playOut(*sound, *playback);
        if (outcome != Outcome::Stopped) {
            const bool ok = outcome == Outcome::Ended;
            dispatchMain([weak, generation, ok] {
                if (auto self = weak.lock()) self->finished(generation, ok);
            });
        }
        Output::shared().remove(playback.get());
    }).detach();
    return true;
}

void AudioPlayer::stop() {
    std::shared_ptr<Playback> playback;
    {
        std::lock_guard lock(mutex_);
        ++generation_;
        playing_ = false;
        playback = std::move(playback_);
    }
    // A stopped player does not report an end.
    if (playback) playback->requestStop();
}

void AudioPlayer::finished(uint64_t generation, bool ok) {
    std::shared_ptr<AudioPlayerDelegate> delegate;
    {
        std::lock_guard lock(mutex_);
        if (generation != generation_) return;
        playing_ = false;
        failed_ = !ok;
        playback_.reset();
        delegate = delegate_.lock();
    }
    if (delegate) delegate->audioPlayerDidFinishPlaying(*this, ok);
}

void AudioPlayer::resetForTesting() {
    Output::shared().stopAllAndWait();
    Output::shared().disconnect(false);
}

void AudioPlayer::disconnectOutputForTesting() {
    Output::shared().disconnect(true);
}

}  // namespace platform
