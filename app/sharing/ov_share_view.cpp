#include "app/sharing/ov_share_view.h"

#include "app/foundation/ov_app_windows.h"
#include "platform/ui/screen.h"
#include "platform/ui/text.h"
#include "platform/ui/window.h"

using platform::Color;
using platform::Rect;

std::string OVShareView::invitationText(const Text& name) {
    std::string shown = name.value_or("");
    // Counted in UTF-16 units, cut on a character boundary.
    if (platform::text::utf16Length(shown) > 10) shown = platform::text::prefix(shown, 9) + "...";
    return "您收到来自" + shown + "的邀请";
}

OVShareView::OVShareView(const Rect& frame) : platform::View(frame) {}

std::shared_ptr<OVShareView> OVShareView::showWithViewType(int type, const Text& shareCode,
                                                           const Text& shareName, const Text& sn,
                                                           ButtonBlock buttonBlock) {
    platform::Window* window = OVAppMainWindow();
    if (!window) return nullptr;
    for (const auto& child : std::vector(window->subviews())) {
        if (std::dynamic_pointer_cast<OVShareView>(child)) child->removeFromSuperview();
    }
    auto sheet = std::make_shared<OVShareView>(window->bounds());
    sheet->type_ = type;
    sheet->shareCode_ = shareCode;
    sheet->sn_ = sn;
    sheet->block_ = std::move(buttonBlock);
    sheet->build(type, shareName);
    sheet->setAlpha(0);
    window->addSubview(sheet);
    platform::View::animate(kFadeSeconds, [s = sheet.get()] { s->setAlpha(1); });
    return sheet;
}

void OVShareView::build(int type, const Text& name) {
    setBackgroundColor(Color::black().withAlpha(0.4));
    const double w = bounds().width(), h = bounds().height();
    panel_ = std::make_shared<platform::View>(Rect(20, h / 2 - 90, w - 40, 180));
    panel_->setBackgroundColor(Color::white());
    panel_->layer().cornerRadius = 6;
    addSubview(panel_);
    title_ = std::make_shared<platform::Label>(Rect(10, 40, w - 60, 40));
    title_->setTextAlignment(platform::TextAlignment::Center);
    title_->setFont(platform::Font::system(16));
    title_->setText(type == kTypeInvitation ? invitationText(name) : name.value_or(""));
    panel_->addSubview(title_);
    auto weak = weakAs<OVShareView>();
    accept_ =
        std::make_shared<platform::Button>(platform::ButtonType::Custom, Rect(20, 110, w - 80, 44));
    accept_->setTitle("接受邀请");
    accept_->setTitleColor(Color::white());
    accept_->setBackgroundColor(Color::rgb255(0, 174, 255));
    accept_->setTag(kAcceptButtonTag);
    accept_->addAction(platform::ControlEventTouchUpInside, [weak] {
        if (auto self = weak.lock()) self->menuButtonPressed(kAcceptButtonTag);
    });
    panel_->addSubview(accept_);
    close_ = std::make_shared<platform::Button>(platform::ButtonType::Custom,
                                                Rect(w - 40 - 44, 0, 44, 44));
    close_->setTitle("关闭");
    close_->setTitleColor(Color::gray());
    close_->addAction(platform::ControlEventTouchUpInside, [weak] {
        if (auto self = weak.lock()) self->closePressed();
    });
    panel_->addSubview(close_);
}

void OVShareView::menuButtonPressed(int tag) {
    if (closing_) return;
    auto keep = sharedView();
    if (block_) block_(tag);
    fadeOut();
}

void OVShareView::closePressed() {
    if (closing_) return;
    fadeOut();
}

void OVShareView::fadeOut() {
    closing_ = true;
    std::weak_ptr<View> weak = sharedView();
    setUserInteractionEnabled(false);
    platform::View::animate(
        kFadeSeconds, [this] { setAlpha(0); },
        [weak](bool) {
            if (auto self = weak.lock()) self->removeFromSuperview();
        });
}
