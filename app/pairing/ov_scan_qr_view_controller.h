#pragma once

// The step that hands the pairing payload to the camera: played as a sound-wave through
// the speaker (with a progress ring and moving wave lines), or shown as a QR code over the
// whole screen for the camera's lens. Spoken prompts and captions lead the user through
// the sound; the style switch shows from the third send on.

#include <cstdint>
#include <functional>
#include <optional>
#include <memory>
#include <string>

#include "app/foundation/ov_audio_utils.h"
#include "app/foundation/ov_drawn_widgets.h"
#include "app/pairing/ov_base_add_camera_view_controller.h"
#include "platform/foundation/notifications.h"
#include "platform/foundation/runloop.h"
#include "platform/ui/basic_views.h"
#include "platform/ui/control.h"
#include "platform/ui/window.h"

// Three sine lines that swell while a sound starts, hold, and fall flat as it ends.
class OVSoundLineView : public platform::View {
  public:
    explicit OVSoundLineView(const platform::Rect& frame = {});
    ~OVSoundLineView() override;

    void startAnimationWithDuration(double duration);
    void stopAnimation();
    bool isInAnimation() const { return animation_; }
    void drawRect(const platform::Rect& rect) override;
    // One step of the 0.02 s timer.
    void step();

    double a() const { return a_; }
    double b() const { return b_; }
    int32_t lineStatue() const { return lineStatue_; }
    double currentLinePointY() const { return currentLinePointY_; }
    // The y of each line at x, as drawn in a rect of width w around the middle `mid`.
    static double lineY(int line, double x, double w, double mid, double a, double b);

  private:
    platform::Color lineColor_ = platform::Color::white();
    double currentLinePointY_ = 0;
    double a_ = 0;
    double b_ = 0;
    platform::Timer timer_;
    bool animation_ = false;
    int32_t lineStatue_ = 0;
    std::optional<double> startDate_;
    double duration_ = 0;
};

class OVScanQRViewController : public OVBaseAddCameraViewController, public OVAudioPlayerDelegate {
  public:
    static std::shared_ptr<OVScanQRViewController> initWithSSID(const std::string& ssid,
                                                                const std::string& password,
                                                                int64_t time,
                                                                const std::string& pid,
                                                                bool soundStyle);
    explicit OVScanQRViewController(std::string nibName);
    ~OVScanQRViewController() override;

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    bool isSoundStyle() const { return isSoundStyle_; }
    void setIsSoundStyle(bool sound);

    // Actions.
    void sendSoundwave();
    void swichButClick();
    void btnClick();
    void backview(int senderTag);
    void backView() override;
    void helpUserGuide();
    void helpFunction();
    void showUserGuide_Qcore();
    void showUserGuide_sound();
    void showUserGuide(int prompt);
    void hideWindow();
    void hideExplanation() { hideWindow(); }
    void animation();
    std::string doDevicePlatform() const;
    static std::string devicePlatformName(const std::string& identifier);

    void audioPlayerDidFinishPlaying(OVAudioPlayer& player, bool successfully) override;

    struct Outlets {
        std::shared_ptr<platform::Button> show, soundBut, listen, nextButton2, switchButton;
        std::shared_ptr<platform::Label> titleLabel0, titleLabel1, titleLabel2, soundLabel;
        std::shared_ptr<OVSoundLineView> soundLineView;
        std::shared_ptr<platform::View> soundView, qrCodeView, switchView;
        std::shared_ptr<platform::LayoutConstraint> leftAnimation, rightAnimatin;
        std::shared_ptr<platform::ImageView> leftIamgeView, rightImageView, qrCodeImageView;
        std::shared_ptr<platform::Button> backButton, helpButton, functionButton;
        // The QR view's own controls.
        std::shared_ptr<platform::Button> qrBackButton, qrSwitchButton, qrHelpButton;
    };
    void setOutlets(Outlets o) { o_ = std::move(o); }
    // The QR view's layout file fills in its part.
    Outlets& outlets() { return o_; }

    int32_t soundButtonTime() const { return soundButtonTime_; }
    const std::string& ssidStr() const { return ssidStr_; }
    const std::string& passworStr() const { return passworStr_; }
    int64_t timeLong() const { return timeLong_; }
    const std::string& pidStr() const { return pidStr_; }
    const std::shared_ptr<OVAudioPlayer>& avAudioPlayer() const { return avAudioPlayer_; }
    const std::shared_ptr<MHProgressView>& progressView() const { return progressView_; }
    const std::shared_ptr<platform::Window>& welcomeWindow() const { return welcomeWindow_; }
    bool hideWindowPending() const { return hideLater_.isPending(); }

  private:
    void installQRView();
    void watchPlayback();
    void unlockAfterSending();
    void playbackEnded();
    void playbackFailed();
    void showGuideOverlay(bool qr);

    Outlets o_;
    int32_t soundButtonTime_ = 0;
    std::string ssidStr_, passworStr_;
    int64_t timeLong_ = 0;
    std::string pidStr_;
    std::shared_ptr<OVAudioPlayer> avAudioPlayer_;
    bool isSoundStyle_ = false;
    std::shared_ptr<platform::Window> welcomeWindow_;
    std::shared_ptr<MHProgressView> progressView_;
    bool qrViewLoaded_ = false;
    platform::Cancellable hideLater_;
    platform::Timer watcher_;
    double playStart_ = 0;
    struct BeforeSend {
        bool nextEnabled = false;
        bool switchEnabled = false;
        double alpha0 = 1;
        double alpha2 = 1;
        platform::AttributedString caption1;
    };
    BeforeSend beforeSend_;
    platform::ObserverToken hideExplanationObserver_;
    std::shared_ptr<std::function<void(size_t)>> guideChain_;
};
