/*
 * Runs the live camera screen: it plays one device's video and offers snapshots, recording,
 * push-to-talk, sound and quality choice. Control goes out from button taps to the shared player,
 * and results come back through a delegate proxy that holds the screen weakly, so the buttons and
 * labels follow the player's own state. viewDidLoad restores the saved sound choice, registers
 * observers and starts play; backView undoes this and must run when the user leaves. Two flags
 * decide what is offered throughout: whether the camera is a public one and whether it is shared
 * to this user. Deferred work captures weak pointers, because the screen may be gone before it
 * runs.
 */
#include "app/foundation/ov_screen_hook.h"
#include "app/liveview/ov_play_video_view_controller.h"

#include <atomic>

#include "app/model/ov_device_info.h"
#include "app/liveview/ov_play_indicators.h"
#include "platform/foundation/log.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/orientation.h"
#include "platform/ui/progress_hud.h"
#include "platform/ui/resources.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"

namespace {

// Process-wide rather than per screen, and atomic so that it can be set on one thread while a
// snapshot tap reads it on another. It starts as authorized, so snapshots are let through until
// setAuthorizationStatus says otherwise.
std::atomic<int> gPhotoStatus{OVPhotoLibraryAccess::kAuthorized};

// The hook is a function-local static, built on first use, so setPicViewerOpener and the thumbnail
// tap reach the same object whatever the order of static initialisation.
OVScreenHook<std::function<void(bool)>>& picViewerHook() {
    static OVScreenHook<std::function<void(bool)>> hook("OVPicViewController");
    return hook;
}

std::string localized(const char* key) {
    return platform::Resources::localizedString(key, "TesselOkavo", "");
}

// The photo library's "no access" error, as the album reports it.
bool isPhotoPermissionError(const std::string& error) {
    // rfind with position 0 can match only at the start, so this is a prefix test: "-3311 denied"
    // matches, "code -3311" does not.
    return error.rfind("-3311", 0) == 0;
}

// Hands the player's news to the screen while it exists; the player keeps this object, so
// a screen that has been left is not kept alive by it.
class PlayerDelegateProxy : public CorvanePlayerDelegate {
  public:
    explicit PlayerDelegateProxy(std::weak_ptr<OVPlayVideoViewController> s)
        : screen_(std::move(s)) {}
    // As in the other callbacks here, lock() gives a strong reference for the length of the call,
    // so the screen cannot be destroyed halfway through. After it is gone the news is dropped
    // silently.
    void onSnapScreen(bool saved, platform::ImagePtr image, const Error& error) override {
        if (auto s = screen_.lock()) s->onSnapScreen(saved, std::move(image), error);
    }
    void onSpeed(int kbps, int down) override {
        if (auto s = screen_.lock()) s->onSpeed(kbps, down);
    }
    void onPlaying(bool playing) override {
        if (auto s = screen_.lock()) s->onPlaying(playing);
    }
    void onSwitchVideoResolution(int r) override {
        if (auto s = screen_.lock()) s->onSwitchVideoResolution(r);
    }
    void onSwitchVideoResolutionError(const std::string& m) override {
        if (auto s = screen_.lock()) s->onSwitchVideoResolutionError(m);
    }
    void onOpenAVDeviceError() override {
        if (auto s = screen_.lock()) s->onOpenAVDeviceError();
    }
    void onRecordResult(bool ok, const std::string& m, const Error& e) override {
        if (auto s = screen_.lock()) s->onRecordResult(ok, m, e);
    }
    void onRecordResult(int64_t seconds) override {
        if (auto s = screen_.lock()) s->onRecordResult(seconds);
    }
    void onRecordChannelPowerLevel(float level) override {
        if (auto s = screen_.lock()) s->onRecordChannelPowerLevel(level);
    }
    void onDateCallBack(const std::string& date) override {
        if (auto s = screen_.lock()) s->onDateCallBack(date);
    }

  private:
    std::weak_ptr<OVPlayVideoViewController> screen_;
};

}  // namespace

void registerPlayVideoInterface();  // ov_play_video_layout.cpp

// The caller has to keep the returned pointer alive or pass it to an owner; the proxy itself owns
// nothing but a weak reference.
std::shared_ptr<CorvanePlayerDelegate> makePlayerDelegateProxy(
    std::weak_ptr<OVPlayVideoViewController> screen) {
    return std::make_shared<PlayerDelegateProxy>(std::move(screen));
}

int OVPhotoLibraryAccess::authorizationStatus() {
    return gPhotoStatus.load();
}
void OVPhotoLibraryAccess::setAuthorizationStatus(int status) {
    gPhotoStatus = status;
}

// ---------------------------------------------------------------- creation

OVPlayVideoViewController::OVPlayVideoViewController(const std::string& nibName, DevicePtr device,
                                                     bool commen)
    : OVBaseViewController(nibName),
      currentDeviceInfo_(std::move(device)),
      isCommenCamera_(commen) {
    // Runs for each screen that is constructed, so the registration has to tolerate being
    // repeated.
    registerPlayVideoInterface();
    // A non-zero role marks the camera as shared. A missing device or a missing role counts as
    // zero, so such a screen is treated as not shared.
    isSharedCamera_ = currentDeviceInfo_ && currentDeviceInfo_->role().value_or(0) != 0;
    isAudioHasOpen_ = false;
}

