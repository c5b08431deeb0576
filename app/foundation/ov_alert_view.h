#pragma once

// The app's alert: one call shows an alert with up to three buttons (cancel, confirm,
// other) and reports the pressed button with the alert's tag. Below system version 8 it is
// the old-style alert; from 8 on an alert controller whose buttons answer with the
// indexes 0 (cancel), 1 (confirm) and 2 (other), whichever of them are shown.

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/alert.h"
#include "platform/ui/view.h"

class OVAlertView;

// What an alert's delegate answers. The delegate is any screen object; one that does not
// adopt this interface hears nothing.
class OVAlertViewDelegate {
  public:
    virtual ~OVAlertViewDelegate() = default;
    virtual void alertViewClickedButtonAtIndex(OVAlertView& alert, int buttonIndex) = 0;
};

class OVAlertView : public platform::View, public platform::AlertViewDelegate {
  public:
    using Text = std::optional<std::string>;

    // Shows the alert at once; nothing needs to keep it: it lives until a button closes it.
    // style: 0 none, 1 a secure text field, 2 a plain text field.
    static void alertViewWithTitle(const Text& title, const Text& message,
                                   std::weak_ptr<platform::Object> delegate, int style,
                                   platform::ViewController* viewController,
                                   const Text& cancelButtonTitle, const Text& confirmButtonTitles,
                                   const Text& otherButtonTitles, int tag);
    // The same, returning the alert (for a later dissmissAlertView).
    static std::shared_ptr<OVAlertView> show(const Text& title, const Text& message,
                                             std::weak_ptr<platform::Object> delegate, int style,
                                             platform::ViewController* viewController,
                                             const Text& cancelButtonTitle,
                                             const Text& confirmButtonTitles,
                                             const Text& otherButtonTitles, int tag);

    // Closes the alert without reporting a button.
    void dissmissAlertView();

    int alertTag() const { return tag_; }
    // The indexes the buttons answer with; -1 for a button the alert does not have.
    int cancelButtonIndex() const { return cancelIndex_; }
    int firstOtherButtonIndex() const { return firstOtherIndex_; }
    const std::shared_ptr<platform::AlertView>& alertView() const { return alertView_; }
    std::shared_ptr<platform::AlertController> alertController() const {
        return alertController_.lock();
    }

    OVAlertView();

  private:
    void present(const Text& title, const Text& message, int style,
                 platform::ViewController* viewController, const Text& cancel, const Text& confirm,
                 const Text& other);
    void report(int index);
    // Old-style alert answers.
    void alertViewClickedButtonAtIndex(platform::AlertView& alert, int buttonIndex) override;
    void alertViewDidDismiss(platform::AlertView& alert, int buttonIndex) override;

    std::weak_ptr<platform::Object> delegate_;
    int tag_ = 0;
    int cancelIndex_ = -1;
    int firstOtherIndex_ = -1;
    std::shared_ptr<platform::AlertView> alertView_;
    std::weak_ptr<platform::AlertController> alertController_;
    // The old-style alert holds its delegate weakly; this alert keeps itself until closed.
    std::shared_ptr<OVAlertView> keepAlive_;
};
