#pragma once

// Naming a camera the add-camera flow has just bound: a name field with a default name, a
// location field with a button to the place picker, and a description box. Saving sends
// the name and location through the camera manager; whatever the outcome, a short message
// shows and two seconds later the screen leaves (from the add-camera flow: back to the
// root of its navigation, then kNotificationRefreshCameraList).

#include <functional>
#include <memory>
#include <string>

#include "app/foundation/ov_base_view_controller.h"
#include "app/foundation/ov_input_widgets.h"
#include "app/model/ov_notifications.h"
#include "platform/foundation/notifications.h"
#include "platform/ui/basic_views.h"
#include "platform/ui/control.h"
#include "platform/ui/progress_hud.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/text_input.h"

class OVDeviceInfo;
class OVLocationManager;

class OVSTCDetailViewController : public OVBaseViewController,
                                  public platform::TextFieldDelegate,
                                  public OVCountLimitTextViewDelegate {
  public:
    using Screen = std::shared_ptr<platform::ViewController>;
    static constexpr size_t kNameLimit = 16;
    static constexpr size_t kDescriptionLimit = 50;
    static constexpr double kLeaveDelay = 2.0;

    // The place picker lives with the public-camera screens; without an opener a plain
    // screen named "OVLocationController" stands in.
    // Installed by OVAppScreens::wire() at launch.
    static void setLocationPickerOpener(std::function<Screen()> opener);

    // The add-camera flow passes no record, the bound camera's serial number and true.
    static std::shared_ptr<OVSTCDetailViewController> initWithDeviceInfo(
        std::shared_ptr<OVDeviceInfo> deviceInfo, const std::string& snNum, bool isFromAddCamera);
    OVSTCDetailViewController();
    ~OVSTCDetailViewController() override;

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void backView() override;
    void backBtnClick();
    void submit();
    void locationClick();
    void setLocationName(const platform::Notification& notification);
    void hidekeyboard();

    // Name field.
    bool textFieldShouldChangeCharacters(platform::TextField& field, platform::TextRange range,
                                         const std::string& replacement) override;
    void textFiledChanged();
    bool textFieldShouldReturn(platform::TextField& field) override;
    // Description box.
    void textViewDidChange(platform::TextView& textView) override;

    const std::shared_ptr<OVDeviceInfo>& deviceInfo() const { return deviceInfo_; }
    const std::string& snNum() const { return snNum_; }
    bool isFromAddDevicePage() const { return isFromAddDevicePage_; }
    platform::TextField* nameText() const { return nameText_.get(); }
    platform::TextField* locationText() const { return locationText_.get(); }
    OVCountLimitTextView* inputTextView() const { return inputTextView_.get(); }
    platform::Button* sure() const { return sure_.get(); }
    platform::Button* locationButton() const { return locationButton_.get(); }
    platform::ScrollView* scroll() const { return scroll_.get(); }
    platform::ProgressHUD* progressHUD() const { return progressHUD_.get(); }
    const std::shared_ptr<OVLocationManager>& locationManager() const { return locationManager_; }

  private:
    // A text overlay that hides itself, then the screen leaves.
    void showMessageThenLeave(platform::View* on, const std::string& text, bool raise);
    void leaveLater();
    void raiseOnSmallScreen(platform::ProgressHUD& hud);

    std::shared_ptr<OVDeviceInfo> deviceInfo_;
    std::string snNum_;
    bool isFromAddDevicePage_ = false;
    bool keyboardTaken_ = false;
    std::shared_ptr<platform::TextField> nameText_, locationText_;
    std::shared_ptr<OVCountLimitTextView> inputTextView_;
    std::shared_ptr<platform::Button> sure_, locationButton_;
    std::shared_ptr<platform::ScrollView> scroll_;
    std::shared_ptr<platform::ProgressHUD> progressHUD_;
    std::shared_ptr<OVLocationManager> locationManager_;
    platform::ObserverToken nameObserver_, locationObserver_;
};