OVPlayVideoViewController::~OVPlayVideoViewController() {
    observers_.clear();
}

std::shared_ptr<OVPlayVideoViewController> OVPlayVideoViewController::initWithNibName(
    const std::string& nibName, DevicePtr device, bool commen) {
    // The screen must be owned by a shared_ptr from the start, because viewDidLoad and the button
    // handlers take shared and weak references to it.
    return std::make_shared<OVPlayVideoViewController>(nibName, std::move(device), commen);
}

void OVPlayVideoViewController::setPicViewerOpener(PicViewerOpener opener) {
    picViewerHook().set(std::move(opener));
}

// Builds the screen but does not show it; the caller has to push it. An empty backBlock is
// accepted, since backView tests it before use.
std::shared_ptr<platform::ViewController> openLiveView(
    const std::shared_ptr<OVDeviceInfo>& device, bool commen,
    std::function<void(platform::ImagePtr)> backBlock,
    std::function<void()> updateFirmwareCallBack) {
    auto screen =
        OVPlayVideoViewController::initWithNibName("OVPlayVideoViewController", device, commen);
    screen->setBackBlock(std::move(backBlock));
    // An empty callback is not passed on, so whatever the screen already holds stays in place.
    if (updateFirmwareCallBack)
        screen->setUpdateFirmwareCallBack(std::move(updateFirmwareCallBack));
    screen->setHidesBottomBarWhenPushed(true);
    return screen;
}

// Compares the mode's width and height exactly and in that order: a 640 by 960 mode matches
// isScreen(640, 960) but not isScreen(960, 640).
bool OVPlayVideoViewController::isScreen(double w, double h) {
    const auto mode = platform::Screen::currentModeSize();
    return mode.width == w && mode.height == h;
}

void OVPlayVideoViewController::viewDidLoad() {
    OVBaseViewController::viewDidLoad();
    const std::string sn = currentDeviceInfo_ ? currentDeviceInfo_->sn().value_or("") : "";
    // The sound choice is stored per serial number and written back by backView under the same
    // key. It is only remembered here; onPlaying applies it, once the player has reported back.
    isAudioHasOpen_ = OVDeviceInfo::getPlaySoundSetWith(sn);
    // Controls stay disabled until onPlaying(true), so no snapshot, recording or talk can be
    // requested before there is a stream.
    whenLoadedButtonsAble(false);
    // Keeps the display from sleeping while the user just watches. backView switches the idle
    // timer on again.
    platform::Application::shared().setIdleTimerDisabled(true);
    auto self = sharedAs<OVPlayVideoViewController>();
    if (o_.myScrollView) o_.myScrollView->setDelegate(weakAs<platform::ScrollViewDelegate>());
    for (const auto& d : {o_.viewHDChange, o_.viewHDChangeFull})
        if (d) d->setDelegate(this);
    for (const auto& m : {o_.viewMicSound, o_.setingSoundView}) {
        if (!m) continue;
        // Fixes the meter range at 0 to 40, which onRecordChannelPowerLevel relies on when it
        // shifts the level by 40. Change both together.
        m->setMinValue(0);
        m->setMaxValue(40);
    }
    // Must be balanced by the matching end call, which is made in backView.
    platform::Device::current().beginGeneratingDeviceOrientationNotifications();
    // The observers are stored in this screen, so a strong capture would form a cycle and the
    // screen would never be freed.
    std::weak_ptr<OVPlayVideoViewController> weak = self;
    auto& centre = platform::NotificationCenter::shared();
    observers_.push_back(centre.observe(platform::kDeviceOrientationDidChangeNotification,
                                        [weak](const platform::Notification& n) {
                                            if (auto s = weak.lock())
                                                s->deviceOrientationDidChange(n);
                                        }));
    observers_.push_back(
        centre.observe(kNotificationAppStateChange, [weak](const platform::Notification& n) {
            if (auto s = weak.lock()) s->whenAppStateChange(n);
        }));
    observers_.push_back(
        centre.observe(kNotificationNetChange, [weak](const platform::Notification& n) {
            if (auto s = weak.lock()) s->whenNetChanges(n);
        }));

    // A public camera shows its public title, the user's own camera its private one. A missing
    // title or device gives an empty string, and the full-screen label gets the same text as the
    // bar.
    const std::string title = currentDeviceInfo_ ? (isCommenCamera_ ? currentDeviceInfo_->titlePub()
                                                                    : currentDeviceInfo_->title())
                                                       .value_or("")
                                                 : "";
    setTitle(title);
    if (o_.fullLblTitle) o_.fullLblTitle->setText(title);

    setBackBarWithImage(platform::Image::named("back_bar_black.png"));
    setRightBarWithImage(platform::Image::named("player_zoomin.png"), [weak] {
        if (auto s = weak.lock()) s->playFullScren();
    });

    // Both sets of controls come with the layout, so the set that does not belong to this kind of
    // camera is hidden: public cameras lose the bottom bar and the full-screen record, snap and
    // talk buttons, others lose the public panels.
    if (isCommenCamera_) {
        if (o_.viewBottomBar) o_.viewBottomBar->setHidden(true);
        for (const auto& b : {o_.fullBtnVideo, o_.fullBtnSnaps, o_.fullBtnMic})
            if (b) b->setHidden(true);
    } else {
        for (const auto& v : {o_.viewCommen, o_.viewCommenFull})
            if (v) v->setHidden(true);
    }

    // Layout set-up: corner radii, the small-phone adjustments, the first video layout.
    if (isScreen(640, 960) && o_.viewRote) o_.viewRote->setHidden(true);
    if (o_.viewImageThum) o_.viewImageThum->layer().cornerRadius = 2;
    if (o_.recordingLbl && o_.recordingLbl->superview())
        o_.recordingLbl->superview()->layer().cornerRadius = 2;
    for (const auto& d : {o_.viewHDChange, o_.viewHDChangeFull}) {
        if (!d) continue;
        d->layer().cornerRadius = 4;
        d->setClipsToBounds(true);
    }
    for (const auto& v : {o_.viewVbps, o_.viewVbpsSmall})
        if (v) v->layer().cornerRadius = 10;
    SetScrollViewConstrait();
    wireActions();

    if (isScreen(640, 960)) {
        // On this screen size the start is put off by 0.25 seconds, with the controls still
        // disabled from above. The order is the same in both branches: play is requested first,
        // then the button images are set up.
        platform::mainQueue().after(0.25, [weak] {
            if (auto s = weak.lock()) {
                s->startPlay();
                s->loadCustomViews();
            }
        });
    } else {
        startPlay();
        loadCustomViews();
    }
}

