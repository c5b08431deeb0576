/*
 * Finds views as an eye would and touches them as a finger would, by calling controls, gesture
 * recognisers and tables directly. For finding, the trees of the visible windows are flattened
 * into one front-most-first list of screen rectangles, and views whose middle is covered are
 * dropped. For touching, a view is first checked by untouchableReason(), which ends in a hit test
 * at the point a finger would aim at; then the code looks for whatever handles the gesture.
 * Actions finish with settle(), so queued work has run and frames are current when the caller
 * looks next. The driver has no fields: each query reads the application's windows afresh.
 */
#include "platform/ui/test_driver.h"

#include <algorithm>
#include <functional>

#include "platform/foundation/log.h"
#include "platform/ui/control.h"
#include "platform/ui/gesture.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/refresh.h"
#include "platform/ui/tab_bar_controller.h"
#include "platform/ui/window.h"

namespace platform {

namespace {

// `p` is in `v`'s own coordinates and is converted again at each level. A view that fails either
// check takes its whole subtree with it, so a child sticking out of its parent cannot be hit on
// the part outside.
View* hitIn(View* v, Point p) {
    if (v->isHidden() || v->alpha() < 0.01 || !v->isUserInteractionEnabled()) return nullptr;
    if (!v->bounds().contains(p)) return nullptr;
    const auto& subs = v->subviews();
    for (auto it = subs.rbegin(); it != subs.rend(); ++it) {
        if (View* hit = hitIn(it->get(), v->convertPoint(p, it->get()))) return hit;
    }
    // No child took the point, so `v` does, whatever it draws: a container with no background
    // still takes the touch from what lies behind it.
    return v;
}

// Where a view is in screen points: windows fill the screen from their frames.
Rect onScreen(const View* v) {
    Window* w = v->window();
    if (!w) return v->convertRect(v->bounds(), nullptr);
    Rect r = v->convertRect(v->bounds(), w);
    // hitTest() does the reverse, so the two must change together. With a frame origin y of 20 and
    // a bounds origin y of 5, window y 30 becomes 30 - 5 + 20 = 45 on screen, and hitTest() turns
    // 45 back into 30.
    r.origin = r.origin - w->bounds().origin + w->frame().origin;
    return r;
}

// Where a finger aims at a view: the middle of what of it the views around it leave to
// touch (a touch never reaches past a view's edges), as a zoomed picture larger than its
// scroll view is touched where it shows.
Point aimAt(const View* v) {
    Rect r = onScreen(v);
    // Clips by each ancestor because hitIn() rejects points outside any of them. A picture
    // spanning x 0 to 300 in a scroll view spanning 0 to 100 is aimed at x 50, not 150.
    for (const View* a = v->superview(); a; a = a->superview()) {
        const Rect around = onScreen(a);
        const double x0 = std::max(r.minX(), around.minX()), x1 = std::min(r.maxX(), around.maxX());
        const double y0 = std::max(r.minY(), around.minY()), y1 = std::min(r.maxY(), around.maxY());
        // Nothing is left to aim at, so the unclipped middle is used. Returning here also keeps a
        // negative width or height out of `r`.
        if (x1 <= x0 || y1 <= y0) return onScreen(v).center();
        r = {x0, y0, x1 - x0, y1 - y0};
    }
    return r.center();
}

// One entry of a front-to-back list, where a lower index means nearer the eye. `view` is borrowed
// from the window's tree, so the list is good only until the tree changes.
struct Seen {
    View* view;
    Rect rect;    // screen points
    bool opaque;  // hides what was drawn before it
};

// Front-most first: later subviews before earlier ones, a view's children before itself.
void collectVisible(View* v, double alpha, std::vector<Seen>& out) {
    if (v->isHidden() || v->alpha() < 0.01) return;
    // Opacity multiplies down the tree: a solid child in a parent of alpha 0.5 counts as 0.5 and
    // hides nothing. The skip above looks at the view's own alpha only, as hitIn() does.
    alpha *= v->alpha();
    const auto& subs = v->subviews();
    for (auto it = subs.rbegin(); it != subs.rend(); ++it) collectVisible(it->get(), alpha, out);
    const auto& colour = v->backgroundColor();
    // Only a background colour makes a view opaque here; text or a picture without one covers
    // nothing. The entry goes in after the children, so descendants have lower indexes than their
    // ancestors.
    out.push_back({v, onScreen(v), colour && colour->a >= 0.99 && alpha >= 0.99});
}

// Layout comes first because the rectangles are read from the current frames. visibleWindows()
// lists the back-most window first, hence the reverse walk.
std::vector<Seen> seenViews() {
    TestDriver().layout();
    std::vector<Seen> out;
    auto ws = Application::shared().visibleWindows();
    for (auto it = ws.rbegin(); it != ws.rend(); ++it) collectVisible(*it, 1, out);
    return out;
}

// The opaque views drawn after `seen[at]` (those before it in the list that are not
// inside it) that `hides` says cover it.
template <typename Hides>
std::vector<View*> coveringAt(const std::vector<Seen>& seen, size_t at, Hides hides) {
    std::vector<View*> out;
    const Seen& target = seen[at];
    for (size_t i = 0; i < at; ++i) {
        const Seen& s = seen[i];
        // Descendants come earlier in the list but are part of the target: a button is not hidden
        // by its own solid label. Ancestors need no such test, since they come later than the
        // target.
        if (s.opaque && hides(s.rect, target.rect) && !s.view->isDescendantOf(target.view))
            out.push_back(s.view);
    }
    return out;
}

std::string nameOf(const View* v) {
    std::string name = v->className();
    if (!v->displayText().empty()) name += " \"" + v->displayText() + "\"";
    return name;
}

std::vector<Window*> frontWindowsFirst() {
    auto ws = Application::shared().visibleWindows();
    std::reverse(ws.begin(), ws.end());
    return ws;
}

// Hidden and covered views are written too, unlike in the finders, so a dump can show why a view
// was not found.
void dumpInto(const View& v, int depth, std::string& out) {
    out.append(size_t(depth) * 2, ' ');
    out += v.describe();
    out += '\n';
    for (auto& s : v.subviews()) dumpInto(*s, depth + 1, out);
}

}  // namespace

View* hitTest(Point p) {
    TestDriver().layout();
    auto windows = Application::shared().visibleWindows();
    // A window where hitIn() finds nothing lets the touch through to the next one behind it.
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        Window* w = *it;
        Point local{p.x - w->frame().x(), p.y - w->frame().y()};
        local = local + w->bounds().origin;
        if (View* hit = hitIn(w, local)) return hit;
    }
    return nullptr;
}

