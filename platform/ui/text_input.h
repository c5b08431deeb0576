#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ui/control.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/text.h"

namespace platform {

enum class KeyboardType {
    Default,
    ASCIICapable,
    NumbersAndPunctuation,
    URL,
    NumberPad,
    PhonePad,
    NamePhonePad,
    EmailAddress,
    DecimalPad,
    Twitter,
    WebSearch
};
enum class ReturnKeyType { Default, Go, Google, Join, Next, Route, Search, Send, Yahoo, Done };
enum class TextAutocorrectionType { Default, No, Yes };
enum class TextAutocapitalizationType { None, Words, Sentences, AllCharacters };
enum class TextSpellCheckingType { Default, No, Yes };
enum class TextFieldViewMode { Never, WhileEditing, UnlessEditing, Always };
enum class TextBorderStyle { None, Line, Bezel, RoundedRect };

// Posted on the default notification centre. The keyboard ones carry
// {"frameBegin": {x, y, width, height}, "frameEnd": {...}, "duration": seconds}.
inline constexpr const char* kKeyboardWillShowNotification = "KeyboardWillShowNotification";
inline constexpr const char* kKeyboardDidShowNotification = "KeyboardDidShowNotification";
inline constexpr const char* kKeyboardWillHideNotification = "KeyboardWillHideNotification";
inline constexpr const char* kKeyboardDidHideNotification = "KeyboardDidHideNotification";
// Sender: the text field or text view whose text the user changed.
inline constexpr const char* kTextFieldTextDidChangeNotification =
    "TextFieldTextDidChangeNotification";
inline constexpr const char* kTextViewTextDidChangeNotification =
    "TextViewTextDidChangeNotification";

struct TextInputTraits {
    KeyboardType keyboardType = KeyboardType::Default;
    ReturnKeyType returnKeyType = ReturnKeyType::Default;
    TextAutocorrectionType autocorrectionType = TextAutocorrectionType::Default;
    TextAutocapitalizationType autocapitalizationType = TextAutocapitalizationType::Sentences;
    TextSpellCheckingType spellCheckingType = TextSpellCheckingType::Default;
    bool secureTextEntry = false;
    // The return key stays disabled while the text is empty.
    bool enablesReturnKeyAutomatically = false;
};

// Editing shared by text fields and text views: the text, the selection and the marked
// (still being composed) text, changed the way a keyboard changes them. The owner's
// delegate is asked before each change the user makes.
class TextInput {
  public:
    virtual ~TextInput() = default;

    const std::string& text() const { return text_; }
    TextRange selectedRange() const { return selection_; }
    void setSelectedRange(TextRange range);
    std::optional<TextRange> markedTextRange() const { return marked_; }
    bool hasMarkedText() const { return marked_.has_value(); }
    TextInputTraits& traits() { return traits_; }
    const TextInputTraits& traits() const { return traits_; }
    KeyboardType keyboardType() const { return traits_.keyboardType; }
    void setKeyboardType(KeyboardType k) { traits_.keyboardType = k; }
    ReturnKeyType returnKeyType() const { return traits_.returnKeyType; }
    void setReturnKeyType(ReturnKeyType r) { traits_.returnKeyType = r; }
    bool isSecureTextEntry() const { return traits_.secureTextEntry; }
    void setSecureTextEntry(bool s) { traits_.secureTextEntry = s; }
    void setAutocorrectionType(TextAutocorrectionType t) { traits_.autocorrectionType = t; }
    void setAutocapitalizationType(TextAutocapitalizationType t) {
        traits_.autocapitalizationType = t;
    }
    void setSpellCheckingType(TextSpellCheckingType t) { traits_.spellCheckingType = t; }
    void setEnablesReturnKeyAutomatically(bool v) { traits_.enablesReturnKeyAutomatically = v; }

