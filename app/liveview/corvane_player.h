#pragma once

// The one object between the live-view screens and the streaming engine: it asks the
// service for play parameters, opens the engine player, keeps the drawing loop and a
// one-second watchdog running, shows the tip overlay, and carries out the media actions
// (sound, resolution, snapshot, cover, recording, talk-back). Engine callbacks arrive on
// engine threads; they only update flags and hand delegate calls to the main queue, so no
// screen code ever runs on an engine thread and nothing calls back into the engine from
// inside a callback. Every answer that comes back after a stop or a newer play request is
// dropped (a generation number taken when the request went out).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/service/ov_base_manager.h"
#include "engine/quillon.h"
#include "platform/foundation/notifications.h"
#include "platform/foundation/runloop.h"
#include "platform/ui/geometry.h"
#include "platform/ui/image.h"

class OVDeviceInfo;
class AudioRecord;
class PlayerGLView;

namespace platform {
class View;
class ImageView;
class Button;
class Label;
class ActivityIndicatorView;
}  // namespace platform

// What the live-view screen hears from the player. Every call arrives on the main queue.
// The optional ones have empty defaults.
class CorvanePlayerDelegate {
  public:
    using Error = std::optional<std::string>;
    virtual ~CorvanePlayerDelegate() = default;

    virtual void onSnapScreen(bool saved, platform::ImagePtr image, const Error& error) = 0;
    virtual void onSpeed(int videoKBps, int downSpeed) = 0;
    virtual void onPlaying(bool playing) = 0;

    virtual void onSwitchVideoResolution(int resolution) {}
    virtual void onSwitchVideoResolutionError(const std::string& message) {}
    virtual void onOpenAVDeviceError() {}
    virtual void onRecordResult(bool ok, const std::string& message, const Error& error) {}
    virtual void onRecordResult(int64_t seconds) {}
    virtual void onRecordChannelPowerLevel(float decibels) {}
    virtual void onDateCallBack(const std::string& date) {}
};

class CorvanePlayer : public OVBaseManager {
  public:
    using DevicePtr = std::shared_ptr<OVDeviceInfo>;
    using ViewPtr = std::shared_ptr<platform::View>;

    // Made on the first call, from any thread; kept until the process ends.
    static CorvanePlayer& sharedCorvanePlayer();
    // Stops play and returns the player to its state right after creation (tests). References
    // handed out stay valid.
    static void resetForTesting();

    // ---- views and delegate (main thread) ----
    void setPlayGLView(const ViewPtr& videoHost, const ViewPtr& overlayHost,
                       const platform::Rect& frame, platform::ImagePtr cover,
                       std::shared_ptr<CorvanePlayerDelegate> delegate);
    void setPlayGLViewFrame(const platform::Rect& frame);
    void setDelegate(std::shared_ptr<CorvanePlayerDelegate> delegate);
    std::shared_ptr<CorvanePlayerDelegate> delegate() const;

    // ---- play (main thread) ----
    void playCaWithDevice(const DevicePtr& device, bool isCommenPlay);
    // Stops everything in a fixed order; harmless when nothing plays.
    void stopPlay();
    int stopPlayCount() const;
    // The number every play request and stop moves on; a screen that leaves notes it and
    // later stops only the play it left (stopPlayIfCurrent), never one a newer screen began.
    uint64_t playGeneration() const { return generation_.load(); }
    bool stopPlayIfCurrent(uint64_t generation);

    // ---- media actions (main thread) ----
    bool switchAudioStatus(bool on);
    void switchVideoResolution(int resolution);
    void snapScreen();
    void snapScreenWithBlock(std::function<void(platform::ImagePtr)> block, const std::string& sn);
    void recordStart();
    void recordStop();
    void startPushTalk(std::function<void()> block = {});
    void stopPushTalk(std::function<void(bool)> block);

    // ---- state ----
    bool isPlaying() const { return isPlaying_.load(); }
    bool isPlayerOpened() const { return isPlayerOpened_.load(); }
    bool audioIsOpen() const { return audioIsOpen_.load(); }
    bool isRecording() const { return isRecording_.load(); }
    // The clip under way has run long enough to be kept when it stops.
    bool clipIsLongEnough() const { return allowSaveVideo_.load(); }
    bool isTalking() const { return isTalking_.load(); }
    void setIsTalking(bool v) { isTalking_ = v; }
    bool isLatesVersion() const { return isLatesVersion_.load(); }
    int resolutionNo() const { return resolutionNo_.load(); }
    bool needDrawVideo() const { return needDrawVideo_.load(); }
    int playCameraType() const { return playCameraType_.load(); }
    Quillon_Handle playerHandler() const { return playerHandler_.load(); }
    std::string sn() const;
    bool isFirstPlay() const;
    std::shared_ptr<PlayerGLView> playGLView() const;

    // ---- tip overlay (read by the screen and by tests) ----
    bool isTishiShown() const;
    std::string tishiMessage() const;
    bool isRetryShown() const;
    bool isCoverShown() const;
    ViewPtr tishiContainer() const;
    std::shared_ptr<platform::Button> btnRetry() const;
    // The retry button's action: repeats the last kind of play request.
    void btnRetryClick();

    // ---- play timing ----
    // Marks that a timing line is due for the coming play set-up and takes now, in
    // milliseconds since 1970, as its start.
    void player_netStartTime();
    // Appends "\ttype=3\ttaskid=..\tt1=..\t...\tt5=..\n" to the log and zeroes t1 to t5.
    void sendLogs();
    double netStartTime() const;
    bool isNetLogPending() const;
    void setPlayTaskid(const std::string& taskid);

