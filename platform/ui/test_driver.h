#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/alert.h"
#include "platform/ui/geometry.h"
#include "platform/ui/progress_hud.h"
#include "platform/ui/table_view.h"
#include "platform/ui/text_input.h"
#include "platform/ui/view.h"

namespace platform {

class Slider;
class ScrollView;
class TabBarController;

// The view a finger at `p` (screen points) lands on: in the front-most visible window
// that takes touches, the front-most visible view holding the point that takes touches.
// The desktop pointer and the test driver both touch through it.
View* hitTest(Point p);

// Drives the screens the way a finger would. Finding looks at what an eye sees: views of
// visible windows, front window first, front-most view first, skipping hidden ones and
// those whose middle an opaque view drawn after them covers.
// Acting runs a layout pass first and refuses what a finger could not reach: a hidden,
// transparent or disabled view, one under a view that takes no touches, one covered by a
// progress overlay, an alert or a higher window, one where a finger put down on the
// middle of what shows of it would land on another view in front.
class TestDriver {
  public:
    // Finding.
    View* find(std::string_view text) const;
    std::vector<View*> findAll(std::string_view text) const;
    View* findContaining(std::string_view fragment) const;
    View* findByTag(int tag) const;
    View* findByClassName(std::string_view className) const;
    template <typename T>
    T* findFirst() const {
        for (View* v : visibleViews()) {
            if (auto* t = dynamic_cast<T*>(v)) return t;
        }
        return nullptr;
    }
    template <typename T>
    std::vector<T*> findAllOf() const {
        std::vector<T*> out;
        for (View* v : visibleViews()) {
            if (auto* t = dynamic_cast<T*>(v)) out.push_back(t);
        }
        return out;
    }
    // Every visible view, front-most first.
    std::vector<View*> visibleViews() const;
    // The opaque views drawn after `view` that hide some of it, front-most first.
    std::vector<View*> coveringViews(const View* view) const;
    // Whether a finger could touch this view now.
    bool isTouchable(const View* view) const;
    // Why not, for a failing test to say; empty when it could.
    std::string untouchableReason(const View* view) const;

    // Acting. Each answers whether something took the touch.
    bool tap(View* view);
    bool tap(std::string_view text);
    // Touch down on a control, then lift the finger outside it.
    bool tapAndReleaseOutside(View* view);
    bool longPress(View* view);
    // A finger put down on a control and kept there (push to talk); lift() takes it off
    // inside the control.
    bool holdDown(View* view);
    bool lift(View* view);
    bool pan(View* view, Point translation, int steps = 3);
    // A finger sampled at each point (in the view's coordinates): began at the first,
    // changed at the others, then ended there, or cancelled by the system.
    bool panThrough(View* view, const std::vector<Point>& points, bool cancelled = false);
    // Keystrokes, one per character; "\n" presses the return key. Focuses the input first.
    bool type(View* input, std::string_view text);
    bool paste(View* input, std::string_view text);
    bool backspace(View* input, int count = 1);
    bool pressReturn(View* input);
    bool clearText(View* field);
    bool selectRow(TableView* table, IndexPath path);
    bool tapTab(size_t index);
    bool slide(Slider* slider, double value);
    bool drag(ScrollView* scrollView, Point offset);
    bool pullToRefresh(ScrollView* scrollView);
    bool pullUpToLoadMore(ScrollView* scrollView);

    // Alerts and toasts.
    std::shared_ptr<AlertPresentation> topAlert() const { return AlertCenter::topAlert(); }
    std::vector<std::shared_ptr<AlertPresentation>> alerts() const {
        return AlertCenter::visibleAlerts();
    }
    bool pressAlertButton(std::string_view title);
    bool pressAlertButton(size_t index);
    // The text of the front-most progress overlay on screen (its label and detail line,
    // joined by a line break when both are set); empty when none.
    std::string currentToast() const;
    ProgressHUD* currentHud() const;

    // Time: advances the virtual clock installed on the main loop (firing timers), runs
    // the work that is due and lays the windows out.
    void advance(double seconds);
    // Runs the queued work and a layout pass.
    void settle();
    void layout() const;

    // The screen on top: the key window's top presentation, through navigation and tabs.
    ViewController* topViewController() const;
    TabBarController* tabBarController() const;

    // The view trees of the visible windows as indented text, for failure messages.
    std::string dumpTree() const;
    static std::string dumpTree(const View& root);

  private:
    TextInput* focus(View* input);
    // The view a finger put down on the middle of what shows of `target` lands on, when
    // the touch reaches `target` (it, one inside it or the one around it that takes them).
    View* fingerOn(const View* target) const;
};

}  // namespace platform
