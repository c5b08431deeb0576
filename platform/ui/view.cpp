/*
 * Keeps the tree of views: each view owns its subviews through shared pointers and points back at
 * its superview with a raw one. The add and insert calls work out an index and end in attach(),
 * which with detach() rewrites both links and runs the hooks around the change. A new size passes
 * down through resizeSubviews() and marks the view for layout, and layoutTree() later does the
 * work from the top down. Points are converted between views by climbing to the root and coming
 * down again, using the same centre, bounds and transform that frame() is computed from.
 */
#include "platform/ui/view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <cxxabi.h>

#include "platform/ui/gesture.h"
#include "platform/ui/layout_constraint.h"
#include "platform/ui/text_input.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"

namespace platform {

namespace {
// Depths rather than flags, so that nested animate() and performWithoutAnimation() calls each undo
// only their own step.
int animationDepth = 0;
int noAnimationDepth = 0;
}  // namespace

// Cuts after the last "::" that is outside angle brackets: "platform::Box<platform::View>" gives
// "Box<platform::View>". A name that cannot be demangled is used as the compiler spells it.
std::string demangledClassName(const std::type_info& type) {
    int status = 0;
    char* raw = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = status == 0 && raw ? raw : type.name();
    // The demangler's buffer comes from malloc and is the caller's to free; on failure it is null,
    // which free accepts.
    std::free(raw);
    // Drop namespaces, but not colons inside template arguments.
    size_t cut = std::string::npos, depth = 0;
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '<') ++depth;
        if (name[i] == '>' && depth > 0) --depth;
        // Marks the second colon of the pair, so the name starts one past it.
        if (depth == 0 && name[i] == ':' && i + 1 < name.size() && name[i + 1] == ':') cut = i + 1;
    }
    return cut == std::string::npos ? name : name.substr(cut + 1);
}

std::string Object::className() const {
    return demangledClassName(typeid(*this));
}

View::View() {
    OKAVO_ASSERT_MAIN_THREAD();
    ensureUiResetHook();
}

View::View(const Rect& frame) : View() {
    setFrame(frame);
}

View::~View() {
    // A subview can outlive this view when someone else shares it, and must not keep a pointer to
    // a dead superview.
    for (auto& v : subviews_) v->superview_ = nullptr;
}

// The frame is not stored but derived from centre, bounds size and transform. Under a transform it
// is the box around the four moved corners: 100 by 50 centred on (50, 25), given a quarter turn,
// has the frame (25, -25, 50, 100).
Rect View::frame() const {
    Size s = bounds_.size;
    if (transform_.isIdentity()) {
        return {center_.x - s.width / 2, center_.y - s.height / 2, s.width, s.height};
    }
    Point corners[4] = {{-s.width / 2, -s.height / 2},
                        {s.width / 2, -s.height / 2},
                        {-s.width / 2, s.height / 2},
                        {s.width / 2, s.height / 2}};
    double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
    for (auto c : corners) {
        Point p = transform_.apply(c);
        minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
    }
    return {center_.x + minX, center_.y + minY, maxX - minX, maxY - minY};
}

void View::setFrame(const Rect& f) {
    Size old = bounds_.size;
    Size s{std::max(0.0, f.width()), std::max(0.0, f.height())};
    center_ = {f.x() + f.width() / 2, f.y() + f.height() / 2};
    bounds_.size = s;
    // A move alone leaves the subviews as they are, since their places are relative to this view;
    // only a new size resizes them and asks for layout.
    if (!(old == s)) {
        resizeSubviews(old);
        setNeedsLayout();
    }
}

// The centre stays put, so a new size grows or shrinks the view about its middle. A new origin
// only shifts what the view shows of its content and asks for no layout.
void View::setBounds(const Rect& b) {
    Size old = bounds_.size;
    bounds_ = b;
    bounds_.size = {std::max(0.0, b.width()), std::max(0.0, b.height())};
    if (!(old == bounds_.size)) {
        resizeSubviews(old);
        setNeedsLayout();
    }
}

void View::setHidden(bool hidden) {
    hidden_ = hidden;
}

void View::setAlpha(double alpha) {
    alpha_ = std::clamp(alpha, 0.0, 1.0);
}