// Gives each button its look and wires the bar buttons. The rows are copies of shared pointers,
// and a null one is skipped, so a layout without some of the views still works.
void OVPlayVideoViewController::loadCustomViews() {
    const struct {
        std::shared_ptr<OVPlayMediaBtn> button;
        int style;
        bool full;
    } media[] = {{o_.btnTalk, 0, false},          {o_.btnScreenshot, 1, false},
                 {o_.btnRecord, 2, false},        {o_.fullBtnMic, 3, true},
                 {o_.fullBtnSnaps, 4, true},      {o_.fullBtnVideo, 5, true},
                 {o_.btnCommenSnap, 6, false},    {o_.btnCommenRecord, 7, false},
                 {o_.fullBtnCommenSnap, 6, true}, {o_.fullBtnCommenRecord, 7, true}};
    for (const auto& m : media)
        if (m.button) m.button->setBtnStyle(m.style, m.full, isCommenCamera_);
    const struct {
        std::shared_ptr<OVPlayBarBtnView> view;
        int state, position, resolution, sound;
    } bars[] = {{o_.btnSound, 1, 1, 4, 1},
                {o_.fullBtnVolume, 1, 0, 4, 1},
                {o_.btnHDVideo, 0, 0, 4, 0},
                {o_.fullBtnHDVideo, 0, 0, 4, 0},
                {o_.fullBtnZoomout, 2, 0, 4, 0}};
    for (const auto& b : bars)
        if (b.view) b.view->setCurrentBtnState(b.state, b.position, b.resolution, b.sound);
    std::weak_ptr<OVPlayVideoViewController> weak = sharedAs<OVPlayVideoViewController>();
    // The tap goes on the inner button of the bar view, not on the view itself; nothing is wired
    // when either is absent.
    auto wire = [](const std::shared_ptr<OVPlayBarBtnView>& bar, std::function<void()> fn) {
        if (bar && bar->myBtn())
            bar->myBtn()->addAction(platform::ControlEventTouchUpInside, std::move(fn));
    };
    for (const auto& bar : {o_.btnSound, o_.fullBtnVolume})
        wire(bar, [weak] {
            if (auto s = weak.lock()) s->btnSoundClick();
        });
    for (const auto& bar : {o_.btnHDVideo, o_.fullBtnHDVideo})
        wire(bar, [weak] {
            if (auto s = weak.lock()) s->btnResolutionClick();
        });
    wire(o_.fullBtnZoomout, [weak] {
        if (auto s = weak.lock()) s->playSmallScreen();
    });
    if (isScreen(750, 1334) || isScreen(1242, 2208)) {
        if (o_.constraintTopBarH) o_.constraintTopBarH->setConstant(44);
    }
    if (isScreen(1242, 2208) && o_.constraintViewSetingBcgImgH)
        o_.constraintViewSetingBcgImgH->setConstant(55);
}

