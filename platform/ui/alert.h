#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/text_input.h"
#include "platform/ui/view_controller.h"

namespace platform {

// Something on screen that the user answers with a button: an old-style alert, an alert
// controller, an action sheet.
class AlertPresentation {
  public:
    virtual ~AlertPresentation() = default;
    virtual std::string alertTitle() const = 0;
    virtual std::string alertMessage() const = 0;
    // In the order of their indexes.
    virtual std::vector<std::string> buttonTitles() const = 0;
    virtual int alertTag() const = 0;
    virtual bool isActionSheet() const = 0;
    virtual std::vector<TextField*> alertTextFields() = 0;
    // Presses the button at this position of buttonTitles(); false when there is none or
    // the alert is no longer on screen.
    virtual bool pressButton(size_t position) = 0;
    // The position of its cancel button (the desktop's back key presses it); none when it
    // has none.
    virtual std::optional<size_t> cancelPosition() const = 0;
};

// Every alert and sheet on screen, oldest first.
class AlertCenter {
  public:
    static std::vector<std::shared_ptr<AlertPresentation>> visibleAlerts();
    static std::shared_ptr<AlertPresentation> topAlert();
    static void resetForTesting();

  private:
    friend class AlertView;
    friend class AlertController;
    static void add(std::shared_ptr<AlertPresentation> alert, std::shared_ptr<Object> keepAlive);
    static void remove(const AlertPresentation* alert);
};

class AlertView;

class AlertViewDelegate {
  public:
    virtual ~AlertViewDelegate() = default;
    virtual void alertViewClickedButtonAtIndex(AlertView& alert, int buttonIndex) = 0;
    virtual void alertViewDidDismiss(AlertView& alert, int buttonIndex) {}
};

enum class AlertViewStyle { Default, SecureTextInput, PlainTextInput, LoginAndPasswordInput };

// The old-style alert. Buttons are numbered from 0 in the order they were added: the
// cancel button (when given) first, then the others. Once shown it keeps itself alive
// until a button closes it; its delegate is not kept alive by it.
class AlertView : public Object, public AlertPresentation {
  public:
    AlertView(std::string title, std::string message, std::weak_ptr<AlertViewDelegate> delegate,
              std::string cancelButtonTitle, std::vector<std::string> otherButtonTitles);

    const std::string& title() const { return title_; }
    const std::string& message() const { return message_; }
    std::shared_ptr<AlertViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<AlertViewDelegate> d) { delegate_ = std::move(d); }
    int tag() const { return tag_; }
    void setTag(int t) { tag_ = t; }
    int addButtonWithTitle(std::string title);
    int numberOfButtons() const { return int(buttons_.size()); }
    int cancelButtonIndex() const { return cancelIndex_; }
    int firstOtherButtonIndex() const;
    std::string buttonTitleAtIndex(int index) const;
    AlertViewStyle alertViewStyle() const { return style_; }
    void setAlertViewStyle(AlertViewStyle style);
    TextField* textFieldAtIndex(int index) const;

    void show();
    bool isVisible() const { return visible_; }
    // Closes without telling the delegate of a click (it hears of the dismissal).
    void dismissWithClickedButtonIndex(int index, bool animated);

    std::string alertTitle() const override { return title_; }
    std::string alertMessage() const override { return message_; }
    std::vector<std::string> buttonTitles() const override { return buttons_; }
    int alertTag() const override { return tag_; }
    bool isActionSheet() const override { return false; }
    std::vector<TextField*> alertTextFields() override;
    std::optional<size_t> cancelPosition() const override {
        if (cancelIndex_ < 0) return std::nullopt;
        return size_t(cancelIndex_);
    }
    // The delegate hears the click (if it still exists), then the alert closes.
    bool pressButton(size_t index) override;

  private:
    std::string title_, message_;
    std::weak_ptr<AlertViewDelegate> delegate_;
    std::vector<std::string> buttons_;
    int cancelIndex_ = -1;
    int tag_ = 0;
    AlertViewStyle style_ = AlertViewStyle::Default;
    std::vector<std::shared_ptr<TextField>> fields_;
    std::shared_ptr<View> panel_;
    bool visible_ = false;
};

enum class AlertControllerStyle { ActionSheet, Alert };
enum class AlertActionStyle { Default, Cancel, Destructive };

class AlertAction : public Object {
  public:
    using Handler = std::function<void(AlertAction&)>;
    AlertAction(std::string title, AlertActionStyle style, Handler handler)
        : title_(std::move(title)), style_(style), handler_(std::move(handler)) {}
    static std::shared_ptr<AlertAction> make(std::string title, AlertActionStyle style,
                                             Handler handler = {}) {
        return std::make_shared<AlertAction>(std::move(title), style, std::move(handler));
    }
    const std::string& title() const { return title_; }
    AlertActionStyle style() const { return style_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool e) { enabled_ = e; }

  private:
    friend class AlertController;
    std::string title_;
    AlertActionStyle style_;
    Handler handler_;
    bool enabled_ = true;
};

// The alert controller: presented over the screen (which stays where it is underneath);
// a pressed action first closes the controller, then runs its handler.
class AlertController : public ViewController, public AlertPresentation {
  public:
    AlertController(std::string title, std::string message, AlertControllerStyle style);
    static std::shared_ptr<AlertController> make(
        std::string title, std::string message,
        AlertControllerStyle style = AlertControllerStyle::Alert) {
        return std::make_shared<AlertController>(std::move(title), std::move(message), style);
    }

    const std::string& message() const { return message_; }
    void setMessage(std::string m) { message_ = std::move(m); }
    AlertControllerStyle preferredStyle() const { return style_; }
    void addAction(std::shared_ptr<AlertAction> action);
    const std::vector<std::shared_ptr<AlertAction>>& actions() const { return actions_; }
    // Text fields only on alerts (not sheets).
    void addTextField(std::function<void(TextField&)> configure = {});
    std::vector<TextField*> textFields() const;

    std::string alertTitle() const override { return title(); }
    std::string alertMessage() const override { return message_; }
    std::vector<std::string> buttonTitles() const override;
    int alertTag() const override {
        return isViewLoaded() ? const_cast<AlertController*>(this)->view()->tag() : 0;
    }
    bool isActionSheet() const override { return style_ == AlertControllerStyle::ActionSheet; }
    std::vector<TextField*> alertTextFields() override { return textFields(); }
    bool pressButton(size_t index) override;
    // The first action of the cancel style.
    std::optional<size_t> cancelPosition() const override;

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

  private:
    // The panel with the current actions and fields, in place of one built earlier.
    void rebuildPanel();

    std::string message_;
    AlertControllerStyle style_;
    std::vector<std::shared_ptr<AlertAction>> actions_;
    std::vector<std::shared_ptr<TextField>> fields_;
    bool onScreen_ = false;
};

}  // namespace platform
