/*
 * Routes the keyboard and its edits to one text input at a time, and gives that input its field or
 * multi-line behavior. Keyboard holds the single current input; become() and resign() move it,
 * asking the inputs first and telling them afterwards. Edits enter through TextInput, which
 * settles the range, asks askShouldChange() where a change may be refused, updates text, selection
 * and marked range together, and then calls userChangedText(). TextField and TextView turn those
 * hooks into delegate calls, actions and notifications. Such callbacks may drop the view or move
 * the keyboard, so many methods hold a strong reference and check the current input again.
 */
#include "platform/ui/text_input.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "platform/foundation/notifications.h"
#include "platform/foundation/reset.h"
#include "platform/foundation/runloop.h"
#include "platform/ui/graphics.h"
#include "platform/ui/screen.h"

namespace platform {

namespace {

struct KeyboardState {
    // Tells whether `input` still exists: the raw pointer may be used only while this has not
    // expired.
    std::weak_ptr<View> view;
    TextInput* input = nullptr;
    bool shown = false;
};

KeyboardState& keyboard() {
    static KeyboardState k;
    return k;
}

Value rectValue(const Rect& r) {
    return Value{{"x", r.x()}, {"y", r.y()}, {"width", r.width()}, {"height", r.height()}};
}

Rect shownFrame() {
    Rect s = Screen::bounds();
    return {0, s.height() - Keyboard::height(), s.width(), Keyboard::height()};
}

// Same size as the shown frame but just below the screen. On a screen 800 high with a keyboard of
// 300, the top edge travels between 800 and 500.
Rect hiddenFrame() {
    Rect s = Screen::bounds();
    return {0, s.height(), s.width(), Keyboard::height()};
}

void postKeyboard(const char* name, bool showing) {
    Rect from = showing ? hiddenFrame() : shownFrame();
    Rect to = showing ? shownFrame() : hiddenFrame();
    NotificationCenter::shared().post(
        name, nullptr,
        Value{{"frameBegin", rectValue(from)}, {"frameEnd", rectValue(to)}, {"duration", 0.25}});
}

}  // namespace

// ---- Keyboard -------------------------------------------------------------------------

TextInput* Keyboard::current() {
    auto& k = keyboard();
    // A view destroyed while editing never resigned, so the stale pointer is dropped on the next
    // query. No hide notification is posted from here.
    if (k.view.expired()) {
        k.input = nullptr;
        k.shown = false;
    }
    return k.input;
}

View* Keyboard::currentView() {
    auto& k = keyboard();
    // The strong reference ends with this statement; the caller gets a plain pointer that does not
    // keep the view alive.
    return current() ? k.view.lock().get() : nullptr;
}

bool Keyboard::isShown() {
    // Called for its cleanup, so that a dead view does not leave `shown` set.
    current();
    return keyboard().shown;
}

Rect Keyboard::frame() {
    return isShown() ? shownFrame() : Rect{};
}

void Keyboard::resetForTesting() {
    // Drops the state without asking or telling the input and without notifications.
    keyboard() = KeyboardState{};
}

bool Keyboard::become(TextInput& input) {
    OKAVO_ASSERT_MAIN_THREAD();
    auto& k = keyboard();
    // Asking again for an input that already has the keyboard succeeds without a second round of
    // delegate calls.
    if (current() == &input) return true;
    View& view = input.inputView();
    // Only an input on screen can take the keyboard.
    if (!view.window() || !input.canEdit()) return false;
    if (!input.askShouldBeginEditing()) return false;
    // Read before the old input resigns: that empties k.view, after which any query through
    // current() clears `shown`. Handing over between two inputs must not look like a fresh
    // appearance.
    bool wasShown = isShown();
    if (TextInput* old = current()) {
        // The old input may refuse to end, and then it keeps the keyboard. keepShown stops the
        // hide notifications during a handover.
        if (!resign(*old, false, true)) return false;
    }
    k.view = view.sharedView();
    k.input = &input;
    k.shown = true;
    // A secure input that takes the keyboard again starts over on the next keystroke.
    input.clearOnNextEdit_ = input.traits_.secureTextEntry && !input.text_.empty();
    // The keyboard announces itself before the input's delegate hears that editing began,
    // so a screen can make room for it first.
    if (!wasShown) postKeyboard(kKeyboardWillShowNotification, true);
    input.beganEditing();
    // The delegate may have given the keyboard away again in beganEditing(), so the second
    // notification depends on this input still being current.
    if (!wasShown && current() == &input) postKeyboard(kKeyboardDidShowNotification, true);
    return true;
}

bool Keyboard::resign(TextInput& input, bool force, bool keepShown) {
    OKAVO_ASSERT_MAIN_THREAD();
    auto& k = keyboard();
    // An input without the keyboard has nothing to give up, which counts as success.
    if (current() != &input) return true;
    if (!force && !input.askShouldEndEditing()) return false;
    // Keeps the view, and with it the input, alive through the callbacks in endedEditing().
    auto keep = k.view.lock();
    // Cleared before endedEditing(), so the delegate already sees isEditing() as false and may
    // give the keyboard to another input.
    k.input = nullptr;
    k.view.reset();
    input.clearOnNextEdit_ = false;
    input.marked_.reset();
    input.endedEditing();
    // If endedEditing() made another input current, k.input is set again and the keyboard stays
    // up.
    if (!keepShown && k.shown && !k.input) {
        k.shown = false;
        postKeyboard(kKeyboardWillHideNotification, false);
        postKeyboard(kKeyboardDidHideNotification, false);
    }
    return true;
}

// ---- TextInput ------------------------------------------------------------------------

void TextInput::setSelectedRange(TextRange range) {
    selection_ = text::clampRange(text_, range);
    selectionChanged();
}

bool TextInput::becomeFirstResponder() {
    return Keyboard::become(*this);
}

bool TextInput::resignFirstResponder() {
    return Keyboard::resign(*this, false);
}

bool TextInput::isEditing() const {
    return Keyboard::current() == this;
}

// Replaces the text from code: the delegate is not asked and userChangedText() is not called. The
// caret goes to the end, and the marked range goes because it pointed into the old text.
void TextInput::assignText(std::string text) {
    text_ = std::move(text);
    selection_ = {text::utf16Length(text_), 0};
    marked_.reset();
    inputView().setNeedsDisplay();
}

bool TextInput::replaceByUser(TextRange range, const std::string& replacement) {
    if (!isEditing()) return false;
    range = text::clampRange(text_, range);
    // The pending clear widens the edit to the whole text before the delegate is asked, so it
    // judges the change that will really happen.
    if (clearOnNextEdit_) range = {0, text::utf16Length(text_)};
    auto keep = inputView().sharedView();
    if (!askShouldChange(range, replacement)) return false;
    // Reset only once the change is accepted; a refused keystroke leaves the clear pending.
    clearOnNextEdit_ = false;
    text_ = text::replace(text_, range, replacement);
    // The caret lands after the new text: replacing {1, 2} in "abcd" with "xyz" gives "axyzd" and
    // the caret at 4.
    selection_ = {range.location + text::utf16Length(replacement), 0};
    marked_.reset();
    userChangedText();
    return true;
}

bool TextInput::insertText(std::string_view t) {
    // Text still being composed is replaced in place of the selection.
    TextRange range = marked_ ? *marked_ : selection_;
    return replaceByUser(range, keptOf(t));
}

bool TextInput::deleteBackward() {
    if (!isEditing()) return false;
    TextRange range;
    if (marked_) {
        range = *marked_;
    } else if (selection_.length > 0 || clearOnNextEdit_) {
        range = selection_;
    } else {
        // Steps back by a whole character, so a surrogate pair goes in one press. Zero units means
        // the caret is at the start with nothing to delete.
        size_t units = text::unitsOfCharacterBefore(text_, selection_.location);
        if (units == 0) return false;
        range = {selection_.location - units, units};
    }
    return replaceByUser(range, "");
}

// Shows text being composed without asking the delegate, which is asked only in
// commitMarkedText(). Each call replaces the previous composition: "k" at 3 marks {3, 1}, then
// "ka" marks {3, 2} with the caret at 5.
void TextInput::setMarkedText(std::string_view typed) {
    if (!isEditing()) return;
    const std::string t = keptOf(typed);
    TextRange range = text::clampRange(text_, marked_ ? *marked_ : selection_);
    text_ = text::replace(text_, range, t);
    size_t len = text::utf16Length(t);
    if (len == 0) {
        marked_.reset();
    } else {
        marked_ = TextRange{range.location, len};
    }
    selection_ = {range.location + len, 0};
    userChangedText();
}

bool TextInput::commitMarkedText(std::string_view t) {
    if (!marked_) return insertText(t);
    if (!isEditing()) return false;
    TextRange range = *marked_;
    std::string replacement = keptOf(t);
    auto keep = inputView().sharedView();
    // Asks about putting the final text in place of the composition, which is already part of
    // text_.
    if (askShouldChange(range, replacement)) {
        text_ = text::replace(text_, range, replacement);
        selection_ = {range.location + text::utf16Length(replacement), 0};
        marked_.reset();
        userChangedText();
        return true;
    }
    // The composition went in unasked, so a refusal has to take it out again. The text did change,
    // so userChangedText() runs even though the result is false.
    text_ = text::replace(text_, range, "");
    selection_ = {range.location, 0};
    marked_.reset();
    userChangedText();
    return false;
}

namespace {

// Blink phases begun since the caret last moved; a redraw at the very moment of a change
// sees the new phase, not the old one by a rounding error.
int64_t caretPhases(double since) {
    constexpr double kSlack = 1e-9;
    const double phases = (monotonicNow() - since) / TextInput::kCaretBlinkSeconds + kSlack;
    // The lower bound of 0 keeps the phase valid should the clock read earlier than the last move.
    return std::max<int64_t>(0, int64_t(std::floor(phases)));
}

}  // namespace

// Restarts the blink, so the caret is visible right after each move or keystroke.
void TextInput::caretMoved() {
    caretMoved_ = monotonicNow();
    inputView().setNeedsDisplay();
}

bool TextInput::isCaretShown() const {
    // Even phases show the caret: it is on for the first blink period after a move and off for the
    // second.
    return isEditing() && caretPhases(caretMoved_) % 2 == 0;
}

std::optional<double> TextInput::nextCaretChange() const {
    if (!isEditing()) return std::nullopt;
    // The end of the current phase as a monotonicNow() time: during phase 0 that is one blink
    // period after the last move.
    return caretMoved_ + double(caretPhases(caretMoved_) + 1) * kCaretBlinkSeconds;
}

// ---- TextField ------------------------------------------------------------------------

namespace {

struct FieldAppearance {
    std::mutex mutex;
    std::optional<Color> tint;
    FieldAppearance() {
        // The constructor runs once, through the static in fieldAppearance(), so the hook is
        // registered once, on first use of the appearance.
        registerResetHook("TextField.appearance", [] { TextField::setAppearanceTintColor({}); });
    }
};

FieldAppearance& fieldAppearance() {
    static FieldAppearance a;
    return a;
}

}  // namespace

void TextField::setAppearanceTintColor(std::optional<Color> color) {
    auto& a = fieldAppearance();
    std::lock_guard lock(a.mutex);
    a.tint = color;
}

std::optional<Color> TextField::appearanceTintColor() {
    auto& a = fieldAppearance();
    std::lock_guard lock(a.mutex);
    return a.tint;
}

TextField::TextField() {
    setContentVerticalAlignment(ContentVerticalAlignment::Center);
    takeAppearance();
}

void TextField::takeAppearance() {
    // A tint that differs from the last one taken from the appearance was set on this field
    // itself, and is left alone. This makes repeated calls harmless to such a field.
    if (ownTintColor() != appearanceTint_) return;
    appearanceTint_ = appearanceTintColor();
    setTintColor(appearanceTint_);
}

void TextField::didMoveToWindow() {
    Control::didMoveToWindow();
    // A screen's own fields are made before it sets the appearance, and take it on screen.
    if (window()) takeAppearance();
}

TextField::TextField(const Rect& frame) : TextField() {
    setFrame(frame);
}

namespace {

// A grey disc with a white cross, as the phone draws a field's clear button.
class TextFieldClearButton : public Control {
  public:
    void drawRect(const Rect& rect) override {
        GraphicsContext* gc = currentGraphicsContext();
        if (!gc) return;
        // At most 16 across, with 2 free on each side: a 30 by 20 button gets a disc of 16. At 4
        // or less nothing is drawn.
        const double d = std::min({16.0, rect.width() - 4, rect.height() - 4});
        if (d <= 4) return;
        const double cx = rect.midX(), cy = rect.midY(), k = d * 0.22;
        gc->setFillColor(isHighlighted() ? Color::rgb255(120, 120, 120)
                                         : Color::rgb255(170, 170, 170));
        gc->fillEllipseInRect({cx - d / 2, cy - d / 2, d, d});
        gc->setStrokeColor(Color::white());
        gc->setLineWidth(1.5);
        gc->strokeLineSegments(
            {{cx - k, cy - k}, {cx + k, cy + k}, {cx - k, cy + k}, {cx + k, cy - k}});
    }
};

}  // namespace

void TextField::setText(std::string text) {
    assignText(std::move(text));
    caretMoved();
    // Whether the clear button shows depends on the text being empty, and layoutSubviews() is what
    // updates it.
    if (clearButton_) setNeedsLayout();
}

// A field holds one line, so typed or pasted line breaks become spaces.
std::string TextField::keptOf(std::string_view typed) const {
    return text::oneLine(typed);
}

void TextField::selectionChanged() {
    caretMoved();
}

double TextField::scrollToCaret(double lineWidth, double caretX, double shown) {
    // Room for the caret after the last letter.
    const double room = lineWidth + kCaretWidth;
    // A field not being edited, or whose text fits, shows its start.
    if (!isEditing() || room <= shown) return scroll_ = 0;
    // Scrolls only as far as needed to bring the caret in, first from the right, then from the
    // left. With a caret 2 wide, text and caret at 200 and 100 shown, the scroll becomes 102;
    // moving the caret to 50 brings it back to 50.
    scroll_ = std::max(scroll_, caretX + kCaretWidth - shown);
    scroll_ = std::min(scroll_, caretX);
    // Leaves no gap after the end of the text when it has become shorter.
    scroll_ = std::clamp(scroll_, 0.0, room - shown);
    return scroll_;
}

void TextField::setClearButtonMode(TextFieldViewMode m) {
    clearButtonMode_ = m;
    if (m != TextFieldViewMode::Never && !clearButton_) {
        clearButton_ = std::make_shared<TextFieldClearButton>();
        // Hidden until layoutSubviews() decides, so it does not flash up in an empty field.
        clearButton_->setHidden(true);
        // The action lives in the button, so the button outlives none of its calls.
        Control* button = clearButton_.get();
        clearButton_->addAction(ControlEventTouchUpInside, [button] {
            // The field is looked up at the time of the tap, so the action holds no pointer to it.
            auto* field = dynamic_cast<TextField*>(button->superview());
            if (!field) return;
            auto keep = field->sharedView();
            // A tap on the cross of a field not being edited starts editing it too, so the
            // next keystroke goes into the emptied field.
            if (!field->isEditing()) field->becomeFirstResponder();
            field->clearButtonPressed();
        });
        addSubview(clearButton_);
    }
    setNeedsLayout();
}

bool TextField::isClearButtonShown() const {
    // An empty or disabled field shows no cross whatever the mode, as there is nothing the user
    // could clear.
    if (!clearButton_ || text().empty() || !isEnabled()) return false;
    switch (clearButtonMode_) {
        case TextFieldViewMode::Always:
            return true;
        case TextFieldViewMode::WhileEditing:
            return isEditing();
        case TextFieldViewMode::UnlessEditing:
            return !isEditing();
        case TextFieldViewMode::Never:
            break;
    }
    return false;
}

void TextField::layoutSubviews() {
    Control::layoutSubviews();
    const Rect b = bounds();
    // The right view stands at the field's right end, where the text stops short of it.
    if (rightView_) {
        const Size s = rightView_->frame().size;
        rightView_->setFrame({b.maxX() - s.width, b.midY() - s.height / 2, s.width, s.height});
    }
    if (!clearButton_) return;
    double right = b.maxX();
    // The clear button stands to the left of a right view, matching the order in which
    // textRectForBounds() takes their widths off.
    if (rightView_ && rightViewMode_ != TextFieldViewMode::Never)
        right -= rightView_->frame().width();
    clearButton_->setFrame({right - kClearButtonWidth, b.y(), kClearButtonWidth, b.height()});
    clearButton_->setHidden(!isClearButtonShown());
    // Above whatever the field's owner added since.
    bringSubviewToFront(clearButton_.get());
}

void TextField::setLeftView(std::shared_ptr<View> v) {
    // The old view must leave first, or it would stay on screen as a subview with no owner here.
    if (leftView_) leftView_->removeFromSuperview();
    leftView_ = std::move(v);
    if (leftView_) addSubview(leftView_);
}

void TextField::setRightView(std::shared_ptr<View> v) {
    if (rightView_) rightView_->removeFromSuperview();
    rightView_ = std::move(v);
    if (rightView_) addSubview(rightView_);
}

bool TextField::canEdit() const {
    return isEnabled();
}

bool TextField::askShouldChange(TextRange range, const std::string& replacement) {
    auto d = delegate();
    return d ? d->textFieldShouldChangeCharacters(*this, range, replacement) : true;
}

void TextField::userChangedText() {
    // An action or observer may drop the last reference to the field while the calls below still
    // use it.
    auto keep = sharedView();
    caretMoved();
    if (clearButton_) setNeedsLayout();
    sendActions(ControlEventEditingChanged);
    NotificationCenter::shared().post(kTextFieldTextDidChangeNotification, this);
}

bool TextField::askShouldBeginEditing() {
    auto d = delegate();
    return d ? d->textFieldShouldBeginEditing(*this) : true;
}

void TextField::beganEditing() {
    auto keep = sharedView();
    // Goes through assignText(), so this clearing sends no editing-changed event.
    if (clearsOnBeginEditing_) assignText("");
    caretMoved();
    if (auto d = delegate()) d->textFieldDidBeginEditing(*this);
    sendActions(ControlEventEditingDidBegin);
    // Clear button modes that depend on editing change their answer here and in endedEditing().
    setNeedsLayout();
}

bool TextField::askShouldEndEditing() {
    auto d = delegate();
    return d ? d->textFieldShouldEndEditing(*this) : true;
}

void TextField::endedEditing() {
    auto keep = sharedView();
    // Left alone, the field shows the start of its text again.
    scroll_ = 0;
    setNeedsDisplay();
    if (auto d = delegate()) d->textFieldDidEndEditing(*this);
    sendActions(ControlEventEditingDidEnd);
    setNeedsLayout();
}

bool TextField::clearButtonPressed() {
    if (text().empty()) return false;
    auto d = delegate();
    // Clearing has its own delegate question; askShouldChange() is not used. Once allowed, it is
    // announced like any other change by the user.
    if (d && !d->textFieldShouldClear(*this)) return false;
    assignText("");
    userChangedText();
    return true;
}

bool TextField::pressReturn() {
    OKAVO_ASSERT_MAIN_THREAD();
    if (!isEditing()) return false;
    // With this trait, return does nothing while the field is empty.
    if (traits().enablesReturnKeyAutomatically && text().empty()) return false;
    auto keep = sharedView();
    auto d = delegate();
    // A refusal by the delegate still counts as a handled key press.
    if (d && !d->textFieldShouldReturn(*this)) return true;
    // Read before the actions run, since they may add or remove actions. The second isEditing()
    // test covers an action that has already moved the keyboard.
    bool exits = hasActionsFor(ControlEventEditingDidEndOnExit);
    sendActions(ControlEventEditingDidEndOnExit);
    if (exits && isEditing()) resignFirstResponder();
    return true;
}

Rect TextField::textRectForBounds(const Rect& bounds) const {
    Rect r = bounds;
    if (leftView_ && leftViewMode_ != TextFieldViewMode::Never) {
        double w = leftView_->frame().width();
        r = {r.x() + w, r.y(), r.width() - w, r.height()};
    }
    if (rightView_ && rightViewMode_ != TextFieldViewMode::Never) {
        r.size.width -= rightView_->frame().width();
    }
    // Uses the same test as the layout, so text gives up this width only while the button is
    // visible.
    if (isClearButtonShown()) r.size.width -= kClearButtonWidth;
    return r;
}

bool TextField::isFirstResponder() const {
    return Keyboard::current() == this;
}

bool TextField::touchDown() {
    return Control::touchDown();
}

void TextField::touchUp(bool inside) {
    // Read before the base call, which may end the tracking.
    bool tracked = isTracking();
    Control::touchUp(inside);
    if (tracked && inside) becomeFirstResponder();
}

std::string TextField::displayText() const {
    if (text().empty()) return placeholder();
    if (isSecureTextEntry()) {
        std::string dots;
        // One dot per UTF-16 unit, so a character outside the basic plane shows two. The
        // placeholder above is never dotted.
        for (size_t i = 0; i < text::utf16Length(text()); ++i) dots += "\u2022";
        return dots;
    }
    return text();
}

std::string TextField::describe() const {
    std::string s = Control::describe();
    if (!isEnabled()) s += " disabled";
    if (isFirstResponder()) s += " editing";
    return s;
}

// Ignores the proposed size: the width stays as it is and the height is one line plus 4.
Size TextField::sizeThatFits(Size) const {
    return {bounds().width(), textMeasurer().lineHeight(font_) + 4};
}

// ---- TextView -------------------------------------------------------------------------

TextView::TextView() {
    setBackgroundColor(Color::white());
}

TextView::TextView(const Rect& frame) : TextView() {
    setFrame(frame);
}

void TextView::setDelegate(std::weak_ptr<TextViewDelegate> d) {
    // One object serves both roles: the base class gets the same delegate for scrolling, again
    // held weakly.
    delegate_ = d;
    ScrollView::setDelegate(std::weak_ptr<ScrollViewDelegate>(d.lock()));
}

bool TextView::askShouldChange(TextRange range, const std::string& replacement) {
    auto d = delegate();
    return d ? d->textViewShouldChangeText(*this, range, replacement) : true;
}

void TextView::setText(std::string text) {
    assignText(std::move(text));
    caretMoved();
}

void TextView::userChangedText() {
    auto keep = sharedView();
    caretMoved();
    // The delegate hears of the change before the notification's observers do.
    if (auto d = delegate()) d->textViewDidChange(*this);
    NotificationCenter::shared().post(kTextViewTextDidChangeNotification, this);
}

bool TextView::askShouldBeginEditing() {
    auto d = delegate();
    return d ? d->textViewShouldBeginEditing(*this) : true;
}

void TextView::beganEditing() {
    caretMoved();
    if (auto d = delegate()) d->textViewDidBeginEditing(*this);
}

bool TextView::askShouldEndEditing() {
    auto d = delegate();
    return d ? d->textViewShouldEndEditing(*this) : true;
}

void TextView::endedEditing() {
    if (auto d = delegate()) d->textViewDidEndEditing(*this);
}

// Reached from setSelectedRange(). Typing sets selection_ directly, so the delegate hears of that
// through textViewDidChange() instead.
void TextView::selectionChanged() {
    caretMoved();
    if (auto d = delegate()) d->textViewDidChangeSelection(*this);
}

bool TextView::pressReturn() {
    // Return is ordinary input here, so the delegate can refuse it like any other text.
    return insertText("\n");
}

bool TextView::isFirstResponder() const {
    return Keyboard::current() == this;
}

Rect TextView::caretRectForPosition(size_t utf16Offset) const {
    // Text has 5 of padding at each side within the insets: a view 320 wide without insets wraps
    // at 310 and starts its lines at x 5.
    const double width = bounds().width() - containerInset_.left - containerInset_.right - 10;
    // The measurer counts bytes, while positions here count UTF-16 units.
    const size_t at = text::byteOffset(text(), utf16Offset);
    const Rect c = textMeasurer().caretAt(text(), font_, width, at);
    return {containerInset_.left + 5 + c.x(), containerInset_.top + c.y(), kCaretWidth, c.height()};
}

std::string TextView::describe() const {
    std::string s = ScrollView::describe();
    if (isFirstResponder()) s += " editing";
    return s;
}

}  // namespace platform
