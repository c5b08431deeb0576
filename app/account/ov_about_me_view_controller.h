#pragma once

// The account-and-security page: the user's nickname and account name, the nickname editor
// and the change-password screen, the gesture password switched on or off and changed (both
// only after the user centre has confirmed the account password) and the log-out.

#include <memory>
#include <string>

#include "app/account/ov_login_vc.h"
#include "app/account/ov_pattern_lock_view_controller.h"
#include "app/foundation/ov_alert_view.h"
#include "app/foundation/ov_base_view_controller.h"
#include "platform/ui/basic_views.h"
#include "platform/ui/control.h"

class TLUCSession;

class OVAboutMeViewController : public OVBaseViewController,
                                public OVAlertViewDelegate,
                                public OVPatternLockViewControllerDelegate,
                                public OVLoginViewControllerDelegate {
  public:
    static constexpr int kSwitchPatternAlertTag = 301;
    static constexpr int kChangePatternAlertTag = 302;
    static constexpr int kLogoutAlertTag = 303;
    static constexpr int kLogoutConfirmAlertTag = 304;
    // Told when the store could not read the account's pattern.
    static constexpr const char* kPatternReadFailedText = "手势密码读取失败，请稍后重试";

    // Made from its layout file "OVAboutMeViewController".
    static std::shared_ptr<OVAboutMeViewController> initWithNibName(
        const std::string& nibName = "OVAboutMeViewController");
    explicit OVAboutMeViewController(std::string nibName);

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void backView() override;

    void changeName();
    void changePassword();
    void logout_();
    void getCaptcha(platform::Button& button);
    void reloadUserInfo();
    // The switch shows whether a gesture password is stored. When the store cannot tell, the
    // switch is hidden and the failure told: on or off would be a guess.
    void reloadGuestureInfo();

    // The password-check alerts: the switch's value change and the change button show them.
    void showSwitchPatternAlert();
    void showChangePatternAlert();

    void alertViewClickedButtonAtIndex(OVAlertView& alert, int buttonIndex) override;
    void handleSwitchPatternAlertView(OVAlertView& alert, int buttonIndex);
    void handleChangePatternAlertView(OVAlertView& alert, int buttonIndex);

    void viewControllerDidPatternSet(OVPatternLockViewController& lock) override;
    void viewControllerDidQuit(OVPatternLockViewController& lock) override;
    void viewControllerDidLogIn(OVLoginVC& login) override {}
    TLUCSession* ucSession() const { return ucSession_; }

    // Outlets of the layout file.
    struct Outlets {
        std::shared_ptr<platform::Button> logout, changeGesture;
        std::shared_ptr<platform::ImageView> userImage, groupTwolineImage, groupTwoRightImage;
        std::shared_ptr<platform::Label> userName, email, clauseLable;
        std::shared_ptr<platform::Switch> patternSwitch;
    };
    void setOutlets(Outlets o) { outlets_ = std::move(o); }
    const Outlets& outlets() const { return outlets_; }
    platform::Button* userNameSetting() const { return userNameSetting_.get(); }
    platform::Button* cellUserName() const { return cellUserName_.get(); }
    platform::Button* passwordSetting() const { return passwordSetting_.get(); }
    platform::Switch* patternSwitch() const { return outlets_.patternSwitch.get(); }
    platform::Label* email() const { return outlets_.email.get(); }

  private:
    void pushPatternSetup();
    void showPasswordAlert(int tag);
    void refusedPassword(const platform::Dict& reply);

    Outlets outlets_;
    std::shared_ptr<platform::Button> userNameSetting_, cellUserName_, passwordSetting_;
    TLUCSession* ucSession_ = nullptr;
};
