#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/basic_views.h"

namespace platform {

enum ControlEvent : unsigned {
    ControlEventTouchDown = 1u << 0,
    ControlEventTouchDownRepeat = 1u << 1,
    ControlEventTouchDragInside = 1u << 2,
    ControlEventTouchDragOutside = 1u << 3,
    ControlEventTouchDragEnter = 1u << 4,
    ControlEventTouchDragExit = 1u << 5,
    ControlEventTouchUpInside = 1u << 6,
    ControlEventTouchUpOutside = 1u << 7,
    ControlEventTouchCancel = 1u << 8,
    ControlEventValueChanged = 1u << 12,
    ControlEventEditingDidBegin = 1u << 16,
    ControlEventEditingChanged = 1u << 17,
    ControlEventEditingDidEnd = 1u << 18,
    ControlEventEditingDidEndOnExit = 1u << 19,
    ControlEventAllTouchEvents = 0x00000FFFu,
    ControlEventAllEditingEvents = 0x000F0000u,
    ControlEventAllEvents = 0xFFFFFFFFu,
};

enum ControlState : unsigned {
    ControlStateNormal = 0,
    ControlStateHighlighted = 1u << 0,
    ControlStateDisabled = 1u << 1,
    ControlStateSelected = 1u << 2,
};

enum class ContentHorizontalAlignment { Center, Left, Right, Fill };
enum class ContentVerticalAlignment { Center, Top, Bottom, Fill };

// A view that answers touches with target-actions (lambdas; they capture what they need,
// weakly when it must not be kept alive).
class Control : public View {
  public:
    using Action = std::function<void(Control& sender)>;

    Control();

    // Returns an id for removeTarget.
    int addTarget(unsigned events, Action action);
    int addAction(unsigned events, std::function<void()> action);
    void removeTarget(int id);
    void removeAllTargets(unsigned events = ControlEventAllEvents);
    bool hasActionsFor(unsigned events) const;
    // Runs the actions registered for any of `events`, in the order they were added.
    void sendActions(unsigned events);

    bool isEnabled() const { return enabled_; }
    virtual void setEnabled(bool enabled);
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted);
    unsigned state() const;
    bool isTracking() const { return tracking_; }
    ContentHorizontalAlignment contentHorizontalAlignment() const { return hAlign_; }
    void setContentHorizontalAlignment(ContentHorizontalAlignment a) { hAlign_ = a; }
    ContentVerticalAlignment contentVerticalAlignment() const { return vAlign_; }
    void setContentVerticalAlignment(ContentVerticalAlignment a) { vAlign_ = a; }

    // A finger on the control (the test driver): down, then up inside or outside.
    // A disabled control ignores the touch (false).
    virtual bool touchDown();
    virtual void touchUp(bool inside);
    virtual void touchCancel();

  protected:
    virtual void stateChanged() {}
    void setTracking(bool t) { tracking_ = t; }

  private:
    struct Target {
        int id;
        unsigned events;
        Action action;
    };
    std::vector<Target> targets_;
    int nextId_ = 1;
    bool enabled_ = true;
    bool selected_ = false;
    bool highlighted_ = false;
    bool tracking_ = false;
    ContentHorizontalAlignment hAlign_ = ContentHorizontalAlignment::Center;
    ContentVerticalAlignment vAlign_ = ContentVerticalAlignment::Center;
};

enum class ButtonType { Custom, System, DetailDisclosure, InfoLight, InfoDark, ContactAdd };

// Titles, colours and pictures per state; a state without its own value shows the
// normal state's.
class Button : public Control {
  public:
    explicit Button(ButtonType type = ButtonType::Custom);
    Button(ButtonType type, const Rect& frame);

    ButtonType buttonType() const { return type_; }

    void setTitle(std::string title, unsigned state = ControlStateNormal);
    std::string title(unsigned state) const;
    std::string currentTitle() const { return title(state()); }
    void setAttributedTitle(AttributedString title, unsigned state = ControlStateNormal);
    std::optional<AttributedString> attributedTitle(unsigned state) const;
    void setTitleColor(Color color, unsigned state = ControlStateNormal);
    Color titleColor(unsigned state) const;
    Color currentTitleColor() const { return titleColor(state()); }
    void setImage(ImagePtr image, unsigned state = ControlStateNormal);
    ImagePtr image(unsigned state) const;
    ImagePtr currentImage() const { return image(state()); }
    void setBackgroundImage(ImagePtr image, unsigned state = ControlStateNormal);
    ImagePtr backgroundImage(unsigned state) const;
    ImagePtr currentBackgroundImage() const { return backgroundImage(state()); }