std::vector<View*> TestDriver::visibleViews() const {
    const std::vector<Seen> seen = seenViews();
    std::vector<View*> out;
    // An eye reads a view by its middle: one whose middle is under an opaque view is gone.
    for (size_t i = 0; i < seen.size(); ++i) {
        // A partly covered view stays as long as its middle shows. For a view spanning x 0 to 100,
        // a cover from 60 to 100 misses the middle at 50, so the view is kept, though
        // coveringViews() would list that cover.
        Point middle = seen[i].rect.center();
        auto hidden = coveringAt(
            seen, i, [&](const Rect& over, const Rect&) { return over.contains(middle); });
        if (hidden.empty()) out.push_back(seen[i].view);
    }
    return out;
}

// Any overlap counts here, not just one over the middle. The result is empty both when nothing
// covers the view and when the view is not on the list at all, such as a hidden one.
std::vector<View*> TestDriver::coveringViews(const View* view) const {
    const std::vector<Seen> seen = seenViews();
    for (size_t i = 0; i < seen.size(); ++i) {
        if (seen[i].view != view) continue;
        return coveringAt(seen, i,
                          [](const Rect& over, const Rect& r) { return over.intersects(r); });
    }
    return {};
}

View* TestDriver::find(std::string_view text) const {
    auto all = findAll(text);
    return all.empty() ? nullptr : all.front();
}