// The nearest tint set on the view or above it wins, so a view without its own follows its
// superview's changes at once.
Color View::tintColor() const {
    for (const View* v = this; v; v = v->superview_) {
        if (v->tintColor_) return *v->tintColor_;
    }
    return Color::systemBlue();
}

// Works on each axis by itself, from the size before the change. With an old width of 100 and a
// new one of 200, a subview at 20 that is 20 wide with width and right margin flexible shares the
// extra 100 as 20 to 60: it becomes 45 wide, and the right margin grows from 60 to 135.
void View::resizeSubviews(Size oldSize) {
    if (!autoresizesSubviews_) return;
    Size newSize = bounds_.size;
    for (auto& v : subviews_) {
        unsigned m = v->autoresizingMask_;
        if (m == AutoresizingNone) continue;
        Rect f = v->frame();
        auto axis = [](double pos, double len, double oldTotal, double delta, bool flexLead,
                       bool flexLen, bool flexTrail, double& outPos, double& outLen) {
            outPos = pos, outLen = len;
            double lead = flexLead ? pos : 0, mid = flexLen ? len : 0;
            double trail = flexTrail ? oldTotal - pos - len : 0;
            int flexible = int(flexLead) + int(flexLen) + int(flexTrail);
            // Nothing flexible on this axis: position and length stay, even if the other axis
            // changes.
            if (flexible == 0) return;
            double sum = lead + mid + trail;
            // Each flexible part takes a share of the change in proportion to its size.
            auto share = [&](bool flex, double part) {
                if (!flex) return 0.0;
                // Flexible parts that add up to nothing have no proportions to go by, so they
                // split the change evenly, which also avoids dividing by zero.
                return sum > 0 ? delta * part / sum : delta / flexible;
            };
            outPos = pos + share(flexLead, lead);
            outLen = std::max(0.0, len + share(flexLen, mid));
        };
        double x, w, y, h;
        axis(f.x(), f.width(), oldSize.width, newSize.width - oldSize.width,
             m & AutoresizingFlexibleLeftMargin, m & AutoresizingFlexibleWidth,
             m & AutoresizingFlexibleRightMargin, x, w);
        axis(f.y(), f.height(), oldSize.height, newSize.height - oldSize.height,
             m & AutoresizingFlexibleTopMargin, m & AutoresizingFlexibleHeight,
             m & AutoresizingFlexibleBottomMargin, y, h);
        // Going through setFrame() carries the change on to the subview's own subviews.
        v->setFrame({x, y, w, h});
    }
}

void View::addSubview(std::shared_ptr<View> view) {
    if (!view) return;
    size_t index = subviews_.size();
    // attach() counts the index after the view has left the list, so with three subviews, one of
    // them moving, the last place is 2 and not 3.
    if (view->superview_ == this) --index;  // moving to the front
    attach(std::move(view), index);
}

void View::insertSubview(std::shared_ptr<View> view, size_t index) {
    if (!view) return;
    attach(std::move(view), index);
}

void View::insertSubviewBelow(std::shared_ptr<View> view, const View* sibling) {
    if (!view) return;
    auto it = std::find_if(subviews_.begin(), subviews_.end(),
                           [&](const auto& v) { return v.get() == sibling; });
    if (it == subviews_.end()) return addSubview(std::move(view));
    size_t index = size_t(it - subviews_.begin());
    if (view->superview_ == this) {
        auto own = std::find(subviews_.begin(), subviews_.end(), view);
        // Taking the view out moves everything behind it down by one. Moving A below C in [A, B,
        // C] turns index 2 into 1 and gives [B, A, C].
        if (own != subviews_.end() && size_t(own - subviews_.begin()) < index) --index;
    }
    attach(std::move(view), index);
}

void View::insertSubviewAbove(std::shared_ptr<View> view, const View* sibling) {
    if (!view) return;
    auto it = std::find_if(subviews_.begin(), subviews_.end(),
                           [&](const auto& v) { return v.get() == sibling; });
    if (it == subviews_.end()) return addSubview(std::move(view));
    // One past the sibling, with the same correction as below when the view is already in this
    // list and stands before that place.
    size_t index = size_t(it - subviews_.begin()) + 1;
    if (view->superview_ == this) {
        auto own = std::find(subviews_.begin(), subviews_.end(), view);
        if (own != subviews_.end() && size_t(own - subviews_.begin()) < index) --index;
    }
    attach(std::move(view), index);
}

