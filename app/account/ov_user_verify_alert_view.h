#pragma once

// Dialogs that ask for the account password together with a captcha: the captcha picture
// sits beside its field and a tap on it fetches a new one (the dialog keeps the token that
// came with the picture on show). The opener reads the password, the captcha and the token
// in its button handler; the dialogs check nothing themselves.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/control.h"
#include "platform/ui/image.h"
#include "platform/ui/text_input.h"
#include "platform/ui/view.h"

// A modal dialog over the whole window: a caller-given container view above a row of
// buttons whose titles and press handler the caller sets. A press tells the handler the
// button's index, then the dialog closes.
class OVCustomModalAlertView : public platform::View {
  public:
    using ButtonHandler = std::function<void(OVCustomModalAlertView&, int)>;

    OVCustomModalAlertView();

    void setContainerView(std::shared_ptr<platform::View> container);
    platform::View* containerView() const { return container_.get(); }
    void setButtonTitles(std::vector<std::string> titles) { titles_ = std::move(titles); }
    const std::vector<std::string>& buttonTitles() const { return titles_; }
    void setOnButtonTouchUpInside(ButtonHandler handler) { handler_ = std::move(handler); }

    // Puts the dialog on the main window (or the key window).
    virtual void show();
    void close();
    bool isShown() const { return superview() != nullptr; }
    // The dialog's panel, holding the container and the buttons.
    platform::View* dialogView() const { return dialog_.get(); }

    bool isModalOverlay() const override { return true; }

  protected:
    void press(int index);
    std::shared_ptr<platform::View> dialog_;

  private:
    std::shared_ptr<platform::View> container_;
    std::vector<std::string> titles_;
    ButtonHandler handler_;
};

// The captcha picture behind a button and the token that came with it.
class OVCaptchaButtonState {
  public:
    // Fetches a new picture unless one is being fetched (the button's title says so).
    static void fetch(const std::shared_ptr<platform::Button>& button,
                      std::function<void(const std::string& sc)> onToken);
};

class OViOS7UserVerifyAlertView : public OVCustomModalAlertView {
  public:
    static std::shared_ptr<OViOS7UserVerifyAlertView> initWithTitle(const std::string& title,
                                                                    platform::ImagePtr captcha);

    void getCaptcha(platform::Button& button);

    platform::TextField* passwordField() const { return passwordField_.get(); }
    platform::TextField* captchaField() const { return captchaField_.get(); }
    platform::Button* captchaButton() const { return captchaButton_.get(); }
    const std::optional<std::string>& sc() const { return sc_; }
    void setSc(std::optional<std::string> sc) { sc_ = std::move(sc); }

  private:
    void setupSubViewsWithTitle(const std::string& title, platform::ImagePtr captcha);

    std::shared_ptr<platform::TextField> passwordField_, captchaField_;
    std::shared_ptr<platform::Button> captchaButton_;
    std::optional<std::string> sc_;
};

// The older form: fixed "Cancel" and "OK" buttons, fields placed in the dialog itself.
class OViOS6UserVerifyAlertView : public OVCustomModalAlertView {
  public:
    using Handler = std::function<void(OViOS6UserVerifyAlertView&, int)>;

    static std::shared_ptr<OViOS6UserVerifyAlertView> initWithTitle(const std::string& title,
                                                                    const std::string& message,
                                                                    platform::ImagePtr captcha);

    void show() override;
    void layoutSubviews() override;
    void getCaptcha(platform::Button& button);

    platform::TextField* passwordField() const { return passwordField_.get(); }
    platform::TextField* captchaField() const { return captchaField_.get(); }
    platform::Button* captchaButton() const { return captchaButton_.get(); }
    void setCaptchaButton(std::shared_ptr<platform::Button> b) { captchaButton_ = std::move(b); }
    const std::optional<std::string>& sc() const { return sc_; }
    void setSc(std::optional<std::string> sc) { sc_ = std::move(sc); }
    const Handler& onButtonTouchUpInside() const { return onButton_; }
    void setOnButtonTouchUpInside(Handler h) { onButton_ = std::move(h); }
    const std::string& title() const { return title_; }
    const std::string& message() const { return message_; }

  private:
    void setupSubViewsWithCaptcha(platform::ImagePtr captcha);

    std::string title_, message_;
    std::shared_ptr<platform::TextField> passwordField_, captchaField_;
    std::shared_ptr<platform::Button> captchaButton_;
    Handler onButton_;
    std::optional<std::string> sc_;
};
