#pragma once

// Registration by mobile number: number and password, an SMS code asked for with a
// 120-second resend countdown, then registration, which logs the new account in at once.

#include <functional>
#include <memory>
#include <string>

#include "app/foundation/ov_base_view_controller.h"
#include "app/foundation/ov_drawn_widgets.h"
#include "platform/foundation/notifications.h"
#include "platform/foundation/runloop.h"
#include "platform/ui/control.h"
#include "platform/ui/layout_constraint.h"
#include "platform/ui/progress_hud.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/text_input.h"

class OVGregistViewController : public OVBaseViewController, public platform::TextFieldDelegate {
  public:
    static std::shared_ptr<OVGregistViewController> initWithNibName(
        const std::string& nibName = "OVGregistViewController");
    explicit OVGregistViewController(std::string nibName);
    ~OVGregistViewController() override;

    bool isFromGuide() const { return isFromGuide_; }
    void setIsFromGuide(bool v) { isFromGuide_ = v; }
    // Set by the login screen that pushes this one: after a registration that nothing can be
    // dismissed for, given the stack's root, tells that login screen's owner of the login;
    // false when no one was told.
    using LoggedIn = std::function<bool(platform::ViewController& root)>;
    void setOnLoggedIn(LoggedIn told) { onLoggedIn_ = std::move(told); }

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void backView() override;

    // Actions of the layout file.
    void getVerificationNumber() { postSMS(); }
    void registBtnClick() { registrationDone(); }
    void changeBtnImage(platform::Button& sender);
    void textFieldDone(platform::TextField& field);
    void scrollViewTapped();

    bool textFieldShouldBeginEditing(platform::TextField& field) override;
    bool textFieldShouldReturn(platform::TextField& field) override;

    void postSMS();
    // Whole-text match of an 11-digit number starting with 1, with "86" or "+86" allowed.
    static bool isMobileNumber(const std::string& number);
    void requestSMSCode(const std::string& number);
    void startTime();
    void registrationDone();

    OVPlacehoderTextField* textPhoneNumber() const { return textPhoneNumber_.get(); }
    OVPlacehoderTextField* textPassword() const { return textPassword_.get(); }
    OVPlacehoderTextField* textVerifiNumber() const { return textVerifiNumber_.get(); }
    platform::Button* getVerifiNumberBtn() const { return getVerifiNumberBtn_.get(); }
    platform::Button* registBtn() const { return registBtn_.get(); }
    platform::Button* showPasswordBtn() const { return showPasswordBtn_.get(); }
    platform::ScrollView* scrollVeiw() const { return scrollVeiw_.get(); }
    const std::shared_ptr<platform::ProgressHUD>& progressHUD() const { return progressHUD_; }
    platform::LayoutConstraint* backCon() const { return backCon_.get(); }
    platform::LayoutConstraint* getVerifiNumBtnWidth() const { return btnWidth_.get(); }
    // Presses of the show/hide button, starting at 2.
    int64_t seePasswordCount() const { return seePasswordCount_; }
    bool countdownRunning() const { return countdown_.isValid(); }

    struct Outlets {
        std::shared_ptr<OVPlacehoderTextField> textPhoneNumber, textPassword, textVerifiNumber;
        std::shared_ptr<platform::Button> getVerifiNumberBtn, registBtn, showPasswordBtn, back;
        std::shared_ptr<platform::ScrollView> scrollVeiw;
        std::shared_ptr<platform::LayoutConstraint> backCon, getVerifiNumBtnWidth;
    };
    void setOutlets(Outlets outlets);

  private:
    void showMessage(const std::string& text);
    static bool smallScreen();  // 640 x 960 pixels

    bool isFromGuide_ = false;
    LoggedIn onLoggedIn_;
    std::shared_ptr<OVPlacehoderTextField> textPhoneNumber_, textPassword_, textVerifiNumber_;
    std::shared_ptr<platform::Button> getVerifiNumberBtn_, registBtn_, showPasswordBtn_, back_;
    std::shared_ptr<platform::ScrollView> scrollVeiw_;
    std::shared_ptr<platform::ProgressHUD> progressHUD_;
    std::shared_ptr<platform::LayoutConstraint> backCon_, btnWidth_;
    int64_t seePasswordCount_ = 2;
    platform::Timer countdown_;
    platform::ObserverToken keyboardShown_, keyboardHidden_;
};