std::vector<View*> TestDriver::findAll(std::string_view text) const {
    std::vector<View*> matches;
    for (View* v : visibleViews()) {
        if (v->displayText() == text) matches.push_back(v);
    }
    // A button and its title label read the same: the outer one stands for both.
    std::vector<View*> out;
    // Only nesting removes a match: two separate buttons with the same text both stay, while of
    // three nested views that read the same only the outermost does.
    for (View* v : matches) {
        bool inner = std::any_of(matches.begin(), matches.end(), [&](View* other) {
            return other != v && v->isDescendantOf(other);
        });
        if (!inner) out.push_back(v);
    }
    return out;
}

View* TestDriver::findContaining(std::string_view fragment) const {
    for (View* v : visibleViews()) {
        // An empty fragment is found in any string, so the first test keeps views without text
        // from matching. Children are listed before parents, so this can return a button's inner
        // label where find() returns the button.
        if (!v->displayText().empty() && v->displayText().find(fragment) != std::string::npos)
            return v;
    }
    return nullptr;
}

View* TestDriver::findByTag(int tag) const {
    for (View* v : visibleViews()) {
        if (v->tag() == tag) return v;
    }
    return nullptr;
}

View* TestDriver::findByClassName(std::string_view className) const {
    for (View* v : visibleViews()) {
        if (v->className() == className) return v;
    }
    return nullptr;
}

bool TestDriver::isTouchable(const View* target) const {
    return untouchableReason(target).empty();
}

std::string TestDriver::untouchableReason(const View* target) const {
    if (!target) return "no view";
    if (!target->isEffectivelyVisible()) return "the " + target->className() + " is not visible";
    Window* window = target->window();
    // A window above this one covers it: windows fill the screen.
    auto ws = Application::shared().visibleWindows();
    auto it = std::find(ws.begin(), ws.end(), window);
    // Must come before the `it + 1` below, which is not valid on the end iterator.
    if (it == ws.end()) return "the " + target->className() + " is in no visible window";
    // Any visible window above is enough to refuse, even one that hitTest() would let the touch
    // through.
    if (it + 1 != ws.end()) {
        // Each covering window, by the first text it shows.
        const std::vector<View*> views = visibleViews();
        std::string above;
        for (auto w = it + 1; w != ws.end(); ++w) {
            auto text = std::find_if(views.begin(), views.end(), [&](View* v) {
                return v->window() == *w && !v->displayText().empty();
            });
            if (text != views.end()) above += " \"" + (*text)->displayText() + "\"";
            above += " (" + (*w)->className() + ")";
        }
        return "a window is above the " + target->className() + "'s:" + above;
    }
    const View* child = target;
    // `child` trails `a` by one level, so it marks the sibling on the way to the target, and only
    // subviews after it are in front. The target's own interaction flag is not tested here;
    // fingerOn() deals with that.
    for (const View* a = target->superview(); a; child = a, a = a->superview()) {
        if (!a->isUserInteractionEnabled()) return "the " + a->className() + " takes no touches";
        // An overlay in front of the way down to the target takes the touch.
        const auto& subs = a->subviews();
        auto pos =
            std::find_if(subs.begin(), subs.end(), [&](const auto& s) { return s.get() == child; });
        for (auto s = pos == subs.end() ? subs.end() : pos + 1; s != subs.end(); ++s) {
            // No rectangles are compared: a showing modal overlay blocks the target wherever it
            // lies and whether or not it takes touches.
            if ((*s)->isModalOverlay() && !(*s)->isHidden() && (*s)->alpha() >= 0.01) {
                return "the overlay " + (*s)->className() + " is in front";
            }
        }
    }
    // A finger put down on its middle lands on the view in front there.
    if (!fingerOn(target)) {
        View* hit = hitTest(aimAt(target));
        if (!hit) return "nothing takes touches at the middle of the " + nameOf(target);
        return "the " + nameOf(hit) + " is in front of the " + nameOf(target);
    }
    return "";
}