    // The keyboard. Each answers false when nothing changed (refused by the delegate, not
    // editing, nothing to delete).
    bool becomeFirstResponder();
    bool resignFirstResponder();
    bool isEditing() const;
    // One keystroke or a paste, at the selection (replacing marked text, if any).
    bool insertText(std::string_view text);
    // Backspace: the selection, else the character before the caret.
    bool deleteBackward();
    // Input-method composition: marked text is shown without asking the delegate ...
    void setMarkedText(std::string_view text);
    // ... and committed as `text` (asking it); refused, the composition is dropped.
    bool commitMarkedText(std::string_view text);
    // The return key, in the platform's order for this kind of input.
    virtual bool pressReturn() = 0;

    virtual View& inputView() = 0;

    // The caret shows where typing goes while the input holds the keyboard: solid after each
    // change or move, then blinking, on the main loop's clock.
    bool isCaretShown() const;
    // When the caret next shows or hides by itself; none while the input is not editing.
    std::optional<double> nextCaretChange() const;
    static constexpr double kCaretBlinkSeconds = 0.5;
    static constexpr double kCaretWidth = 2;

  protected:
    // The caret moved or the text changed: it shows solid from now on.
    void caretMoved();
    // Programmatic change: no delegate, no change events; the caret goes to the end.
    void assignText(std::string text);
    virtual bool canEdit() const = 0;
    virtual bool askShouldChange(TextRange range, const std::string& replacement) = 0;
    virtual void userChangedText() = 0;
    virtual bool askShouldBeginEditing() = 0;
    virtual void beganEditing() = 0;
    virtual bool askShouldEndEditing() = 0;
    virtual void endedEditing() = 0;
    virtual void selectionChanged() {}
    // What the input keeps of a typed, pasted or composed text.
    virtual std::string keptOf(std::string_view typed) const { return std::string(typed); }
    bool replaceByUser(TextRange range, const std::string& replacement);

  private:
    friend class Keyboard;
    std::string text_;
    TextRange selection_;
    std::optional<TextRange> marked_;
    TextInputTraits traits_;
    // A secure input that regains the keyboard starts over on the next keystroke.
    bool clearOnNextEdit_ = false;
    // When the caret last moved (the main loop's clock).
    double caretMoved_ = 0;
};

// The one on-screen keyboard of the process and who holds it.
class Keyboard {
  public:
    static TextInput* current();
    static View* currentView();
    static bool isShown();
    // Where the keyboard is on screen (an empty rectangle while it is hidden).
    static Rect frame();
    static double height() { return 216; }
    static void resetForTesting();

  private:
    friend class TextInput;
    friend class View;
    static bool become(TextInput& input);
    static bool resign(TextInput& input, bool force, bool keepShown = false);
};

class TextField;

class TextFieldDelegate {
  public:
    virtual ~TextFieldDelegate() = default;
    virtual bool textFieldShouldBeginEditing(TextField& field) { return true; }
    virtual void textFieldDidBeginEditing(TextField& field) {}
    virtual bool textFieldShouldEndEditing(TextField& field) { return true; }
    virtual void textFieldDidEndEditing(TextField& field) {}
    // range in UTF-16 units of the current text; replacement empty for a deletion.
    virtual bool textFieldShouldChangeCharacters(TextField& field, TextRange range,
                                                 const std::string& replacement) {
        return true;
    }
    virtual bool textFieldShouldClear(TextField& field) { return true; }
    virtual bool textFieldShouldReturn(TextField& field) { return true; }
};

class TextField : public Control, public TextInput {
  public:
    TextField();
    explicit TextField(const Rect& frame);

    // The appearance every text field takes when it is made and each time it is put in a
    // window: its tint (caret and selection), unless the field was given its own. None:
    // the system's.
    static void setAppearanceTintColor(std::optional<Color> color);
    static std::optional<Color> appearanceTintColor();

