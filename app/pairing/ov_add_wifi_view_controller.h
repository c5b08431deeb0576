#pragma once

// The step where the user names the home Wi-Fi network and types its password. The name
// comes from the network the phone is on, the password from the last one used for that
// network (kept encrypted). The pairing timestamp is fixed when the screen loads.

#include <cstdint>
#include <memory>
#include <string>

#include "app/foundation/ov_alert_view.h"
#include "app/pairing/ov_base_add_camera_view_controller.h"
#include "platform/foundation/notifications.h"
#include "platform/foundation/value.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/text_input.h"

class OVAddWIFIViewController : public OVBaseAddCameraViewController,
                                public platform::TextFieldDelegate,
                                public OVAlertViewDelegate {
  public:
    // The argument is not used.
    static std::shared_ptr<OVAddWIFIViewController> initWithAddStyle(
        const platform::Value& style = platform::Value());
    explicit OVAddWIFIViewController(std::string nibName);

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

    // Actions.
    void getWIFIOK();
    void goBack();
    void questionBtn();
    void seePasswordBtns();
    void checkWIFI();
    void whenNetChange(const platform::Notification& notification);

    // Text fields.
    bool textFieldShouldReturn(platform::TextField& field) override;
    bool textFieldShouldBeginEditing(platform::TextField& field) override;
    void textFieldDidEndEditing(platform::TextField& field) override;
    // The no-password alert.
    void alertViewClickedButtonAtIndex(OVAlertView& alert, int buttonIndex) override;

    struct Outlets {
        std::shared_ptr<platform::TextField> passwordNewText, wifiNameTextField;
        std::shared_ptr<platform::Button> seePasswordBtn, backButton, helpButton;
        std::shared_ptr<platform::ScrollView> scroll;
        std::shared_ptr<platform::ImageView> wifiNameImageView, passwordImageView;
    };
    void setOutlets(Outlets o) { o_ = std::move(o); }
    const Outlets& outlets() const { return o_; }
    int32_t seePasswordCount() const { return seePasswordCount_; }
    int64_t timestamp() const { return timestamp_; }

    static constexpr int kNoPasswordTag = 1;

  private:
    void pushSendScreen(const std::string& ssid, const std::string& password);

    Outlets o_;
    int32_t seePasswordCount_ = 0;
    int64_t timestamp_ = 0;
    platform::ObserverToken netObserver_, keyboardShown_, keyboardHidden_;
};