// Takes three landings as reaching the target: the target itself, a view inside it, or, when it
// takes no touches, the nearest ancestor that does. A label with touches off inside a button gives
// the button; a hit on an unrelated view gives null.
View* TestDriver::fingerOn(const View* target) const {
    View* hit = hitTest(aimAt(target));
    if (!hit) return nullptr;
    if (hit == target || hit->isDescendantOf(target)) return hit;
    // A view that takes no touches passes them to the nearest one around it that does.
    const View* taker = target;
    while (taker && !taker->isUserInteractionEnabled()) taker = taker->superview();
    return hit == taker ? hit : nullptr;
}

bool TestDriver::tap(View* target) {
    layout();
    auto refuse = [](const std::string& why) {
        console("driver: cannot tap: " + why);
        return false;
    };
    if (std::string why = untouchableReason(target); !why.empty()) return refuse(why);
    // A handler may remove the target from its screen, so this reference keeps it alive until the
    // tap is over.
    auto keep = target->sharedView();
    // The touch lands where the finger does, then goes out to what handles it.
    View* landed = fingerOn(target);
    // Walks from the view that was hit, not from `target`. The first handler met decides the
    // outcome, even by refusing: a disabled button in a table cell ends the tap there and the row
    // is not selected.
    for (View* v = landed; v; v = v->superview()) {
        if (auto* control = dynamic_cast<Control*>(v)) {
            if (!control->touchDown()) return refuse("the " + nameOf(v) + " is not enabled");
            control->touchUp(true);
            settle();
            return true;
        }
        // Loops over a copy, since a recogniser that fires may change the view's own list; the
        // copied pointers also keep the recognisers alive.
        for (auto& g : std::vector<std::shared_ptr<GestureRecognizer>>(v->gestureRecognizers())) {
            if (dynamic_cast<TapGestureRecognizer*>(g.get()) && g->isEnabled()) {
                Rect b = v->bounds();
                bool ok = g->drive(GestureState::Ended, {b.midX(), b.midY()});
                settle();
                return ok || refuse("the tap recogniser of the " + nameOf(v) + " did not fire");
            }
        }
        if (auto* cell = dynamic_cast<TableViewCell*>(v)) {
            auto* table = dynamic_cast<TableView*>(cell->superview());
            if (!table) return refuse("the " + nameOf(v) + " is in no table");
            auto path = table->indexPathForCell(cell);
            // A cell the table has no path for yields false here without `path` being
            // dereferenced.
            bool ok = path && table->tapRow(*path);
            settle();
            return ok || refuse("the table took no tap on the " + nameOf(v));
        }
        // Text that cannot be edited is only read: the tap goes on to what is around it.
        if (auto* input = dynamic_cast<TextView*>(v); input && input->isEditable()) {
            bool ok = input->becomeFirstResponder();
            settle();
            return ok || refuse("the " + nameOf(v) + " would not take the keyboard");
        }
    }
    return refuse("nothing from the " + nameOf(landed) + " outwards takes a tap");
}

bool TestDriver::tap(std::string_view text) {
    View* v = find(text);
    if (!v) {
        console("driver: nothing on screen reads \"" + std::string(text) + "\"");
        return false;
    }
    return tap(v);
}

bool TestDriver::tapAndReleaseOutside(View* target) {
    layout();
    if (!isTouchable(target)) return false;
    // The target itself must be a control; unlike tap(), this does not search outwards for one.
    auto* control = dynamic_cast<Control*>(target);
    if (!control || !control->touchDown()) return false;
    control->touchUp(false);
    settle();
    return true;
}

// Leaves the control tracking after a successful touch down, so a later lift() has to end the
// touch.
bool TestDriver::holdDown(View* target) {
    layout();
    if (!isTouchable(target)) return false;
    auto* control = dynamic_cast<Control*>(target);
    if (!control || !control->touchDown()) return false;
    settle();
    return true;
}