// The actions the interface file would connect.
void OVPlayVideoViewController::wireActions() {
    std::weak_ptr<OVPlayVideoViewController> weak = sharedAs<OVPlayVideoViewController>();
    // Passes the pressed button on to the handler. The action is kept by the button itself, so a
    // raw pointer is enough, while a shared pointer to it would make the button keep itself alive.
    auto on = [weak](const std::shared_ptr<OVPlayMediaBtn>& b, unsigned events,
                     std::function<void(OVPlayVideoViewController&, OVPlayMediaBtn*)> fn) {
        if (!b) return;
        OVPlayMediaBtn* raw = b.get();
        b->addAction(events, [weak, raw, fn] {
            if (auto s = weak.lock()) fn(*s, raw);
        });
    };
    for (const auto& b :
         {o_.btnScreenshot, o_.fullBtnSnaps, o_.btnCommenSnap, o_.fullBtnCommenSnap})
        on(b, platform::ControlEventTouchUpInside,
           [](OVPlayVideoViewController& s, OVPlayMediaBtn*) { s.btnSnapClick(); });
    for (const auto& b :
         {o_.btnRecord, o_.fullBtnVideo, o_.btnCommenRecord, o_.fullBtnCommenRecord})
        on(b, platform::ControlEventTouchUpInside,
           [](OVPlayVideoViewController& s, OVPlayMediaBtn*) { s.btnVideoClick(); });
    // Talk is hold-to-speak: touching down starts it, and lifting the finger ends it whether
    // inside or outside the button. Without the outside event, sliding off before release would
    // leave the talk running.
    for (const auto& b : {o_.btnTalk, o_.fullBtnMic}) {
        on(b, platform::ControlEventTouchDown,
           [](OVPlayVideoViewController& s, OVPlayMediaBtn*) { s.btnMicClick(); });
        on(b, platform::ControlEventTouchUpInside | platform::ControlEventTouchUpOutside,
           [](OVPlayVideoViewController& s, OVPlayMediaBtn* raw) { s.talkBtnTouchUpInside(raw); });
    }
    if (o_.btnCommenShare)
        o_.btnCommenShare->addAction(platform::ControlEventTouchUpInside, [weak] {
            if (auto s = weak.lock()) s->commenBtnClick();
        });
    if (o_.fullBtnBack)
        o_.fullBtnBack->addAction(platform::ControlEventTouchUpInside, [weak] {
            if (auto s = weak.lock()) s->playSmallScreen();
        });
}

void OVPlayVideoViewController::viewWillAppear(bool animated) {
    OVBaseViewController::viewWillAppear(animated);
    setNavigationBarType(1);
}

// ---------------------------------------------------------------- play

void OVPlayVideoViewController::startPlay() {
    whenLoadedButtonsAble(false);
    if (!player_) return;
    // Demo devices are played in the same public mode as public cameras, although the rest of the
    // screen treats them as ordinary ones.
    const bool publicPlay = isCommenCamera_ || (currentDeviceInfo_ && currentDeviceInfo_->isDemo());
    player_->playCaWithDevice(currentDeviceInfo_, publicPlay);
}

void OVPlayVideoViewController::onPlaying(bool playing) {
    whenLoadedButtonsAble(playing);
    setHDButtonImage();
    if (player_ && player_->resolutionNo() == 1 && o_.netProgressView)
        o_.netProgressView->setMaxValue(25);
    // Reapplies the user's sound choice when the player reports its play state, as the player may
    // have come up muted. The icon is redrawn only if the switch succeeded.
    if (player_ && isAudioHasOpen_ && player_->switchAudioStatus(true)) setAudioButtonImage();
    if (playing) {
        platform::console("正常播放了。。。。");
        firstPlayShowIndicatorImageView();
    } else {
        platform::console("播放不正常了。。。。");
    }
}

void OVPlayVideoViewController::onSpeed(int videoKBps, int) {
    delegate_playerVbpsCallback(videoKBps);
}

// Picks a width by the number of digits, so the box fits the text without jumping at each update:
// 7 gives 53, 42 gives 61, 250 gives 68, and 1000 or more gives 76.
double OVPlayVideoViewController::speedContainerWidth(int kbps) {
    if (kbps >= 1000) return 76;
    if (kbps >= 100) return 68;
    if (kbps >= 10) return 61;
    return 53;
}

void OVPlayVideoViewController::delegate_playerVbpsCallback(int kbps) {
    if (o_.constraintVbpsViewW) o_.constraintVbpsViewW->setConstant(speedContainerWidth(kbps));
    const std::string text = std::to_string(kbps) + "KB";
    if (o_.lblAlert) o_.lblAlert->setText(text);
    if (o_.lblVbpsBar) o_.lblVbpsBar->setText(text);
    // The progress bar is updated only in the small layout; the text labels are kept current in
    // both.
    if (!isFullPlay_ && o_.netProgressView) o_.netProgressView->setCurrentValue(kbps);
}

void OVPlayVideoViewController::onDateCallBack(const std::string& date) {
    if (o_.lblDate) o_.lblDate->setText(date);
}

void OVPlayVideoViewController::onSwitchVideoResolution(int resolution) {
    // A change is announced if the user has picked a quality on this screen, or if the camera is
    // shared, where the choice buttons are disabled and the change was not made here. Otherwise
    // only the icons are updated.
    if (isNeedShowSwich_ || isSharedCamera_) {
        std::string message;
        int maximum = 0;
        // Each known stream gets its own full scale for the speed bar, since a higher quality
        // carries more data. An unknown number leaves maximum at 0 and the message empty, so
        // neither the scale nor a toast changes.
        switch (resolution) {
            case 0:
                maximum = 140, message = "开启超清模式";
                break;
            case 3:
                maximum = 80, message = "开启高清模式";
                break;
            case 1:
                maximum = 30, message = "开启流畅模式";
                break;
            default:
                break;
        }
        if (maximum > 0 && o_.netProgressView) o_.netProgressView->setMaxValue(maximum);
        // A change on a shared camera ends a running recording. The toast is up for 2 seconds and
        // the stop follows after the same time, so the user reads the reason before the clip
        // closes.
        if (player_ && player_->isRecording() && isSharedCamera_) {
            showToastInterval(1, "清晰度改变，录像结束", 2);
            std::weak_ptr<OVPlayVideoViewController> weak = sharedAs<OVPlayVideoViewController>();
            platform::mainQueue().after(2.0, [weak] {
                auto s = weak.lock();
                // Only a recording still running is ended; the tap would start a new one.
                if (s && s->player_ && s->player_->isRecording()) s->btnVideoClick();
            });
        } else if (!message.empty()) {
            showToastInterval(1, message, 1);
        }
    }
    setHDButtonImage();
    if (player_) setButtonsColor(player_->resolutionNo());
}

