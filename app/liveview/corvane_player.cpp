#include "app/liveview/corvane_player.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/model/ov_device_info.h"
#include "app/foundation/ov_write_file_tool.h"
#include "app/liveview/audio_record.h"
#include "app/liveview/player_gl_view.h"
#include "app/model/ov_notifications.h"
#include "app/service/ov_master_server_manager.h"
#include "platform/foundation/dates.h"
#include "platform/foundation/log.h"
#include "platform/foundation/reset.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/basic_views.h"
#include "platform/ui/control.h"
#include "platform/ui/layout_constraint.h"
#include "platform/ui/resources.h"

namespace {

struct Shared {
    std::mutex mutex;
    CorvanePlayer* player = nullptr;
};

Shared& shared() {
    static Shared* s = [] {
        auto* created = new Shared();
        platform::registerResetHook("CorvanePlayer", [] { CorvanePlayer::resetForTesting(); });
        return created;
    }();
    return *s;
}

// The engine's two callbacks are registered with a null user pointer; they reach the
// player through this.
std::atomic<CorvanePlayer*> gPlayer{nullptr};
// Watchdog ticks since the last picture, shared by all plays.
std::atomic<int32_t> gWatchdog{0};

double nowMs() {
    return platform::wallNow() * 1000.0;
}

std::string textOf(const platform::Value& v) {
    if (v.isText()) return v.text();
    if (v.isInt() || v.isBool()) return std::to_string(v.integerValue());
    if (v.isDouble()) return std::to_string(v.integerValue());
    return {};
}

// Copies a text into a fixed engine field; false when it does not fit with its zero.
bool fill(char* field, size_t size, const std::string& text) {
    if (text.size() >= size || text.find('\0') != std::string::npos) return false;
    std::memcpy(field, text.c_str(), text.size() + 1);
    return true;
}

}  // namespace

CorvanePlayer& CorvanePlayer::sharedCorvanePlayer() {
    Shared& s = shared();
    std::lock_guard lock(s.mutex);
    if (!s.player) {
        s.player = new CorvanePlayer();
        Quillon_Init();
        Quillon_SetMsgCallBack(&CorvanePlayer::playerMsgCallBack, nullptr);
        gPlayer = s.player;
        s.player->initGLView();
    }
    return *s.player;
}

CorvanePlayer::CorvanePlayer() = default;

void CorvanePlayer::initGLView() {
    audioIsOpen_ = false;
    gPlayer = this;
    cameraStateObserver_ = platform::NotificationCenter::shared().observe(
        kNotificationRefreshCameraStatus,
        [this](const platform::Notification& note) { notificationCameraState(note); });
}

void CorvanePlayer::resetForTesting() {
    CorvanePlayer& p = sharedCorvanePlayer();
    p.stopPlay();
    p.resetState();
    p.initGLView();
}

void CorvanePlayer::resetState() {
    std::lock_guard lock(mutex_);
    playCameraType_ = 0;
    allowSaveVideo_ = false;
    isTalking_ = false;
    isLatesVersion_ = false;
    shoudTime_ = false;
    resolutionNo_ = 0;
    audioOK_ = 0;
    micOK_ = 0;
    stops_ = 0;
    ++generation_;
    gWatchdog = 0;
    sn_.clear();
    currentDevice_.reset();
    delegate_.reset();
    msgCallBackTimer_.invalidate();
    patience_.cancel();
    lastPictureAt_ = 0;
    playGLView_.reset();
    overlayHost_.reset();
    imgView_.reset();
    tishiContainer_.reset();
    btnRetry_.reset();
    lblTishi_.reset();
    loadingView_.reset();
    tip_ = {};
    log_startTime_ = log_endTime_ = log_linkToRelay_ = log_isReadyTime_ = log_overTime_ = 0;
    log_taskId_.clear();
}

// ---------------------------------------------------------------- views and delegate

