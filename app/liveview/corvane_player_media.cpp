// The media actions on a running stream: sound, resolution, snapshot, cover picture,
// recording and push-to-talk.

#include <filesystem>

#include "app/model/ov_device_info.h"
#include "app/store/ov_album_files.h"
#include "app/foundation/ov_app_kits.h"
#include "app/foundation/ov_audio_utils.h"
#include "app/foundation/ov_image.h"
#include "app/foundation/ov_system_tool.h"
#include "app/foundation/ov_temp_files.h"
#include "app/model/ov_user_data_model.h"
#include "app/liveview/audio_record.h"
#include "app/liveview/corvane_player.h"
#include "app/service/ov_master_server_manager.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/ui/screen.h"
#include "platform/ui/view.h"

namespace fs = std::filesystem;

namespace {

// Talk-back buffers sent, never reset; informative only (the engine numbers its packets).
std::atomic<int64_t> gTalkSequence{0};

// Set-ups of the audio decoder tried per sound switch before the switch gives up.
constexpr int kAudioDecodeAttempts = 3;

}  // namespace

fs::path CorvanePlayer::snapshotPath() const {
    return OVTempFiles::snapshot(sn());
}

fs::path CorvanePlayer::clipPath() const {
    return OVTempFiles::clip(sn());
}

// ---------------------------------------------------------------- sound

bool CorvanePlayer::switchAudioStatus(bool on) {
    releaseCapture();
    const Quillon_Handle handle = playerHandler_.load();
    // A failed decoder set-up is tried again, a few times only: with no open player it
    // would fail for ever.
    for (int i = 0; i < kAudioDecodeAttempts && audioOK_.load() != 0; ++i) {
        audioOK_ = Quillon_SetAudioDecode(handle, 48000, 1);
    }
    if (on) {
        if (Quillon_PlaySound(handle) != 0) return false;
        platform::console("声音已经打开");
        audioIsOpen_ = true;
    } else {
        if (Quillon_StopSound(handle) != 0) return false;
        platform::console("声音已经关闭");
        audioIsOpen_ = false;
    }
    return true;
}

// ---------------------------------------------------------------- resolution

void CorvanePlayer::switchVideoResolution(int resolution) {
    if (resolution == 3 && !isLatesVersion_.load()) {
        if (auto d = delegate()) d->onSwitchVideoResolutionError("固件版本低，不支持，请升级");
        return;
    }
    if (resolution == resolutionNo_.load()) return;
    doSwitchVideoResolution(resolution == 3 ? 3 : resolution == 1 ? 1 : 0);
}

void CorvanePlayer::doSwitchVideoResolution(int value) {
    const uint64_t gen = generation_.load();
    auto refused = [this, gen](const platform::Dict& answer) {
        if (!current(gen)) return;
        handleErrorFaileMsgBlock(answer, [this](const std::string& message) {
            if (auto d = delegate()) d->onSwitchVideoResolutionError(message);
        });
    };
    OVMasterServerManager::sharedMaster().setDeviceSN(
        sn(), std::string("setDevice"), std::string("resolution"), value,
        [refused](const platform::Dict& answer) {
            // Accepted: the new resolution arrives as the engine's stream change.
            if (!answerSucceeded(answer)) refused(answer);
        },
        refused);
}

// ---------------------------------------------------------------- snapshot and cover

void CorvanePlayer::playSoundWhenSnap() {
    platform::dispatchGlobal([] { OVAudioUtils::playerSound("photo.mp3", {}); });
    std::shared_ptr<platform::View> host;
    {
        std::lock_guard lock(mutex_);
        host = overlayHost_.lock();
    }
    if (!host) return;
    host->setHidden(false);
    host->setBackgroundColor(platform::Color::white());
    host->setAlpha(0);
    platform::View::animate(
        0.2, [host] { host->setAlpha(0.5); },
        [this, host](bool) {
            platform::View::animate(
                0.2, [host] { host->setAlpha(0); },
                [this, host](bool) {
                    host->setHidden(true);
                    host->setBackgroundColor(platform::Color::clear());
                    // The flash hides the host, and the tip inside it with it.
                    std::lock_guard lock(mutex_);
                    tip_.shown = false;
                });
        });
}

