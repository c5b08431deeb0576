/*
 * Declares the login screen built from a layout file, and the interface through which both login
 * screens report success. The screen is its own text field delegate and its own table data source
 * and delegate, so typing, row building and row selection come back to one object and work on the
 * same members. Its widgets come in together through setOutlets and are read through getters that
 * return raw pointers. Login progress, captcha and suggestion state can be read from outside but
 * have no setters.
 */
#pragma once

// The login screen: account name and password, remembered account names listed under the
// name field while typing, a captcha row once the user centre asks for one, a show/hide
// password switch, the registration screen and the find-password page in the browser.
// A successful login is told to the delegate.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/account/ov_remembered_names.h"
#include "app/foundation/ov_base_view_controller.h"
#include "app/foundation/ov_drawn_widgets.h"
#include "platform/foundation/notifications.h"
#include "platform/foundation/runloop.h"
#include "platform/ui/auto_complete_field.h"
#include "platform/ui/basic_views.h"
#include "platform/ui/control.h"
#include "platform/ui/layout_constraint.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/table_view.h"
#include "platform/ui/text_input.h"

// Forward declarations are enough here because the delegate takes both screens by reference; a
// class that overrides a callback and uses the screen needs the full definition.
class OVLoginVC;
class OVLoginViewController;

// The two callbacks share a name and are told apart by the type of their argument. Both have empty
// bodies, so an implementer may override just the one for the screen it opens. Overriding one
// hides the other for calls made through the derived type, but calls through this base still reach
// both.
class OVLoginViewControllerDelegate {
  public:
    virtual ~OVLoginViewControllerDelegate() = default;
    // After a successful login; the session record is already set.
    virtual void viewControllerDidLogIn(OVLoginVC& login) {}
    // The same, from the second login screen.
    virtual void viewControllerDidLogIn(OVLoginViewController& login) {}
};