void CorvanePlayer::setPlayGLView(const ViewPtr& videoHost, const ViewPtr& overlayHost,
                                  const platform::Rect& frame, platform::ImagePtr cover,
                                  std::shared_ptr<CorvanePlayerDelegate> delegate) {
    using namespace platform;
    setDelegate(std::move(delegate));
    auto glView = std::make_shared<PlayerGLView>(frame);
    if (videoHost) videoHost->addSubview(glView);

    auto img = std::make_shared<ImageView>(cover);
    img->setContentMode(ContentMode::ScaleToFill);
    auto container = std::make_shared<View>();
    container->setUserInteractionEnabled(true);
    auto retry = std::make_shared<Button>(ButtonType::Custom);
    retry->setBackgroundImage(Image::named("play_retry.png"), ControlStateNormal);
    retry->setBackgroundImage(Image::named("play_retry_sel.png"), ControlStateHighlighted);
    retry->addTarget(ControlEventTouchUpInside, [this](Control&) { btnRetryClick(); });
    retry->setHidden(true);
    auto label = std::make_shared<Label>();
    label->setTextAlignment(TextAlignment::Center);
    label->setTextColor(Color::white());
    label->setBackgroundColor(Color::clear());
    label->setFont(Font::system(15));
    auto spinner = std::make_shared<ActivityIndicatorView>(ActivityIndicatorStyle::WhiteLarge);
    spinner->setHidesWhenStopped(true);
    container->addSubview(retry);
    container->addSubview(label);
    container->addSubview(spinner);
    if (overlayHost) {
        overlayHost->addSubview(img);
        overlayHost->addSubview(container);
    }
    {
        std::lock_guard lock(mutex_);
        playGLView_ = glView;
        overlayHost_ = overlayHost;
        imgView_ = img;
        tishiContainer_ = container;
        btnRetry_ = retry;
        lblTishi_ = label;
        loadingView_ = spinner;
    }
    layoutTishi();
}

// The cover and the container fill the overlay host; the button sits 10 points above the
// centre (80 x 80), the label 10 points under it as wide as the container, the spinner in the
// middle. They are rules, not frames: the host changes size with the video and full screen.
void CorvanePlayer::layoutTishi() {
    using namespace platform;
    using A = LayoutAttribute;
    auto host = overlayHost_.lock();
    if (!host || !tishiContainer_) return;
    for (const ViewPtr& v : {ViewPtr(imgView_), tishiContainer_}) layout::pinEdges(v, host);
    const ViewPtr box = tishiContainer_;
    const ViewPtr retry = btnRetry_, label = lblTishi_, spinner = loadingView_;
    layout::pin(retry, A::CenterX, box, A::CenterX);
    layout::pin(retry, A::CenterY, box, A::CenterY, -10);
    layout::pinSize(retry, A::Width, 80);
    layout::pinSize(retry, A::Height, 80);
    layout::pin(label, A::CenterX, box, A::CenterX);
    layout::pin(label, A::Top, retry, A::Bottom, 10);
    layout::pin(label, A::Width, box, A::Width);
    layout::pinSize(label, A::Height, 40);
    layout::pin(spinner, A::CenterX, box, A::CenterX);
    layout::pin(spinner, A::CenterY, box, A::CenterY);
    host->setNeedsLayout();
}

void CorvanePlayer::setPlayGLViewFrame(const platform::Rect& frame) {
    std::lock_guard lock(mutex_);
    if (imgView_) imgView_->setFrame(frame);
    if (playGLView_) playGLView_->setFrame(frame);
}

void CorvanePlayer::setDelegate(std::shared_ptr<CorvanePlayerDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

std::shared_ptr<CorvanePlayerDelegate> CorvanePlayer::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_;
}

std::shared_ptr<PlayerGLView> CorvanePlayer::playGLView() const {
    std::lock_guard lock(mutex_);
    return playGLView_;
}

std::string CorvanePlayer::sn() const {
    std::lock_guard lock(mutex_);
    return sn_;
}

bool CorvanePlayer::isFirstPlay() const {
    return platform::UserDefaults::standard().boolForKey("isFirstPlay");
}

void CorvanePlayer::toDelegate(std::function<void(CorvanePlayerDelegate&)> call,
                               bool anyGeneration) {
    const uint64_t gen = generation_.load();
    platform::dispatchMain([this, gen, anyGeneration, call = std::move(call)] {
        if (!anyGeneration && !current(gen)) return;
        if (auto d = delegate()) call(*d);
    });
}

// ---------------------------------------------------------------- play request

