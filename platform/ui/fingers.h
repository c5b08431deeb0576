#pragma once

#include <vector>

#include "platform/ui/gesture_kinds.h"
#include "platform/ui/test_driver.h"

namespace platform {

class ScrollView;

// The test driver's other fingers: swipes, pinches, turns and raw touches. Each acts the
// way a finger on `view` would (refused when the view could not be touched, see
// TestDriver), reaches only the recognisers of its own kind, and answers whether
// anything took it. The main loop's due work and a layout pass follow each gesture.
namespace fingers {

// The first swipe recogniser for that direction, on the view or an ancestor.
bool swipe(TestDriver& driver, View* view, SwipeDirection direction);
// Pinch to `scale` in `steps`: the first pinch recogniser on the view or an ancestor, else
// the nearest scroll view that zooms.
bool pinch(TestDriver& driver, View* view, double scale, int steps = 3);
// Turn by `radians` (clockwise positive) in `steps`.
bool rotate(TestDriver& driver, View* view, double radians, int steps = 3);
// One finger through `points` (the view's coordinates): began at the first, moved through
// the rest, then ended (or cancelled). The touches go to the view itself.
bool touch(TestDriver& driver, View* view, const std::vector<Point>& points,
           bool cancelled = false);

}  // namespace fingers
}  // namespace platform
