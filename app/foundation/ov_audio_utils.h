#pragma once

// The app's one prompt-sound player: a new sound stops the one before. Sounds play through
// the platform's audio player (platform/media), so they take their real time.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/media/audio_player.h"

using OVAudioPlayer = platform::AudioPlayer;
using OVAudioPlayerDelegate = platform::AudioPlayerDelegate;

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

// Plays the resource file `name`; the delegate hears when it ends. A file that is missing
// or unreadable plays nothing and ends at once, not successfully, so nobody waits for it.
void playerSound(const std::string& name, std::weak_ptr<OVAudioPlayerDelegate> delegate);
void playerStop();
// Stops without the delegate hearing of it.
void playerStopAndClearDelegate();

}  // namespace OVAudioUtils
