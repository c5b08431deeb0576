#include "app/foundation/ov_input_widgets.h"

#include <algorithm>
#include <mutex>

#include "platform/ui/interface.h"
#include "platform/ui/screen.h"

using platform::Color;
using platform::Rect;

namespace {

size_t lengthOf(const std::string& s) {
    return platform::text::utf16Length(s);
}

}  // namespace

// ---- OVCountLimitTextView ---------------------------------------------------------------

std::shared_ptr<OVCountLimitTextView> OVCountLimitTextView::initWithFrame(const Rect& frame) {
    auto box = std::make_shared<OVCountLimitTextView>(frame);
    box->textView_->setDelegate(box->weakAs<platform::TextViewDelegate>());
    return box;
}

OVCountLimitTextView::OVCountLimitTextView(const Rect& frame) : platform::View(frame) {
    textView_ = std::make_shared<platform::TextView>();
    textView_->setEditable(true);
    textView_->setFont(platform::Font::system(16));
    textView_->setTextColor(Color::black());
    textView_->setDataDetectorTypes(platform::DataDetectorNone);
    textView_->setAutocorrectionType(platform::TextAutocorrectionType::No);
    textView_->setSpellCheckingType(platform::TextSpellCheckingType::No);
    addSubview(textView_);

    placeholderLabel_ = std::make_shared<platform::Label>();
    placeholderLabel_->setFont(platform::Font::system(14));
    placeholderLabel_->setTextColor(Color::rgb255(212, 212, 216));
    placeholderLabel_->setNumberOfLines(0);
    placeholderLabel_->setBackgroundColor(Color::clear());
    addSubview(placeholderLabel_);

    counterLabel_ = std::make_shared<platform::Label>();
    counterLabel_->setFont(platform::Font::system(14));
    counterLabel_->setTextColor(Color::gray());
    counterLabel_->setTextAlignment(platform::TextAlignment::Right);
    counterLabel_->setBackgroundColor(Color::clear());
    addSubview(counterLabel_);

    layer().borderColor = Color::rgb255(220, 220, 220);
    layer().cornerRadius = 1;
    layer().borderWidth = 1;
}

void OVCountLimitTextView::setPlaceholderText(std::string text) {
    placeholderText_ = std::move(text);
    placeholderLabel_->setText(placeholderText_);
    setNeedsLayout();
}

void OVCountLimitTextView::setMaxCount(int64_t count) {
    if (count == maxCount_) return;
    maxCount_ = count;
    counterLabel_->setText("0/" + std::to_string(uint64_t(count)));
}

void OVCountLimitTextView::setText(const std::string& text) {
    if (text.empty()) return;
    textView_->setText(text);
    updatePlaceholder();
    textChanged();
}

void OVCountLimitTextView::setInputTextColor(const std::optional<Color>& color) {
    if (color) textView_->setTextColor(*color);
}

void OVCountLimitTextView::layoutSubviews() {
    const double w = bounds().width(), h = bounds().height();
    const double screenWidth = platform::Screen::bounds().width();
    textView_->setFrame(Rect(5, 0, w - 5, h - 20));
    const bool oneLine = lengthOf(placeholderText_) < 21;
    placeholderLabel_->setFrame(Rect(5, 0, w - 6, oneLine ? 20 : 40));
    // Placed by the screen's width, not the box's, as the screens expect it.
    counterLabel_->setFrame(Rect(screenWidth - 95, h - 20, 55, 15));
}

bool OVCountLimitTextView::textViewShouldChangeText(platform::TextView&, platform::TextRange range,
                                                    const std::string&) {
    if (uint64_t(lengthOf(textView_->text())) < uint64_t(maxCount_)) return true;
    // At the limit only deletions and overwrites of a selection go through.
    return range.length >= 1;
}

bool OVCountLimitTextView::textViewShouldBeginEditing(platform::TextView&) {
    placeholderLabel_->setAlpha(0);
    counterLabel_->setAlpha(1);
    return true;
}

void OVCountLimitTextView::textViewDidBeginEditing(platform::TextView& view) {
    if (auto d = delegate_.lock()) d->textViewDidBeginEditing(view);
}

bool OVCountLimitTextView::textViewShouldEndEditing(platform::TextView&) {
    updatePlaceholder();
    return true;
}

void OVCountLimitTextView::textViewDidChange(platform::TextView&) {
    textChanged();
}

void OVCountLimitTextView::updatePlaceholder() {
    placeholderLabel_->setAlpha(textView_->text().empty() ? 1 : 0);
    counterLabel_->setAlpha(1);
}

void OVCountLimitTextView::textChanged() {
    // Keep the caret in sight.
    const Rect caret = textView_->caretRectForPosition(textView_->selectedRange().location);
    const platform::EdgeInsets inset = textView_->contentInset();
    const double visibleBottom =
        textView_->contentOffset().y + textView_->bounds().height() - inset.bottom - inset.top;
    const double overflow = caret.y() + caret.height() - visibleBottom;
    if (overflow > 0) {
        platform::Point offset = textView_->contentOffset();
        textView_->setContentOffset({offset.x, offset.y + overflow + 7});
    }
    const uint64_t count = std::min<uint64_t>(lengthOf(textView_->text()), uint64_t(maxCount_));
    counterLabel_->setText(std::to_string(int(count)) + "/" + std::to_string(int(maxCount_)));
    if (auto d = delegate_.lock()) d->textViewDidChange(*textView_);
}

