#pragma once

// The app's one prompt-sound player: a new sound stops the one before. The player reads
// the sound file's length (WAV) and plays it out on the main loop's clock; there is no
// sound device here, so nothing is heard, but the timing and the end report are real.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/runloop.h"

class OVAudioPlayer;

class OVAudioPlayerDelegate {
  public:
    virtual ~OVAudioPlayerDelegate() = default;
    virtual void audioPlayerDidFinishPlaying(OVAudioPlayer& player, bool successfully) {}
};

class OVAudioPlayer : public std::enable_shared_from_this<OVAudioPlayer> {
  public:
    // A player of the file, or none with `error` set when the file is missing or is not a
    // sound it can read.
    static std::shared_ptr<OVAudioPlayer> initWithContentsOfURL(const std::filesystem::path& url,
                                                                std::string* error);
    ~OVAudioPlayer();

    bool prepareToPlay();
    bool play();
    void stop();
    bool isPlaying() const { return playing_; }
    double duration() const { return duration_; }
    const std::filesystem::path& url() const { return url_; }
    void setDelegate(std::weak_ptr<OVAudioPlayerDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<OVAudioPlayerDelegate> delegate() const { return delegate_.lock(); }

    // The length in seconds of a WAV file's sound; none when the bytes are not one.
    static std::optional<double> wavDuration(const std::string& bytes);

    OVAudioPlayer(std::filesystem::path url, double duration);

  private:
    std::filesystem::path url_;
    double duration_ = 0;
    bool prepared_ = false;
    bool playing_ = false;
    platform::Cancellable end_;
    std::weak_ptr<OVAudioPlayerDelegate> delegate_;
};

class OVAudioPlayerWrapper {
  public:
    static OVAudioPlayerWrapper& shareInstance();
    // Stops the current player; with an address, makes, prepares and keeps a new player of
    // it (the new one replaces the old even when it could not be made). None on failure.
    std::shared_ptr<OVAudioPlayer> getPlayer(const std::optional<std::filesystem::path>& url);
    std::shared_ptr<OVAudioPlayer> player() const;
    void stopPlayer();
    void stopPlayerAndClearDelegate();
    static void resetForTesting();

  private:
    mutable std::mutex mutex_;
    std::shared_ptr<OVAudioPlayer> player_;
};

namespace OVAudioUtils {

// Plays the resource file `name`; the delegate hears when it ends. Nothing plays when the
// file is missing or unreadable.
void playerSound(const std::string& name, std::weak_ptr<OVAudioPlayerDelegate> delegate);
void playerStop();
// Stops without the delegate hearing of it.
void playerStopAndClearDelegate();

}  // namespace OVAudioUtils
