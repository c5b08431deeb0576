/*
 * Builds a card over the main window and turns a button press into a call of the caller's block.
 * showWithViewType() fills the fields, build() lays out the card, then the window gets the sheet.
 * A press goes through menuButtonPressed(), which either waits for the service or goes straight to
 * runAndClose(); that and the close button both end in fadeOut(). Two flags guard this path:
 * verifying_ turns away a second press during the request, and closing_ turns presses away once
 * the fade has begun. A sheet serves once, since closing_ is not reset.
 */
#include "app/sharing/ov_share_view.h"

#include "app/cameras/ov_my_device_manager.h"
#include "app/foundation/ov_app_windows.h"
#include "platform/foundation/log.h"
#include "platform/ui/image.h"
#include "platform/ui/layout_constraint.h"
#include "platform/ui/progress_hud.h"
#include "platform/ui/text.h"
#include "platform/ui/window.h"

using platform::Color;
using platform::Rect;

// A name of exactly 10 units is shown whole; one of 12 becomes 9 plus three dots. build() relies
// on the fixed words on both sides of the name to find the part to colour, so a change of wording
// has to be made there too.
std::string OVShareView::invitationText(const Text& name) {
    std::string shown = name.value_or("");
    // Counted in UTF-16 units, cut on a character boundary.
    if (platform::text::utf16Length(shown) > 10) shown = platform::text::prefix(shown, 9) + "...";
    return "您收到来自" + shown + "的邀请";
}

OVShareView::OVShareView(const Rect& frame) : platform::View(frame) {}

// Loops over a copy, because removeFromSuperview() changes the window's own list. Tag and type
// must both match, so another kind of view that happens to use the same tag stays.
void OVShareView::checkAlertOnWindow(platform::Window* window) {
    if (!window) return;
    for (const auto& child : std::vector(window->subviews())) {
        if (child->tag() == kSheetTag && std::dynamic_pointer_cast<OVShareView>(child)) {
            child->removeFromSuperview();
        }
    }
}

std::shared_ptr<OVShareView> OVShareView::showWithViewType(int type, const Text& shareCode,
                                                           const Text& shareName, const Text& sn,
                                                           ButtonBlock buttonBlock) {
    platform::Window* window = OVAppMainWindow();
    if (!window) return nullptr;
    checkAlertOnWindow(window);
    // Only the drawing falls back to layout 0. type_ keeps the value given, so for type 7 the
    // channel card is drawn while menuButtonPressed() ends in its default case.
    const int layoutIndex = (type >= 0 && type <= 2) ? type : 0;
    auto sheet = std::make_shared<OVShareView>(window->bounds());
    sheet->setTag(kSheetTag);
    sheet->type_ = type;
    sheet->shareCode_ = shareCode.value_or("");
    sheet->sn_ = sn.value_or("");
    sheet->block_ = std::move(buttonBlock);
    // Called here and not from the constructor, because build() takes weak pointers to the sheet
    // and so needs a shared_ptr to own it already.
    sheet->build(layoutIndex, shareName.value_or(""));
    // Transparent before it joins the window, so that it does not show at full strength ahead of
    // the fade-in.
    sheet->setAlpha(0);
    window->addSubview(sheet);
    platform::layout::pinEdges(sheet, window->sharedView());
    platform::View::animate(kFadeSeconds, [s = sheet.get()] { s->setAlpha(1); });
    return sheet;
}

// The frame is in the card's coordinates, not the sheet's. The order of calls is the order of
// menuButtons_, and the button is returned so that build() can add an image to it.
std::shared_ptr<platform::Button> OVShareView::addMenuButton(const std::string& title, int tag,
                                                             Rect frame) {
    auto button = std::make_shared<platform::Button>(platform::ButtonType::Custom, frame);
    button->setTitle(title);
    button->setTitleColor(Color::white());
    button->setBackgroundColor(Color::rgb255(0, 174, 255));
    button->layer().cornerRadius = 4;
    button->setTag(tag);
    // The sheet owns the button and the button owns its action, so a strong pointer here would
    // form a cycle and keep the sheet alive for good.
    auto weak = weakAs<OVShareView>();
    button->addAction(platform::ControlEventTouchUpInside, [weak, tag] {
        if (auto self = weak.lock()) self->menuButtonPressed(tag);
    });
    backgroudView_->addSubview(button);
    menuButtons_.push_back(button);
    return button;
}