void OVPlayVideoViewController::onSwitchVideoResolutionError(const std::string& message) {
    showToast(1, message);
}

void OVPlayVideoViewController::onSnapScreen(bool saved, platform::ImagePtr image,
                                             const CorvanePlayerDelegate::Error& error) {
    // Gives back the buttons that btnSnapClick disabled. This comes before the early return, so a
    // failed snapshot does not leave them locked.
    for (const auto& b :
         {o_.btnScreenshot, o_.fullBtnSnaps, o_.btnCommenSnap, o_.fullBtnCommenSnap})
        if (b) b->setEnabled(true);
    // Has to run before the thumbnail is unhidden below: the overload tests whether the thumbnail
    // is still hidden to recognise the first snapshot, and in the other order the success toast
    // would never appear.
    onSnapScreen(saved, error);
    if (!saved) return;
    for (const auto& v : {o_.viewImageThum, o_.viewImageThumBcg}) {
        if (!v) continue;
        if (v->alpha() != 1) v->setAlpha(1);
        v->setHidden(false);
    }
    if (o_.viewImageThum) o_.viewImageThum->setImage(std::move(image));
}

void OVPlayVideoViewController::onSnapScreen(bool saved,
                                             const CorvanePlayerDelegate::Error& error) {
    std::string message;
    if (saved && !error) {
        message = localized("Save image succeed");
    } else if (error && isPhotoPermissionError(*error)) {
        message = kPhotoPermission;
    } else {
        message = localized("Save image failed");
        if (error) platform::console("Big error: " + *error);
    }
    // A failure is always told. Only the first snapshot of a visit (or the first after the
    // thumbnail was cleared) is told in words; later ones show in the thumbnail.
    if (!saved || (o_.viewImageThum && o_.viewImageThum->isHidden()))
        showToastInterval(1, message, 1);
}

// Tells whether this screen is the one in front. It is false without a navigation controller,
// which keeps recording toasts from appearing once another screen covers this one.
bool OVPlayVideoViewController::isTopOfStack() {
    auto* nav = navigationController();
    return nav && nav->topViewController() == this;
}

void OVPlayVideoViewController::onRecordResult(bool ok, const std::string& message,
                                               const CorvanePlayerDelegate::Error& error) {
    std::string text = message;
    // Success together with an error means the clip was recorded but could not be stored, so the
    // player's message is replaced. In the other cases its message is shown as it came.
    if (ok && error) {
        if (isPhotoPermissionError(*error)) {
            text = kPhotoPermission;
        } else {
            text = localized("录像保存失败");
            platform::console("Big error: " + *error);
        }
    }
    if (isTopOfStack()) showToastInterval(2, text, 1);
    // The indicator and button follow the player's actual state, not the ok flag, so they are
    // right for starts, stops and failures alike.
    showAndHideRecordingIndicatorView(player_ && player_->isRecording());
    setBtnRecordImage();
    // A recording that ended by itself (the disk full) gives the quality choice back.
    if (player_ && !player_->isRecording() && player_->isPlaying()) setQualityButtonsEnabled(true);
}

// Formats seconds as hh:mm:ss. 3725 gives 1 hour with 125 left, then 2 minutes with 5 left:
// "01:02:05". Negative input is shown as "00:00:00", and hours are not capped, so 360000 gives
// "100:00:00".
std::string OVPlayVideoViewController::recordingTimeText(int64_t seconds) {
    if (seconds < 0) seconds = 0;
    int64_t hours = 0, minutes = 0;
    if (seconds >= 3600) {
        hours = seconds / 3600;
        seconds %= 3600;
    }
    if (seconds >= 60) {
        minutes = seconds / 60;
        seconds %= 60;
    }
    auto part = [](int64_t v) { return (v <= 9 ? "0" : "") + std::to_string(v); };
    return part(hours) + ":" + part(minutes) + ":" + part(seconds);
}

void OVPlayVideoViewController::onRecordResult(int64_t seconds) {
    if (o_.recordingLbl) o_.recordingLbl->setText(recordingTimeText(seconds));
}

void OVPlayVideoViewController::onRecordChannelPowerLevel(float level) {
    // Picks the meter of the current layout, the same one btnMicClick brings into view.
    const auto& meter = isFullPlay_ ? o_.viewMicSound : o_.setingSoundView;
    // Shifts the level into the meter's 0 to 40 range: -40 becomes 0, -15 becomes 25 and 0 becomes
    // 40.
    if (meter) meter->setValue(static_cast<double>(level) + 40);
}

void OVPlayVideoViewController::showTextOverlay(const std::string& text) {
    auto hud = platform::ProgressHUD::showHUDAddedTo(view(), true);
    hud->setMode(platform::ProgressHUDMode::Text);
    hud->setDetailsLabelText(text);
    // The offset grows with the view: a height of 568 gives 168.
    hud->setYOffset(view()->bounds().height() - 400);
    // Each call adds a new overlay, so it has to take itself off the view after hiding, or hidden
    // ones would pile up.
    hud->setRemoveFromSuperViewOnHide(true);
    hud->hide(true, 2.0);
}

