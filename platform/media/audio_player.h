#pragma once

// The phone's sound-file player. A file is decoded whole when the player is made (anything
// libavformat reads: MP3, WAV...) and plays through OpenAL on a source of its own, at real
// speed (OpenAL's null device included). The delegate hears the end on the main loop; a
// stopped player reports nothing. A sound that could not be heard (no sound device, or the
// device went away while it played) ends not successfully, and the player says so until it
// plays again. Any thread may make, play and stop a player.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

class AudioPlayer;

class AudioPlayerDelegate {
  public:
    virtual ~AudioPlayerDelegate() = default;
    virtual void audioPlayerDidFinishPlaying(AudioPlayer& player, bool successfully) {}
};

// A whole sound as 16-bit interleaved samples, one or two channels.
struct PcmSound {
    int rate = 0;
    int channels = 0;
    std::vector<int16_t> samples;
    double duration() const {
        return rate > 0 && channels > 0 ? double(samples.size()) / channels / rate : 0;
    }
};

// Decodes a sound file; false with `error` set when it is missing or holds no sound.
bool decodeSoundFile(const std::filesystem::path& path, PcmSound& out, std::string* error);

class AudioPlayer : public std::enable_shared_from_this<AudioPlayer> {
  public:
    // A player of the file, or none with `error` set when the file is missing or is not a
    // sound it can read.
    static std::shared_ptr<AudioPlayer> initWithContentsOfURL(const std::filesystem::path& url,
                                                              std::string* error);
    // A player that cannot play: it stands for a file that could not be opened when its
    // failure is reported to a delegate.
    static std::shared_ptr<AudioPlayer> failed(const std::filesystem::path& url);
    ~AudioPlayer();

    bool prepareToPlay();
    // False when no sound output could be opened; the delegate then hears a failed end.
    bool play();
    void stop();
    bool isPlaying() const { return playing_.load(); }
    // Whether the last play ended without being heard: no sound output could be opened, or
    // it was lost while the sound played. A stop is no failure.
    bool failedToPlay() const { return failed_.load(); }
    double duration() const { return sound_->duration(); }
    const std::filesystem::path& url() const { return url_; }
    void setDelegate(std::weak_ptr<AudioPlayerDelegate> d);
    std::shared_ptr<AudioPlayerDelegate> delegate() const;

    // Ends every playback and closes the sound output (tests between cases).
    static void resetForTesting();
    // The sound device goes away, as an unplugged one does: what plays on it, or has just
    // been started, ends not successfully. Once nothing plays, the next play opens a device
    // again.
    static void disconnectOutputForTesting();

    AudioPlayer(std::filesystem::path url, PcmSound sound);

    struct Playback;

  private:
    void finished(uint64_t generation, bool ok);

    const std::filesystem::path url_;
    const std::shared_ptr<const PcmSound> sound_;
    std::atomic<bool> playing_{false};
    std::atomic<bool> failed_{false};
    mutable std::mutex mutex_;
    uint64_t generation_ = 0;  // bumped by every play and stop, so a late end is dropped
    std::shared_ptr<Playback> playback_;
    std::weak_ptr<AudioPlayerDelegate> delegate_;
};

}  // namespace platform
