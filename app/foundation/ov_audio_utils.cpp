#include "app/foundation/ov_audio_utils.h"

#include <cstring>

#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/reset.h"
#include "platform/ui/resources.h"

namespace {

uint32_t le32(const std::string& b, size_t at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 |
           uint32_t(uint8_t(b[at + 2])) << 16 | uint32_t(uint8_t(b[at + 3])) << 24;
}

uint16_t le16(const std::string& b, size_t at) {
    return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8);
}

}  // namespace

// ---- OVAudioPlayer --------------------------------------------------------------------

std::optional<double> OVAudioPlayer::wavDuration(const std::string& b) {
    if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0) {
        return std::nullopt;
    }
    uint32_t byteRate = 0;
    std::optional<uint64_t> dataSize;
    size_t at = 12;
    while (at + 8 <= b.size()) {
        const std::string id = b.substr(at, 4);
        const uint64_t size = le32(b, at + 4);
        const size_t body = at + 8;
        if (id == "fmt " && size >= 16 && body + 16 <= b.size()) {
            byteRate = le32(b, body + 8);
            if (le16(b, body + 12) == 0) return std::nullopt;
        } else if (id == "data") {
            // A stream still being written may promise more than it holds.
            dataSize = std::min<uint64_t>(size, b.size() - body);
            break;
        }
        at = body + size + (size & 1);
    }
    if (byteRate == 0 || !dataSize) return std::nullopt;
    return double(*dataSize) / byteRate;
}

std::shared_ptr<OVAudioPlayer> OVAudioPlayer::initWithContentsOfURL(
    const std::filesystem::path& url, std::string* error) {
    auto bytes = platform::readFile(url);
    if (!bytes) {
        if (error) *error = "The file “" + url.filename().string() + "” couldn’t be opened.";
        return nullptr;
    }
    auto duration = wavDuration(*bytes);
    if (!duration) {
        if (error) *error = "The file “" + url.filename().string() + "” is not a sound.";
        return nullptr;
    }
    return std::make_shared<OVAudioPlayer>(url, *duration);
}

OVAudioPlayer::OVAudioPlayer(std::filesystem::path url, double duration)
    : url_(std::move(url)), duration_(duration) {}

OVAudioPlayer::~OVAudioPlayer() {
    end_.cancel();
}

bool OVAudioPlayer::prepareToPlay() {
    prepared_ = true;
    return true;
}

bool OVAudioPlayer::play() {
    if (!prepared_) prepareToPlay();
    end_.cancel();
    playing_ = true;
    std::weak_ptr<OVAudioPlayer> weak = weak_from_this();
    end_ = platform::mainQueue().after(duration_, [weak] {
        auto self = weak.lock();
        if (!self || !self->playing_) return;
        self->playing_ = false;
        if (auto d = self->delegate_.lock()) d->audioPlayerDidFinishPlaying(*self, true);
    });
    return true;
}

void OVAudioPlayer::stop() {
    // A stopped player does not report an end.
    end_.cancel();
    playing_ = false;
}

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
    if (!player) return;
    player->setDelegate(std::move(delegate));
    player->play();
}

void playerStop() {
    OVAudioPlayerWrapper::shareInstance().stopPlayer();
}

void playerStopAndClearDelegate() {
    OVAudioPlayerWrapper::shareInstance().stopPlayerAndClearDelegate();
}

}  // namespace OVAudioUtils