// Asks only whether the control is tracking, not whether it is touchable: a finger already down
// can be lifted even if something has since covered the control.
bool TestDriver::lift(View* target) {
    auto* control = dynamic_cast<Control*>(target);
    if (!control || !control->isTracking()) return false;
    control->touchUp(true);
    settle();
    return true;
}

bool TestDriver::longPress(View* target) {
    layout();
    if (!isTouchable(target)) return false;
    auto keep = target->sharedView();
    for (View* v = target; v; v = v->superview()) {
        // A view that takes no touches is passed over, and the search goes on outwards to the
        // first enabled long-press recogniser.
        if (!v->isUserInteractionEnabled()) continue;
        for (auto& g : std::vector<std::shared_ptr<GestureRecognizer>>(v->gestureRecognizers())) {
            auto* lp = dynamic_cast<LongPressGestureRecognizer*>(g.get());
            if (!lp || !lp->isEnabled()) continue;
            Rect b = v->bounds();
            Point c{b.midX(), b.midY()};
            // A recogniser that refuses to begin ends the search, so an outer one is not tried.
            // Began and Ended follow each other with no time advanced between them.
            if (!lp->drive(GestureState::Began, c)) return false;
            lp->drive(GestureState::Ended, c);
            settle();
            return true;
        }
    }
    return false;
}

bool TestDriver::pan(View* target, Point translation, int steps) {
    if (!target) return false;
    steps = std::max(1, steps);
    Rect b = target->bounds();
    Point start{b.midX(), b.midY()};
    std::vector<Point> points{start};
    for (int i = 1; i <= steps; ++i) {
        // Each point is worked out from the start, so rounding does not build up. A translation of
        // 90 in 3 steps gives offsets 30, 60 and 90 after the starting point.
        points.push_back(
            {start.x + translation.x * i / steps, start.y + translation.y * i / steps});
    }
    return panThrough(target, points);
}

bool TestDriver::panThrough(View* target, const std::vector<Point>& points, bool cancelled) {
    layout();
    if (points.empty() || !isTouchable(target)) return false;
    auto keep = target->sharedView();
    for (View* v = target; v; v = v->superview()) {
        if (!v->isUserInteractionEnabled()) continue;
        for (auto& g : std::vector<std::shared_ptr<GestureRecognizer>>(v->gestureRecognizers())) {
            auto* p = dynamic_cast<PanGestureRecognizer*>(g.get());
            if (!p || !p->isEnabled()) continue;
            // The points come in the target's coordinates, but the recogniser may belong to an
            // ancestor, so each is converted to the space of the view that owns it.
            auto at = [&](Point q) { return target->convertPoint(q, v); };
            Point first = at(points.front());
            if (!p->drive(GestureState::Began, first)) return false;
            Point last = first;
            for (size_t i = 1; i < points.size(); ++i) {
                Point q = at(points[i]);
                // Passes the total movement, then the step since the last point, before the
                // Changed state so that its handlers can read them. For x 0, 30, 60 the last call
                // gets 60 and 30.
                p->moveTo(q - first, q - last);
                p->drive(GestureState::Changed, q);
                last = q;
            }
            // Finishes where the last sample was. With a single point the gesture goes from Began
            // straight to its end, with no Changed between.
            p->drive(cancelled ? GestureState::Cancelled : GestureState::Ended, last);
            settle();
            return true;
        }
    }
    return false;
}

TextInput* TestDriver::focus(View* view) {
    layout();
    auto* input = dynamic_cast<TextInput*>(view);
    if (!input) return nullptr;
    // An input already being edited is returned before the touch checks, so typing can go on even
    // when something now covers it.
    if (input->isEditing()) return input;
    if (!isTouchable(view)) return nullptr;
    if (auto* control = dynamic_cast<Control*>(view); control && !control->isEnabled())
        return nullptr;
    return input->becomeFirstResponder() ? input : nullptr;
}