// The index is a place in the list without the view; one past the end means the front. The "will"
// hooks run before the links change and the "did" hooks after, and the window hooks run only if
// the window really differs.
void View::attach(std::shared_ptr<View> view, size_t index) {
    OKAVO_ASSERT_MAIN_THREAD();
    if (view.get() == this || isDescendantOf(view.get())) return;  // no cycles
    // Read before anything is unlinked, because window() is found by walking up the superviews.
    Window* oldWindow = view->window();
    Window* newWindow = window();
    if (view->superview_ == this) {
        // Only a change of order.
        auto it = std::find(subviews_.begin(), subviews_.end(), view);
        subviews_.erase(it);
        subviews_.insert(subviews_.begin() + std::min(index, subviews_.size()), view);
        // No hooks and no layout request, as neither the superview nor the window has changed.
        return;
    }
    bool windowChanges = oldWindow != newWindow;
    view->willMoveToSuperview(this);
    if (windowChanges) view->notifyWindowChange(newWindow, false);
    if (view->superview_) view->superview_->detach(view.get());
    // The shared pointer is moved into the list on the next line, so the later steps use this one.
    View* raw = view.get();
    subviews_.insert(subviews_.begin() + std::min(index, subviews_.size()), std::move(view));
    raw->superview_ = this;
    // Set directly, since the setNeedsLayout() on this view at the end schedules a pass that
    // reaches the new subview too.
    raw->needsLayout_ = true;
    if (windowChanges) raw->notifyWindowChange(newWindow, true);
    raw->didMoveToSuperview();
    didAddSubview(raw);
    setNeedsLayout();
}

// Only unlinks and tells this view through willRemoveSubview(); the move and window hooks are left
// to the callers, attach() and removeFromSuperview().
void View::detach(View* view) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(),
                           [&](const auto& v) { return v.get() == view; });
    if (it == subviews_.end()) return;
    willRemoveSubview(view);
    auto keep = *it;  // alive until the caller is done with it
    subviews_.erase(it);
    view->superview_ = nullptr;
}

void View::removeFromSuperview() {
    OKAVO_ASSERT_MAIN_THREAD();
    if (!superview_) return;
    // The superview's list may hold the last reference, and hooks still run on this view after
    // detach() has dropped it.
    auto keep = sharedView();
    Window* oldWindow = window();
    willMoveToSuperview(nullptr);
    if (oldWindow) notifyWindowChange(nullptr, false);
    // Whatever below this view holds the keyboard lets it go.
    if (oldWindow) endEditing(true);
    // Must come before detach(), which clears superview_.
    superview_->setNeedsLayout();
    superview_->detach(this);
    if (oldWindow) notifyWindowChange(nullptr, true);
    didMoveToSuperview();
}

// Tells this view first and then everything below it, in one walk before the change and another
// after it.
void View::notifyWindowChange(Window* newWindow, bool did) {
    if (did) {
        didMoveToWindow();
    } else {
        willMoveToWindow(newWindow);
    }
    // A hook may add or remove subviews, which would upset a loop over the live list.
    auto copy = subviews_;
    for (auto& v : copy) v->notifyWindowChange(newWindow, did);
}

// The end of the list is the front. Only the order changes, so no hooks run.
void View::bringSubviewToFront(const View* view) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(),
                           [&](const auto& v) { return v.get() == view; });
    if (it == subviews_.end()) return;
    auto v = *it;
    subviews_.erase(it);
    subviews_.push_back(std::move(v));
}

void View::sendSubviewToBack(const View* view) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(),
                           [&](const auto& v) { return v.get() == view; });
    if (it == subviews_.end()) return;
    auto v = *it;
    subviews_.erase(it);
    subviews_.insert(subviews_.begin(), std::move(v));
}

// A view counts as its own descendant, which attach() and endEditing() rely on; null is nobody's
// ancestor.
bool View::isDescendantOf(const View* other) const {
    if (!other) return false;
    for (const View* v = this; v; v = v->superview_) {
        if (v == other) return true;
    }
    return false;
}

