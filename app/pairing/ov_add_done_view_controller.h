#pragma once

// The end of the add-camera flow: the waiting screen that asks the service every 5 seconds
// for 2 minutes whether a camera registered under the pairing timestamp, the time-out
// overlay (send again as sound or QR code, or give up), the camera-added screen, the
// naming screen, and the camera-added overlay the camera list shows afterwards.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/foundation/ov_alert_view.h"
#include "app/model/ov_notifications.h"
#include "app/pairing/ov_base_add_camera_view_controller.h"
#include "platform/foundation/runloop.h"
#include "platform/foundation/value.h"
#include "platform/ui/alert.h"
#include "platform/ui/basic_views.h"
#include "platform/ui/text_input.h"
#include "platform/ui/window.h"

class OVDeviceInfo;

class OVAddDoneViewController : public OVBaseAddCameraViewController,
                                public platform::AlertViewDelegate,
                                public OVAlertViewDelegate {
  public:
    static std::shared_ptr<OVAddDoneViewController> initWithTimeStamp(int64_t timestamp,
                                                                      bool isSound);
    OVAddDoneViewController(int64_t timestamp, bool isSound);
    ~OVAddDoneViewController() override;

    void viewDidLoad() override;

    // Set by the send screen that pushes this one: the time-out overlay's choice to send
    // again (true as sound, false as QR code), told before this screen goes back to it.
    void setSendAgain(std::function<void(bool sound)> sendAgain) {
        sendAgain_ = std::move(sendAgain);
    }

    // Refreshes the camera list after a Wi-Fi change; installed by the shell at launch
    // (OVAppScreens::wire()). Without one, nothing is refreshed.
    static void setCameraListRefresher(std::function<void()> refresher);

    // Actions.
    void cancelBtn();
    void showUserGuide();
    void popViewController();
    // Timer targets.
    void timerFired();
    void animation();
    void updateCountDownLabel();

    // The exit alert (tag 2).
    void alertViewClickedButtonAtIndex(platform::AlertView& alert, int buttonIndex) override;
    // The bound alerts (tags 3 and 4).
    void alertViewClickedButtonAtIndex(OVAlertView& alert, int buttonIndex) override;

    struct Outlets {
        std::shared_ptr<platform::Label> phone, timeLabel, titelLabel;
        std::vector<std::shared_ptr<platform::ImageView>> dotImageViewArray;
        std::shared_ptr<platform::ImageView> highImageView;
        std::shared_ptr<platform::Button> cancelButton, helpButton;
    };
    void setOutlets(Outlets o) { o_ = std::move(o); }
    const Outlets& outlets() const { return o_; }

    int32_t strTime() const { return strTime_; }
    int64_t timestamp() const { return timestamp_; }
    bool isSoundStyle() const { return isSoundStyle_; }
    bool isAddSucceed() const { return isAddSucceed_; }
    bool alertCancel() const { return alertCancel_; }
    bool timersRunning() const { return timer_.isValid() || animationTimer_.isValid(); }
    const std::shared_ptr<OVDeviceInfo>& deviceInfo() const { return deviceInfo_; }

    static constexpr int kExitTag = 2;
    static constexpr int kWiFiChangedTag = 3;
    static constexpr int kBoundElsewhereTag = 4;

  private:
    void poll();
    void bound(const std::shared_ptr<OVDeviceInfo>& device);
    void refused(const platform::Dict& answer);
    void timedOut(int tag);
    void stopTimers();
    bool listening() const { return !isAddSucceed_ && !finished_; }

    Outlets o_;
    int32_t strTime_ = 120;
    int64_t timestamp_;
    bool alertCancel_ = false;
    bool isSoundStyle_;
    bool isAddSucceed_ = false;
    // Timed out, bound elsewhere or left: later answers are old news.
    bool finished_ = false;
    platform::Timer animationTimer_, timer_;
    std::shared_ptr<platform::AlertView> alertView_;
    std::shared_ptr<OVDeviceInfo> deviceInfo_;
    std::function<void(bool)> sendAgain_;
};

// The full-window overlay shown when the wait runs out; its buttons report their tags
// (0 send as sound again, 1 show the QR code again, another give up).
class OVAddCameraErrorView : public platform::View {
  public:
    static constexpr int kOverlayTag = 1002;
    static std::shared_ptr<OVAddCameraErrorView> showWithButtonBlock(
        std::function<void(int)> block);
    static void checkAlertOnWindow(platform::Window* window);
    void buttonPressed(platform::Button& sender);

  private:
    std::function<void(int)> buttonBlock_;
};

// The full-window camera-added overlay of the camera list.
class OVAddSuccessView : public platform::View {
  public:
    static constexpr int kOverlayTag = 1002;
    static std::shared_ptr<OVAddSuccessView> showWithButtonBlock(std::function<void()> block);
    static void checkAlertOnWindow(platform::Window* window);
    void buttonPressed();

  private:
    std::function<void()> block_;
};

class OVAddCameraSuccessViewController : public OVBaseAddCameraViewController {
  public:
    static std::shared_ptr<OVAddCameraSuccessViewController> initWithDeviceInfo(
        std::shared_ptr<OVDeviceInfo> device);
    explicit OVAddCameraSuccessViewController(std::shared_ptr<OVDeviceInfo> device);

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    void setCameraTitle();
    void backView() override;

    struct Outlets {
        std::shared_ptr<platform::ImageView> handImageView, lightImageView;
        std::shared_ptr<platform::Button> nameButton, doneButton;
    };
    void setOutlets(Outlets o) { o_ = std::move(o); }
    const Outlets& outlets() const { return o_; }
    bool showAnimaiton() const { return showAnimaiton_; }
    const std::shared_ptr<OVDeviceInfo>& deviceInfo() const { return deviceInfo_; }

  private:
    void blink();

    Outlets o_;
    bool showAnimaiton_ = false;
    bool blinking_ = false;
    std::shared_ptr<OVDeviceInfo> deviceInfo_;
};

class OVAddCameraNameViewController : public OVBaseAddCameraViewController,
                                      public platform::TextFieldDelegate {
  public:
    static constexpr const char* kDefaultName = "我的智能摄像机";

    static std::shared_ptr<OVAddCameraNameViewController> initWithDeviceInfo(
        std::shared_ptr<OVDeviceInfo> device);
    explicit OVAddCameraNameViewController(std::shared_ptr<OVDeviceInfo> device);

    void viewDidLoad() override;
    void buttonPressed();
    void backView() override;

    bool textFieldShouldBeginEditing(platform::TextField& field) override;
    bool textFieldShouldReturn(platform::TextField& field) override;

    struct Outlets {
        std::shared_ptr<platform::TextField> textField;
        std::shared_ptr<platform::ImageView> textImageView;
        std::shared_ptr<platform::Button> backButton;
    };
    void setOutlets(Outlets o) { o_ = std::move(o); }
    const Outlets& outlets() const { return o_; }
    const std::shared_ptr<OVDeviceInfo>& deviceInfo() const { return deviceInfo_; }

  private:
    Outlets o_;
    std::shared_ptr<OVDeviceInfo> deviceInfo_;
    platform::Cancellable leaveLater_;
};
