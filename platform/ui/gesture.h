#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/geometry.h"
#include "platform/ui/object.h"

namespace platform {

class View;

enum class GestureState { Possible, Began, Changed, Ended, Cancelled, Failed };

// Gesture recognisers are driven by the test driver (there are no real touches): it
// moves them through their states and they call their actions.
class GestureRecognizer : public Object {
  public:
    using Action = std::function<void(GestureRecognizer&)>;

    GestureRecognizer() = default;
    explicit GestureRecognizer(Action action) { addAction(std::move(action)); }

    void addAction(Action action) { actions_.push_back(std::move(action)); }
    View* view() const { return view_; }
    GestureState state() const { return state_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }
    bool cancelsTouchesInView() const { return cancelsTouchesInView_; }
    void setCancelsTouchesInView(bool v) { cancelsTouchesInView_ = v; }
    // Asked before the gesture begins; an empty one lets every gesture begin.
    void setShouldBegin(std::function<bool(GestureRecognizer&)> fn) {
        shouldBegin_ = std::move(fn);
    }
    // The touch location in the coordinates of `in` (the window's when null).
    Point locationInView(const View* in) const;

    // Moves to `state` at `location` (in the recogniser's view) and runs the actions.
    // Begin-type states ask shouldBegin first; false when refused or disabled.
    bool drive(GestureState state, Point location);

  protected:
    virtual void willDrive(GestureState state) {}

  private:
    friend class View;
    View* view_ = nullptr;
    GestureState state_ = GestureState::Possible;
    bool enabled_ = true;
    bool cancelsTouchesInView_ = true;
    Point location_;
    std::vector<Action> actions_;
    std::function<bool(GestureRecognizer&)> shouldBegin_;
};

class TapGestureRecognizer : public GestureRecognizer {
  public:
    using GestureRecognizer::GestureRecognizer;
    int numberOfTapsRequired() const { return taps_; }
    void setNumberOfTapsRequired(int n) { taps_ = n; }

  private:
    int taps_ = 1;
};

class LongPressGestureRecognizer : public GestureRecognizer {
  public:
    using GestureRecognizer::GestureRecognizer;
    double minimumPressDuration() const { return minimumPressDuration_; }
    void setMinimumPressDuration(double s) { minimumPressDuration_ = s; }

  private:
    double minimumPressDuration_ = 0.5;
};

class PanGestureRecognizer : public GestureRecognizer {
  public:
    using GestureRecognizer::GestureRecognizer;
    // Movement since the gesture began, in the coordinates of `in` (translations are the
    // same in every view here).
    Point translationInView(const View* in) const { return translation_; }
    void setTranslation(Point t, const View* in) { translation_ = t; }
    Point velocityInView(const View* in) const { return velocity_; }
    // Driver side: the touch moved to `translation` from its start, at `velocity`.
    void moveTo(Point translation, Point velocity) {
        translation_ = translation;
        velocity_ = velocity;
    }

  protected:
    void willDrive(GestureState state) override {
        if (state == GestureState::Began) translation_ = {}, velocity_ = {};
    }

  private:
    Point translation_;
    Point velocity_;
};

}  // namespace platform
