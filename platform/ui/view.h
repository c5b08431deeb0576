#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/geometry.h"
#include "platform/ui/object.h"

namespace platform {

class GestureRecognizer;
class LayoutConstraint;
class Touch;
class ViewController;
class Window;

using TouchSet = std::vector<std::shared_ptr<Touch>>;

// What the compositor would draw around a view; recorded, drawn only when rendered.
struct Layer {
    double borderWidth = 0;
    Color borderColor = Color::black();
    double cornerRadius = 0;
    bool masksToBounds = false;
    Color shadowColor = Color::black();
    double shadowOpacity = 0;
    Size shadowOffset{0, -3};
    double shadowRadius = 3;
    bool shouldRasterize = false;
    double rasterizationScale = 1;
};

enum AutoresizingMask : unsigned {
    AutoresizingNone = 0,
    AutoresizingFlexibleLeftMargin = 1 << 0,
    AutoresizingFlexibleWidth = 1 << 1,
    AutoresizingFlexibleRightMargin = 1 << 2,
    AutoresizingFlexibleTopMargin = 1 << 3,
    AutoresizingFlexibleHeight = 1 << 4,
    AutoresizingFlexibleBottomMargin = 1 << 5,
};

// A rectangle on screen with a place in the view tree. Nothing is drawn: the properties
// are kept so tests (and the renderer) can read them.
class View : public Object {
  public:
    View();
    explicit View(const Rect& frame);
    ~View() override;

    // Geometry. The frame is the bounding box of the bounds around the centre, after the
    // transform; setting it with a transform in place sets centre and size only.
    Rect frame() const;
    void setFrame(const Rect& frame);
    Rect bounds() const { return bounds_; }
    void setBounds(const Rect& bounds);
    Point center() const { return center_; }
    void setCenter(Point center) { center_ = center; }
    const AffineTransform& transform() const { return transform_; }
    void setTransform(const AffineTransform& t) { transform_ = t; }