void CorvanePlayer::snapScreen() {
    const Quillon_Handle handle = playerHandler_.load();
    if (handle == 0) return;
    playSoundWhenSnap();
    const fs::path bmp = snapshotPath();
    platform::ImagePtr picture;
    fs::path jpegFile;
    if (Quillon_Snap(handle, bmp.c_str()) == 0) {
        platform::ImagePtr image = platform::Image::fromFile(bmp);
        // The BMP is only the way the picture comes out of the engine: read, it has done its
        // work, whatever becomes of the snapshot.
        std::error_code ec;
        fs::remove(bmp, ec);
        if (image) {
            const std::vector<uint8_t> jpeg = image->encodeJpeg(0.7);
            picture = platform::Image::decode(jpeg);
            // A name of its own, so that no earlier snapshot in the album is overwritten.
            jpegFile =
                OVTempFiles::folder() / OVAlbumFiles::newFileName(sn(), OVUserDataModel::kSnapshot);
            // A write that fails leaves nothing behind it.
            if (!picture || !platform::writeFileAtomically(jpegFile, jpeg)) picture.reset();
        }
    }
    if (!picture) {
        platform::console("截图保存失败");
        if (auto d = delegate()) d->onSnapScreen(false, nullptr, std::nullopt);
        return;
    }
    saveToAlbum(jpegFile, OVUserDataModel::kSnapshot,
                [this, picture](const CorvanePlayerDelegate::Error& error) {
                    const bool saved = !error;
                    toDelegate(
                        [saved, picture, error](CorvanePlayerDelegate& d) {
                            d.onSnapScreen(saved, picture, error);
                        },
                        true);
                });
}

void CorvanePlayer::snapScreenWithBlock(std::function<void(platform::ImagePtr)> block,
                                        const std::string& sn) {
    const Quillon_Handle handle = playerHandler_.load();
    if (handle == 0 || !isPlaying_.load() || !block) return;
    const auto folder = OVSystemTool::getCacheImagePath();
    if (!folder) return;
    const fs::path cover = *folder / (platform::safePathComponent(sn) + ".bmp");
    Quillon_Snap(handle, cover.c_str());
    const double scale = platform::Screen::scale();
    platform::dispatchGlobal([cover, scale, block = std::move(block)] {
        platform::ImagePtr picture = platform::Image::fromFile(cover);
        if (picture) picture = OVImage::scaleToSize(picture, {301 * scale, 169 * scale});
        block(picture);
    });
}

// Puts a file into the album, then files it in the app's media list under the camera.
void CorvanePlayer::saveToAlbum(const fs::path& file, int dataType,
                                std::function<void(const CorvanePlayerDelegate::Error&)> done) {
    std::string sn;
    DevicePtr device;
    {
        std::lock_guard lock(mutex_);
        sn = sn_;
        device = currentDevice_;
    }
    PhotoAlbumKit::shared().addAssetToAlbum(
        file.string(), OVAlbumFiles::kAlbumName, [file, dataType, sn, device, done](bool ok) {
            std::error_code ec;
            fs::remove(file, ec);
            if (!ok) {
                done(std::string("相册保存失败"));
                return;
            }
            std::optional<std::string> title = device ? device->title() : std::nullopt;
            const std::optional<std::string> titlePub = device ? device->titlePub() : std::nullopt;
            const bool noTitle = !title || title->empty();
            if (noTitle || (dataType == OVUserDataModel::kSnapshot && device && device->common())) {
                title = titlePub;
            }
            auto model = OVUserDataModel::initWithDataType(dataType, sn, title);
            model->setFilePath(OVAlbumFiles::address(file.filename().string()));
            if (!OVSystemTool::saveUserDataWithDataModel(model)) {
                // Not in the media list means not saved: the album does not keep it either,
                // or a later listing of the album's files would bring it back as saved.
                PhotoAlbumKit::shared().removeAssetFromAlbum(OVAlbumFiles::kAlbumName,
                                                             file.filename().string());
                done(std::string("媒体记录保存失败"));
                return;
            }
            done(std::nullopt);
        });
}

// ---------------------------------------------------------------- recording

void CorvanePlayer::recordStart() {
    const Quillon_Handle handle = playerHandler_.load();
    if (handle == 0 || !isPlaying_.load()) return;
    if (Quillon_StartRecord(handle, 3, clipPath().c_str()) != 0) {
        // The clip file could not be made (a full disk, a folder not writable).
        platform::console("录像保存失败: 录像文件无法创建");
        if (auto d = delegate()) d->onRecordResult(false, "录像保存失败", std::nullopt);
        return;
    }
    isRecording_ = true;
    if (auto d = delegate()) d->onRecordResult(true, "录像开始", std::nullopt);
    allowSaveVideo_ = false;
    // A clip becomes worth keeping after 3 s; a stop withdraws the pending step, so a
    // second clip started soon after does not inherit the first one's deadline.
    const uint64_t clip = ++recordGeneration_;
    platform::mainQueue().after(3.0, [this, clip] {
        if (recordGeneration_.load() == clip) allowSaveVideo_ = true;
    });
}