    Label* titleLabel() { return titleLabel_.get(); }
    ImageView* imageView() { return imageView_.get(); }
    EdgeInsets contentEdgeInsets() const { return contentInsets_; }
    void setContentEdgeInsets(EdgeInsets in) { contentInsets_ = in, setNeedsLayout(); }
    EdgeInsets titleEdgeInsets() const { return titleInsets_; }
    void setTitleEdgeInsets(EdgeInsets in) { titleInsets_ = in, setNeedsLayout(); }
    EdgeInsets imageEdgeInsets() const { return imageInsets_; }
    void setImageEdgeInsets(EdgeInsets in) { imageInsets_ = in, setNeedsLayout(); }
    bool adjustsImageWhenHighlighted() const { return adjustsImageWhenHighlighted_; }
    void setAdjustsImageWhenHighlighted(bool v) { adjustsImageWhenHighlighted_ = v; }
    bool showsTouchWhenHighlighted() const { return showsTouch_; }
    void setShowsTouchWhenHighlighted(bool v) { showsTouch_ = v; }

    void layoutSubviews() override;
    Size sizeThatFits(Size size) const override;
    std::string displayText() const override { return currentTitle(); }
    std::string describe() const override;

  protected:
    void stateChanged() override { updateContent(); }
    void didMoveToSuperview() override { updateContent(); }

  private:
    template <typename T>
    static const T* lookup(const std::map<unsigned, T>& m, unsigned state);
    void updateContent();
    void applyContent();

    ButtonType type_;
    std::map<unsigned, std::string> titles_;
    std::map<unsigned, AttributedString> attributedTitles_;
    std::map<unsigned, Color> titleColors_;
    std::map<unsigned, ImagePtr> images_;
    std::map<unsigned, ImagePtr> backgroundImages_;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<ImageView> imageView_;
    EdgeInsets contentInsets_, titleInsets_, imageInsets_;
    bool adjustsImageWhenHighlighted_ = true;
    bool showsTouch_ = false;
};

// On/off; a tap flips it and sends value-changed. setOn from code sends nothing.
class Switch : public Control {
  public:
    Switch();
    explicit Switch(const Rect& frame);
    bool isOn() const { return on_; }
    void setOn(bool on, bool animated = false) { on_ = on; }
    const std::optional<Color>& onTintColor() const { return onTint_; }
    void setOnTintColor(std::optional<Color> c) { onTint_ = c; }
    const std::optional<Color>& thumbTintColor() const { return thumbTint_; }
    void setThumbTintColor(std::optional<Color> c) { thumbTint_ = c; }
    const ImagePtr& onImage() const { return onImage_; }
    void setOnImage(ImagePtr i) { onImage_ = std::move(i); }
    const ImagePtr& offImage() const { return offImage_; }
    void setOffImage(ImagePtr i) { offImage_ = std::move(i); }

    void touchUp(bool inside) override;
    Size sizeThatFits(Size) const override { return {51, 31}; }
    std::string describe() const override { return Control::describe() + (on_ ? " on" : " off"); }

  private:
    bool on_ = false;
    std::optional<Color> onTint_, thumbTint_;
    ImagePtr onImage_, offImage_;
};

// A value between a minimum and a maximum. While the finger moves the slider is tracking;
// a continuous slider sends value-changed on each move, another one once at the end.
class Slider : public Control {
  public:
    Slider();
    explicit Slider(const Rect& frame);

    double value() const { return value_; }
    void setValue(double value, bool animated = false);
    double minimumValue() const { return min_; }
    void setMinimumValue(double v);
    double maximumValue() const { return max_; }
    void setMaximumValue(double v);
    bool isContinuous() const { return continuous_; }
    void setContinuous(bool c) { continuous_ = c; }
    void setThumbImage(ImagePtr image, unsigned state = ControlStateNormal) {
        thumbImages_[state] = std::move(image);
    }
    ImagePtr thumbImage(unsigned state) const;
    void setMinimumTrackImage(ImagePtr image, unsigned state = ControlStateNormal) {
        minTrack_[state] = std::move(image);
    }
    void setMaximumTrackImage(ImagePtr image, unsigned state = ControlStateNormal) {
        maxTrack_[state] = std::move(image);
    }
    const std::optional<Color>& minimumTrackTintColor() const { return minTint_; }
    void setMinimumTrackTintColor(std::optional<Color> c) { minTint_ = c; }
    const std::optional<Color>& maximumTrackTintColor() const { return maxTint_; }
    void setMaximumTrackTintColor(std::optional<Color> c) { maxTint_ = c; }

    // A drag from the current value through each of `values` (the test driver).
    bool drag(const std::vector<double>& values);
    std::string describe() const override;

  private:
    double value_ = 0, min_ = 0, max_ = 1;
    bool continuous_ = true;
    std::map<unsigned, ImagePtr> thumbImages_, minTrack_, maxTrack_;
    std::optional<Color> minTint_, maxTint_;
};

}  // namespace platform