void OVPlayVideoViewController::onOpenAVDeviceError() {
    showTextOverlay(kMicPermission);
}

// ---------------------------------------------------------------- buttons

void OVPlayVideoViewController::whenLoadedButtonsAble(bool enabled) {
    if (isCommenCamera_) {
        for (const auto& b : {o_.btnCommenSnap, o_.btnCommenRecord})
            if (b) b->setEnabled(enabled);
    } else {
        for (const auto& b : {o_.btnTalk, o_.fullBtnMic, o_.btnScreenshot, o_.fullBtnSnaps,
                              o_.btnRecord, o_.fullBtnVideo})
            if (b) b->setEnabled(enabled);
    }
    for (const auto& bar : {o_.btnSound, o_.fullBtnVolume})
        if (bar && bar->myBtn()) bar->myBtn()->setEnabled(enabled);
    setQualityButtonsEnabled(enabled);
    if (!enabled) videoPressed();
}

void OVPlayVideoViewController::setQualityButtonsEnabled(bool enabled) {
    // The argument is only a request: public and shared cameras keep the quality buttons disabled
    // whatever the caller passes, so callers need not check for them.
    const bool quality = enabled && !isCommenCamera_ && !isSharedCamera_;
    for (const auto& bar : {o_.btnHDVideo, o_.fullBtnHDVideo})
        if (bar && bar->myBtn()) bar->myBtn()->setEnabled(quality);
}

void OVPlayVideoViewController::setAudioButtonImage() {
    if (!player_) return;
    for (const auto& bar : {o_.btnSound, o_.fullBtnVolume})
        if (bar) bar->setBtnSoundState(player_->audioIsOpen());
}

void OVPlayVideoViewController::setHDButtonImage() {
    if (!player_) return;
    for (const auto& bar : {o_.btnHDVideo, o_.fullBtnHDVideo})
        if (bar) bar->setBtnReslutionState(player_->resolutionNo());
}

void OVPlayVideoViewController::setButtonsColor(int resolution) {
    for (const auto& d : {o_.viewHDChange, o_.viewHDChangeFull})
        if (d) d->setCurrentStateWithResolution(resolution);
}

// The state number encodes layout and status together: 0 and 1 for the small button, 2 and 3 for
// full screen, 4 and 5 for both public ones. The even number of each pair means recording.
void OVPlayVideoViewController::setBtnRecordImage() {
    const bool recording = player_ && player_->isRecording();
    auto state = [](const std::shared_ptr<OVPlayMediaBtn>& b, int s) {
        if (b) b->setBtnState(s);
    };
    if (isCommenCamera_) {
        state(o_.btnCommenRecord, recording ? 4 : 5);
        state(o_.fullBtnCommenRecord, recording ? 4 : 5);
    } else {
        state(o_.btnRecord, recording ? 0 : 1);
        state(o_.fullBtnVideo, recording ? 2 : 3);
    }
}

void OVPlayVideoViewController::btnSoundClick() {
    closeToolBar3SecondAfter();
    // Ignored during a talk, because push-to-talk closes the sound itself and opens it again at
    // the end; a tap in between would interfere with that.
    if (!player_ || player_->isTalking()) return;
    if (player_->switchAudioStatus(!player_->audioIsOpen())) {
        // The remembered choice follows what the player reports after a successful switch, and it
        // is what backView saves. The muting done by push-to-talk leaves it alone, so talking does
        // not change the user's setting.
        isAudioHasOpen_ = player_->audioIsOpen();
        setAudioButtonImage();
    }
}

void OVPlayVideoViewController::btnResolutionClick() {
    if (currentDeviceInfo_ && currentDeviceInfo_->isDemo()) {
        showToast(1, kDemoMessage);
        return;
    }
    showOrHideHDView();
}

void OVPlayVideoViewController::playHDSelectResolution(int resolution) {
    // Set before the request goes out, so that the flag is already in place when
    // onSwitchVideoResolution answers.
    isNeedShowSwich_ = true;
    showOrHideHDView();
    if (player_) player_->switchVideoResolution(resolution);
}

void OVPlayVideoViewController::btnSnapClick() {
    closeToolBar3SecondAfter();
    // Checked before the buttons are disabled. Returning after that point would leave them locked,
    // since no snapshot would be taken and onSnapScreen would not come to enable them.
    if (OVPhotoLibraryAccess::authorizationStatus() != OVPhotoLibraryAccess::kAuthorized) {
        showTextOverlay(kPhotoPermission);
        return;
    }
    if (!player_) return;
    for (const auto& b :
         {o_.btnScreenshot, o_.fullBtnSnaps, o_.btnCommenSnap, o_.fullBtnCommenSnap})
        if (b) b->setEnabled(false);
    player_->snapScreen();
}

