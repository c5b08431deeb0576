#include "app/album/ov_about_comment_view_controller.h"

#include <algorithm>

#include "app/album/ov_more_pages.h"
#include "app/service/ov_business_manager.h"
#include "platform/foundation/runloop.h"
#include "platform/ui/gesture.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/resources.h"
#include "platform/ui/screen.h"
#include "platform/ui/text.h"

using platform::Color;
using platform::Rect;

namespace {

std::string localized(const char* key) {
    return platform::Resources::localizedString(key, "TesselOkavo", "");
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool isLocalChar(char c) {
    return isDigit(c) || isLetter(c) || c == '.' || c == '_' || c == '%' || c == '+' || c == '-';
}
bool isDomainChar(char c) {
    return isDigit(c) || isLetter(c) || c == '.' || c == '-';
}

}  // namespace

std::shared_ptr<OVAboutCommentViewController> OVAboutCommentViewController::init() {
    return std::make_shared<OVAboutCommentViewController>();
}

// Matched by hand rather than with a regular expression, so a pasted text of any length
// costs one pass and no deep recursion.
bool OVAboutCommentViewController::isValidContact(const std::string& contact) {
    if (contact.empty()) return true;
    if (contact.size() >= 5 && contact[0] != '0' &&
        std::all_of(contact.begin(), contact.end(), isDigit))
        return true;
    const size_t at = contact.find('@');
    if (at == std::string::npos || at == 0) return false;
    if (!std::all_of(contact.begin(), contact.begin() + static_cast<long>(at), isLocalChar))
        return false;
    const std::string domain = contact.substr(at + 1);
    const size_t dot = domain.rfind('.');
    if (dot == std::string::npos || dot == 0) return false;
    if (!std::all_of(domain.begin(), domain.begin() + static_cast<long>(dot), isDomainChar))
        return false;
    const std::string top = domain.substr(dot + 1);
    return top.size() >= 2 && top.size() <= 4 && std::all_of(top.begin(), top.end(), isLetter);
}

void OVAboutCommentViewController::viewDidLoad() {
    OVBaseViewController::viewDidLoad();
    setBackBarWithImage(nullptr);
    setTitle(localized("Feedback"));
    std::weak_ptr<platform::Object> weak = weak_from_this();
    auto self = [weak] {
        return std::dynamic_pointer_cast<OVAboutCommentViewController>(weak.lock());
    };
    setRightBarWithTitle(localized("Submit"), [self] {
        if (auto s = self()) s->postMeg();
    });

    const Rect screen = platform::Screen::bounds();
    const double w = screen.width();
    scrollView_ = std::make_shared<platform::ScrollView>(view()->frame());
    scrollView_->setContentSize({320, 560});
    view()->addSubview(scrollView_);

    phoneNumberBgView_ = std::make_shared<platform::View>(Rect(10, 10, w - 20, 40));
    phoneNumberBgView_->setBackgroundColor(Color::white());
    phoneNumberBgView_->layer().cornerRadius = 2;
    phoneNumberBgView_->layer().borderWidth = 1;
    phoneNumberBgView_->layer().borderColor = Color::rgb255(220, 220, 220);
    scrollView_->addSubview(phoneNumberBgView_);

    phoneNumber_ = std::make_shared<platform::TextField>(Rect(10, 5, w - 35, 30));
    phoneNumber_->setBackgroundColor(Color::clear());
    phoneNumber_->setClearButtonMode(platform::TextFieldViewMode::WhileEditing);
    phoneNumber_->setAutocorrectionType(platform::TextAutocorrectionType::No);
    phoneNumber_->setPlaceholder(localized("submitter place holder"));
    phoneNumber_->setKeyboardType(platform::KeyboardType::ASCIICapable);
    phoneNumber_->setDelegate(weakAs<platform::TextFieldDelegate>());
    phoneNumber_->setTextAlignment(platform::TextAlignment::Left);
    phoneNumber_->setFont(platform::Font::system(14));
    phoneNumber_->setAutocapitalizationType(platform::TextAutocapitalizationType::None);
    phoneNumber_->setBorderStyle(platform::TextBorderStyle::None);
    phoneNumber_->setReturnKeyType(platform::ReturnKeyType::Next);
    phoneNumber_->setContentVerticalAlignment(platform::ContentVerticalAlignment::Center);
    // The text stops as far from the frame's right border as the placeholder starts from
    // its left one (the field itself ends 5 points short of it).
    auto margin = std::make_shared<platform::View>(Rect(0, 0, 5, 30));
    margin->setUserInteractionEnabled(false);
    phoneNumber_->setRightView(margin);
    phoneNumber_->setRightViewMode(platform::TextFieldViewMode::Always);
    phoneNumber_->addTarget(platform::ControlEventEditingDidEndOnExit,
                            [self](platform::Control& sender) {
                                auto s = self();
                                auto* field = dynamic_cast<platform::TextField*>(&sender);
                                if (s && field) s->textFieldDone(*field);
                            });
    phoneNumberBgView_->addSubview(phoneNumber_);

    const double h = screen.height();
    const double commentHeight = 180 - (h == 480 ? 74 : h == 568 ? 34 : 0);
    inputTextView_ = OVCountLimitTextView::initWithFrame(Rect(10, 66, w - 20, commentHeight));
    inputTextView_->setPlaceholderText(localized("place holder for comment"));
    inputTextView_->setMaxCount(kMaxComment);
    inputTextView_->setDelegate(weakAs<OVCountLimitTextViewDelegate>());
    inputTextView_->textView()->setReturnKeyType(platform::ReturnKeyType::Default);
    inputTextView_->setBackgroundColor(Color::white());
    scrollView_->addSubview(inputTextView_);

    scrollView_->addGestureRecognizer(
        std::make_shared<platform::TapGestureRecognizer>([self](platform::GestureRecognizer&) {
            if (auto s = self()) s->hidekeyboard();
        }));
    view()->addGestureRecognizer(
        std::make_shared<platform::TapGestureRecognizer>([self](platform::GestureRecognizer&) {
            if (auto s = self()) s->endedit();
        }));

    const platform::Size mode = platform::Screen::currentModeSize();
    const bool fourInch = mode.width == 640 && mode.height == 1136;
    // Placed from the bottom of the page, which ends where the screen does; it follows
    // that edge when the page is resized under the navigation bar.
    const double bottom = view()->bounds().height();
    forumLink_ = std::make_shared<platform::Label>(
        Rect((w - 100) / 2, bottom - 104 + (fourInch ? 88 : 0), 100, 40));
    forumLink_->setAutoresizingMask(platform::AutoresizingFlexibleTopMargin);
    platform::AttributedString link("去论坛吐槽");
    link.addUnderline({0, link.length()});
    forumLink_->setAttributedText(std::move(link));
    forumLink_->setTextColor(Color::rgb255(0, 174, 255));
    forumLink_->setTextAlignment(platform::TextAlignment::Center);
    forumLink_->setUserInteractionEnabled(true);
    forumLink_->addGestureRecognizer(
        std::make_shared<platform::TapGestureRecognizer>([self](platform::GestureRecognizer&) {
            if (auto s = self()) s->gotoForum();
        }));
    view()->addSubview(forumLink_);
}

void OVAboutCommentViewController::textFieldDone(platform::TextField&) {
    inputTextView_->textView()->becomeFirstResponder();
}

bool OVAboutCommentViewController::textFieldShouldReturn(platform::TextField&) {
    return true;
}

void OVAboutCommentViewController::endedit() {
    view()->endEditing(true);
}

void OVAboutCommentViewController::textViewDidChange(platform::TextView& textView) {
    if (textView.hasMarkedText()) return;
    const std::string& text = textView.text();
    if (platform::text::utf16Length(text) > static_cast<size_t>(kMaxComment))
        inputTextView_->setText(platform::text::prefix(text, kMaxComment));
}

void OVAboutCommentViewController::postMeg() {
    view()->endEditing(true);
    dismissToast();
    const std::string contact = phoneNumber_->text();
    const std::string comment = inputTextView_->textView()->text();
    if (!isValidContact(contact)) {
        showToast(1, localized("输入的联系方式不正确"));
        return;
    }
    if (comment.empty() || comment == localized("place holder for comment")) {
        showToast(1, localized("comment is nil"));
        return;
    }
    const size_t length = platform::text::utf16Length(comment);
    if (length < static_cast<size_t>(kMinComment)) {
        showToast(1, localized("min comment length is 8"));
        return;
    }
    if (length > static_cast<size_t>(kMaxComment)) {
        showToast(1, localized("max comment length is 500"));
        return;
    }
    showToast(0, "", false);
    std::weak_ptr<platform::Object> weak = weak_from_this();
    auto self = [weak] {
        return std::dynamic_pointer_cast<OVAboutCommentViewController>(weak.lock());
    };
    OVBusinessManager::sharedBusinessManager().feedBackWithcontact(
        contact, comment,
        [self](const std::string&) {
            auto s = self();
            if (!s) return;
            s->showToast(2, localized("ok msg for submitting feedback"));
            // Closes itself only while it is still the screen on show.
            platform::mainQueue().after(1.0, [self] {
                auto later = self();
                auto* nav = later ? later->navigationController() : nullptr;
                if (nav && nav->topViewController() == later.get()) later->backView();
            });
        },
        [self](const std::string& message) {
            auto s = self();
            if (!s) return;
            s->showToast(
                1, message.empty() ? localized("error msg for submitting feedback") : message);
        });
}

void OVAboutCommentViewController::gotoForum() {
    auto page = OVBuyEquipmentViewController::init();
    page->setUrl(ovweb::forumPage("/forum-2145-1.html"));
    page->setTitle("去论坛吐槽");
    setHidesBottomBarWhenPushed(true);
    if (auto* nav = navigationController()) nav->pushViewController(page, true);
}
