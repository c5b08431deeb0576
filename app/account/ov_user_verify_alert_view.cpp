#include "app/account/ov_user_verify_alert_view.h"

#include <algorithm>

#include "app/foundation/ov_app_windows.h"
#include "app/foundation/ov_input_widgets.h"
#include "app/service/ov_master_server_manager.h"
#include "app/service/ov_monster_error.h"
#include "platform/ui/basic_views.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"

using platform::Color;
using platform::Rect;

namespace {

constexpr double kDialogWidth = 276;
constexpr double kButtonHeight = 44;

std::string localized(std::string_view key) {
    return OVLocalized(key);
}

std::shared_ptr<platform::TextField> boxedField(const Rect& frame, const std::string& holder) {
    auto f = std::make_shared<platform::TextField>(frame);
    f->setPlaceholder(holder);
    f->setBackgroundColor(Color::white());
    f->setBorderStyle(platform::TextBorderStyle::RoundedRect);
    f->layer().borderColor = Color::gray();
    return f;
}

std::shared_ptr<platform::TextField> passwordBox(const Rect& frame) {
    auto f = boxedField(frame, localized("Password here"));
    setSecureMode(*f, true);
    f->setKeyboardType(platform::KeyboardType::ASCIICapable);
    return f;
}

std::shared_ptr<platform::Button> captchaBox(const Rect& frame, platform::ImagePtr captcha) {
    auto b = std::make_shared<platform::Button>(platform::ButtonType::Custom, frame);
    b->layer().cornerRadius = 3;
    b->setImage(std::move(captcha));
    b->setTitleColor(Color::gray());
    if (auto* l = b->titleLabel()) l->setFont(platform::Font::system(10));
    return b;
}

}  // namespace

// ---- The modal dialog ----------------------------------------------------------------------

OVCustomModalAlertView::OVCustomModalAlertView() : platform::View(platform::Screen::bounds()) {
    setBackgroundColor(Color::rgba(0, 0, 0, 0.4));
    dialog_ = std::make_shared<platform::View>(Rect(0, 0, kDialogWidth, 150));
    dialog_->setBackgroundColor(Color::white(0.97));
    dialog_->layer().cornerRadius = 7;
    addSubview(dialog_);
}

void OVCustomModalAlertView::setContainerView(std::shared_ptr<platform::View> container) {
    if (container_) container_->removeFromSuperview();
    container_ = std::move(container);
    if (container_) dialog_->addSubview(container_);
}

void OVCustomModalAlertView::show() {
    if (container_) {
        // The container on top, a row of equal buttons under it.
        const double h = container_->frame().height();
        dialog_->setFrame(Rect(0, 0, container_->frame().width(), h + kButtonHeight));
        const double w = dialog_->frame().width();
        const size_t n = std::max<size_t>(1, titles_.size());
        auto weak = weakAs<OVCustomModalAlertView>();
        for (size_t i = 0; i < titles_.size(); ++i) {
            auto b = std::make_shared<platform::Button>(platform::ButtonType::Custom,
                                                        Rect(w / n * i, h, w / n, kButtonHeight));
            b->setTitle(titles_[i]);
            b->setTitleColor(Color::systemBlue());
            const int index = int(i);
            b->addAction(platform::ControlEventTouchUpInside, [weak, index] {
                if (auto self = weak.lock()) self->press(index);
            });
            dialog_->addSubview(b);
        }
    }
    platform::View* host = OVAppMainWindow();
    if (!host) return;
    setFrame(host->bounds());
    const Rect d = dialog_->frame();
    dialog_->setFrame(Rect((bounds().width() - d.width()) / 2, (bounds().height() - d.height()) / 2,
                           d.width(), d.height()));
    host->addSubview(sharedView());
}

void OVCustomModalAlertView::press(int index) {
    auto keep = sharedView();
    if (handler_) handler_(*this, index);
    close();
}

void OVCustomModalAlertView::close() {
    endEditing(true);
    removeFromSuperview();
}

// ---- The captcha button --------------------------------------------------------------------

void OVCaptchaButtonState::fetch(const std::shared_ptr<platform::Button>& button,
                                 std::function<void(const std::string&)> onToken) {
    const std::string getting = localized("getting captcha");
    if (!button || button->title(platform::ControlStateNormal) == getting) return;
    button->setTitle(getting);
    std::weak_ptr<platform::Button> weak = button;
    OVMasterServerManager::sharedMaster().requestCaptcha(
        [weak, onToken](const OVCaptcha& captcha) {
            auto b = weak.lock();
            if (!b) return;
            b->setTitle("");
            b->setImage(captcha.captcha);
            if (onToken) onToken(captcha.sc);
        },
        [weak](const platform::Dict&) {
            // The old picture and token stay; the title invites another tap.
            if (auto b = weak.lock()) b->setTitle(localized("click to get captcha"));
        });
}

// ---- Form for system version 7 and later -----------------------------------------------------

std::shared_ptr<OViOS7UserVerifyAlertView> OViOS7UserVerifyAlertView::initWithTitle(
    const std::string& title, platform::ImagePtr captcha) {
    auto alert = std::make_shared<OViOS7UserVerifyAlertView>();
    alert->setupSubViewsWithTitle(title, std::move(captcha));
    return alert;
}