bool TestDriver::type(View* view, std::string_view text) {
    TextInput* input = focus(view);
    if (!input) return false;
    auto keep = view->sharedView();
    bool any = false;
    for (const auto& c : text::characters(text)) {
        // A keystroke may end editing, for example by the return key closing the keyboard; the
        // remaining characters are then dropped.
        if (!input->isEditing()) break;
        // The call stands left of `|| any` on purpose of order: the other way round, the first
        // accepted character would short-circuit the rest and they would not be sent.
        any = (c == "\n" ? input->pressReturn() : input->insertText(c)) || any;
    }
    settle();
    return any;
}

bool TestDriver::paste(View* view, std::string_view text) {
    TextInput* input = focus(view);
    if (!input) return false;
    // The whole text goes in as one insertion, and a line break in it is inserted as text instead
    // of pressing return as in type().
    bool ok = input->insertText(text);
    settle();
    return ok;
}

bool TestDriver::backspace(View* view, int count) {
    TextInput* input = focus(view);
    if (!input) return false;
    bool any = false;
    for (int i = 0; i < count; ++i) any = input->deleteBackward() || any;
    settle();
    return any;
}

bool TestDriver::pressReturn(View* view) {
    TextInput* input = focus(view);
    if (!input) return false;
    bool ok = input->pressReturn();
    settle();
    return ok;
}

bool TestDriver::clearText(View* view) {
    TextInput* input = focus(view);
    if (!input) return false;
    auto keep = view->sharedView();
    // As the keyboard does: the caret to the end, then Backspace until nothing is left.
    input->setSelectedRange({text::utf16Length(input->text()), 0});
    // Stays false for a field that was already empty. The loop also stops when a deletion is
    // refused, so it cannot spin on an input that keeps its text.
    bool any = false;
    while (input->isEditing() && !input->text().empty() && input->deleteBackward()) any = true;
    settle();
    return any;
}

bool TestDriver::selectRow(TableView* table, IndexPath path) {
    layout();
    if (!isTouchable(table)) return false;
    // Only the table has to be touchable: the row is tapped by its path, with no check that its
    // cell is on screen.
    bool ok = table->tapRow(path);
    settle();
    return ok;
}

bool TestDriver::tapTab(size_t index) {
    TabBarController* tab = tabBarController();
    if (!tab) return false;
    auto buttons = tab->tabBar()->buttons();
    if (index >= buttons.size()) return false;
    return tap(buttons[index]);
}

bool TestDriver::slide(Slider* slider, double value) {
    layout();
    if (!isTouchable(slider)) return false;
    double from = slider->value();
    // Drags through two samples, halfway and then the goal: from 0 to 10 the slider sees 5, then
    // 10.
    bool ok = slider->drag({from + (value - from) / 2, value});
    settle();
    return ok;
}

bool TestDriver::drag(ScrollView* scrollView, Point offset) {
    layout();
    if (!isTouchable(scrollView)) return false;
    bool ok = scrollView->drag(offset);
    settle();
    return ok;
}

bool TestDriver::pullToRefresh(ScrollView* scrollView) {
    if (!scrollView) return false;
    double top = scrollView->contentInset().top;
    // Goes past the top inset and the refresh component's height by 10 more points. With an inset
    // of 20 the offset is -(kHeight + 30).
    return drag(scrollView,
                {scrollView->contentOffset().x, -(top + RefreshComponent::kHeight + 10)});
}

bool TestDriver::pullUpToLoadMore(ScrollView* scrollView) {
    if (!scrollView) return false;
    layout();
    // Content shorter than the view counts as the view's height, so the pull still passes the end.
    // With a height of 800 and no inset, content of 500 gives offset 10 and content of 1200 gives
    // 410.
    double bottom = std::max(scrollView->contentSize().height, scrollView->bounds().height()) +
                    scrollView->contentInset().bottom;
    return drag(scrollView,
                {scrollView->contentOffset().x, bottom - scrollView->bounds().height() + 10});
}

bool TestDriver::pressAlertButton(std::string_view title) {
    auto alert = topAlert();
    if (!alert) return false;
    auto titles = alert->buttonTitles();
    auto it = std::find(titles.begin(), titles.end(), title);
    if (it == titles.end()) return false;
    bool ok = alert->pressButton(size_t(it - titles.begin()));
    settle();
    return ok;
}