void OVShareView::build(int layoutIndex, const std::string& name) {
    setBackgroundColor(Color::black().withAlpha(0.4));
    setClipsToBounds(true);
    const double w = bounds().width(), h = bounds().height();
    backgroudView_ = std::make_shared<platform::View>(Rect(20, h / 2 - 100, w - 40, 200));
    backgroudView_->setBackgroundColor(Color::white());
    backgroudView_->layer().cornerRadius = 7;
    addSubview(backgroudView_);
    backgroudImageView_ = std::make_shared<platform::ImageView>(Rect(0, 0, w - 40, 200));
    backgroudView_->addSubview(backgroudImageView_);
    familyLabel_ = std::make_shared<platform::Label>(Rect(10, 44, w - 60, 40));
    familyLabel_->setTextAlignment(platform::TextAlignment::Center);
    familyLabel_->setFont(platform::Font::system(16));
    backgroudView_->addSubview(familyLabel_);

    const double buttonWidth = w - 80;
    switch (layoutIndex) {
        case 1: {
            const std::string text = invitationText(name);
            platform::TextAttributes grey;
            grey.color = Color::rgb255(85, 85, 85);
            platform::AttributedString line(text, grey);
            // The fixed words take 5 and 3 units, so whatever exceeds 8 is the name. For "小明" the
            // text has 10 units, which colours 2 units from position 5. A shortened name has its
            // dots coloured too, and an empty one gives 0 and no colour.
            const size_t shown =
                platform::text::utf16Length(text) - platform::text::utf16Length("您收到来自的邀请");
            if (shown > 0) {
                line.addColor({platform::text::utf16Length("您收到来自"), shown},
                              Color::rgb255(218, 67, 67));
            }
            familyLabel_->setAttributedText(std::move(line));
            addMenuButton("接受邀请", kAcceptButtonTag, Rect(20, 120, buttonWidth, 44));
            break;
        }
        case 2: {
            auto heading = std::make_shared<platform::Label>(Rect(10, 20, w - 60, 30));
            heading->setText("分享到");
            heading->setTextAlignment(platform::TextAlignment::Center);
            backgroudView_->addSubview(heading);
            // Two buttons with a gap of 20. On a sheet 320 wide, buttonWidth is 240 and half is
            // 110, so they span 20 to 130 and 150 to 260 on a card of 280.
            const double half = (buttonWidth - 20) / 2;
            addMenuButton("微信好友", kWeChatTag, Rect(20, 100, half, 60))
                ->setImage(platform::Image::named("share_wechat"));
            addMenuButton("朋友圈", kMomentsTag, Rect(40 + half, 100, half, 60))
                ->setImage(platform::Image::named("share_moments"));
            break;
        }
        default: {
            auto heading = std::make_shared<platform::Label>(Rect(10, 20, w - 60, 30));
            heading->setText("邀请家人一起观看");
            heading->setTextAlignment(platform::TextAlignment::Center);
            backgroudView_->addSubview(heading);
            addMenuButton("微信邀请", kWeChatTag, Rect(20, 100, buttonWidth, 60))
                ->setImage(platform::Image::named("share_wechat"));
            break;
        }
    }

    // The card is w - 40 wide, so this x puts the 44-wide button flush with its right edge. It is
    // kept out of menuButtons_, so menuButtonWithTag() does not find it.
    close_ = std::make_shared<platform::Button>(platform::ButtonType::Custom,
                                                Rect(w - 40 - 44, 0, 44, 44));
    close_->setTitle("关闭");
    close_->setTitleColor(Color::gray());
    auto weak = weakAs<OVShareView>();
    close_->addAction(platform::ControlEventTouchUpInside, [weak] {
        if (auto self = weak.lock()) self->closeButtonPressed();
    });
    backgroudView_->addSubview(close_);
}

// Null when the card has no such button, as for acceptButton() on a picture card.
platform::Button* OVShareView::menuButtonWithTag(int tag) const {
    for (const auto& b : menuButtons_) {
        if (b->tag() == tag) return b.get();
    }
    return nullptr;
}

void OVShareView::menuButtonPressed(int tag) {
    // One press at a time: a second tap during the registration would register twice.
    if (closing_ || verifying_) return;
    switch (type_) {
        case kTypeInvitationChannel: {
            platform::Window* window = OVAppMainWindow();
            std::shared_ptr<platform::ProgressHUD> hud;
            if (window) hud = platform::ProgressHUD::showHUDAddedTo(window, true);
            if (hud) hud->setRemoveFromSuperViewOnHide(true);
            verifying_ = true;
            // The answer may come after the sheet has been removed, so the handlers hold it weakly
            // and do not prolong its life.
            auto weak = weakAs<OVShareView>();
            std::weak_ptr<platform::ProgressHUD> weakHud = hud;
            OVMyDeviceManager::sharedMyDeviceManager().verifyCameraShareCodeWithSn(
                sn_, shareCode_,
                [weak, weakHud, tag](const std::string&) {
                    // Hidden before the sheet is looked at: the indicator sits on the window and
                    // would stay there if the sheet were already gone.
                    if (auto h = weakHud.lock()) h->hide(true);
                    auto self = weak.lock();
                    if (!self) return;
                    self->verifying_ = false;
                    // A sheet taken off the window meanwhile has nobody left to act for.
                    if (!self->superview() || self->closing_) return;
                    self->runAndClose(tag);
                },
                [weak, weakHud](const std::string& message) {
                    if (auto h = weakHud.lock()) h->hide(true);
                    platform::console("分享码注册失败：" + message);
                    auto self = weak.lock();
                    if (!self) return;
                    // Cleared so that the next press can start a new request.
                    self->verifying_ = false;
                    // The invitation was not sent: the person is told why, over the sheet,
                    // which stays for another try. No text when the session just ended: the
                    // login screen says that.
                    if (self->superview() && !self->closing_ && !message.empty()) {
                        OVAppWindowNote(message, kFailureToastSeconds);
                    }
                });
            break;
        }
        case kTypeInvitation:
        case kTypePicture:
            runAndClose(tag);
            break;
        default:
            break;
    }
}

// The block may take the sheet off the window, for instance by showing another one, and so drop
// its last owner. keep holds the sheet until fadeOut() has run.
void OVShareView::runAndClose(int tag) {
    auto keep = sharedView();
    if (block_) block_(tag);
    fadeOut();
}

// Does not look at verifying_, so it also works during a request; the success handler then finds
// closing_ set and the block is not run.
void OVShareView::closeButtonPressed() {
    if (closing_) return;
    fadeOut();
}

void OVShareView::fadeOut() {
    if (closing_) return;
    closing_ = true;
    // Weak, because a newer sheet may remove this one before the fade is over.
    std::weak_ptr<View> weak = sharedView();
    setUserInteractionEnabled(false);
    platform::View::animate(
        kFadeSeconds, [this] { setAlpha(0); },
        [weak](bool) {
            if (auto self = weak.lock()) self->removeFromSuperview();
        });
}
