#pragma once

// The screen that shows one camera live: it plays the camera through the shared player
// into its drawing view and offers sound, quality, snapshot, recording with a running
// time, push-to-talk, full-screen mode, the last snapshot's thumbnail, the speed, the
// camera's clock and a one-time guide. Own, shared, public and demo cameras differ in
// what they offer. Leaving stores the sound choice, hands the caller a cover picture of the
// last frame and stops play without waiting for the engine.

#include <functional>
#include <memory>
#include <string>

#include "app/foundation/ov_alert_view.h"
#include "app/foundation/ov_base_view_controller.h"
#include "app/liveview/corvane_player.h"
#include "app/liveview/ov_play_bar_views.h"
#include "app/model/ov_notifications.h"
#include "platform/foundation/notifications.h"
#include "platform/foundation/runloop.h"
#include "platform/ui/basic_views.h"
#include "platform/ui/gesture.h"
#include "platform/ui/layout_constraint.h"
#include "platform/ui/scroll_view.h"

class OVDeviceInfo;
class OVSoundView;
class OVNetProgressView;
class OVPlayMediaBtn;

// Whether the user let the app use the photo library; nothing asks the user on this
// machine, so a test or the start-up tells it. 3 is authorised, as the platform counts.
class OVPhotoLibraryAccess {
  public:
    static int authorizationStatus();
    static void setAuthorizationStatus(int status);
    static constexpr int kAuthorized = 3;
};

