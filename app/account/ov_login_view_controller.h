#pragma once

// A second login screen, built wholly in code: account name with remembered-name
// completion, password with a show/hide button, a captcha panel once the user centre asks
// for a captcha, a register button in the navigation bar and a find-password button that
// opens the user centre's page in a web page screen. A successful login is told to the
// delegate. Nothing opens it by itself: an owner calls initWithShow, sets the delegate and
// shows it in a navigation controller.

#include <memory>
#include <optional>
#include <string>

#include "app/account/ov_login_vc.h"
#include "app/foundation/ov_base_view_controller.h"
#include "platform/foundation/notifications.h"
#include "platform/ui/auto_complete_field.h"
#include "platform/ui/basic_views.h"
#include "platform/ui/control.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/text_input.h"
#include "platform/ui/web_view.h"

class OVLoginViewController : public OVBaseViewController,
                              public platform::TextFieldDelegate,
                              public OVRememberedNames {
  public:
    // show: whether the navigation item keeps its back button.
    static std::shared_ptr<OVLoginViewController> initWithShow(bool show);
    OVLoginViewController() = default;
    ~OVLoginViewController() override;

    void setDelegate(std::weak_ptr<OVLoginViewControllerDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<OVLoginViewControllerDelegate> delegate() const { return delegate_.lock(); }
    bool isFormGuidpage() const { return isFormGuidpage_; }
    void setIsFormGuidpage(bool v) { isFormGuidpage_ = v; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void backView() override;

    // Actions.
    void registrationBtn();
    void loginBtn();
    void forgetPassword();
    void SeePasswordBtn();
    void getCaptch();
    void hidekeyboard();
    void textFieldDone(platform::TextField& field);

    bool textFieldShouldBeginEditing(platform::TextField& field) override;
    void textFieldDidEndEditing(platform::TextField& field) override;
    void keyboardWillShow(const platform::Notification& n);
    void keyboardWillHide(const platform::Notification& n);

    platform::ScrollView* scroll() const { return scroll_.get(); }
    platform::Label* clauseLable() const { return clauseLable_.get(); }
    platform::AutoCompleteTextField* textName() const { return textName_.get(); }
    platform::TextField* textPassword() const { return textPassword_.get(); }
    platform::Button* seePassword() const { return seePassword_.get(); }
    platform::View* verificationBgView() const { return verificationBgView_.get(); }
    platform::TextField* verification() const { return verification_.get(); }
    platform::Button* captchBtn() const { return captchBtn_.get(); }
    platform::Button* login() const { return login_.get(); }
    platform::Button* Forget() const { return forget_.get(); }
    platform::Button* registerButton() const { return register_.get(); }
    const std::optional<std::string>& sc() const { return sc_; }
    int64_t seePasswordCount() const { return seePasswordCount_; }

  private:
    void showCaptchaPanel(double forgetY, bool clearField);
    void fetchCaptcha(bool afterLoginFailure);

    std::weak_ptr<OVLoginViewControllerDelegate> delegate_;
    bool isFormGuidpage_ = false;
    bool isNavigationBarHidden_ = false;
    int64_t seePasswordCount_ = 0;
    bool tookKeyboard_ = false;
    std::shared_ptr<platform::ScrollView> scroll_;
    std::shared_ptr<platform::Label> clauseLable_;
    std::shared_ptr<platform::AutoCompleteTextField> textName_;
    std::shared_ptr<platform::TextField> textPassword_, verification_;
    std::shared_ptr<platform::Button> seePassword_, captchBtn_, login_, forget_, register_;
    std::shared_ptr<platform::View> verificationBgView_;
    std::optional<std::string> sc_;
    platform::ObserverToken keyboardShown_, keyboardHidden_;
};

// One web page with a title, or a network warning when the phone is offline when the
// screen loads.
class OVForgetPasswordViewController : public OVBaseViewController,
                                       public platform::WebViewDelegate {
  public:
    static std::shared_ptr<OVForgetPasswordViewController> initWithTitleName(std::string title,
                                                                             std::string url);
    void viewDidLoad() override;
    void viewWillDisappear(bool animated) override;
    void backView() override;

    // Hides every picture view below `view`, at any depth.
    static void hideGradientBackground(platform::View& view);
    void addNetWarningLab();

    const std::string& titleName() const { return titleName_; }
    const std::string& URLLink() const { return URLLink_; }
    platform::WebView* webContent() const { return webContent_.get(); }
    platform::Label* netWarning() const { return netWarning_.get(); }

  private:
    std::string titleName_;
    std::string URLLink_;
    std::shared_ptr<platform::WebView> webContent_;
    std::shared_ptr<platform::Label> netWarning_;
};