// Depth first, starting with this view, so a match deep in an earlier subview wins over a later
// direct one.
View* View::viewWithTag(int tag) {
    if (tag_ == tag) return this;
    for (auto& v : subviews_) {
        if (View* found = v->viewWithTag(tag)) return found;
    }
    return nullptr;
}

Window* View::window() const {
    for (View* v = const_cast<View*>(this); v; v = v->superview_) {
        if (Window* w = v->asWindow()) return w;
    }
    return nullptr;
}

// A view with no window at its root is not visible. Each alpha on the way up is tested by itself
// and not multiplied, so 0.05 inside 0.05 still counts as visible.
bool View::isEffectivelyVisible() const {
    const View* v = this;
    for (; v; v = v->superview_) {
        if (v->hidden_ || v->alpha_ < 0.01) return false;
        if (!v->superview_) break;
    }
    return v && const_cast<View*>(v)->asWindow() != nullptr;
}

void View::setNeedsLayout() {
    needsLayout_ = true;
    if (Window* w = window()) w->scheduleLayout();
}

void View::layoutIfNeeded() {
    OKAVO_ASSERT_MAIN_THREAD();
    layoutTree();
}

// A superview goes before its subviews, because its layout may resize them and mark them, and the
// same pass then picks them up. Views not marked are still walked through, since something below
// them may be.
void View::layoutTree() {
    // The callbacks below may drop the last outside reference to this view.
    auto keep = weak_from_this().lock();
    if (needsLayout_) {
        needsLayout_ = false;
        ViewController* vc = owner_;
        if (vc) vc->viewWillLayoutSubviews();
        // Constraints are applied first, so layoutSubviews() sees the frames they give and can
        // still adjust them.
        applyLayoutConstraints(*this);
        layoutSubviews();
        // The callbacks may have given the view another controller or none; only the one that was
        // told of the start hears of the end.
        if (owner_ == vc && vc) {
            vc->layoutChildViews();
            vc->viewDidLayoutSubviews();
        }
        // What the view changed on itself while laying out does not ask for another pass.
        needsLayout_ = false;
    }
    auto copy = subviews_;
    for (auto& v : copy) {
        // Laying out an earlier subview may have taken this one out or moved it elsewhere.
        if (v->superview_ == this) v->layoutTree();
    }
}

void View::sizeToFit() {
    Size s = sizeThatFits(bounds_.size);
    Rect f = frame();
    setFrame({f.x(), f.y(), s.width, s.height});
}

void View::addGestureRecognizer(std::shared_ptr<GestureRecognizer> recognizer) {
    if (!recognizer) return;
    // A recognizer serves one view at a time. Adding it again to the same view takes it out first,
    // so it is never listed twice.
    if (View* old = recognizer->view()) old->removeGestureRecognizer(recognizer.get());
    recognizer->view_ = this;
    gestures_.push_back(std::move(recognizer));
}

void View::removeGestureRecognizer(const GestureRecognizer* recognizer) {
    auto it = std::find_if(gestures_.begin(), gestures_.end(),
                           [&](const auto& g) { return g.get() == recognizer; });
    if (it == gestures_.end()) return;
    (*it)->view_ = nullptr;
    gestures_.erase(it);
}

namespace {

// A point of `v`'s bounds in its superview's coordinates: about its centre, through its
// transform, as the renderer draws it.
Point outOf(const View& v, Point p) {
    const Rect b = v.bounds();
    // Measured from the middle of the bounds, whose origin may be scrolled: with bounds (0, 100,
    // 200, 200) centred on (100, 100) and no transform, (10, 110) comes out as (10, 10).
    Point local{p.x - b.x() - b.width() / 2, p.y - b.y() - b.height() / 2};
    return v.center() + v.transform().apply(local);
}

// The other way; a view squashed flat by its transform holds no point.
Point into(const View& v, Point q) {
    const AffineTransform& t = v.transform();
    // The determinant of the linear part; zero means there is no inverse, and the NaN result fails
    // every comparison.
    const double det = t.a * t.d - t.b * t.c;
    if (det == 0) return {std::nan(""), std::nan("")};
    const double u = q.x - v.center().x - t.tx, w = q.y - v.center().y - t.ty;
    const Rect b = v.bounds();
    return {(t.d * u - t.c * w) / det + b.x() + b.width() / 2,
            (-t.b * u + t.a * w) / det + b.y() + b.height() / 2};
}

// Whether every transform from `v` up to its root only moves (a box keeps its size).
bool onlyMoves(const View* v) {
    // Stops short of the root, whose transform convertPoint() does not use either. Null stands for
    // root coordinates and passes.
    for (; v && v->superview(); v = v->superview()) {
        const AffineTransform& t = v->transform();
        if (t.a != 1 || t.b != 0 || t.c != 0 || t.d != 1) return false;
    }
    return true;
}

}  // namespace