// ---- OVWaringTostView -----------------------------------------------------------------

void registerInputWidgetInterfaces() {
    static std::once_flag once;
    std::call_once(once, [] {
        platform::registerInterface("OVWaringTostView", [](platform::Object*) {
            auto bar = std::make_shared<OVWaringTostView>();
            const double width = platform::Screen::bounds().width();
            bar->setFrame(Rect(0, 0, width, 40));
            bar->setBackgroundColor(Color::rgb255(255, 241, 204));
            auto label = std::make_shared<platform::Label>(Rect(10, 0, width - 50, 40));
            label->setFont(platform::Font::system(13));
            label->setTextColor(Color::rgb255(200, 120, 0));
            label->setNumberOfLines(2);
            bar->addSubview(label);
            bar->setContentLabel(label);
            auto close = std::make_shared<platform::Button>(platform::ButtonType::Custom,
                                                            Rect(width - 40, 0, 40, 40));
            close->setTitle("×");
            close->setTitleColor(Color::rgb255(200, 120, 0));
            std::weak_ptr<OVWaringTostView> weak = bar;
            close->addAction(platform::ControlEventTouchUpInside, [weak] {
                if (auto b = weak.lock()) b->buttonPressed();
            });
            bar->addSubview(close);
            return std::vector<std::shared_ptr<platform::Object>>{bar};
        });
    });
}

std::shared_ptr<OVWaringTostView> OVWaringTostView::viewFromXibWithString(const std::string& text) {
    registerInputWidgetInterfaces();
    auto bar = platform::loadLastFromInterface<OVWaringTostView>("OVWaringTostView", nullptr);
    if (bar && bar->contentLabel_) bar->contentLabel_->setText(text);
    return bar;
}

void OVWaringTostView::buttonPressed() {
    auto keep = sharedView();
    removeFromSuperview();
}

// ---- Additions ------------------------------------------------------------------------

void setSecureMode(platform::TextField& field, bool secure) {
    // The field keeps the keyboard across the switch.
    if (field.isFirstResponder()) field.becomeFirstResponder();
    field.setSecureTextEntry(secure);
    field.setKeyboardType(platform::KeyboardType::ASCIICapable);
}

void showPassword(platform::Button& toggle, platform::TextField& field, bool shown) {
    toggle.setTitle(shown ? "隐藏密码" : "显示密码", platform::ControlStateNormal);
    field.setSecureTextEntry(!shown);
    setSecureMode(field, !shown);
}

std::shared_ptr<platform::TextField> boxedTextField(const Rect& frame,
                                                    const std::string& placeholder) {
    auto field = std::make_shared<platform::TextField>(frame);
    field->setBackgroundColor(Color::white());
    field->setBorderStyle(platform::TextBorderStyle::None);
    field->setPlaceholder(placeholder);
    field->setFont(platform::Font::system(14));
    field->setLeftView(std::make_shared<platform::View>(Rect(0, 0, 7, 44)));
    field->setLeftViewMode(platform::TextFieldViewMode::Always);
    field->layer().cornerRadius = 2;
    field->layer().borderWidth = 0.5;
    field->layer().borderColor = Color::lightGray();
    field->setClearButtonMode(platform::TextFieldViewMode::Always);
    return field;
}

void scrollWhileKeyboardUp(std::weak_ptr<const void> owner,
                           std::weak_ptr<platform::ScrollView> scroll,
                           std::function<void()> onHidden, platform::ObserverToken& shown,
                           platform::ObserverToken& hidden) {
    auto& center = platform::NotificationCenter::shared();
    shown = center.observe(platform::kKeyboardDidShowNotification,
                           [owner, scroll](const platform::Notification&) {
                               auto o = owner.lock();
                               auto s = scroll.lock();
                               if (o && s) s->setScrollEnabled(true);
                           });
    hidden = center.observe(platform::kKeyboardDidHideNotification,
                            [owner, scroll, onHidden](const platform::Notification&) {
                                auto o = owner.lock();
                                if (!o) return;
                                if (onHidden) onHidden();
                                if (auto s = scroll.lock()) s->setScrollEnabled(false);
                            });
}

std::shared_ptr<platform::ProgressHUD> showHUDAddedTo(platform::View* view,
                                                      const std::string& message, double yOffset) {
    if (!view) return nullptr;
    auto hud = platform::ProgressHUD::showHUDAddedTo(view, true);
    hud->setMode(platform::ProgressHUDMode::Text);
    hud->setDetailsLabelText(message);
    hud->setRemoveFromSuperViewOnHide(true);
    hud->setMargin(10);
    hud->setYOffset(float(yOffset));
    hud->hide(true, 1.0);
    return hud;
}