void CorvanePlayer::playCaWithDevice(const DevicePtr& device, bool isCommenPlay) {
    if (!device || !device->sn() || device->sn()->empty()) {
        platform::console("CorvanePlayer: no camera to play");
        return;
    }
    lastPictureAt_ = platform::monotonicNow();
    showTishi(!isPlayerOpened_.load(), false, "正在获取视频，请稍候...");
    const std::string sn = *device->sn();
    {
        std::lock_guard lock(mutex_);
        sn_ = sn;
        currentDevice_ = device;
    }
    isPlaying_ = false;
    isPlayerOpened_ = false;
    if (isCommenPlay) {
        playCameraType_ = 2;
        playPublicCameraWithSn(sn);
    } else {
        playCameraType_ = 1;
        playCameraWithSn(sn);
    }
}

void CorvanePlayer::playCameraWithSn(const std::string& sn) {
    {
        std::lock_guard lock(mutex_);
        sn_ = sn;
    }
    playCameraType_ = 1;
    if (playerHandler_.load() != 0) stopPlay();
    const uint64_t gen = ++generation_;
    auto failed = [this](const std::string& message) {
        showTishi(true, true, message);
        platform::NotificationCenter::shared().post(kNotificationRefreshCameraList);
    };
    OVMasterServerManager::sharedMaster().playSetupSN(
        sn, 0,
        [this, gen, sn, failed](const platform::Dict& answer) {
            if (!takePlayAnswer(gen, answer)) return;
            if (answerSucceeded(answer)) {
                platform::NotificationCenter::shared().post(kNotificationRefreshCameraList);
                openInBackground(sn, answer, gen);
            } else {
                handleErrorFaileMsgBlock(answer, failed);
            }
        },
        [this, gen, failed](const platform::Dict& answer) {
            if (!takePlayAnswer(gen, answer)) return;
            handleErrorFaileMsgBlock(answer, [failed](const std::string& message) {
                platform::console("从Master获取Relay服务器地址失败！。。。");
                failed(message);
            });
        });
}

void CorvanePlayer::playPublicCameraWithSn(const std::string& sn) {
    {
        std::lock_guard lock(mutex_);
        sn_ = sn;
    }
    if (playerHandler_.load() != 0) {
        platform::console("重新关闭播放器");
        stopPlay();
    }
    const uint64_t gen = ++generation_;
    auto failed = [this](const std::string& message) {
        platform::console("从Master获取Relay服务器地址失败！。。。");
        showTishi(true, true, message);
    };
    OVMasterServerManager::sharedMaster().playPublicSN(
        sn,
        [this, gen, sn, failed](const platform::Dict& answer) {
            if (!takePlayAnswer(gen, answer)) return;
            if (answerSucceeded(answer)) {
                resolutionNo_ = answer["resolution"].intValue();
                platform::consolef("公共摄像机当前清晰模式：%d", resolutionNo_.load());
                openInBackground(sn, answer, gen);
            } else {
                handleErrorFaileMsgBlock(answer, failed);
            }
        },
        [this, gen, failed](const platform::Dict& answer) {
            if (!takePlayAnswer(gen, answer)) return;
            handleErrorFaileMsgBlock(answer, failed);
        });
}

bool CorvanePlayer::takePlayAnswer(uint64_t gen, const platform::Dict& answer) {
    if (!current(gen)) {
        platform::console("CorvanePlayer: play answer after stop ignored");
        return false;
    }
    getTaskid(answer);
    return true;
}

void CorvanePlayer::getTaskid(const platform::Dict& answer) {
    std::lock_guard lock(mutex_);
    log_taskId_ = textOf(answer["taskid"]);
    log_endTime_ = nowMs();
}

void CorvanePlayer::openInBackground(const std::string& sn, const platform::Dict& answer,
                                     uint64_t gen) {
    platform::dispatchGlobal([this, sn, gen, sig = textOf(answer["sig"]),
                              playKey = textOf(answer["playKey"]), relays = answer["relay"],
                              relayId = answer["relayId"]] {
        openPlayerWithSn(sn, sig, playKey, relays, relayId, gen);
    });
}

