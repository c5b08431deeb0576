#pragma once

// Small input views several screens share: the text box with a character limit, a live
// counter and a placeholder; the button that remembers its table row and action; the
// warning bar from its layout file; the secure-entry switch of a text field and the
// one-call self-hiding message on the progress overlay.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/notifications.h"
#include "platform/ui/basic_views.h"
#include "platform/ui/control.h"
#include "platform/ui/image.h"
#include "platform/ui/progress_hud.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/table_view.h"
#include "platform/ui/text_input.h"

class OVCountLimitTextViewDelegate {
  public:
    virtual ~OVCountLimitTextViewDelegate() = default;
    virtual void textViewDidChange(platform::TextView& textView) {}
    virtual void textViewDidBeginEditing(platform::TextView& textView) {}
};

// A multi-line box that refuses insertions once it holds `maxCount` characters (UTF-16
// units), shows "count/limit" and a placeholder while it is empty and not being edited.
class OVCountLimitTextView : public platform::View, public platform::TextViewDelegate {
  public:
    static std::shared_ptr<OVCountLimitTextView> initWithFrame(const platform::Rect& frame);
    explicit OVCountLimitTextView(const platform::Rect& frame);

    platform::TextView* textView() const { return textView_.get(); }
    const std::string& placeholderText() const { return placeholderText_; }
    void setPlaceholderText(std::string text);
    int64_t maxCount() const { return maxCount_; }
    void setMaxCount(int64_t count);
    // A non-empty text replaces the box's text and counts as a change; "" changes nothing.
    void setText(const std::string& text);
    void setInputTextColor(const std::optional<platform::Color>& color);
    const platform::ImagePtr& bgImage() const { return bgImage_; }
    void setBgImage(platform::ImagePtr image) { bgImage_ = std::move(image); }
    void setDelegate(std::weak_ptr<OVCountLimitTextViewDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<OVCountLimitTextViewDelegate> delegate() const { return delegate_.lock(); }

    platform::Label* placeholderLabel() const { return placeholderLabel_.get(); }
    platform::Label* counterLabel() const { return counterLabel_.get(); }

    void layoutSubviews() override;

    // The inner text view's delegate.
    bool textViewShouldChangeText(platform::TextView& view, platform::TextRange range,
                                  const std::string& replacement) override;
    bool textViewShouldBeginEditing(platform::TextView& view) override;
    void textViewDidBeginEditing(platform::TextView& view) override;
    bool textViewShouldEndEditing(platform::TextView& view) override;
    void textViewDidChange(platform::TextView& view) override;

  private:
    void updatePlaceholder();
    void textChanged();

    std::shared_ptr<platform::TextView> textView_;
    std::shared_ptr<platform::Label> placeholderLabel_;
    std::shared_ptr<platform::Label> counterLabel_;
    std::string placeholderText_;
    int64_t maxCount_ = 0;
    platform::ImagePtr bgImage_;
    std::weak_ptr<OVCountLimitTextViewDelegate> delegate_;
};

// A button inside a table cell: which action it stands for and which row it sits in.
class ButtonInCell : public platform::Button {
  public:
    using platform::Button::Button;
    int64_t btnType() const { return btnType_; }
    void setBtnType(int64_t t) { btnType_ = t; }
    const platform::IndexPath& indexPath() const { return indexPath_; }
    void setIndexPath(platform::IndexPath p) { indexPath_ = p; }

  private:
    int64_t btnType_ = 0;
    platform::IndexPath indexPath_;
};

// The warning bar of the layout file "OVWaringTostView": a label and a button that takes
// the bar away.
class OVWaringTostView : public platform::View {
  public:
    // Loads the layout file, puts the text on its label; not yet shown.
    static std::shared_ptr<OVWaringTostView> viewFromXibWithString(const std::string& text);
    void buttonPressed();

    platform::Label* contentLabel() const { return contentLabel_.get(); }
    void setContentLabel(std::shared_ptr<platform::Label> l) { contentLabel_ = std::move(l); }

  private:
    std::shared_ptr<platform::Label> contentLabel_;
};

// Registers the layout files of these widgets (done on first use).
void registerInputWidgetInterfaces();

// The show-password switch: secure entry on or off, with the plain ASCII keyboard; a field
// that holds the keyboard keeps it.
void setSecureMode(platform::TextField& field, bool secure);

// The show/hide-password button after a press: `shown` puts the password in plain text and
// titles the button with what the next press does.
void showPassword(platform::Button& toggle, platform::TextField& field, bool shown);

// The one-line editor of a name on a grey screen: white, system font 14, a 7-point margin
// before the text, rounded light grey edges and a clear button always shown.
std::shared_ptr<platform::TextField> boxedTextField(const platform::Rect& frame,
                                                    const std::string& placeholder);

// A press on `button` (if any) calls `action` on the screen while the screen lives.
template <class Screen>
void onTap(const std::shared_ptr<platform::Button>& button, std::weak_ptr<Screen> screen,
           void (Screen::*action)()) {
    if (!button) return;
    button->addAction(platform::ControlEventTouchUpInside, [screen, action] {
        if (auto s = screen.lock()) ((*s).*action)();
    });
}

// A form that scrolls only while the keyboard is up. Nothing happens once `owner` is gone;
// `onHidden` runs before scrolling stops. The observers last as long as the two tokens.
void scrollWhileKeyboardUp(std::weak_ptr<const void> owner,
                           std::weak_ptr<platform::ScrollView> scroll,
                           std::function<void()> onHidden, platform::ObserverToken& shown,
                           platform::ObserverToken& hidden);

// A text-only overlay with `message` as its detail line, hidden (and removed) after 1 s.
std::shared_ptr<platform::ProgressHUD> showHUDAddedTo(platform::View* view,
                                                      const std::string& message, double yOffset);
