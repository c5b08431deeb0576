/*
 * Keeps one shared audio player and plays named resource files through it. playerSound asks the
 * wrapper for a new player, which first stops the current one, then attaches the delegate and
 * starts it; a failure on the way is reported to the delegate through the main queue. The mutex
 * guards just the player_ pointer, while stop, prepare and play run outside it.
 */
#include "app/foundation/ov_audio_utils.h"

#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/reset.h"
#include "platform/foundation/runloop.h"
#include "platform/ui/resources.h"

// ---- OVAudioPlayerWrapper -------------------------------------------------------------

OVAudioPlayerWrapper& OVAudioPlayerWrapper::shareInstance() {
    static OVAudioPlayerWrapper* wrapper = [] {
        platform::registerResetHook("OVAudioPlayerWrapper",
                                    [] { OVAudioPlayerWrapper::resetForTesting(); });
        return new OVAudioPlayerWrapper();
    }();
    return *wrapper;
}

void OVAudioPlayerWrapper::resetForTesting() {
    auto& w = shareInstance();
    std::shared_ptr<OVAudioPlayer> old;
    {
        std::lock_guard lock(w.mutex_);
        // The move leaves player_ null, and the stop below runs once the lock is released.
        old = std::move(w.player_);
    }
    if (old) old->stop();
}

std::shared_ptr<OVAudioPlayer> OVAudioPlayerWrapper::player() const {
    std::lock_guard lock(mutex_);
    return player_;
}

void OVAudioPlayerWrapper::stopPlayer() {
    if (auto p = player()) p->stop();
}

void OVAudioPlayerWrapper::stopPlayerAndClearDelegate() {
    if (auto p = player()) {
        // Cleared before the stop, so that whatever the stop reports finds no delegate.
        p->setDelegate({});
        p->stop();
    }
}

std::shared_ptr<OVAudioPlayer> OVAudioPlayerWrapper::getPlayer(
    const std::optional<std::filesystem::path>& url) {
    stopPlayer();
    if (!url) return nullptr;
    std::string error;
    auto made = OVAudioPlayer::initWithContentsOfURL(*url, &error);
    {
        std::lock_guard lock(mutex_);
        // Stored before the checks below: a failed creation leaves player_ null, while a player
        // that cannot prepare stays stored although the caller gets null.
        player_ = made;
    }
    if (!made) {
        platform::console(error);
        return nullptr;
    }
    if (!made->prepareToPlay()) return nullptr;
    return made;
}

// ---- OVAudioUtils ---------------------------------------------------------------------

namespace OVAudioUtils {

void playerSound(const std::string& name, std::weak_ptr<OVAudioPlayerDelegate> delegate) {
    const std::filesystem::path url = platform::Resources::directory() / name;
    auto player = OVAudioPlayerWrapper::shareInstance().getPlayer(url);
    if (player) {
        player->setDelegate(delegate);  // kept for the failure path below
        if (player->play()) return;
    }
    // Still an end, so a screen waiting for the prompt goes on.
    auto failed = OVAudioPlayer::failed(url);
    // The closure owns the failed player, so the reference handed to the delegate stays valid
    // during the call; a delegate gone by then is skipped.
    platform::dispatchMain([failed, delegate = std::move(delegate)] {
        if (auto d = delegate.lock()) d->audioPlayerDidFinishPlaying(*failed, false);
    });
}

void playerStop() {
    OVAudioPlayerWrapper::shareInstance().stopPlayer();
}

void playerStopAndClearDelegate() {
    OVAudioPlayerWrapper::shareInstance().stopPlayerAndClearDelegate();
}

}  // namespace OVAudioUtils
