#pragma once

#include <memory>
#include <vector>

#include "platform/ui/gesture.h"
#include "platform/ui/view.h"

namespace platform {

enum SwipeDirection : unsigned {
    SwipeDirectionRight = 1 << 0,
    SwipeDirectionLeft = 1 << 1,
    SwipeDirectionUp = 1 << 2,
    SwipeDirectionDown = 1 << 3,
};

// A quick flick in one of its directions (right by default). It recognises at once:
// its actions run once, in the ended state.
class SwipeGestureRecognizer : public GestureRecognizer {
  public:
    using GestureRecognizer::GestureRecognizer;
    unsigned direction() const { return direction_; }
    void setDirection(unsigned d) { direction_ = d; }
    int numberOfTouchesRequired() const { return touches_; }
    void setNumberOfTouchesRequired(int n) { touches_ = n; }

  private:
    unsigned direction_ = SwipeDirectionRight;
    int touches_ = 1;
};

// Two fingers moving apart or together. scale is relative to the fingers' distance when
// the gesture began (1 at the start).
class PinchGestureRecognizer : public GestureRecognizer {
  public:
    using GestureRecognizer::GestureRecognizer;
    double scale() const { return scale_; }
    void setScale(double s) { scale_ = s; }
    double velocity() const { return velocity_; }
    // Driver side.
    void moveTo(double scale, double velocity) { scale_ = scale, velocity_ = velocity; }

  protected:
    void willDrive(GestureState state) override {
        if (state == GestureState::Began) scale_ = 1, velocity_ = 0;
    }

  private:
    double scale_ = 1;
    double velocity_ = 0;
};

// Two fingers turning. rotation in radians since the gesture began, clockwise positive.
class RotationGestureRecognizer : public GestureRecognizer {
  public:
    using GestureRecognizer::GestureRecognizer;
    double rotation() const { return rotation_; }
    void setRotation(double r) { rotation_ = r; }
    double velocity() const { return velocity_; }
    void moveTo(double rotation, double velocity) { rotation_ = rotation, velocity_ = velocity; }

  protected:
    void willDrive(GestureState state) override {
        if (state == GestureState::Began) rotation_ = 0, velocity_ = 0;
    }

  private:
    double rotation_ = 0;
    double velocity_ = 0;
};

enum class TouchPhase { Began, Moved, Stationary, Ended, Cancelled };

// One finger on the glass, as the raw touch handlers see it. Locations are kept in the
// window's coordinates and converted on request.
class Touch {
  public:
    Touch(View* view, Point windowLocation)
        : view_(view), location_(windowLocation), previous_(windowLocation) {}

    View* view() const { return view_; }
    Window* window() const { return view_ ? view_->window() : nullptr; }
    TouchPhase phase() const { return phase_; }
    int tapCount() const { return 1; }
    // In the coordinates of `in` (the window's when null).
    Point locationInView(const View* in) const { return convert(location_, in); }
    Point previousLocationInView(const View* in) const { return convert(previous_, in); }

    // Driver side.
    void moveTo(Point windowLocation, TouchPhase phase) {
        previous_ = location_;
        location_ = windowLocation;
        phase_ = phase;
    }

  private:
    Point convert(Point windowPoint, const View* in) const;

    View* view_;
    Point location_, previous_;
    TouchPhase phase_ = TouchPhase::Began;
};

}  // namespace platform