    void setText(std::string text);
    const std::string& placeholder() const { return placeholder_.string(); }
    void setPlaceholder(std::string p) { placeholder_ = AttributedString(std::move(p)); }
    const AttributedString& attributedPlaceholder() const { return placeholder_; }
    void setAttributedPlaceholder(AttributedString p) { placeholder_ = std::move(p); }
    const Font& font() const { return font_; }
    void setFont(const Font& f) { font_ = f; }
    const Color& textColor() const { return textColor_; }
    void setTextColor(const Color& c) { textColor_ = c; }
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment a) { alignment_ = a; }
    TextBorderStyle borderStyle() const { return borderStyle_; }
    void setBorderStyle(TextBorderStyle s) { borderStyle_ = s; }
    const ImagePtr& background() const { return background_; }
    void setBackground(ImagePtr i) { background_ = std::move(i); }
    TextFieldViewMode clearButtonMode() const { return clearButtonMode_; }
    void setClearButtonMode(TextFieldViewMode m);
    // The round cross at the right end that empties the field; null while the mode is
    // Never. It shows when there is text and the mode allows it in the editing state.
    Control* clearButton() const { return clearButton_.get(); }
    bool isClearButtonShown() const;
    bool clearsOnBeginEditing() const { return clearsOnBeginEditing_; }
    void setClearsOnBeginEditing(bool v) { clearsOnBeginEditing_ = v; }
    const std::shared_ptr<View>& leftView() const { return leftView_; }
    void setLeftView(std::shared_ptr<View> v);
    TextFieldViewMode leftViewMode() const { return leftViewMode_; }
    void setLeftViewMode(TextFieldViewMode m) { leftViewMode_ = m; }
    const std::shared_ptr<View>& rightView() const { return rightView_; }
    void setRightView(std::shared_ptr<View> v);
    TextFieldViewMode rightViewMode() const { return rightViewMode_; }
    void setRightViewMode(TextFieldViewMode m) { rightViewMode_ = m; }
    bool adjustsFontSizeToFitWidth() const { return adjustsFontSize_; }
    void setAdjustsFontSizeToFitWidth(bool v) { adjustsFontSize_ = v; }

    void setDelegate(std::weak_ptr<TextFieldDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<TextFieldDelegate> delegate() const { return delegate_.lock(); }

    // The clear button: asks the delegate, then empties the text as an edit.
    bool clearButtonPressed();
    // Return: the delegate's textFieldShouldReturn first; when it answers yes the
    // end-on-exit actions run, and if there are any the keyboard goes away.
    bool pressReturn() override;

    // Rectangles the drawing uses; subclasses move them.
    virtual Rect textRectForBounds(const Rect& bounds) const;
    virtual Rect placeholderRectForBounds(const Rect& bounds) const {
        return textRectForBounds(bounds);
    }
    // Drawing into currentGraphicsContext(), called by the renderer; subclasses restyle.
    virtual void drawTextInRect(const Rect& rect);
    virtual void drawPlaceholderInRect(const Rect& rect);

    View& inputView() override { return *this; }
    bool isFirstResponder() const override;
    bool touchDown() override;
    void touchUp(bool inside) override;
    std::string displayText() const override;
    std::string describe() const override;
    Size sizeThatFits(Size size) const override;
    void layoutSubviews() override;
    void didMoveToWindow() override;

    // Width of the clear button's touch area; the text stops short of it.
    static constexpr double kClearButtonWidth = 26;

    // How far the line of text is moved left so that the caret stays in view: the line is
    // `lineWidth` wide with the caret `caretX` from its start, and `shown` of it is seen.
    // The text moves only as far as the caret needs, and back as it shrinks; a line that
    // fits is not moved, nor is one of a field not being edited.
    double scrollToCaret(double lineWidth, double caretX, double shown);

  protected:
    bool canEdit() const override;
    // One line: a line break typed or pasted becomes a space.
    std::string keptOf(std::string_view typed) const override;
    void selectionChanged() override;
    bool askShouldChange(TextRange range, const std::string& replacement) override;
    void userChangedText() override;
    bool askShouldBeginEditing() override;
    void beganEditing() override;
    bool askShouldEndEditing() override;
    void endedEditing() override;

  private:
    AttributedString placeholder_;
    Font font_ = Font::system(17);
    Color textColor_ = Color::black();
    TextAlignment alignment_ = TextAlignment::Natural;
    TextBorderStyle borderStyle_ = TextBorderStyle::None;
    ImagePtr background_;
    TextFieldViewMode clearButtonMode_ = TextFieldViewMode::Never;
    std::shared_ptr<Control> clearButton_;
    bool clearsOnBeginEditing_ = false;
    std::shared_ptr<View> leftView_, rightView_;
    TextFieldViewMode leftViewMode_ = TextFieldViewMode::Never;
    TextFieldViewMode rightViewMode_ = TextFieldViewMode::Never;
    bool adjustsFontSize_ = false;
    std::weak_ptr<TextFieldDelegate> delegate_;
    // How far the text is moved.
    double scroll_ = 0;
    // The tint the appearance gave the field last; another one is the field's own.
    std::optional<Color> appearanceTint_;
    void takeAppearance();
};

class TextView;

class TextViewDelegate : public ScrollViewDelegate {
  public:
    virtual bool textViewShouldBeginEditing(TextView& view) { return true; }
    virtual void textViewDidBeginEditing(TextView& view) {}
    virtual bool textViewShouldEndEditing(TextView& view) { return true; }
    virtual void textViewDidEndEditing(TextView& view) {}
    virtual bool textViewShouldChangeText(TextView& view, TextRange range,
                                          const std::string& replacement) {
        return true;
    }
    virtual void textViewDidChange(TextView& view) {}
    virtual void textViewDidChangeSelection(TextView& view) {}
};

enum DataDetectorType : unsigned {
    DataDetectorNone = 0,
    DataDetectorPhoneNumber = 1,
    DataDetectorLink = 2,
    DataDetectorAll = 0xFFFFFFFF
};

// Multi-line text. The return key types a line break (asking the delegate like any
// other change).
class TextView : public ScrollView, public TextInput {
  public:
    TextView();
    explicit TextView(const Rect& frame);