void CorvanePlayer::openPlayerWithSn(const std::string& sn, const std::string& sig,
                                     const std::string& playKey, const platform::Value& relays,
                                     const platform::Value& relayId, uint64_t gen) {
    std::lock_guard session(sessionMutex_);
    // A stop or a newer request came while this waited for its turn.
    if (!current(gen)) return;
    startDrawVideo();

    std::string relayText;
    for (const platform::Value& host : relays.elements()) {
        relayText += host.isText() ? host.text() : host.describe();
        relayText += ",";
    }
    if (!relayText.empty()) relayText.pop_back();
    const std::string relayIdText = textOf(relayId);

    Quillon_OpenParam param{};
    const bool fits = fill(param.sn, sizeof param.sn, sn) &&
                      fill(param.play_key, sizeof param.play_key, playKey) &&
                      fill(param.sig, sizeof param.sig, sig) &&
                      fill(param.relays, sizeof param.relays, relayText) &&
                      fill(param.relayId, sizeof param.relayId, relayIdText);
    // Play key and signature stay out of the log.
    platform::consolef("sig:<%zu bytes>, play_key:<%zu bytes>, sn:%s, relays:%s, relayId:%s",
                       sig.size(), playKey.size(), sn.c_str(), relayText.c_str(),
                       relayIdText.c_str());
    if (!fits) {
        platform::console("播放参数超长，不打开播放器");
        showTishi(true, true, "连接服务器失败！");
        return;
    }
    const Quillon_Handle handle = Quillon_Open(&param);
    if (handle == 0) {
        platform::consolef("播放器句柄异常：%ld", 0L);
        showTishi(true, true, "连接服务器失败！");
        return;
    }
    playerHandler_ = handle;
    if (Quillon_Play_Live(handle) != 0) {
        stopPlay();
        showTishi(true, true, "订阅失败！");
        return;
    }
    isPlayerOpened_ = true;
    Quillon_SetBDCallBack(handle, 5, &CorvanePlayer::playerBDCallBack, nullptr);
    platform::dispatchMain([this, gen] {
        if (current(gen)) startWatchdog();
    });
    audioOK_ = Quillon_SetAudioDecode(handle, 48000, 1);
    micOK_ = Quillon_SetAudioEncode(handle, 48000, 1, 25);
}

// ---------------------------------------------------------------- drawing loop

void CorvanePlayer::startDrawVideo() {
    needDrawVideo_ = true;
    platform::dispatchGlobal([this] { drawLoop(); });
}

void CorvanePlayer::drawLoop() {
    // One loop at a time: a second one waits here until the first has ended.
    std::lock_guard loop(drawMutex_);
    while (needDrawVideo_.load()) {
        auto view = playGLView();
        if (view && view->drawView()) continue;
        // The pull waited its 200 ms already unless the pipeline is stopped or there is no
        // view; then wait here instead of spinning, woken at once by a stop.
        if (view && !view->pipelineStopped()) continue;
        std::unique_lock lock(drawWaitMutex_);
        drawWake_.wait_for(lock, std::chrono::milliseconds(50),
                           [this] { return !needDrawVideo_.load(); });
    }
}

// ---------------------------------------------------------------- watchdog

void CorvanePlayer::startWatchdog() {
    {
        std::lock_guard lock(mutex_);
        if (msgCallBackTimer_.isValid()) return;
        msgCallBackTimer_ = platform::mainQueue().scheduleRepeating(1.0, [this] { timerMethod(); });
    }
    timerMethod();
}

void CorvanePlayer::timerMethod() {
    const int32_t count = ++gWatchdog;
    platform::consolef("%d", count);
    if (count >= 5 && isPlaying_.load()) {
        showTishi(false, false, "正在缓冲");
        isPlaying_ = false;
        platform::console("超时没有收到IS_READY了。。。");
        gWatchdog = 0;
        if (auto d = delegate()) d->onPlaying(false);
    }
}

// ---------------------------------------------------------------- engine callbacks

