#include "app/foundation/ov_alert_view.h"

#include "platform/ui/screen.h"

using platform::AlertAction;
using platform::AlertActionStyle;
using platform::AlertController;

OVAlertView::OVAlertView() = default;

void OVAlertView::alertViewWithTitle(const Text& title, const Text& message,
                                     std::weak_ptr<platform::Object> delegate, int style,
                                     platform::ViewController* viewController,
                                     const Text& cancelButtonTitle, const Text& confirmButtonTitles,
                                     const Text& otherButtonTitles, int tag) {
    show(title, message, std::move(delegate), style, viewController, cancelButtonTitle,
         confirmButtonTitles, otherButtonTitles, tag);
}

std::shared_ptr<OVAlertView> OVAlertView::show(const Text& title, const Text& message,
                                               std::weak_ptr<platform::Object> delegate, int style,
                                               platform::ViewController* viewController,
                                               const Text& cancelButtonTitle,
                                               const Text& confirmButtonTitles,
                                               const Text& otherButtonTitles, int tag) {
    auto alert = std::make_shared<OVAlertView>();
    alert->delegate_ = std::move(delegate);
    alert->tag_ = tag;
    alert->setTag(tag);
    alert->present(title, message, style, viewController, cancelButtonTitle, confirmButtonTitles,
                   otherButtonTitles);
    return alert;
}

void OVAlertView::present(const Text& title, const Text& message, int style,
                          platform::ViewController* viewController, const Text& cancel,
                          const Text& confirm, const Text& other) {
    if (!platform::Screen::systemVersionAtLeast(8.0)) {
        // The button list ends at the first missing title, as the old alert's list does.
        std::vector<std::string> others;
        if (confirm) {
            others.push_back(*confirm);
            if (other) others.push_back(*other);
        }
        alertView_ = std::make_shared<platform::AlertView>(title.value_or(""), message.value_or(""),
                                                           weakAs<platform::AlertViewDelegate>(),
                                                           cancel.value_or(""), others);
        alertView_->setTag(tag_);
        if (style == 1) alertView_->setAlertViewStyle(platform::AlertViewStyle::SecureTextInput);
        if (style == 2) alertView_->setAlertViewStyle(platform::AlertViewStyle::PlainTextInput);
        cancelIndex_ = alertView_->cancelButtonIndex();
        firstOtherIndex_ = alertView_->firstOtherButtonIndex();
        keepAlive_ = std::static_pointer_cast<OVAlertView>(sharedView());
        alertView_->show();
        return;
    }
    cancelIndex_ = cancel ? 0 : -1;
    firstOtherIndex_ = confirm ? 1 : (other ? 2 : -1);
    auto controller = AlertController::make(title.value_or(""), message.value_or(""),
                                            platform::AlertControllerStyle::Alert);
    controller->view()->setTag(tag_);
    alertController_ = controller;
    auto self = std::static_pointer_cast<OVAlertView>(sharedView());
    // The actions keep the alert object alive as long as the controller is on screen.
    auto action = [self](int index) {
        return [self, index](AlertAction&) { self->report(index); };
    };
    if (cancel)
        controller->addAction(AlertAction::make(*cancel, AlertActionStyle::Cancel, action(0)));
    if (confirm) {
        controller->addAction(AlertAction::make(*confirm, AlertActionStyle::Default, action(1)));
    }
    if (style != 0) {
        const bool secure = style == 1;
        controller->addTextField(
            [secure](platform::TextField& f) { f.setSecureTextEntry(secure); });
    }
    if (other)
        controller->addAction(AlertAction::make(*other, AlertActionStyle::Default, action(2)));
    if (viewController) viewController->presentViewController(controller, false);
}

void OVAlertView::report(int index) {
    auto target = delegate_.lock();
    if (auto* d = dynamic_cast<OVAlertViewDelegate*>(target.get())) {
        d->alertViewClickedButtonAtIndex(*this, index);
    }
}

void OVAlertView::alertViewClickedButtonAtIndex(platform::AlertView&, int buttonIndex) {
    auto keep = keepAlive_;
    report(buttonIndex);
}

void OVAlertView::alertViewDidDismiss(platform::AlertView&, int) {
    // Released after the platform is done with the call.
    auto keep = std::move(keepAlive_);
    platform::dispatchMain([keep] {});
}

void OVAlertView::dissmissAlertView() {
    if (!platform::Screen::systemVersionAtLeast(8.0)) {
        if (alertView_) alertView_->dismissWithClickedButtonIndex(0, false);
        return;
    }
    if (auto c = alertController_.lock()) c->dismissViewController(false);
}