bool TestDriver::pressAlertButton(size_t index) {
    auto alert = topAlert();
    if (!alert) return false;
    bool ok = alert->pressButton(index);
    settle();
    return ok;
}

ProgressHUD* TestDriver::currentHud() const {
    for (View* v : visibleViews()) {
        // A finished overlay can still be in the view tree, so it is skipped and the search goes
        // on behind it.
        if (auto* hud = dynamic_cast<ProgressHUD*>(v); hud && !hud->isFinished()) return hud;
    }
    return nullptr;
}

std::string TestDriver::currentToast() const {
    ProgressHUD* hud = currentHud();
    if (!hud) return {};
    std::string a = hud->labelText(), b = hud->detailsLabelText();
    if (a.empty()) return b;
    if (b.empty()) return a;
    return a + "\n" + b;
}

void TestDriver::advance(double seconds) {
    auto clock = std::dynamic_pointer_cast<VirtualClock>(mainQueue().clock());
    // The cast gives null for any other kind of clock; then no time passes, and only the message
    // and the settle() below happen.
    if (clock) {
        clock->advance(seconds);
    } else {
        console("driver: advance() needs a virtual clock on the main loop");
    }
    settle();
}

// Queued work runs first because it may change views that then need layout. Work queued by that
// layout waits for a later drain.
void TestDriver::settle() {
    mainQueue().drain();
    layout();
}

void TestDriver::layout() const {
    for (Window* w : Application::shared().visibleWindows()) w->layoutIfNeeded();
}

ViewController* TestDriver::topViewController() const {
    Window* w = Application::shared().keyWindow();
    if (!w || w->isHidden()) {
        auto ws = frontWindowsFirst();
        // Falls back to the front-most window with a root controller. If there is none, `w` keeps
        // its earlier value, which may be null or a hidden key window.
        for (Window* c : ws) {
            if (c->rootViewController()) {
                w = c;
                break;
            }
        }
    }
    if (!w) return nullptr;
    ViewController* vc = w->topViewController();
    while (vc) {
        if (auto* tab = dynamic_cast<TabBarController*>(vc)) {
            vc = tab->selectedViewController();
        } else if (auto* nav = dynamic_cast<NavigationController*>(vc)) {
            // An empty navigation controller is itself the answer, whereas a tab bar controller
            // with nothing selected makes the result null.
            if (!nav->topViewController()) break;
            vc = nav->topViewController();
        } else {
            break;
        }
    }
    return vc;
}

TabBarController* TestDriver::tabBarController() const {
    // A std::function, since the search calls itself by name. It goes depth first and returns the
    // first tab bar controller it meets, the starting controller included.
    std::function<TabBarController*(ViewController*)> search =
        [&](ViewController* vc) -> TabBarController* {
        if (!vc) return nullptr;
        if (auto* t = dynamic_cast<TabBarController*>(vc)) return t;
        for (auto& c : vc->childViewControllers()) {
            if (auto* t = search(c.get())) return t;
        }
        return nullptr;
    };
    // In each window the search starts at the top presentation and steps back through the
    // presenting screens, so a tab bar beneath a modal screen is still found.
    for (Window* w : frontWindowsFirst()) {
        // The front-most screen with a tab bar on screen.
        for (ViewController* vc = w->topViewController(); vc; vc = vc->presentingViewController()) {
            if (auto* t = search(vc)) return t;
        }
    }
    return nullptr;
}

std::string TestDriver::dumpTree() const {
    layout();
    std::string out;
    for (Window* w : Application::shared().visibleWindows()) dumpInto(*w, 0, out);
    return out;
}

// Runs no layout pass, unlike the overload above, so it shows the tree as it stands, and the root
// need not be in a window.
std::string TestDriver::dumpTree(const View& root) {
    std::string out;
    dumpInto(root, 0, out);
    return out;
}

}  // namespace platform