long CorvanePlayer::playerMsgCallBack(Quillon_Handle player, long code, long value1, long value2,
                                      void*) {
    CorvanePlayer* p = gPlayer.load();
    if (!p || !p->delegate()) return 0;
    // Messages of a player closed meanwhile are not this play's.
    if (player != p->playerHandler_.load()) return 0;
    switch (code) {
        case QUILLON_MSG_VIDEO_FRAME:
            p->onVideoFrame(player, value1);
            break;
        case QUILLON_MSG_STREAM_CHANGED: {
            const uint64_t gen = p->generation_.load();
            platform::dispatchMain([p, gen, value1, value2] {
                if (p->current(gen)) p->changeVideoResolution(value1, value2);
            });
            break;
        }
        case QUILLON_MSG_RECORD_ENDED:
            platform::console("录像结束");
            break;
        case QUILLON_MSG_RELAY_CONNECTED:
            p->player_netLinkToRelay();
            break;
        case QUILLON_MSG_RELAY_LOST: {
            // The engine's lock is held here: the stop runs on the main queue.
            const uint64_t gen = p->generation_.load();
            platform::dispatchMain([p, gen, value1] { p->relayLost(gen, value1); });
            break;
        }
        case QUILLON_MSG_RECORD_WRITE_FAILED: {
            const uint64_t clip = p->recordGeneration_.load();
            platform::dispatchMain([p, clip] { p->recordWriteFailed(clip); });
            break;
        }
        case QUILLON_MSG_RECORD_PROGRESS: {
            const int64_t seconds = value1;
            p->toDelegate([seconds](CorvanePlayerDelegate& d) { d.onRecordResult(seconds); });
            break;
        }
        default:
            break;
    }
    return 0;
}

void CorvanePlayer::relayLost(uint64_t generation, long cause) {
    const bool wasPlaying = isPlaying_.load();
    if (!stopPlayIfCurrent(generation)) return;
    platform::consolef("中继连接已放弃（%s），播放停止", Quillon_RelayLostCauseText(cause));
    // Told as a failed connection: the retry button plays again once the relay is back.
    showTishi(true, true, "连接服务器失败！");
    if (wasPlaying) toDelegate([](CorvanePlayerDelegate& d) { d.onPlaying(false); }, true);
}

long CorvanePlayer::playerBDCallBack(Quillon_Handle player, int64_t v1, int64_t, int64_t,
                                     int64_t v4, int64_t, int64_t, int64_t, int64_t, int64_t) {
    CorvanePlayer* p = gPlayer.load();
    if (!p || !p->delegate() || player != p->playerHandler_.load()) return 0;
    const int video = static_cast<int32_t>(v1) / 1024;
    const int second = static_cast<int32_t>(v4) / 1024;
    p->toDelegate([video, second](CorvanePlayerDelegate& d) { d.onSpeed(video, second); });
    return 0;
}

void CorvanePlayer::onVideoFrame(Quillon_Handle player, long seconds) {
    if (shoudTime_.load()) player_netIsreadyTime();
    gWatchdog = 0;
    lastPictureAt_ = platform::monotonicNow();
    changeTimeStamp(seconds);
    if (!isPlaying_.exchange(true)) {
        isPlayerOpened_ = true;
        // A stop that took the handle meanwhile wins: the flags stay as it left them.
        if (playerHandler_.load() != player) {
            isPlaying_ = false;
            isPlayerOpened_ = false;
            return;
        }
        hideTishi();
        toDelegate([](CorvanePlayerDelegate& d) { d.onPlaying(true); });
    }
}

void CorvanePlayer::changeTimeStamp(int64_t seconds) {
    // Every picture brings its time stamp, which changes once a second: the screen hears of
    // a second it does not show yet, not of every picture (each post wakes the main thread),
    // and the text is made only then.
    const uint64_t gen = generation_.load();
    const CorvanePlayerDelegate* to = delegate().get();
    {
        std::lock_guard lock(stampMutex_);
        if (stamp_.generation == gen && stamp_.delegate == to && stamp_.seconds == seconds) return;
        stamp_ = {gen, to, seconds};
    }
    std::string text = platform::formatDate(static_cast<double>(seconds), "yyyy-MM-dd HH:mm:ss");
    toDelegate([text = std::move(text)](CorvanePlayerDelegate& d) { d.onDateCallBack(text); });
}

void CorvanePlayer::changeVideoResolution(int64_t width, int64_t code) {
    if (code != 0) {
        isLatesVersion_ = true;
        resolutionNo_ = code == 1 ? 0 : code == 2 ? 1 : 3;
    } else {
        isLatesVersion_ = false;
        resolutionNo_ = width == 1280 ? 0 : 1;
    }
    const int resolution = resolutionNo_.load();
    if (auto d = delegate()) d->onSwitchVideoResolution(resolution);
}

// ---------------------------------------------------------------- camera state

