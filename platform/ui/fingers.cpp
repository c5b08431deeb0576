#include "platform/ui/fingers.h"

#include <cmath>

#include "platform/ui/scroll_view.h"

namespace platform {

Point Touch::convert(Point windowPoint, const View* in) const {
    if (!in) return windowPoint;
    // Window coordinates are those of the tree's root.
    const View* root = in;
    while (root->superview()) root = root->superview();
    return root->convertPoint(windowPoint, in);
}

namespace fingers {

namespace {

// The first enabled recogniser of type T that `accept` takes, from the view up through
// its ancestors (views that take no touches are passed over).
template <typename T, typename Accept>
std::pair<T*, View*> findRecognizer(View* target, Accept accept) {
    for (View* v = target; v; v = v->superview()) {
        if (!v->isUserInteractionEnabled()) continue;
        for (auto& g : v->gestureRecognizers()) {
            auto* t = dynamic_cast<T*>(g.get());
            if (t && t->isEnabled() && accept(*t)) return {t, v};
        }
    }
    return {nullptr, nullptr};
}

Point middle(View* v) {
    Rect b = v->bounds();
    return {b.midX(), b.midY()};
}

}  // namespace

bool swipe(TestDriver& driver, View* view, SwipeDirection direction) {
    driver.layout();
    if (!view || !driver.isTouchable(view)) return false;
    auto keep = view->sharedView();
    auto [g, on] = findRecognizer<SwipeGestureRecognizer>(
        view, [&](SwipeGestureRecognizer& s) { return (s.direction() & direction) != 0; });
    if (!g) return false;
    auto hold = g->sharedAs<GestureRecognizer>();
    bool taken = g->drive(GestureState::Ended, view->convertPoint(middle(view), on));
    driver.settle();
    return taken;
}

bool pinch(TestDriver& driver, View* view, double scale, int steps) {
    driver.layout();
    if (!view || !driver.isTouchable(view) || !(scale > 0)) return false;
    auto keep = view->sharedView();
    steps = std::max(1, steps);
    auto [g, on] =
        findRecognizer<PinchGestureRecognizer>(view, [](PinchGestureRecognizer&) { return true; });
    if (g) {
        auto hold = g->sharedAs<GestureRecognizer>();
        Point at = view->convertPoint(middle(view), on);
        if (!g->drive(GestureState::Began, at)) return false;
        double previous = 1;
        for (int i = 1; i <= steps; ++i) {
            // Evenly spaced on a log scale, as fingers spread at a steady rate.
            double s = std::pow(scale, double(i) / steps);
            g->moveTo(s, (s - previous) * 10);
            g->drive(GestureState::Changed, at);
            previous = s;
        }
        g->drive(GestureState::Ended, at);
        driver.settle();
        return true;
    }
    for (View* v = view; v; v = v->superview()) {
        if (auto* scroll = dynamic_cast<ScrollView*>(v); scroll && scroll->viewForZooming()) {
            auto hold = scroll->sharedView();
            if (!scroll->beginPinch()) return false;
            // The zoom follows the fingers step by step, as the recogniser's would.
            for (int i = 1; i <= steps; ++i) {
                scroll->pinchTo(std::pow(scale, double(i) / steps));
                driver.settle();
            }
            scroll->endPinch();
            driver.settle();
            return true;
        }
    }
    return false;
}

bool rotate(TestDriver& driver, View* view, double radians, int steps) {
    driver.layout();
    if (!view || !driver.isTouchable(view)) return false;
    auto keep = view->sharedView();
    steps = std::max(1, steps);
    auto [g, on] = findRecognizer<RotationGestureRecognizer>(
        view, [](RotationGestureRecognizer&) { return true; });
    if (!g) return false;
    auto hold = g->sharedAs<GestureRecognizer>();
    Point at = view->convertPoint(middle(view), on);
    if (!g->drive(GestureState::Began, at)) return false;
    for (int i = 1; i <= steps; ++i) {
        g->moveTo(radians * i / steps, radians / steps * 10);
        g->drive(GestureState::Changed, at);
    }
    g->drive(GestureState::Ended, at);
    driver.settle();
    return true;
}

bool touch(TestDriver& driver, View* view, const std::vector<Point>& points, bool cancelled) {
    driver.layout();
    if (!view || points.empty() || !driver.isTouchable(view) || !view->isUserInteractionEnabled()) {
        return false;
    }
    auto keep = view->sharedView();
    // The points are where the finger goes on the glass, read in the view's coordinates
    // as the touch starts (the view may move under the finger).
    std::vector<Point> glass;
    for (Point p : points) glass.push_back(view->convertPoint(p, nullptr));
    auto finger = std::make_shared<Touch>(view, glass.front());
    TouchSet set{finger};
    view->touchesBegan(set);
    for (size_t i = 1; i < glass.size(); ++i) {
        finger->moveTo(glass[i], TouchPhase::Moved);
        view->touchesMoved(set);
    }
    finger->moveTo(glass.back(), cancelled ? TouchPhase::Cancelled : TouchPhase::Ended);
    if (cancelled) {
        view->touchesCancelled(set);
    } else {
        view->touchesEnded(set);
    }
    driver.settle();
    return true;
}

}  // namespace fingers
}  // namespace platform