    // Look.
    bool isHidden() const { return hidden_; }
    virtual void setHidden(bool hidden);
    double alpha() const { return alpha_; }
    void setAlpha(double alpha);
    const std::optional<Color>& backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(std::optional<Color> color) { backgroundColor_ = color; }
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool opaque) { opaque_ = opaque; }
    bool clipsToBounds() const { return layer_.masksToBounds; }
    void setClipsToBounds(bool clips) { layer_.masksToBounds = clips; }
    Layer& layer() { return layer_; }
    const Layer& layer() const { return layer_; }
    ContentMode contentMode() const { return contentMode_; }
    void setContentMode(ContentMode mode) { contentMode_ = mode; }
    // The tint: this view's own, else the nearest ancestor's, else the system blue.
    Color tintColor() const;
    void setTintColor(std::optional<Color> color) { tintColor_ = color; }
    // The tint given to this view itself, if any.
    const std::optional<Color>& ownTintColor() const { return tintColor_; }
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }
    bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
    void setUserInteractionEnabled(bool enabled) { userInteractionEnabled_ = enabled; }
    unsigned autoresizingMask() const { return autoresizingMask_; }
    void setAutoresizingMask(unsigned mask) { autoresizingMask_ = mask; }
    bool autoresizesSubviews() const { return autoresizesSubviews_; }
    void setAutoresizesSubviews(bool v) { autoresizesSubviews_ = v; }
    const std::string& accessibilityIdentifier() const { return accessibilityIdentifier_; }
    void setAccessibilityIdentifier(std::string id) { accessibilityIdentifier_ = std::move(id); }

    // Tree. Subviews are owned; the last one is in front.
    View* superview() const { return superview_; }
    const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
    void addSubview(std::shared_ptr<View> view);
    void insertSubview(std::shared_ptr<View> view, size_t index);
    void insertSubviewBelow(std::shared_ptr<View> view, const View* sibling);
    void insertSubviewAbove(std::shared_ptr<View> view, const View* sibling);
    void removeFromSuperview();
    void bringSubviewToFront(const View* view);
    void sendSubviewToBack(const View* view);
    // This view or one below it (self included).
    bool isDescendantOf(const View* other) const;
    // Depth first, this view first.
    View* viewWithTag(int tag);
    Window* window() const;
    virtual Window* asWindow() { return nullptr; }
    std::shared_ptr<View> sharedView() { return sharedAs<View>(); }
    // The controller whose view this is, if any.
    ViewController* viewController() const { return owner_; }
    // Visible on screen: in a window, and neither it nor an ancestor hidden or transparent.
    bool isEffectivelyVisible() const;

    // Tree hooks.
    virtual void willMoveToSuperview(View* newSuperview) {}
    virtual void didMoveToSuperview() {}
    virtual void willMoveToWindow(Window* newWindow) {}
    virtual void didMoveToWindow() {}
    virtual void didAddSubview(View* subview) {}
    virtual void willRemoveSubview(View* subview) {}

    // Layout pass: setNeedsLayout marks the view and schedules a pass on the main loop;
    // layoutIfNeeded runs it now for this view and everything below it.
    void setNeedsLayout();
    bool needsLayout() const { return needsLayout_; }
    void layoutIfNeeded();
    virtual void layoutSubviews() {}
    virtual Size sizeThatFits(Size size) const { return bounds_.size; }
    void sizeToFit();
    void setNeedsDisplay() { ++displayRequests_; }
    int displayRequestCount() const { return displayRequests_; }
    // Custom drawing, in bounds coordinates, into currentGraphicsContext() (set by the
    // renderer). The background colour is already filled; subviews draw on top.
    virtual void drawRect(const Rect& rect) {}
    // Whether what drawRect draws changes with no work on the main loop (pictures another
    // thread hands over): such a view calls pictureChangedOffMainLoop() (render.h) after
    // each new picture, and whoever shows the screen draws its box again then.
    virtual bool changesOffMainLoop() const { return false; }

    // Layout constraints installed on this view (placing it or its subviews), applied by
    // the layout pass of the superview of the views they place, before layoutSubviews.
    void addConstraint(std::shared_ptr<LayoutConstraint> constraint);
    void removeConstraint(const LayoutConstraint* constraint);
    const std::vector<std::shared_ptr<LayoutConstraint>>& constraints() const {
        return constraints_;
    }

    // Raw touches (the test driver's fingers), in the order the platform delivers them.
    virtual void touchesBegan(const TouchSet& touches) {}
    virtual void touchesMoved(const TouchSet& touches) {}
    virtual void touchesEnded(const TouchSet& touches) {}
    virtual void touchesCancelled(const TouchSet& touches) {}

    // Gestures.
    void addGestureRecognizer(std::shared_ptr<GestureRecognizer> recognizer);
    void removeGestureRecognizer(const GestureRecognizer* recognizer);
    const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const {
        return gestures_;
    }

    // Coordinates, through every bounds origin, position and transform on the way. A
    // rectangle that turns or scales on the way becomes the box around its corners.
    Point convertPoint(Point p, const View* to) const;
    Rect convertRect(const Rect& r, const View* to) const;

    // Gives up the keyboard if this view or one below it holds it. With force the text
    // input's delegate is not asked.
    bool endEditing(bool force);
    virtual bool isFirstResponder() const { return false; }

    // What the test driver matches by text; empty for plain views.
    virtual std::string displayText() const { return {}; }
    // One line for the tree dump.
    virtual std::string describe() const;
    // An overlay that takes the touches meant for the views under it (progress HUD).
    virtual bool isModalOverlay() const { return false; }

    // Animations apply their final values at once; the completion runs on the main loop's
    // clock after delay + duration, so a test advances time to see it.
    static void animate(double duration, const std::function<void()>& animations,
                        std::function<void(bool finished)> completion = {}, double delay = 0);
    static void performWithoutAnimation(const std::function<void()>& changes);
    // Inside an animation block (for views that record animated changes).
    static bool isInsideAnimation();

  protected:
    // Recomputes frames of autoresizing subviews after this view's size changed.
    void resizeSubviews(Size oldSize);

  private:
    friend class ViewController;
    friend class Window;
    void attach(std::shared_ptr<View> view, size_t index);
    void detach(View* view);
    void notifyWindowChange(Window* newWindow, bool did);
    void layoutTree();

    Point center_;
    Rect bounds_;
    AffineTransform transform_;
    bool hidden_ = false;
    double alpha_ = 1;
    std::optional<Color> backgroundColor_;
    std::optional<Color> tintColor_;
    bool opaque_ = true;
    Layer layer_;
    ContentMode contentMode_ = ContentMode::ScaleToFill;
    int tag_ = 0;
    bool userInteractionEnabled_ = true;
    unsigned autoresizingMask_ = AutoresizingNone;
    bool autoresizesSubviews_ = true;
    std::string accessibilityIdentifier_;
    bool needsLayout_ = true;
    int displayRequests_ = 0;
    View* superview_ = nullptr;
    ViewController* owner_ = nullptr;
    std::vector<std::shared_ptr<View>> subviews_;
    std::vector<std::shared_ptr<GestureRecognizer>> gestures_;
    std::vector<std::shared_ptr<LayoutConstraint>> constraints_;
};

}  // namespace platform
