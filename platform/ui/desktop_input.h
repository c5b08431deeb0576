#pragma once

// A mouse and a keyboard standing in for the finger and the on-screen keyboard. They know
// nothing of any windowing system: a presenter hands them positions in points of the screen
// and the text typed, and they reach the views through the same recognisers, controls and
// text inputs the test driver uses.

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/ui/geometry.h"
#include "platform/ui/test_driver.h"

namespace platform {

class Control;
class GestureRecognizer;
class PanGestureRecognizer;
class PinchGestureRecognizer;
class LongPressGestureRecognizer;
class ScrollView;
class Slider;
class Touch;
class View;

// One finger driven by a pointer. Press, move and release in screen points; the time is
// the main loop's. A press that rests becomes a long press, one that lifts soon after
// without moving a tap; a moving one drives a pan recogniser, else a swipe, a slider or
// the scroll view under it. A two-finger press (a held modifier or the right button)
// pinches: moving up spreads the fingers, moving down closes them.
//
// Of scroll views inside one another, a drag goes to the innermost that can still move
// along the drag's main direction, else the next one out, as on the phone; one that
// reaches its edge in the middle of the drag hands the rest of it to the next one out
// that can move that way (a zoomed photo pans to its edge, then its pager turns).
class PointerFinger {
  public:
    static constexpr double kSlop = 8;           // points before a press becomes a drag
    static constexpr double kPinchPoints = 150;  // vertical points per factor of e
    static constexpr double kSwipeSpeed = 300;   // points per second for a flick
    // Wheel turns closer together than this are one gesture.
    static constexpr double kWheelGestureGap = 0.3;
    // Wheel points in one gesture that turn a page.
    static constexpr double kWheelPagePoints = 20;

    PointerFinger();
    ~PointerFinger();

    void press(Point p, bool twoFingers = false);
    void move(Point p);
    void release(Point p);
    // The system took the touch (the window lost the pointer).
    void cancel();
    // A resting press becomes a long press once it is due (longPressDue); true when that
    // changed anything.
    bool tick();
    // When a press resting where it is becomes a long press (the main loop's clock); none
    // while none can.
    std::optional<double> longPressDue() const;
    bool isDown() const { return down_; }
    // The wheel: scrolls the scroll view under `p` by `delta` points (positive y: down
    // the content). A paging scroll view turns one page a gesture instead, and its delegate
    // hears it as a drag that ends on that page. False when nothing scrolled.
    bool wheel(Point p, Point delta);

  private:
    enum class Mode { Pressed, LongPress, Pan, Swipe, Scroll, Slide, ControlDrag, Pinch, Idle };
    Point velocity() const;
    void decideDrag();
    void scrollTo(Point p);
    void tapAt(Point p);
    void finish();

    TestDriver driver_;
    bool down_ = false;
    Mode mode_ = Mode::Idle;
    std::shared_ptr<View> target_;
    std::shared_ptr<Touch> touch_;
    Point start_, last_;
    double startTime_ = 0;
    struct Sample {
        double time;
        Point p;
    };
    std::vector<Sample> samples_;
    Control* control_ = nullptr;  // kept alive by target_
    std::shared_ptr<GestureRecognizer> recognizer_;
    View* recognizerView_ = nullptr;
    ScrollView* scroll_ = nullptr;
    std::shared_ptr<View> scrollKeep_;
    Point scrollStart_;
    bool horizontal_ = false;  // the drag's main direction
    double sliderStart_ = 0;
    // The wheel's gesture: when it last turned, what it moved.
    double wheelLast_ = -1;
    double wheelPaged_ = 0;
    bool wheelScrolled_ = false, wheelTurned_ = false;
};

// The keyboard, for whichever text input holds it (Keyboard::current()). Each answers
// whether something took the key.
namespace keys {

// Committed text: a keystroke or an input method's result. A line break in it is the
// return key.
bool text(std::string_view utf8);
// A paste: the whole text as one change at the caret, line breaks and all (a one-line
// field keeps none of them).
bool paste(std::string_view utf8);
// An input method's composition in progress (empty ends it).
bool composition(std::string_view utf8);
bool backspace();
bool enter();
// Moves the caret by `characters` (negative: left), collapsing the selection.
bool moveCaret(int characters);
// Back, where there is a way back (Escape): an alert's cancel button; on a screen pushed
// or presented, its bar's back button, else its first left item, else the close control
// the screen names, else what the finder names (screens that draw their own bar). Nothing
// on a tab's first screen.
bool back();
// Finds a screen's own back button when its navigation bar offers none; null: none.
void setBackButtonFinder(std::function<View*()> finder);

}  // namespace keys
}  // namespace platform