// Both views must hang from the same root for the result to mean anything; a null `to` leaves the
// point in root coordinates.
Point View::convertPoint(Point p, const View* to) const {
    // Up to the root (whose own geometry places nothing), then down to `to`.
    for (const View* v = this; v->superview_; v = v->superview_) p = outOf(*v, p);
    if (!to) return p;
    std::vector<const View*> down;
    for (const View* v = to; v->superview_; v = v->superview_) down.push_back(v);
    // The list was gathered from `to` upwards, so it is walked backwards to go from the root down.
    for (auto it = down.rbegin(); it != down.rend(); ++it) p = into(**it, p);
    return p;
}

Rect View::convertRect(const Rect& r, const View* to) const {
    // The size is passed through untouched here, free of the rounding that subtracting converted
    // corners could bring.
    if (onlyMoves(this) && onlyMoves(to)) return {convertPoint(r.origin, to), r.size};
    // Turned or scaled on the way: the box around the four corners.
    const Point corners[4] = {r.origin,
                              {r.x() + r.width(), r.y()},
                              {r.x(), r.y() + r.height()},
                              {r.x() + r.width(), r.y() + r.height()}};
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    for (Point c : corners) {
        Point q = convertPoint(c, to);
        minX = std::min(minX, q.x), maxX = std::max(maxX, q.x);
        minY = std::min(minY, q.y), maxY = std::max(maxY, q.y);
    }
    return {minX, minY, maxX - minX, maxY - minY};
}

// True also when nothing at or below this view holds the keyboard, as there is then nothing to
// end.
bool View::endEditing(bool force) {
    View* responder = Keyboard::currentView();
    if (!responder || !responder->isDescendantOf(this)) return true;
    return Keyboard::resign(*Keyboard::current(), force);
}

// Mentions only what differs from a plain view, so an alpha of 0.5 adds " alpha=0.50" and a full
// one adds nothing.
std::string View::describe() const {
    std::string s = className() + " " + describeRect(frame());
    if (tag_ != 0) s += " tag=" + std::to_string(tag_);
    if (hidden_) s += " hidden";
    if (alpha_ < 1) {
        char buf[32];
        std::snprintf(buf, sizeof buf, " alpha=%.2f", alpha_);
        s += buf;
    }
    if (!userInteractionEnabled_) s += " no-touch";
    std::string text = displayText();
    if (!text.empty()) s += " \"" + text + "\"";
    return s;
}

// The changes are made at once; duration and delay only time the completion, so 0.3 and 0.1 call
// it after 0.4 seconds. It is given true in either case.
void View::animate(double duration, const std::function<void()>& animations,
                   std::function<void(bool)> completion, double delay) {
    ++animationDepth;
    if (animations) animations();
    --animationDepth;
    if (!completion) return;
    double wait = std::max(0.0, duration) + std::max(0.0, delay);
    if (wait <= 0 || noAnimationDepth > 0) {
        // Even with nothing to wait for, the completion goes through the queue, so it does not run
        // before animate() has returned.
        mainQueue().async([completion = std::move(completion)] { completion(true); });
    } else {
        mainQueue().after(wait, [completion = std::move(completion)] { completion(true); });
    }
}

void View::performWithoutAnimation(const std::function<void()>& changes) {
    ++noAnimationDepth;
    if (changes) changes();
    --noAnimationDepth;
}

bool View::isInsideAnimation() {
    // performWithoutAnimation() wins whichever of the two is the outer call.
    return animationDepth > 0 && noAnimationDepth == 0;
}

}  // namespace platform