void CorvanePlayer::notificationCameraState(const platform::Notification& note) {
    const platform::Value& info = note.userInfo;
    if (!info.isDict() || !info.contains("type")) return;
    const int64_t type = info["type"].isNull() ? 0 : info["type"].integerValue();
    const platform::Value& snValue = info["sn"];
    const std::string noteSn = snValue.isText() ? snValue.text() : snValue.describe();
    auto act = [this, type, noteSn] {
        if (noteSn != sn() || !delegate()) return;
        if (type == 2) {
            stopPlay();
            showTishi(false, true, "摄像头离线了");
        } else if (type == 1) {
            DevicePtr device;
            {
                std::lock_guard lock(mutex_);
                device = currentDevice_;
            }
            if (device) playCaWithDevice(device, device->common());
        }
    };
    if (platform::isMainThread()) {
        act();
    } else {
        platform::dispatchMain(act);
    }
}

// ---------------------------------------------------------------- stopping

void CorvanePlayer::stopPlay() {
    needDrawVideo_ = false;
    drawWake_.notify_all();
    isPlayerOpened_ = false;
    releaseCapture();
    isPlaying_ = false;
    audioIsOpen_ = false;
    if (isRecording_.load()) recordStop();
    {
        std::lock_guard lock(mutex_);
        msgCallBackTimer_.invalidate();
        patience_.cancel();
    }
    // Answers and engine news of what ran so far are stale from here on.
    ++generation_;
    Quillon_Handle handle = 0;
    {
        std::lock_guard session(sessionMutex_);
        handle = playerHandler_.exchange(0);
        if (handle != 0) {
            Quillon_StopSound(handle);
            Quillon_Stop(handle);
            Quillon_Close(handle);
        }
        // An open under way when the stop began has started its drawing loop by now; a later
        // open waits for this lock and starts its own.
        needDrawVideo_ = false;
        drawWake_.notify_all();
    }
    // A picture that arrived while the handle was being taken may have set them again.
    isPlaying_ = false;
    isPlayerOpened_ = false;
    ++stops_;
    platform::consolef("stopPlay handler: %ld finished...", static_cast<long>(handle));
}

bool CorvanePlayer::stopPlayIfCurrent(uint64_t generation) {
    std::lock_guard session(sessionMutex_);
    if (generation_.load() != generation) return false;
    stopPlay();
    return true;
}

int CorvanePlayer::stopPlayCount() const {
    return stops_.load();
}

void CorvanePlayer::releaseCapture() {
    std::shared_ptr<AudioRecord> capture;
    {
        std::lock_guard lock(mutex_);
        capture.swap(audioRecrde_);
    }
    // Destroyed outside the lock: its thread may be inside the callback, which takes it.
    capture.reset();
}

// ---------------------------------------------------------------- tip overlay

void CorvanePlayer::showTishi(bool showCover, bool showButton, const std::string& message) {
    platform::console("CorvanePlayer *** 开启动画");
    platform::dispatchMain([this, showCover, showButton, message] {
        std::lock_guard lock(mutex_);
        ++tip_.sequence;
        tip_.shown = true;
        tip_.cover = showCover;
        tip_.retry = showButton;
        tip_.message = message;
        armPatience();
        if (auto host = overlayHost_.lock()) {
            host->setAlpha(1);
            host->setHidden(false);
        }
        if (!tishiContainer_) return;
        tishiContainer_->setHidden(false);
        imgView_->setHidden(!showCover);
        btnRetry_->setHidden(!showButton);
        if (showButton) {
            loadingView_->setHidden(true);
            loadingView_->stopAnimating();
        } else {
            loadingView_->setHidden(false);
            loadingView_->startAnimating();
        }
        lblTishi_->setHidden(false);
        lblTishi_->setNumberOfLines(0);
        lblTishi_->setText(message);
    });
}

void CorvanePlayer::hideTishi() {
    platform::dispatchMain([this] {
        std::shared_ptr<platform::View> host;
        uint64_t sequence = 0;
        {
            std::lock_guard lock(mutex_);
            if (!tip_.shown) return;
            sequence = tip_.sequence;
            host = overlayHost_.lock();
        }
        auto finish = [this, sequence](bool) {
            std::lock_guard lock(mutex_);
            // A tip shown while this faded out stays.
            if (tip_.sequence != sequence) return;
            tip_.shown = false;
            if (tishiContainer_) tishiContainer_->setHidden(true);
            if (imgView_) imgView_->setHidden(true);
            if (auto h = overlayHost_.lock()) h->setHidden(true);
        };
        if (!host) {
            finish(true);
            return;
        }
        platform::View::animate(
            0.5, [host] { host->setAlpha(0); }, finish);
    });
}