void OVPlayVideoViewController::thumImageViewTapped() {
    for (const auto& v : {o_.viewImageThum, o_.viewImageThumBcg})
        if (v && v->alpha() != 1) v->setAlpha(1);
    std::weak_ptr<OVPlayVideoViewController> weak = sharedAs<OVPlayVideoViewController>();
    // Called by the picture viewer after a deletion. Only the loss of the newest picture concerns
    // the thumbnail; hiding it also makes the next snapshot count as a first one, told in words
    // again.
    auto deleted = [weak](bool newest) {
        auto s = weak.lock();
        if (!s || !newest) return;
        if (s->o_.viewImageThum) s->o_.viewImageThum->setImage(nullptr);
        for (const auto& v : {s->o_.viewImageThum, s->o_.viewImageThumBcg})
            if (v) v->setHidden(true);
    };
    // The hook may yield no viewer, in which case the tap has no further effect.
    if (auto viewer = picViewerHook().open(deleted)) presentViewController(viewer, true);
}

// One button toggles recording, decided by the player's state at the time of the tap. That state
// is read again afterwards for the quality buttons and the icon, because the start may have
// failed.
void OVPlayVideoViewController::btnVideoClick() {
    if (!player_) return;
    closeToolBar3SecondAfter();
    if (player_->isRecording()) {
        showToast(0, "正在保存");
        player_->recordStop();
    } else {
        player_->recordStart();
    }
    // Quality cannot change while a clip runs; a start that failed leaves it as it was.
    setQualityButtonsEnabled(!player_->isRecording());
    if (videoQualityDropdownShow_) showOrHideHDView();
    setBtnRecordImage();
}

void OVPlayVideoViewController::showAndHideRecordingIndicatorView(bool show) {
    // The label's parent is the whole indicator, so showing, fading and hiding work on that view
    // rather than on the label alone.
    platform::View* indicator = o_.recordingLbl ? o_.recordingLbl->superview() : nullptr;
    if (!indicator) return;
    if (show) {
        indicator->setHidden(false);
        indicator->setAlpha(1);
        o_.recordingLbl->setText("00:00:00");
        redDotTwinkleWhenRecording();
        return;
    }
    if (o_.recordingRed) o_.recordingRed->stopAnimating();
    std::weak_ptr<platform::View> weak = indicator->sharedView();
    platform::View::animate(
        0.7, [indicator] { indicator->setAlpha(0); },
        [weak](bool) {
            // A new recording may start during the 0.7 second fade and set alpha back to 1. The
            // view is hidden only if it is still fully transparent, so the new indicator is not
            // taken away.
            auto v = weak.lock();
            if (v && v->alpha() == 0) v->setHidden(true);
        });
}

void OVPlayVideoViewController::redDotTwinkleWhenRecording() {
    if (!o_.recordingRed) return;
    o_.recordingRed->setAnimationImages(
        {platform::Image::named("player_red"), platform::Image::named("player_white")});
    o_.recordingRed->setAnimationDuration(2.0);
    o_.recordingRed->startAnimating();
}

// ---------------------------------------------------------------- push-to-talk

void OVPlayVideoViewController::btnMicClick() {
    if (currentDeviceInfo_ && currentDeviceInfo_->isDemo()) {
        showToast(1, kDemoMessage);
        return;
    }
    // Repeated presses during a talk are ignored, and there must be a running stream to talk over.
    if (!player_ || player_->isTalking() || !player_->isPlaying()) return;
    if (videoQualityDropdownShow_) showOrHideHDView();
    if (isFullPlay_) {
        if (o_.viewMicSound) o_.viewMicSound->setHidden(false);
    } else {
        scrollWhenMicClick(true);
    }
    // Camera sound is closed before the talk starts, so that it does not play from the speaker
    // while the microphone is open. btnMicCancel opens it again once the talk has stopped.
    if (player_->audioIsOpen() && player_->switchAudioStatus(false)) setAudioButtonImage();
    player_->startPushTalk([] {});
}

void OVPlayVideoViewController::talkBtnTouchUpInside(OVPlayMediaBtn* button) {
    if (currentDeviceInfo_ && currentDeviceInfo_->isDemo()) return;
    if (o_.btnTalk) o_.btnTalk->setEnabled(false);
    std::weak_ptr<OVPlayVideoViewController> weak = sharedAs<OVPlayVideoViewController>();
    std::weak_ptr<OVPlayMediaBtn> weakButton =
        button ? button->sharedAs<OVPlayMediaBtn>() : std::shared_ptr<OVPlayMediaBtn>();
    // First of two half-second waits. A release at 0 s reaches btnMicCancel at 0.5 s, which
    // requests the stop at 1.0 s, so the last words are not cut off.
    platform::mainQueue().after(0.5, [weak, weakButton] {
        auto s = weak.lock();
        if (s) s->btnMicCancel(weakButton.lock().get());
    });
}

void OVPlayVideoViewController::btnMicCancel(OVPlayMediaBtn* button) {
    platform::console("取消对讲");
    // Nothing needs undoing if no talk is running, for example when btnMicClick refused to start
    // one.
    if (!player_ || !player_->isTalking()) return;
    if (isFullPlay_) {
        if (o_.viewMicSound) o_.viewMicSound->setHidden(true);
    } else {
        scrollWhenMicClick(false);
    }
    // The button stays disabled until the player confirms the stop, so a new talk cannot begin
    // while the old one is closing. A null button is allowed and simply skipped.
    if (button) button->setEnabled(false);
    std::weak_ptr<OVPlayVideoViewController> weak = sharedAs<OVPlayVideoViewController>();
    std::weak_ptr<OVPlayMediaBtn> weakButton =
        button ? button->sharedAs<OVPlayMediaBtn>() : std::shared_ptr<OVPlayMediaBtn>();
    platform::mainQueue().after(0.5, [weak, weakButton] {
        auto s = weak.lock();
        if (!s || !s->player_) return;
        s->player_->stopPushTalk([weak, weakButton](bool) {
            auto self = weak.lock();
            if (!self) return;
            if (auto b = weakButton.lock()) b->setEnabled(true);
            // Cleared only after the player has finished stopping. Until then btnMicClick and
            // btnSoundClick turn taps away.
            self->player_->setIsTalking(false);
            if (!self->player_->audioIsOpen() && self->player_->switchAudioStatus(true))
                self->setAudioButtonImage();
        });
    });
}

