#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/view.h"

namespace platform {

class GraphicsContext;

// A change of one layer property over time, on the main loop's clock (linear).
struct BasicAnimation {
    std::string keyPath;
    // Empty: from the value on screen when the animation is added.
    std::optional<double> fromValue;
    std::optional<double> toValue;  // empty: to the new model value
    double duration = 0.25;         // the platform's default
};

// A layer with numeric properties of its own (a progress, an angle) that can animate: the
// model value changes at once, the presentation value (what is drawn) follows the running
// animation on the main loop's clock. Subclasses decide which keys animate
// (actionForKey) and which redraw (needsDisplayForKey), and draw in drawInContext.
class AnimatedLayer : public Object {
  public:
    AnimatedLayer() = default;

    // The model value (0 for a key never set). While the layer draws, the presentation
    // value: the platform draws a copy of the layer with those.
    double value(const std::string& key) const;
    // Sets the model value and runs the key's action (an animation, or none).
    void setValue(const std::string& key, double v);
    // The value on screen now.
    double presentationValue(const std::string& key) const;

    // The animation to run when `key` changes; none by default.
    virtual std::optional<BasicAnimation> actionForKey(const std::string& key) {
        return std::nullopt;
    }
    virtual bool needsDisplayForKey(const std::string& key) const { return false; }
    virtual void drawInContext(GraphicsContext& context) {}

    void addAnimation(BasicAnimation animation);
    void removeAllAnimations();
    bool isAnimating(const std::string& key) const;
    std::vector<std::string> animationKeys() const;

    void setNeedsDisplay();
    int displayCount() const { return displayRequests_; }
    Rect bounds() const { return bounds_; }
    void setBounds(const Rect& b) { bounds_ = b; }
    // The view this layer draws (set by LayerView).
    View* delegateView() const { return view_; }

    // Draws with the presentation values now (the renderer calls this).
    void drawPresentation(GraphicsContext& context);

  private:
    friend class LayerView;
    struct Running {
        double from, to, start, duration;
        uint64_t id;
    };
    std::map<std::string, double> model_;
    std::map<std::string, Running> running_;
    uint64_t nextId_ = 1;
    int displayRequests_ = 0;
    bool drawing_ = false;
    Rect bounds_;
    View* view_ = nullptr;
};

// A view drawn by its layer, made by makeLayer() on first use (the platform's layer
// class). Its drawRect draws the layer's presentation.
class LayerView : public View {
  public:
    LayerView() = default;
    explicit LayerView(const Rect& frame) : View(frame) {}
    ~LayerView() override;

    AnimatedLayer& animatedLayer();
    void drawRect(const Rect& rect) override;

  protected:
    virtual std::shared_ptr<AnimatedLayer> makeLayer() { return std::make_shared<AnimatedLayer>(); }

  private:
    std::shared_ptr<AnimatedLayer> layer_;
};

}  // namespace platform