void CorvanePlayer::armPatience() {
    patience_.cancel();
    if (!tip_.shown || tip_.retry) return;
    const double left = lastPictureAt_.load() + kPatienceSeconds - platform::monotonicNow();
    const uint64_t sequence = tip_.sequence;
    patience_ = platform::mainQueue().after(std::max(0.0, left),
                                            [this, sequence] { patienceEnded(sequence); });
}

void CorvanePlayer::patienceEnded(uint64_t tipSequence) {
    {
        std::lock_guard lock(mutex_);
        if (tip_.sequence != tipSequence || !tip_.shown || tip_.retry) return;
        // A picture came meanwhile: the tip is on its way out.
        if (platform::monotonicNow() - lastPictureAt_.load() < kPatienceSeconds) return;
    }
    platform::consolef("CorvanePlayer: no picture for %.0f s, the retry tip is shown",
                       kPatienceSeconds);
    // Told as a relay given up; the engine keeps reconnecting, and a picture that comes
    // takes the tip away.
    showTishi(true, true, "连接服务器失败！");
}

bool CorvanePlayer::isTishiShown() const {
    std::lock_guard lock(mutex_);
    return tip_.shown;
}

std::string CorvanePlayer::tishiMessage() const {
    std::lock_guard lock(mutex_);
    return tip_.message;
}

bool CorvanePlayer::isRetryShown() const {
    std::lock_guard lock(mutex_);
    return tip_.shown && tip_.retry;
}

bool CorvanePlayer::isCoverShown() const {
    std::lock_guard lock(mutex_);
    return tip_.shown && tip_.cover;
}

CorvanePlayer::ViewPtr CorvanePlayer::tishiContainer() const {
    std::lock_guard lock(mutex_);
    return tishiContainer_;
}

std::shared_ptr<platform::Button> CorvanePlayer::btnRetry() const {
    std::lock_guard lock(mutex_);
    return btnRetry_;
}

void CorvanePlayer::btnRetryClick() {
    const int type = playCameraType_.load();
    if (type == 2) {
        playPublicCameraWithSn(sn());
    } else if (type == 1) {
        playCameraWithSn(sn());
    }
}

// ---------------------------------------------------------------- play timing

void CorvanePlayer::player_netStartTime() {
    std::lock_guard lock(mutex_);
    shoudTime_ = true;
    log_startTime_ = nowMs();
}

void CorvanePlayer::player_netLinkToRelay() {
    std::lock_guard lock(mutex_);
    log_linkToRelay_ = nowMs();
}

void CorvanePlayer::player_netIsreadyTime() {
    {
        std::lock_guard lock(mutex_);
        // Only the first picture after the request writes the line.
        if (!shoudTime_.exchange(false)) return;
        log_isReadyTime_ = nowMs();
    }
    sendLogs();
}

void CorvanePlayer::player_netVoerTime() {
    bool started = false;
    {
        std::lock_guard lock(mutex_);
        log_overTime_ = nowMs();
        log_isReadyTime_ = 0;
        started = log_startTime_ != 0;
    }
    if (started) sendLogs();
}

void CorvanePlayer::sendLogs() {
    std::string record;
    {
        std::lock_guard lock(mutex_);
        char times[200];
        std::snprintf(times, sizeof times, "\tt1=%0.f\tt2=%0.f\tt3=%0.f\tt4=%0.f\tt5=%0.f\n",
                      log_startTime_, log_endTime_, log_linkToRelay_, log_isReadyTime_,
                      log_overTime_);
        record = "\ttype=3\ttaskid=" + log_taskId_ + times;
        shoudTime_ = false;
        log_startTime_ = log_endTime_ = log_linkToRelay_ = log_isReadyTime_ = log_overTime_ = 0;
    }
    OVWriteFileTool::writeFile(std::move(record));
}

double CorvanePlayer::netStartTime() const {
    std::lock_guard lock(mutex_);
    return log_startTime_;
}

bool CorvanePlayer::isNetLogPending() const {
    return shoudTime_.load();
}

void CorvanePlayer::setPlayTaskid(const std::string& taskid) {
    std::lock_guard lock(mutex_);
    log_taskId_ = taskid;
}