void OVPlayVideoViewController::commenBtnClick() {
    showToast(1, "敬请期待", true, o_.viewCommen ? o_.viewCommen.get() : view(), 1);
}

// ---------------------------------------------------------------- first-play guide

void OVPlayVideoViewController::firstPlayShowIndicatorImageView() {
    if (isScreen(640, 960) || !o_.firstPlayIndicatorImgV) return;
    // Any stored text under this key means the guide has been dismissed before; the value itself
    // is not compared. It is written by hideIndecatorImageView, so the guide returns on later
    // visits until it is dismissed once.
    if (platform::UserDefaults::standard().objectForKey("isFirstPlay").isText()) return;
    o_.firstPlayIndicatorImgV->setHidden(false);
}

void OVPlayVideoViewController::hideIndecatorImageView() {
    if (!o_.firstPlayIndicatorImgV || o_.firstPlayIndicatorImgV->isHidden()) return;
    o_.firstPlayIndicatorImgV->setHidden(true);
    platform::UserDefaults::standard().setString("isFirst", "isFirstPlay");
    platform::UserDefaults::standard().synchronize();
}

// ---------------------------------------------------------------- notifications

void OVPlayVideoViewController::whenAppStateChange(const platform::Notification& notification) {
    // A missing state becomes an empty string, which matches neither branch and is ignored.
    const std::string state = notification.userInfo["state"].textOr("");
    if (state == "bcg") {
        platform::console("收到进入后台通知，停止播放");
        if (player_) player_->stopPlay();
    } else if (state == "act") {
        platform::console("收到进入前台通知，重新开始播放");
        startPlay();
    }
}

void OVPlayVideoViewController::whenNetChanges(const platform::Notification& notification) {
    if (observers_.empty()) return;  // left: the base screen's observer is still there
    const int status = networkStatusOf(notification);
    // Restarts only when nothing is playing, so a change between two usable networks does not
    // interrupt a stream that survived it.
    if ((status == 1 || status == 2) && player_ && !player_->isPlaying()) startPlay();
}

void OVPlayVideoViewController::showNetAlertTips() {
    // Play is halted while the question is open, so no data is used before the user agrees. The
    // answer arrives in alertViewClickedButtonAtIndex.
    if (player_ && player_->isPlaying()) player_->stopPlay();
    OVAlertView::alertViewWithTitle(std::string("提醒"),
                                    std::string("当前网络为3G网络，是否继续播放"),
                                    weakAs<platform::Object>(), 0, this, std::string("取消"),
                                    std::string("播放"), std::nullopt, 0);
}

void OVPlayVideoViewController::alertViewClickedButtonAtIndex(OVAlertView&, int buttonIndex) {
    // The indexes follow the order of the button titles given to the alert: 0 is cancel and leaves
    // the screen, 1 is play.
    if (buttonIndex == 1) {
        if (player_) player_->playCaWithDevice(currentDeviceInfo_, isCommenCamera_);
    } else if (buttonIndex == 0) {
        backView();
    }
}

// ---------------------------------------------------------------- leaving

void OVPlayVideoViewController::backView() {
    const std::string sn = currentDeviceInfo_ ? currentDeviceInfo_->sn().value_or("") : "";
    OVDeviceInfo::savePlaySoundSet(isAudioHasOpen_, sn);
    // Besides ending the notifications, the empty list marks the screen as left: whenNetChanges
    // tests it so that a late network event does not start play again.
    observers_.clear();
    barsHide_.cancel();
    platform::Device::current().endGeneratingDeviceOrientationNotifications();
    platform::Application::shared().setIdleTimerDisabled(false);
    if (CorvanePlayer* player = player_) {
        // Only the play this screen left is stopped: a screen opened meanwhile keeps its own.
        const uint64_t generation = player->playGeneration();
        auto block = backBlock_;
        // Runs off the main thread and captures copies, not the screen, which may be destroyed by
        // then. The player is a raw pointer and must outlive the job. The farewell snapshot needs
        // a live picture, so it is taken before the stop.
        platform::dispatchGlobal([player, generation, block, sn] {
            if (player->isPlaying() && block) player->snapScreenWithBlock(block, sn);
            player->stopPlayIfCurrent(generation);
        });
    }
    // Comes last because popping may release the last strong reference to this screen; no member
    // should be touched after it.
    if (auto* nav = navigationController()) nav->popViewController(true);
}

void OVPlayVideoViewController::setTalkBtnEnableYes() {
    if (o_.btnTalk) o_.btnTalk->setEnabled(true);
}

void OVPlayVideoViewController::showSnapScreenSuccessToast(const std::string& message) {
    showToastInterval(1, message, 1);
}