    // The two functions registered with the engine.
    static long playerMsgCallBack(Quillon_Handle player, long code, long value1, long value2,
                                  void* user);
    static long playerBDCallBack(Quillon_Handle player, int64_t v1, int64_t v2, int64_t v3,
                                 int64_t v4, int64_t v5, int64_t v6, int64_t v7, int64_t v8,
                                 int64_t v9);

    // How long the spinner waits for a picture before the retry tip takes its place; the
    // engine goes on trying behind it.
    static constexpr double kPatienceSeconds = 60.0;

  private:
    CorvanePlayer();
    void initGLView();
    void resetState();

    // play set-up
    void playCameraWithSn(const std::string& sn);
    void playPublicCameraWithSn(const std::string& sn);
    void getTaskid(const platform::Dict& answer);
    // An answer to a play request made before the latest stop is dropped (false); a current
    // one hands over its task id.
    bool takePlayAnswer(uint64_t gen, const platform::Dict& answer);
    void openInBackground(const std::string& sn, const platform::Dict& answer, uint64_t gen);
    void openPlayerWithSn(const std::string& sn, const std::string& sig, const std::string& playKey,
                          const platform::Value& relays, const platform::Value& relayId,
                          uint64_t generation);
    void startDrawVideo();
    void drawLoop();
    void startWatchdog();
    void timerMethod();
    void notificationCameraState(const platform::Notification& note);
    bool current(uint64_t generation) const { return generation_.load() == generation; }

    // engine callbacks, on engine threads
    void onVideoFrame(Quillon_Handle player, long seconds);
    void changeVideoResolution(int64_t width, int64_t code);
    void changeTimeStamp(int64_t seconds);
    void player_netLinkToRelay();
    void player_netIsreadyTime();
    void player_netVoerTime();
    // On the main queue: the engine's relay gave up on the play of `generation`.
    void relayLost(uint64_t generation, long cause);
    // On the main queue: the clip `clip` could not be written on.
    void recordWriteFailed(uint64_t clip);

    // tip overlay
    void showTishi(bool showCover, bool showButton, const std::string& message);
    void hideTishi();
    // Main thread, mutex_ held: a spinner tip gives way to the failure tip once no picture
    // has come for kPatienceSeconds; any other tip ends that wait.
    void armPatience();
    void patienceEnded(uint64_t tipSequence);
    void layoutTishi();
    void releaseCapture();

    // media helpers
    std::filesystem::path snapshotPath() const;
    std::filesystem::path clipPath() const;
    void playSoundWhenSnap();
    void doSwitchVideoResolution(int value);
    void saveToAlbum(const std::filesystem::path& file, int dataType,
                     std::function<void(const CorvanePlayerDelegate::Error&)> done);
    static void pushTalkAudioCallBack(const uint8_t* samples, uint32_t length, void* user,
                                      double level);
    // Sends a delegate call to the main queue, dropped when play has moved on meanwhile.
    void toDelegate(std::function<void(CorvanePlayerDelegate&)> call, bool anyGeneration = false);

    // Serialises opening and stopping the engine player; engine callbacks never take it.
    std::recursive_mutex sessionMutex_;
    mutable std::mutex mutex_;  // the texts, device, delegate, views and timing below

    std::atomic<Quillon_Handle> playerHandler_{0};
    std::atomic<int64_t> audioOK_{0};
    std::atomic<int64_t> micOK_{0};
    std::atomic<int> playCameraType_{0};
    std::atomic<bool> allowSaveVideo_{false};
    std::atomic<bool> audioIsOpen_{false};
    std::atomic<bool> isPlaying_{false};
    std::atomic<bool> isTalking_{false};
    std::atomic<bool> isRecording_{false};
    std::atomic<bool> isPlayerOpened_{false};
    std::atomic<bool> isLatesVersion_{false};
    std::atomic<bool> needDrawVideo_{false};
    std::atomic<bool> shoudTime_{false};
    std::atomic<int> resolutionNo_{0};
    std::atomic<uint64_t> generation_{0};
    std::atomic<uint64_t> recordGeneration_{0};
    std::atomic<int> stops_{0};
    // The main loop's time of the last picture, or of the play request before the first.
    std::atomic<double> lastPictureAt_{0};
    // The picture time whose stamp was told last, to which delegate in which play.
    struct Stamp {
        uint64_t generation = 0;
        const CorvanePlayerDelegate* delegate = nullptr;
        std::optional<int64_t> seconds;
    };
    std::mutex stampMutex_;
    Stamp stamp_;

    std::string sn_;
    DevicePtr currentDevice_;
    std::shared_ptr<CorvanePlayerDelegate> delegate_;
    std::shared_ptr<AudioRecord> audioRecrde_;
    platform::Timer msgCallBackTimer_;
    platform::Cancellable patience_;

    std::shared_ptr<PlayerGLView> playGLView_;  // the drawing loop holds it only per pull
    std::weak_ptr<platform::View> overlayHost_;
    std::shared_ptr<platform::ImageView> imgView_;
    std::shared_ptr<platform::View> tishiContainer_;
    std::shared_ptr<platform::Button> btnRetry_;
    std::shared_ptr<platform::Label> lblTishi_;
    std::shared_ptr<platform::ActivityIndicatorView> loadingView_;

    struct Tip {
        uint64_t sequence = 0;
        bool shown = false;
        bool cover = false;
        bool retry = false;
        std::string message;
    } tip_;

    double log_startTime_ = 0, log_endTime_ = 0, log_linkToRelay_ = 0, log_isReadyTime_ = 0,
           log_overTime_ = 0;
    std::string log_taskId_;

    // The drawing loop: one at a time, woken at once by a stop.
    std::mutex drawMutex_;
    std::mutex drawWaitMutex_;
    std::condition_variable drawWake_;

    platform::ObserverToken cameraStateObserver_;
};