void CorvanePlayer::recordStop() {
    isRecording_ = false;
    const int stopped = Quillon_StopRecord(playerHandler_.load());
    ++recordGeneration_;
    const bool allow = allowSaveVideo_.exchange(false);
    if (stopped == 0 && allow) {
        // A copy under a name of its own: the next clip is written to the same path.
        const fs::path clip = clipPath();
        const fs::path copy =
            OVTempFiles::folder() / OVAlbumFiles::newFileName(sn(), OVUserDataModel::kClip);
        std::error_code ec;
        if (!platform::copyFileWhole(clip, copy, ec)) {
            platform::console("录像保存失败: " + ec.message());
            const CorvanePlayerDelegate::Error error = ec.message();
            toDelegate(
                [error](CorvanePlayerDelegate& d) {
                    d.onRecordResult(true, "录像已保存到我的相册", error);
                },
                true);
            return;
        }
        saveToAlbum(copy, OVUserDataModel::kClip,
                    [this](const CorvanePlayerDelegate::Error& error) {
                        if (error) platform::console("录像保存失败: " + *error);
                        toDelegate(
                            [error](CorvanePlayerDelegate& d) {
                                d.onRecordResult(true, "录像已保存到我的相册", error);
                            },
                            true);
                    });
        return;
    }
    const std::string message = allow ? "网络较差，录制失败" : "录像时间过短，录制失败";
    toDelegate(
        [message](CorvanePlayerDelegate& d) { d.onRecordResult(false, message, std::nullopt); },
        true);
    platform::console("录像保存失败");
}

void CorvanePlayer::recordWriteFailed(uint64_t clip) {
    // A stop or a newer clip came first.
    if (recordGeneration_.load() != clip || !isRecording_.load()) return;
    isRecording_ = false;
    Quillon_StopRecord(playerHandler_.load());
    ++recordGeneration_;
    allowSaveVideo_ = false;
    // What was written is not kept; its room goes back to the disk.
    std::error_code ec;
    fs::remove(clipPath(), ec);
    platform::console("录像保存失败: 录像文件写入失败");
    toDelegate(
        [](CorvanePlayerDelegate& d) { d.onRecordResult(false, "录像保存失败", std::nullopt); },
        true);
}

// ---------------------------------------------------------------- push-to-talk

void CorvanePlayer::startPushTalk(std::function<void()>) {
    isTalking_ = true;
    Quillon_SendTalkAudio(playerHandler_.load(), 0, 2, 0, nullptr, 0, 1);
    std::shared_ptr<AudioRecord> capture;
    {
        std::lock_guard lock(mutex_);
        if (!audioRecrde_) {
            // Null when the platform refuses the microphone: the talk then sends only its
            // start and end marks.
            audioRecrde_ = AudioRecord::init(48000, 1);
            if (audioRecrde_)
                audioRecrde_->setAudioRecordStreamCallBack(&CorvanePlayer::pushTalkAudioCallBack,
                                                           nullptr);
        }
        capture = audioRecrde_;
    }
    if (capture) capture->audioRecordStart();
}

void CorvanePlayer::pushTalkAudioCallBack(const uint8_t* samples, uint32_t length, void*,
                                          double level) {
    CorvanePlayer* p = &sharedCorvanePlayer();
    const auto nowMs = static_cast<uint64_t>(platform::wallNow() * 1000.0);
    Quillon_SendTalkAudio(p->playerHandler_.load(), ++gTalkSequence, 2, 0, samples,
                          static_cast<int>(length), nowMs);
    const float decibels = static_cast<float>(level);
    p->toDelegate([decibels](CorvanePlayerDelegate& d) { d.onRecordChannelPowerLevel(decibels); });
}

void CorvanePlayer::stopPushTalk(std::function<void(bool)> block) {
    isTalking_ = false;
    // The microphone closes before the end mark goes: a buffer it is still delivering
    // lands first, so the camera never hears talk after the talk's end.
    releaseCapture();
    Quillon_SendTalkAudio(playerHandler_.load(), 0, 2, 0, nullptr, 0, 0);
    if (block) block(true);
}
