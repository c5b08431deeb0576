#pragma once

// The signed-in user's account page (nickname and change of password), the two nickname
// editors (one built in code, one from its layout file with a typing limit) and the
// change-password screen. All changes go to the user centre; input errors are toasts and
// send nothing.

#include <memory>
#include <optional>
#include <string>

#include "app/foundation/ov_base_view_controller.h"
#include "app/model/ov_notifications.h"
#include "platform/foundation/notifications.h"
#include "platform/ui/basic_views.h"
#include "platform/ui/control.h"
#include "platform/ui/layout_constraint.h"
#include "platform/ui/text_input.h"

class OVUserCountManageController : public OVBaseViewController {
  public:
    static std::shared_ptr<OVUserCountManageController> init();
    // What the More page's opener calls: a new account page, ready to push.
    static std::shared_ptr<platform::ViewController> openAccountPage();

    void viewDidLoad() override;

    void changeNikcName();
    void changePassWord();
    void updateNickName(const platform::Notification& notification);

    const std::string& nickName() const { return nickName_; }
    platform::Button* nickNameBtn() const { return nickNameBtn_.lock().get(); }
    platform::Button* passwordBtn() const { return passwordBtn_.get(); }

  private:
    std::string nickName_;
    std::weak_ptr<platform::Button> nickNameBtn_;
    std::shared_ptr<platform::Button> passwordBtn_;
    platform::ObserverToken nickObserver_;
};

class OVSettingUserNameController : public OVBaseViewController,
                                    public platform::TextFieldDelegate {
  public:
    static std::shared_ptr<OVSettingUserNameController> init();

    void setNickName(std::string name) { nickName_ = std::move(name); }
    const std::string& nickName() const { return nickName_; }
    platform::TextField* nameTextField() const { return nameTextField_.lock().get(); }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void save();

  private:
    std::string nickName_;
    std::weak_ptr<platform::TextField> nameTextField_;
    bool tookKeyboard_ = false;
};

class OVSettingUserNameViewController : public OVBaseViewController,
                                        public platform::TextFieldDelegate {
  public:
    // Made from its layout file "OVSettingUserNameViewController".
    static std::shared_ptr<OVSettingUserNameViewController> initWithNibName(
        const std::string& nibName = "OVSettingUserNameViewController");
    explicit OVSettingUserNameViewController(std::string nibName);

    // The keyboard's primary language ("zh-Hans" for Simplified Chinese); the phone's
    // keyboard is not reachable here, so it is set by whoever drives the screen.
    static void setKeyboardPrimaryLanguage(std::string language);
    static std::string keyboardPrimaryLanguage();

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void save();
    bool textFieldShouldReturn(platform::TextField& field) override;
    void textFiledChanged();
    // Bytes that are not zero among the UTF-16 units (two bytes each).
    static size_t lenghtWithString(std::string_view text);
    // Characters in U+4E00..U+9FA5.
    static size_t stringhasZH(std::string_view text);
    void appEnterIntoBackgroundHook();
    void backView() override;

    platform::TextField* textName() const { return textName_.get(); }
    platform::LayoutConstraint* constraintTop() const { return constraintTop_.get(); }
    platform::View* viewBackg() const { return viewBackg_.get(); }
    const std::string& textNameStr() const { return textNameStr_; }

    struct Outlets {
        std::shared_ptr<platform::TextField> textName;
        std::shared_ptr<platform::LayoutConstraint> constraintTop;
        std::shared_ptr<platform::View> viewBackg;
    };
    void setOutlets(Outlets o);

  private:
    std::shared_ptr<platform::TextField> textName_;
    std::shared_ptr<platform::LayoutConstraint> constraintTop_;
    std::shared_ptr<platform::View> viewBackg_;
    std::string textNameStr_;
    bool tookKeyboard_ = false;
    platform::ObserverToken backgroundObserver_;
};

class OVSettingPasswordViewController : public OVBaseViewController,
                                        public platform::TextFieldDelegate {
  public:
    static std::shared_ptr<OVSettingPasswordViewController> init();

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void save();
    void SeePasswordBtn();
    void textFieldDone(platform::TextField& field);

    int32_t seePasswordCount() const { return seePasswordCount_; }
    platform::TextField* passwordOldText() const { return passwordOldText_.get(); }
    platform::TextField* passwordNewText() const { return passwordNewText_.get(); }
    platform::TextField* passwordNewAgainText() const { return passwordNewAgainText_.get(); }
    platform::Button* seePasswordBtn() const { return seePasswordBtn_.get(); }

  private:
    int32_t seePasswordCount_ = 0;
    bool tookKeyboard_ = false;
    std::shared_ptr<platform::TextField> passwordOldText_, passwordNewText_, passwordNewAgainText_;
    std::shared_ptr<platform::Button> seePasswordBtn_;
};

// The nickname checks and toasts that both nickname editors share before sending; no
// value when the text may be sent, else the toast (type, text) to show.
struct OVNicknameRefusal {
    int type;
    std::string message;
};
std::optional<OVNicknameRefusal> refuseNickname(const std::string& typed);
