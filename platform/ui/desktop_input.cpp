#include "platform/ui/desktop_input.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <type_traits>

#include "platform/foundation/runloop.h"
#include "platform/ui/alert.h"
#include "platform/ui/control.h"
#include "platform/ui/gesture.h"
#include "platform/ui/gesture_kinds.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/table_view.h"
#include "platform/ui/text_input.h"
#include "platform/ui/window.h"

namespace platform {

namespace {

// The first enabled recogniser of type T from `v` up through the views that take touches.
template <typename T>
std::pair<T*, View*> recognizerFor(View* v, unsigned swipeDirection = 0) {
    for (; v; v = v->superview()) {
        if (!v->isUserInteractionEnabled()) continue;
        for (auto& g : v->gestureRecognizers()) {
            auto* t = dynamic_cast<T*>(g.get());
            if (!t || !t->isEnabled()) continue;
            if constexpr (std::is_same_v<T, SwipeGestureRecognizer>) {
                if (swipeDirection && !(t->direction() & swipeDirection)) continue;
            }
            return {t, v};
        }
    }
    return {nullptr, nullptr};
}

// Screen points are the window's: windows fill the screen from its origin.
Point inView(Point p, View* v) {
    Window* w = v->window();
    return w ? w->convertPoint(p, v) : p;
}

double distance(Point a, Point b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

double along(Point p, bool horizontal) {
    return horizontal ? p.x : p.y;
}

void setAlong(Point& p, bool horizontal, double value) {
    (horizontal ? p.x : p.y) = value;
}

// The offsets the content rests between along one axis.
std::pair<double, double> limits(ScrollView* s, bool horizontal) {
    return {along(s->minOffset(), horizontal), along(s->maxOffset(), horizontal)};
}

// Whether a finger moves the content along that axis at all: it is longer than the view,
// or the view bounces that way whatever its length (lists).
bool scrollsAlong(ScrollView* s, bool horizontal) {
    const auto [lo, hi] = limits(s, horizontal);
    if (hi - lo > 0.5) return true;
    return !horizontal && s->bounces() &&
           (s->alwaysBounceVertical() || s->refreshHeader() || s->refreshFooter());
}

// Whether the offset can still grow (sign > 0) or shrink along that axis.
bool hasRoom(ScrollView* s, bool horizontal, double sign) {
    const auto [lo, hi] = limits(s, horizontal);
    if (hi - lo <= 0.5) return false;
    const double at = along(s->contentOffset(), horizontal);
    return sign > 0 ? at < hi - 0.5 : at > lo + 0.5;
}

bool takesDrags(ScrollView* s) {
    return s && s->isScrollEnabled() && s->isUserInteractionEnabled();
}

// The first scroll view from `v` outwards that takes drags and can move the offset `sign`
// way along that axis.
ScrollView* withRoom(View* v, bool horizontal, double sign) {
    for (; v; v = v->superview()) {
        auto* s = dynamic_cast<ScrollView*>(v);
        if (takesDrags(s) && hasRoom(s, horizontal, sign)) return s;
    }
    return nullptr;
}

}  // namespace

PointerFinger::PointerFinger() = default;
PointerFinger::~PointerFinger() = default;

void PointerFinger::press(Point p, bool twoFingers) {
    if (down_) cancel();
    View* hit = hitTest(p);
    if (!hit) return;
    down_ = true;
    target_ = hit->sharedView();
    start_ = last_ = p;
    startTime_ = monotonicNow();
    samples_ = {{startTime_, p}};
    control_ = nullptr;
    recognizer_.reset();
    recognizerView_ = nullptr;
    scroll_ = nullptr;
    scrollKeep_.reset();
    if (twoFingers) {
        mode_ = Mode::Pinch;
        auto [pinch, on] = recognizerFor<PinchGestureRecognizer>(hit);
        if (pinch) {
            auto keep = pinch->sharedAs<GestureRecognizer>();
            if (pinch->drive(GestureState::Began, inView(p, on))) {
                recognizer_ = keep;
                recognizerView_ = on;
                return;
            }
        }
        // Else the scroll view that zooms under the fingers, as its own pinch follows them.
        for (View* v = hit; v; v = v->superview()) {
            auto* s = dynamic_cast<ScrollView*>(v);
            if (!s) continue;
            auto keep = s->sharedView();
            if (s->beginPinch()) {
                scroll_ = s;
                scrollKeep_ = std::move(keep);
                break;
            }
        }
        driver_.settle();
        return;
    }
    mode_ = Mode::Pressed;
    touch_ = std::make_shared<Touch>(hit, p);
    hit->touchesBegan({touch_});
    for (View* v = hit; v; v = v->superview()) {
        if (auto* c = dynamic_cast<Control*>(v)) {
            if (c->touchDown()) control_ = c;
            break;
        }
    }
    driver_.settle();
}

Point PointerFinger::velocity() const {
    // Over the last tenth of a second, as a flick is judged by how it ends.
    if (samples_.size() < 2) return {};
    const Sample& end = samples_.back();
    const Sample* from = &samples_.front();
    for (const Sample& s : samples_) {
        if (end.time - s.time <= 0.1) {
            from = &s;
            break;
        }
    }
    double dt = end.time - from->time;
    if (dt <= 1e-3) return {};
    return {(end.p.x - from->p.x) / dt, (end.p.y - from->p.y) / dt};
}

void PointerFinger::decideDrag() {
    View* t = target_.get();
    if (auto* slider = dynamic_cast<Slider*>(control_)) {
        mode_ = Mode::Slide;
        sliderStart_ = slider->value();
        return;
    }
    auto [pan, panView] = recognizerFor<PanGestureRecognizer>(t);
    if (pan) {
        auto keep = pan->sharedAs<GestureRecognizer>();
        if (pan->drive(GestureState::Began, inView(start_, panView))) {
            if (control_) control_->touchCancel(), control_ = nullptr;
            recognizer_ = keep;
            recognizerView_ = panView;
            mode_ = Mode::Pan;
            return;
        }
    }
    if (recognizerFor<SwipeGestureRecognizer>(t).first) {
        if (control_) control_->touchCancel(), control_ = nullptr;
        mode_ = Mode::Swipe;
        return;
    }
    // The innermost scroll view that can move the way the finger goes; else the innermost
    // that scrolls along that direction (it bounces at its edge); else one that scrolls
    // at all.
    const Point d = last_ - start_;
    horizontal_ = std::abs(d.x) > std::abs(d.y);
    const double sign = along(d, horizontal_) > 0 ? -1 : 1;  // the offset moves against it
    ScrollView* chosen = withRoom(t, horizontal_, sign);
    for (int pass = 0; !chosen && pass < 2; ++pass) {
        for (View* v = t; v && !chosen; v = v->superview()) {
            auto* s = dynamic_cast<ScrollView*>(v);
            if (!takesDrags(s)) continue;
            if (scrollsAlong(s, horizontal_) || (pass == 1 && scrollsAlong(s, !horizontal_)))
                chosen = s;
        }
    }
    if (chosen) {
        if (control_) control_->touchCancel(), control_ = nullptr;
        scroll_ = chosen;
        scrollKeep_ = chosen->sharedView();
        scrollStart_ = chosen->contentOffset();
        mode_ = Mode::Scroll;
        return;
    }
    mode_ = control_ ? Mode::ControlDrag : Mode::Idle;
}

void PointerFinger::move(Point p) {
    if (!down_) return;
    auto keep = target_;
    last_ = p;
    const double now = monotonicNow();
    samples_.push_back({now, p});
    if (samples_.size() > 64) samples_.erase(samples_.begin(), samples_.begin() + 32);
    if (mode_ == Mode::Pinch) {
        const double scale = std::exp((start_.y - p.y) / kPinchPoints);
        if (auto* pinch = dynamic_cast<PinchGestureRecognizer*>(recognizer_.get())) {
            pinch->moveTo(scale, -velocity().y / kPinchPoints);
            pinch->drive(GestureState::Changed, pinch->locationInView(recognizerView_));
        } else if (scroll_) {
            scroll_->pinchTo(scale);
        } else {
            return;
        }
        driver_.settle();
        return;
    }
    if (touch_) {
        touch_->moveTo(p, TouchPhase::Moved);
        target_->touchesMoved({touch_});
    }
    if (mode_ == Mode::Pressed && distance(p, start_) > kSlop) decideDrag();
    switch (mode_) {
        case Mode::Pan: {
            auto* pan = static_cast<PanGestureRecognizer*>(recognizer_.get());
            pan->moveTo(p - start_, velocity());
            Point at = inView(p, recognizerView_);
            pan->drive(GestureState::Changed, at);
            break;
        }
        case Mode::Scroll:
            scrollTo(p);
            break;
        case Mode::Slide: {
            auto* slider = static_cast<Slider*>(control_);
            Rect b = slider->bounds();
            Point local = inView(p, slider);
            double f = b.width() > 0 ? std::clamp((local.x - b.x()) / b.width(), 0.0, 1.0) : 0;
            double before = slider->value();
            slider->setValue(slider->minimumValue() +
                             f * (slider->maximumValue() - slider->minimumValue()));
            if (slider->isContinuous() && slider->value() != before)
                slider->sendActions(ControlEventValueChanged);
            break;
        }
        default:
            break;
    }
    driver_.settle();
}

void PointerFinger::scrollTo(Point p) {
    for (;;) {
        Point offset = scrollStart_ - (p - start_);
        bool handedOver = false;
        for (bool horizontal : {true, false}) {
            if (!scrollsAlong(scroll_, horizontal)) {
                setAlong(offset, horizontal, along(scrollStart_, horizontal));
                continue;
            }
            const auto [lo, hi] = limits(scroll_, horizontal);
            const double at = along(offset, horizontal);
            if (at >= lo && at <= hi) continue;
            const double edge = at < lo ? lo : hi;
            // Past its edge along the drag: the rest of the drag moves the next one out
            // that can go that way, as if the finger had begun on it there.
            if (horizontal == horizontal_) {
                ScrollView* outer = scroll_->superview()
                                        ? withRoom(scroll_->superview(), horizontal, at - edge)
                                        : nullptr;
                if (outer) {
                    Point rest = offset;
                    setAlong(rest, horizontal, edge);
                    // The inner view's drag ends at its edge.
                    scroll_->drag(rest);
                    Point from = start_;
                    setAlong(from, horizontal, along(p, horizontal) + (at - edge));
                    start_ = from;
                    scroll_ = outer;
                    scrollKeep_ = outer->sharedView();
                    scrollStart_ = outer->contentOffset();
                    handedOver = true;
                    break;
                }
            }
            // Past the edges the content follows at half the pace, as it does on glass.
            setAlong(offset, horizontal, scroll_->bounces() ? edge + (at - edge) / 2 : edge);
        }
        if (handedOver) continue;
        scroll_->setContentOffset(offset);
        return;
    }
}

std::optional<double> PointerFinger::longPressDue() const {
    if (!down_ || mode_ != Mode::Pressed) return std::nullopt;
    auto [lp, on] = recognizerFor<LongPressGestureRecognizer>(target_.get());
    // A control held down keeps the touch (a hold-to-talk button is held for long).
    if (!lp || (control_ && !on->isDescendantOf(control_))) return std::nullopt;
    return startTime_ + lp->minimumPressDuration();
}

bool PointerFinger::tick() {
    const std::optional<double> due = longPressDue();
    if (!due || monotonicNow() < *due) return false;
    auto [lp, on] = recognizerFor<LongPressGestureRecognizer>(target_.get());
    auto keep = lp->sharedAs<GestureRecognizer>();
    Point at = inView(start_, on);
    if (!lp->drive(GestureState::Began, at)) {
        mode_ = Mode::Idle;
        return true;
    }
    if (control_) control_->touchCancel(), control_ = nullptr;
    recognizer_ = keep;
    recognizerView_ = on;
    mode_ = Mode::LongPress;
    driver_.settle();
    return true;
}

void PointerFinger::tapAt(Point p) {
    View* t = target_.get();
    if (control_) {
        Point local = inView(p, control_);
        control_->touchUp(control_->bounds().contains(local));
        control_ = nullptr;
        return;
    }
    for (View* v = t; v; v = v->superview()) {
        if (!v->isUserInteractionEnabled()) continue;
        for (auto& g : std::vector<std::shared_ptr<GestureRecognizer>>(v->gestureRecognizers())) {
            if (dynamic_cast<TapGestureRecognizer*>(g.get()) && g->isEnabled()) {
                g->drive(GestureState::Ended, inView(p, v));
                return;
            }
        }
        if (auto* cell = dynamic_cast<TableViewCell*>(v)) {
            if (auto* table = dynamic_cast<TableView*>(cell->superview())) {
                if (auto path = table->indexPathForCell(cell)) table->tapRow(*path);
            }
            return;
        }
        // Text that cannot be edited is only read: the tap goes on to what is around it.
        if (auto* input = dynamic_cast<TextView*>(v); input && input->isEditable()) {
            input->becomeFirstResponder();
            return;
        }
    }
}

void PointerFinger::release(Point p) {
    if (!down_) return;
    if (!(p == last_)) move(p);
    if (!down_) return;
    auto keep = target_;
    View* t = target_.get();
    if (touch_) {
        touch_->moveTo(p, TouchPhase::Ended);
        t->touchesEnded({touch_});
    }
    // A finger that rested before it lifted throws nothing.
    samples_.push_back({monotonicNow(), p});
    Point v = velocity();
    switch (mode_) {
        case Mode::Pressed:
            tapAt(p);
            break;
        case Mode::LongPress:
        case Mode::Pan:
        case Mode::Pinch:
            if (recognizer_) {
                Point at = inView(p, recognizerView_);
                if (mode_ == Mode::Pinch) at = recognizer_->locationInView(recognizerView_);
                recognizer_->drive(GestureState::Ended, at);
            } else if (mode_ == Mode::Pinch && scroll_) {
                // The zoom followed the fingers; it stays where they left it.
                scroll_->endPinch();
            }
            break;
        case Mode::Swipe: {
            Point d = p - start_;
            unsigned dir = std::abs(d.x) >= std::abs(d.y)
                               ? (d.x > 0 ? SwipeDirectionRight : SwipeDirectionLeft)
                               : (d.y > 0 ? SwipeDirectionDown : SwipeDirectionUp);
            auto [swipe, on] = recognizerFor<SwipeGestureRecognizer>(t, dir);
            // A slow drag is no flick.
            if (swipe && std::hypot(v.x, v.y) >= kSwipeSpeed) {
                auto hold = swipe->sharedAs<GestureRecognizer>();
                swipe->drive(GestureState::Ended, inView(start_, on));
            }
            break;
        }
        case Mode::Scroll:
            // The drag's own end: the delegate's calls, the refresh pulls and the settling.
            scroll_->drag(scroll_->contentOffset(), {-v.x, -v.y});
            break;
        case Mode::Slide: {
            auto* slider = static_cast<Slider*>(control_);
            if (!slider->isContinuous() && slider->value() != sliderStart_)
                slider->sendActions(ControlEventValueChanged);
            slider->touchUp(true);
            control_ = nullptr;
            break;
        }
        case Mode::ControlDrag: {
            Point local = inView(p, control_);
            control_->touchUp(control_->bounds().contains(local));
            control_ = nullptr;
            break;
        }
        case Mode::Idle:
            break;
    }
    finish();
}

void PointerFinger::cancel() {
    if (!down_) return;
    auto keep = target_;
    if (touch_) {
        touch_->moveTo(last_, TouchPhase::Cancelled);
        target_->touchesCancelled({touch_});
    }
    if (control_) control_->touchCancel();
    if (recognizer_)
        recognizer_->drive(GestureState::Cancelled, recognizer_->locationInView(recognizerView_));
    else if (mode_ == Mode::Pinch && scroll_)
        scroll_->endPinch();
    finish();
}

void PointerFinger::finish() {
    down_ = false;
    mode_ = Mode::Idle;
    control_ = nullptr;
    recognizer_.reset();
    recognizerView_ = nullptr;
    scroll_ = nullptr;
    scrollKeep_.reset();
    touch_.reset();
    driver_.settle();
    target_.reset();
}

bool PointerFinger::wheel(Point p, Point delta) {
    const double now = monotonicNow();
    if (wheelLast_ < 0 || now - wheelLast_ > kWheelGestureGap) {
        wheelPaged_ = 0;
        wheelScrolled_ = wheelTurned_ = false;
    }
    wheelLast_ = now;
    const bool horizontal = std::abs(delta.x) > std::abs(delta.y);
    View* hit = hitTest(p);
    for (View* v = hit; v; v = v->superview()) {
        auto* s = dynamic_cast<ScrollView*>(v);
        if (!s || !s->isScrollEnabled()) continue;
        auto keep = s->sharedView();
        s->layoutIfNeeded();
        if (s->isPagingEnabled()) {
            const double d = along(delta, horizontal);
            if (d == 0 || !hasRoom(s, horizontal, d)) continue;  // an outer one may turn
            // One page a gesture, and none in a gesture that already moved something else.
            if (wheelTurned_ || wheelScrolled_) return false;
            wheelPaged_ += d;
            if (std::abs(wheelPaged_) < kWheelPagePoints) return false;
            wheelTurned_ = true;
            const double page = horizontal ? s->bounds().width() : s->bounds().height();
            if (page <= 0) return false;
            const auto [lo, hi] = limits(s, horizontal);
            Point to = s->contentOffset();
            const double at = along(to, horizontal);
            setAlong(to, horizontal,
                     std::clamp((std::round(at / page) + (d > 0 ? 1 : -1)) * page, lo, hi));
            s->flickTo(to);
            driver_.settle();
            return true;
        }
        const Point from = s->contentOffset();
        const Point to = s->clampedOffset({from.x + delta.x, from.y + delta.y});
        if (to == from) continue;  // at its end: an outer scroll view may still move
        if (wheelTurned_) return false;
        wheelScrolled_ = true;
        s->setContentOffset(to);
        driver_.settle();
        return true;
    }
    return false;
}

namespace keys {

namespace {

TextInput* input() {
    TextInput* in = Keyboard::current();
    return in && in->isEditing() ? in : nullptr;
}

bool settled(bool taken) {
    TestDriver().settle();
    return taken;
}

}  // namespace

bool text(std::string_view utf8) {
    TextInput* in = input();
    if (!in || utf8.empty()) return false;
    auto keep = in->inputView().sharedView();
    if (in->hasMarkedText()) return settled(in->commitMarkedText(utf8));
    bool any = false;
    // Line breaks are the return key, as the test driver types them.
    size_t from = 0;
    while (from <= utf8.size() && in->isEditing()) {
        size_t nl = utf8.find('\n', from);
        std::string_view part = utf8.substr(from, nl == std::string_view::npos ? nl : nl - from);
        if (!part.empty()) any = in->insertText(part) || any;
        if (nl == std::string_view::npos) break;
        any = in->pressReturn() || any;
        from = nl + 1;
    }
    return settled(any);
}

bool paste(std::string_view utf8) {
    TextInput* in = input();
    if (!in || utf8.empty()) return false;
    auto keep = in->inputView().sharedView();
    return settled(in->insertText(utf8));
}

bool composition(std::string_view utf8) {
    TextInput* in = input();
    if (!in) return false;
    if (utf8.empty() && !in->hasMarkedText()) return false;
    auto keep = in->inputView().sharedView();
    in->setMarkedText(utf8);
    return settled(true);
}

bool backspace() {
    TextInput* in = input();
    if (!in) return false;
    auto keep = in->inputView().sharedView();
    return settled(in->deleteBackward());
}

bool enter() {
    TextInput* in = input();
    if (!in) return false;
    auto keep = in->inputView().sharedView();
    return settled(in->pressReturn());
}

bool moveCaret(int characters) {
    TextInput* in = input();
    if (!in || in->hasMarkedText()) return false;
    const std::string& t = in->text();
    TextRange r = in->selectedRange();
    size_t at = characters < 0 ? r.location : r.end();
    for (int i = 0; i < std::abs(characters); ++i) {
        if (characters < 0) {
            at -= std::min(at, text::unitsOfCharacterBefore(t, at));
        } else {
            auto rest = text::characters(std::string_view(t).substr(text::byteOffset(t, at)));
            if (rest.empty()) break;
            at += text::utf16Length(rest.front());
        }
    }
    TextRange to{at, 0};
    if (to == r) return false;
    in->setSelectedRange(to);
    return settled(true);
}

namespace {

std::function<View*()>& backFinder() {
    static std::function<View*()> finder;
    return finder;
}

}  // namespace

void setBackButtonFinder(std::function<View*()> finder) {
    backFinder() = std::move(finder);
}

bool back() {
    TestDriver driver;
    // An alert is left by its cancel button; one without any lets the key reach nothing.
    if (auto alert = driver.topAlert()) {
        const std::optional<size_t> cancel = alert->cancelPosition();
        return cancel && settled(alert->pressButton(*cancel));
    }
    ViewController* top = driver.topViewController();
    if (!top) return false;
    NavigationController* nav = top->navigationController();
    // A tab's first screen goes back nowhere: what stands on its bar's left there is no
    // way back (the camera list's head picture opens the More page).
    const bool pushed = nav && nav->viewControllers().size() > 1;
    if (!pushed && !top->presentingViewController()) return false;
    NavigationBar* bar = nav ? nav->navigationBar() : nullptr;
    if (bar && !bar->isHidden() && driver.isTouchable(bar)) {
        bar->layoutIfNeeded();
        if (Button* b = bar->backButton(); b && driver.isTouchable(b)) return driver.tap(b);
        for (View* v : bar->leftItemViews()) {
            if (driver.isTouchable(v)) return driver.tap(v);
        }
    }
    // A screen closed by its own done button (the movie player, the photo browser) is
    // closed by a tap on it, so its own closing runs.
    for (ViewController* vc = top; vc; vc = vc->parentViewController()) {
        if (View* close = vc->closeControl()) {
            if (driver.isTouchable(close)) return driver.tap(close);
            break;
        }
    }
    View* own = backFinder() ? backFinder()() : nullptr;
    return own && driver.isTouchable(own) && driver.tap(own);
}

}  // namespace keys
}  // namespace platform