void OViOS7UserVerifyAlertView::setupSubViewsWithTitle(const std::string& title,
                                                       platform::ImagePtr captcha) {
    auto container = std::make_shared<platform::View>(Rect(0, 0, kDialogWidth, 141));
    auto label = std::make_shared<platform::Label>(Rect());
    label->setNumberOfLines(0);
    label->setBackgroundColor(Color::clear());
    label->setTextAlignment(platform::TextAlignment::Center);
    label->setFont(platform::Font::boldSystem(18));
    label->setText(title);
    label->sizeToFit();
    const Rect lf = label->frame();
    label->setFrame(Rect((kDialogWidth - lf.width()) / 2, 15, lf.width(), lf.height()));
    container->addSubview(label);
    passwordField_ = passwordBox(Rect(15, label->frame().maxY() + 20, 248, 30));
    container->addSubview(passwordField_);
    captchaField_ = boxedField(Rect(15, passwordField_->frame().maxY() + 14, 165, 30),
                               localized("Captcha can be refreshed"));
    container->addSubview(captchaField_);
    captchaButton_ = captchaBox(Rect(188, captchaField_->frame().y(), 74, 30), std::move(captcha));
    auto weak = weakAs<OViOS7UserVerifyAlertView>();
    captchaButton_->addAction(platform::ControlEventTouchUpInside, [weak] {
        auto self = weak.lock();
        if (self && self->captchaButton_) self->getCaptcha(*self->captchaButton_);
    });
    container->addSubview(captchaButton_);
    container->setFrame(Rect(0, 0, kDialogWidth, captchaField_->frame().maxY() + 10));
    setContainerView(container);
}

void OViOS7UserVerifyAlertView::getCaptcha(platform::Button& button) {
    auto weak = weakAs<OViOS7UserVerifyAlertView>();
    OVCaptchaButtonState::fetch(std::static_pointer_cast<platform::Button>(button.sharedView()),
                                [weak](const std::string& sc) {
                                    if (auto self = weak.lock()) self->sc_ = sc;
                                });
}

// ---- Older form ------------------------------------------------------------------------------

std::shared_ptr<OViOS6UserVerifyAlertView> OViOS6UserVerifyAlertView::initWithTitle(
    const std::string& title, const std::string& message, platform::ImagePtr captcha) {
    auto alert = std::make_shared<OViOS6UserVerifyAlertView>();
    alert->title_ = title;
    alert->message_ = message;
    auto titleLabel = std::make_shared<platform::Label>(Rect(15, 12, 246, 26));
    titleLabel->setText(title);
    titleLabel->setFont(platform::Font::boldSystem(17));
    titleLabel->setTextAlignment(platform::TextAlignment::Center);
    alert->dialog_->addSubview(titleLabel);
    auto messageLabel = std::make_shared<platform::Label>(Rect(15, 40, 246, 30));
    messageLabel->setText(message);
    messageLabel->setFont(platform::Font::system(14));
    messageLabel->setTextAlignment(platform::TextAlignment::Center);
    alert->dialog_->addSubview(messageLabel);
    std::weak_ptr<OViOS6UserVerifyAlertView> weak = alert;
    int index = 0;
    for (const std::string& t : {localized("Cancel"), localized("OK")}) {
        auto b = std::make_shared<platform::Button>(platform::ButtonType::Custom, Rect());
        b->setTitle(t);
        b->setTitleColor(Color::systemBlue());
        b->addAction(platform::ControlEventTouchUpInside, [weak, index] {
            if (auto self = weak.lock()) self->press(index);
        });
        alert->dialog_->addSubview(b);
        ++index;
    }
    alert->OVCustomModalAlertView::setOnButtonTouchUpInside(
        [](OVCustomModalAlertView& base, int i) {
            auto& self = static_cast<OViOS6UserVerifyAlertView&>(base);
            if (self.onButton_) self.onButton_(self, i);
        });
    alert->setupSubViewsWithCaptcha(std::move(captcha));
    return alert;
}

void OViOS6UserVerifyAlertView::setupSubViewsWithCaptcha(platform::ImagePtr captcha) {
    passwordField_ = passwordBox(Rect(15, 76, 248, 30));
    dialog_->addSubview(passwordField_);
    captchaField_ = boxedField(Rect(15, 115, 165, 30), localized("Captcha can be refreshed"));
    dialog_->addSubview(captchaField_);
    captchaButton_ = captchaBox(Rect(188, 115, 74, 30), std::move(captcha));
    auto weak = weakAs<OViOS6UserVerifyAlertView>();
    captchaButton_->addAction(platform::ControlEventTouchUpInside, [weak] {
        auto self = weak.lock();
        if (self && self->captchaButton_) self->getCaptcha(*self->captchaButton_);
    });
    dialog_->addSubview(captchaButton_);
    dialog_->setFrame(Rect(0, 0, kDialogWidth, 286));
    layoutSubviews();
}

void OViOS6UserVerifyAlertView::show() {
    OVCustomModalAlertView::show();
    const Rect d = dialog_->frame();
    dialog_->setFrame(Rect(d.x(), d.y(), kDialogWidth, 216));
    layoutSubviews();
}

void OViOS6UserVerifyAlertView::layoutSubviews() {
    const std::string cancel = localized("Cancel");
    const std::string ok = localized("OK");
    for (const auto& v : dialog_->subviews()) {
        auto* b = dynamic_cast<platform::Button*>(v.get());
        if (!b) continue;
        const std::string t = b->title(platform::ControlStateNormal);
        if (t == cancel) b->setFrame(Rect(13, 158, 120, 42));
        if (t == ok) b->setFrame(Rect(143, 158, 120, 42));
    }
}

void OViOS6UserVerifyAlertView::getCaptcha(platform::Button& button) {
    auto weak = weakAs<OViOS6UserVerifyAlertView>();
    OVCaptchaButtonState::fetch(std::static_pointer_cast<platform::Button>(button.sharedView()),
                                [weak](const std::string& sc) {
                                    if (auto self = weak.lock()) self->sc_ = sc;
                                });
}