    void setText(std::string text);
    const Font& font() const { return font_; }
    void setFont(const Font& f) { font_ = f; }
    const Color& textColor() const { return textColor_; }
    void setTextColor(const Color& c) { textColor_ = c; }
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment a) { alignment_ = a; }
    bool isEditable() const { return editable_; }
    void setEditable(bool e) { editable_ = e; }
    bool isSelectable() const { return selectable_; }
    void setSelectable(bool s) { selectable_ = s; }
    unsigned dataDetectorTypes() const { return dataDetectors_; }
    void setDataDetectorTypes(unsigned t) { dataDetectors_ = t; }
    EdgeInsets textContainerInset() const { return containerInset_; }
    void setTextContainerInset(EdgeInsets in) { containerInset_ = in; }

    void setDelegate(std::weak_ptr<TextViewDelegate> d);
    std::shared_ptr<TextViewDelegate> delegate() const { return delegate_.lock(); }

    // The caret's rectangle before the UTF-16 offset, in the view's content coordinates.
    Rect caretRectForPosition(size_t utf16Offset) const;

    bool pressReturn() override;
    View& inputView() override { return *this; }
    bool isFirstResponder() const override;
    std::string displayText() const override { return text(); }
    std::string describe() const override;

  protected:
    bool canEdit() const override { return editable_; }
    bool askShouldChange(TextRange range, const std::string& replacement) override;
    void userChangedText() override;
    bool askShouldBeginEditing() override;
    void beganEditing() override;
    bool askShouldEndEditing() override;
    void endedEditing() override;
    void selectionChanged() override;

  private:
    Font font_ = Font::system(12);
    Color textColor_ = Color::black();
    TextAlignment alignment_ = TextAlignment::Natural;
    bool editable_ = true;
    bool selectable_ = true;
    unsigned dataDetectors_ = DataDetectorNone;
    EdgeInsets containerInset_{8, 0, 8, 0};
    std::weak_ptr<TextViewDelegate> delegate_;
};

}  // namespace platform