class OVPlayVideoViewController : public OVBaseViewController,
                                  public playHDSelcetViewDelegate,
                                  public platform::ScrollViewDelegate,
                                  public OVAlertViewDelegate {
  public:
    using DevicePtr = std::shared_ptr<OVDeviceInfo>;
    using BackBlock = std::function<void(platform::ImagePtr)>;
    // What shows the album's picture viewer; gets the block to call after a deletion
    // (YES when the newest picture went). Without one a plain stand-in is presented.
    using PicViewerOpener =
        std::function<std::shared_ptr<platform::ViewController>(std::function<void(bool)>)>;

    static constexpr const char* kDemoMessage =
        "这是个演示摄像机，此功能无法使用。如果喜欢，赶紧购买一个吧！";
    static constexpr const char* kPhotoPermission =
        "请在iPhone的“设置-隐私-照片”选项中，允许Tessel智能摄像机访问你的照片";
    static constexpr const char* kMicPermission =
        "请在iPhone的“设置-隐私-麦克风”选项中，允许Tessel智能摄像机访问你的手机麦克风";

    // Made with make_shared only (the interface file connects its outlets to it).
    OVPlayVideoViewController(const std::string& nibName, DevicePtr device, bool commen);
    ~OVPlayVideoViewController() override;
    static std::shared_ptr<OVPlayVideoViewController> initWithNibName(const std::string& nibName,
                                                                      DevicePtr device,
                                                                      bool commen);

    void setBackBlock(BackBlock block) { backBlock_ = std::move(block); }
    void setUpdateFirmwareCallBack(std::function<void()> cb) {
        updateFirmwareCallBack_ = std::move(cb);
    }
    // Installed by OVAppScreens::wire() at launch.
    static void setPicViewerOpener(PicViewerOpener opener);

    // Life cycle.
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;
    bool prefersStatusBarHidden() const override { return isFullPlay_; }
    platform::StatusBarStyle preferredStatusBarStyle() const override {
        return platform::StatusBarStyle::Default;
    }

    // Base screen hooks.
    void backView() override;
    void whenNetChanges(const platform::Notification& notification) override;

    // Player events (all on the main queue).
    void onPlaying(bool playing);
    void onSpeed(int videoKBps, int downSpeed);
    void onDateCallBack(const std::string& date);
    void onSwitchVideoResolution(int resolution);
    void onSwitchVideoResolutionError(const std::string& message);
    void onSnapScreen(bool saved, platform::ImagePtr image,
                      const CorvanePlayerDelegate::Error& error);
    void onRecordResult(bool ok, const std::string& message,
                        const CorvanePlayerDelegate::Error& error);
    void onRecordResult(int64_t seconds);
    void onRecordChannelPowerLevel(float level);
    void onOpenAVDeviceError();

    // Actions.
    void startPlay();
    void btnSoundClick();
    void btnResolutionClick();
    void playHDSelectResolution(int resolution) override;
    void btnSnapClick();
    void btnVideoClick();
    void btnMicClick();
    void talkBtnTouchUpInside(OVPlayMediaBtn* button);
    void btnMicCancel(OVPlayMediaBtn* button);
    void thumImageViewTapped();
    void commenBtnClick();
    void whenAppStateChange(const platform::Notification& notification);
    void showNetAlertTips();
    void alertViewClickedButtonAtIndex(OVAlertView& alert, int buttonIndex) override;

    // Layout and full screen.
    void SetScrollViewConstrait();
    void playFullScren();
    void playSmallScreen();
    void deviceOrientationDidChange(const platform::Notification& notification);
    void updateViewBoundsWhenWhenInterfaceChangeRole(double angle);
    void updateBars();
    void hideSubviewsWhenRote();
    void hide_Show_topAndBottomControllView();
    void closeToolBar3SecondAfter();
    // The recording indicator's distance from the video's top, clear of the full-screen bar.
    void placeRecordingIndicator();
    void showOrHideHDView();
    void videoPressed();
    void scrollWhenMicClick(bool toMeter);
    void myScrollViewTaped();
    void myScrollViewPressed(platform::GestureState state);
    void hideIndecatorImageView();
    void firstPlayShowIndicatorImageView();

    // Scroll view delegate.
    platform::View* viewForZoomingInScrollView(platform::ScrollView& scrollView) override;
    void scrollViewDidScroll(platform::ScrollView& scrollView) override;
    void scrollViewDidEndScrollingAnimation(platform::ScrollView& scrollView) override;

    // Compass pan, built in and never started: this machine has no compass, so testLocation
    // finds none; a heading report (degrees) pans the portrait video by 2.5 points a degree.
    void testLocation();
    void locationManagerDidUpdateHeading(double magneticHeading);
    static void resetHeadingForTesting();

    // Kept for callers that want them; the screen's own steps do not use them.
    void setTalkBtnEnableYes();
    void showSnapScreenSuccessToast(const std::string& message);
    bool isFullScreen() const { return isFullPlay_; }

    // Helpers also used by the tests.
    static std::string recordingTimeText(int64_t seconds);
    static double speedContainerWidth(int kbps);
    // Where the panning dot's centre goes for a content offset (portrait, not 640 x 960).
    static platform::Point panningDotCenter(double offsetX, double contentWidth,
                                            double boundsWidth);

    // State.
    bool isCommenCamera() const { return isCommenCamera_; }
    bool isSharedCamera() const { return isSharedCamera_; }
    bool isAudioHasOpen() const { return isAudioHasOpen_; }
    bool isNeedShowSwich() const { return isNeedShowSwich_; }
    bool isFullPlay() const { return isFullPlay_; }
    bool isBarsShouldShow() const { return isBarsShouldShow_; }
    bool isNeedScroll() const { return isNeedScroll_; }
    bool videoQualityDropdownShow() const { return videoQualityDropdownShow_; }
    bool hasPlayer() const { return player_ != nullptr; }
    const DevicePtr& currentDeviceInfo() const { return currentDeviceInfo_; }

    // The views the interface file makes and connects.
    struct Outlets {
        std::shared_ptr<platform::ScrollView> myScrollView, scrollViewSeting;
        std::shared_ptr<platform::View> playBackView, containerSuperview;
        std::shared_ptr<platform::Label> lblDate, lblAlert, lblVbpsBar, recordingLbl, fullLblTitle;
        std::shared_ptr<platform::View> viewVbps, viewVbpsSmall;
        std::shared_ptr<OVPlayBarBtnView> btnSound, btnHDVideo, fullBtnVolume, fullBtnHDVideo,
            fullBtnZoomout;
        std::shared_ptr<OVPlayMediaBtn> btnTalk, btnScreenshot, btnRecord, fullBtnMic, fullBtnSnaps,
            fullBtnVideo, btnCommenSnap, btnCommenRecord, fullBtnCommenSnap, fullBtnCommenRecord;
        std::shared_ptr<platform::Button> fullBtnBack, btnCommenShare;
        std::shared_ptr<platform::View> viewTopBar, viewBottomBar, viewCommen, viewCommenFull,
            viewSeting, viewRote, viewBottom;
        std::shared_ptr<OVPlayHDSelectView> viewHDChange, viewHDChangeFull;
        std::shared_ptr<OVSoundView> viewMicSound, setingSoundView;
        std::shared_ptr<OVNetProgressView> netProgressView;
        std::shared_ptr<platform::ImageView> viewImageThum, viewImageThumBcg, recordingRed,
            firstPlayIndicatorImgV, roteIndicatorDotImg;
        std::shared_ptr<platform::LayoutConstraint> constraintScrollTopSpace,
            constraintScrollViewHeight, constraintPlaybackViewWidth, constraintPlaybackViewHeight,
            constraintContainerViewW, constraintViewSmalllH, constraintViewTopBarTopSpace,
            constraintBottomBarBottomSpace, constraintTopBarH, constraintViewSetingBcgImgH,
            constraintViewHDHeight, constraintViewHDBottomSpace, constraintViewHDfullHeight,
            constraintViewHDfullTopSpace, constraintVbpsViewW, constraintRecordingTopSpace;
    };
    void connect(Outlets outlets) { o_ = std::move(outlets); }
    const Outlets& outlets() const { return o_; }

  private:
    void loadCustomViews();
    void whenLoadedButtonsAble(bool enabled);
    // The quality buttons, which public and shared cameras never offer.
    void setQualityButtonsEnabled(bool enabled);
    void setAudioButtonImage();
    void setHDButtonImage();
    void setButtonsColor(int resolution);
    void setBtnRecordImage();
    void showAndHideRecordingIndicatorView(bool show);
    void redDotTwinkleWhenRecording();
    void onSnapScreen(bool saved, const CorvanePlayerDelegate::Error& error);
    void delegate_playerVbpsCallback(int kbps);
    void showTextOverlay(const std::string& text);
    void addGestureOnScrollView();
    void wireActions();
    bool isTopOfStack();
    static bool isScreen(double w, double h);

    DevicePtr currentDeviceInfo_;
    CorvanePlayer* player_ = nullptr;
    std::shared_ptr<CorvanePlayerDelegate> playerDelegate_;
    BackBlock backBlock_;
    std::function<void()> updateFirmwareCallBack_;
    bool isCommenCamera_ = false;
    bool isSharedCamera_ = false;
    bool isAudioHasOpen_ = false;
    bool isNeedShowSwich_ = false;
    bool videoQualityDropdownShow_ = false;
    bool isFullPlay_ = false;
    bool isBarsShouldShow_ = false;
    bool isNeedScroll_ = false;
    bool isHadSetSmallViewH_ = false;
    Outlets o_;
    platform::Cancellable barsHide_;
    std::vector<platform::ObserverToken> observers_;
};

// Opens the live view of a camera: own and shared cameras with `commen` NO, public ones
// with YES. The lists hand it to their opener hooks.
std::shared_ptr<platform::ViewController> openLiveView(
    const std::shared_ptr<OVDeviceInfo>& device, bool commen,
    std::function<void(platform::ImagePtr)> backBlock,
    std::function<void()> updateFirmwareCallBack = {});
