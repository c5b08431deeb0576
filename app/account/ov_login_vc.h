#pragma once

// The login screen, as far as start-up needs it until the account screens are built: an
// account field, a password field and a login button that log in through the login facade
// and tell the delegate; a refusal shows the facade's message in a toast.

#include <memory>
#include <string>

#include "app/foundation/ov_base_view_controller.h"
#include "platform/ui/control.h"
#include "platform/ui/text_input.h"

class OVLoginVC;

class OVLoginViewControllerDelegate {
  public:
    virtual ~OVLoginViewControllerDelegate() = default;
    // After a successful login; the session record is already set.
    virtual void viewControllerDidLogIn(OVLoginVC& login) {}
};

class OVLoginVC : public OVBaseViewController {
  public:
    // Made from its layout file "OVLoginVC" (no other initialiser).
    static std::shared_ptr<OVLoginVC> initWithNibName(const std::string& nibName = "OVLoginVC");
    explicit OVLoginVC(std::string nibName);

    void setDelegate(std::weak_ptr<OVLoginViewControllerDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<OVLoginViewControllerDelegate> delegate() const { return delegate_.lock(); }

    void viewDidLoad() override;
    // The login button.
    void loginAction();
    bool isLoggingIn() const { return loggingIn_; }

    platform::TextField* accountField() const { return account_.get(); }
    platform::TextField* passwordField() const { return password_.get(); }
    platform::Button* loginButton() const { return login_.get(); }

    // Outlets the layout file connects.
    void setOutlets(std::shared_ptr<platform::TextField> account,
                    std::shared_ptr<platform::TextField> password,
                    std::shared_ptr<platform::Button> login);

  private:
    std::weak_ptr<OVLoginViewControllerDelegate> delegate_;
    std::shared_ptr<platform::TextField> account_, password_;
    std::shared_ptr<platform::Button> login_;
    bool loggingIn_ = false;
};