class OVLoginVC : public OVBaseViewController,
                  public platform::TextFieldDelegate,
                  public platform::TableViewDataSource,
                  public platform::TableViewDelegate,
                  public OVRememberedNames {
  public:
    // Made from its layout file "OVLoginVC" (no other initialiser).
    static std::shared_ptr<OVLoginVC> initWithNibName(const std::string& nibName = "OVLoginVC");
    // Being explicit, it keeps a bare string from turning into a screen by accident.
    explicit OVLoginVC(std::string nibName);
    ~OVLoginVC() override;

    // Kept weakly: the screen does not keep its delegate alive, so whoever sets it must hold it
    // elsewhere. This also avoids an ownership cycle when the delegate owns the screen.
    void setDelegate(std::weak_ptr<OVLoginViewControllerDelegate> d) { delegate_ = std::move(d); }
    // Null when no delegate was set or it has been destroyed, so test the result before calling
    // it. The returned pointer keeps the delegate alive for the length of the call.
    std::shared_ptr<OVLoginViewControllerDelegate> delegate() const { return delegate_.lock(); }

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // Actions of the layout file.
    void btnLoginClick();
    void btnRegistClick();
    void btnForgetClick();
    void changeBtnImage(platform::Button& sender);
    void viewTapped();
    void getCaptch();
    void textFieldDone() {}

    // True from the login request until its answer.
    bool isLoggingIn() const { return loggingIn_; }
    bool isVerificationShow() const { return isVerificationShow_; }
    const std::optional<std::string>& sc() const { return sc_; }
    // A reference to the live list, not a snapshot: copy it if it must survive a later change of
    // the suggestions.
    const std::vector<std::string>& placeHoderNameArray() const { return placeHoderNameArray_; }
    // Empty optional and empty string are different answers here; check has_value() before
    // reading.
    const std::optional<std::string>& placeHoderString() const { return placeHoderString_; }

    // Outlets.
    OVPlacehoderTextField* textUserName() const { return textUserName_.get(); }
    // Like the other outlet getters, this returns a pointer the screen still owns. It is null
    // while the outlet is unset and must not be kept beyond the life of the widget.
    OVPlacehoderTextField* textUserKey() const { return textUserKey_.get(); }
    OVPlacehoderTextField* verfication_code_field() const { return verficationCodeField_.get(); }
    platform::Button* btnLogin() const { return btnLogin_.get(); }
    platform::Button* btnRegist() const { return btnRegist_.get(); }
    platform::Button* btnForget() const { return btnForget_.get(); }
    platform::Button* showPdwBtn() const { return showPdwBtn_.get(); }
    platform::ScrollView* scrollBcg() const { return scrollBcg_.get(); }
    platform::TableView* placeHoderTableView() const { return placeHoderTableView_.get(); }
    platform::ImageView* placeHoderImageView() const { return placeHoderImageView_.get(); }
    platform::ImageView* verification_code_img() const { return verificationCodeImg_.get(); }
    platform::ImageView* verification_code_bg() const { return verificationCodeBg_.get(); }
    platform::ImageView* verification_code_border() const { return verificationCodeBorder_.get(); }
    platform::LayoutConstraint* forget_pwd_space() const { return forgetPwdSpace_.get(); }
    platform::LayoutConstraint* forget_y() const { return forgetY_.get(); }
    platform::LayoutConstraint* tableHeightLayout() const { return tableHeightLayout_.get(); }
    platform::LayoutConstraint* textFieldBG_leftGap() const { return leftGap_.get(); }
    platform::LayoutConstraint* textFieldBG_rightGap() const { return rightGap_.get(); }

    // Carries the widgets into the screen in one step. Members left out stay null, and the
    // matching getters then return null too.
    struct Outlets {
        std::shared_ptr<OVPlacehoderTextField> textUserName, textUserKey, verficationCodeField;
        std::shared_ptr<platform::Button> btnLogin, btnRegist, btnForget, showPdwBtn;
        std::shared_ptr<platform::ScrollView> scrollBcg;
        std::shared_ptr<platform::TableView> placeHoderTableView;
        std::shared_ptr<platform::ImageView> placeHoderImageView, verificationCodeImg,
            verificationCodeBg, verificationCodeBorder;
        std::shared_ptr<platform::LayoutConstraint> forgetPwdSpace, forgetY, tableHeightLayout,
            leftGap, rightGap;
    };
    // Taken by value, so a caller can move the bundle in instead of copying every shared pointer.
    void setOutlets(Outlets outlets);

    // Text fields.
    bool textFieldShouldChangeCharacters(platform::TextField& field, platform::TextRange range,
                                         const std::string& replacement) override;
    // The screen has three text fields and one set of callbacks, so the field argument has to be
    // compared with the outlets to know which one is meant.
    bool textFieldShouldBeginEditing(platform::TextField& field) override;
    void textFieldDidBeginEditing(platform::TextField& field) override;
    void textFieldDidEndEditing(platform::TextField& field) override;
    bool textFieldShouldReturn(platform::TextField& field) override;

    // Suggestion list.
    int tableViewNumberOfRows(platform::TableView& table, int section) override;
    // Row count, cell and selection must describe the same list; after the list changes, the table
    // needs a reload before its row numbers can be trusted as indexes.
    std::shared_ptr<platform::TableViewCell> tableViewCellForRow(platform::TableView& table,
                                                                 platform::IndexPath path) override;
    double tableViewHeightForRow(platform::TableView& table, platform::IndexPath path) override;
    void tableViewDidSelectRow(platform::TableView& table, platform::IndexPath path) override;

  private:
    void drawPlaceholders();
    void hideSuggestions();
    void scrollFormTo(double y);
    void captchaRowShown(bool shown);

    std::weak_ptr<OVLoginViewControllerDelegate> delegate_;
    // Shared ownership: taking a widget out of the view tree does not destroy it while the screen
    // still holds it here.
    std::shared_ptr<OVPlacehoderTextField> textUserName_, textUserKey_, verficationCodeField_;
    std::shared_ptr<platform::Button> btnLogin_, btnRegist_, btnForget_, showPdwBtn_;
    std::shared_ptr<platform::ScrollView> scrollBcg_;
    std::shared_ptr<platform::TableView> placeHoderTableView_;
    std::shared_ptr<platform::ImageView> placeHoderImageView_, verificationCodeImg_,
        verificationCodeBg_, verificationCodeBorder_;
    std::shared_ptr<platform::LayoutConstraint> forgetPwdSpace_, forgetY_, tableHeightLayout_,
        leftGap_, rightGap_;

    std::optional<std::string> sc_;
    std::vector<std::string> placeHoderNameArray_;
    std::optional<std::string> placeHoderString_;
    bool isVerificationShow_ = false;
    bool loggingIn_ = false;
    platform::ObserverToken keyboardShown_, keyboardHidden_;
};
