/*
 * Shows alerts in two ways that share one panel builder and one list of visible alerts. AlertView
 * puts its panel in a common window above the others and is kept alive by the list until
 * dismissed; AlertController makes the panel its own view and is listed while it is on screen. In
 * both, a button reports its index through a weak pointer to pressButton, which tells the delegate
 * or runs the action's handler. The position in the button or action list is therefore the
 * identity of a button throughout. The list and the window are unlocked shared state, and showing
 * and pressing assert the main thread.
 */
#include "platform/ui/alert.h"

#include <algorithm>

#include "platform/ui/screen.h"
#include "platform/ui/window.h"

namespace platform {

namespace {

// A full-screen layer that takes every touch meant for what lies under an alert.
class AlertOverlayView : public View {
  public:
    AlertOverlayView() : View(Screen::bounds()) {
        setBackgroundColor(Color::black().withAlpha(0.4));
        setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    }
    bool isModalOverlay() const override { return true; }
};

// Lays the panel out from top to bottom with y as the running height, then places it once that
// height is known. Without texts or fields, two buttons give y = 20 + 16 = 36, buttons at 36 and
// 80, and a panel 124 high. An alert is 270 wide and centred; a sheet leaves 10 at each side and
// below. The result is the overlay, with the panel inside it.
std::shared_ptr<View> makeAlertPanel(const std::string& title, const std::string& message,
                                     const std::vector<std::string>& buttons,
                                     const std::vector<std::shared_ptr<TextField>>& fields,
                                     bool sheet, std::function<void(size_t)> onPress) {
    auto overlay = std::make_shared<AlertOverlayView>();
    Rect screen = Screen::bounds();
    double width = sheet ? screen.width() - 20 : 270;
    auto panel = std::make_shared<View>(Rect(0, 0, width, 0));
    panel->setBackgroundColor(Color::white());
    panel->layer().cornerRadius = 13;
    double y = 20;
    auto addLabel = [&](const std::string& text, Font font) {
        // An empty title or message takes no room at all, not even the gap of 4.
        if (text.empty()) return;
        auto label = std::make_shared<Label>();
        label->setText(text);
        label->setFont(font);
        label->setNumberOfLines(0);
        label->setTextAlignment(TextAlignment::Center);
        Size s = textMeasurer().measure(text, font, width - 32, 0);
        label->setFrame({16, y, width - 32, s.height});
        y += s.height + 4;
        panel->addSubview(label);
    };
    addLabel(title, Font::boldSystem(17));
    addLabel(message, Font::system(13));
    for (auto& f : fields) {
        // Each field takes 36 of height: 4 above, 28 for itself and 4 below.
        f->setFrame({16, y + 4, width - 32, 28});
        f->setBorderStyle(TextBorderStyle::Line);
        y += 36;
        panel->addSubview(f);
    }
    y += 16;
    // All the buttons share one handler, which lives as long as any of them. It should hold its
    // alert weakly, since the alert owns the panel and a strong reference would close a cycle.
    auto shared = std::make_shared<std::function<void(size_t)>>(std::move(onPress));
    for (size_t i = 0; i < buttons.size(); ++i) {
        auto b = std::make_shared<Button>(ButtonType::System, Rect(0, y, width, 44));
        b->setTitle(buttons[i]);
        b->addAction(ControlEventTouchUpInside, [shared, i] { (*shared)(i); });
        panel->addSubview(b);
        y += 44;
    }
    Rect f = panel->frame();
    double top = sheet ? screen.height() - y - 10 : (screen.height() - y) / 2;
    panel->setFrame({(screen.width() - width) / 2, top, f.width(), y});
    overlay->addSubview(panel);
    return overlay;
}

// An entry watches its alert weakly and owns it only through keepAlive, which is null when
// something else owns the alert.
struct CenterState {
    struct Entry {
        std::weak_ptr<AlertPresentation> alert;
        std::shared_ptr<Object> keepAlive;
    };
    std::vector<Entry> entries;
    // Old-style alerts show in a window of their own, above every other.
    std::shared_ptr<Window> window;
};

CenterState& center() {
    static CenterState c;
    return c;
}

// Created at the first use and then shared by every AlertView. It has no background and is not
// opaque, so what lies below shows through around the panels.
Window& alertWindow() {
    auto& c = center();
    if (!c.window) {
        c.window = std::make_shared<Window>(Screen::bounds());
        c.window->setWindowLevel(kWindowLevelAlert + 1);
        c.window->setBackgroundColor(std::nullopt);
        c.window->setOpaque(false);
    }
    return *c.window;
}

}  // namespace

// ---- AlertCenter ----------------------------------------------------------------------

std::vector<std::shared_ptr<AlertPresentation>> AlertCenter::visibleAlerts() {
    // Oldest first, in the order of adding. Entries whose alert has died are passed over here and
    // erased by the next remove().
    std::vector<std::shared_ptr<AlertPresentation>> out;
    for (auto& e : center().entries) {
        if (auto a = e.alert.lock()) out.push_back(a);
    }
    return out;
}

std::shared_ptr<AlertPresentation> AlertCenter::topAlert() {
    auto all = visibleAlerts();
    return all.empty() ? nullptr : all.back();
}

void AlertCenter::add(std::shared_ptr<AlertPresentation> alert, std::shared_ptr<Object> keepAlive) {
    // Adding an alert that is already listed moves it to the end, so it becomes the top one and
    // never appears twice.
    remove(alert.get());
    center().entries.push_back({alert, std::move(keepAlive)});
}

void AlertCenter::remove(const AlertPresentation* alert) {
    auto& entries = center().entries;
    // Released outside the list, since a released alert may touch the centre again.
    std::vector<CenterState::Entry> gone;
    for (auto it = entries.begin(); it != entries.end();) {
        auto a = it->alert.lock();
        // Every removal also sweeps out entries whose alert has died, whichever alert was asked
        // for.
        if (!a || a.get() == alert) {
            gone.push_back(std::move(*it));
            it = entries.erase(it);
        } else {
            ++it;
        }
    }
}

void AlertCenter::resetForTesting() {
    auto& c = center();
    // State is moved into locals first, so a destructor that reaches the centre while they are
    // released finds it already empty.
    auto entries = std::move(c.entries);
    c.entries.clear();
    auto window = std::move(c.window);
    c.window.reset();
    entries.clear();
    window.reset();
}

// ---- AlertView ------------------------------------------------------------------------

AlertView::AlertView(std::string title, std::string message,
                     std::weak_ptr<AlertViewDelegate> delegate, std::string cancelButtonTitle,
                     std::vector<std::string> otherButtonTitles)
    : title_(std::move(title)), message_(std::move(message)), delegate_(std::move(delegate)) {
    OKAVO_ASSERT_MAIN_THREAD();
    ensureUiResetHook();
    // A cancel button, when there is one, is always index 0 and pushes the others up by one; an
    // empty title means no button.
    if (!cancelButtonTitle.empty()) {
        cancelIndex_ = 0;
        buttons_.push_back(std::move(cancelButtonTitle));
    }
    for (auto& t : otherButtonTitles) buttons_.push_back(std::move(t));
}

int AlertView::addButtonWithTitle(std::string title) {
    buttons_.push_back(std::move(title));
    return int(buttons_.size()) - 1;
}

// With "No" as cancel and "Yes" as another button this is 1; with the cancel button alone it is
// -1, as it is with no buttons.
int AlertView::firstOtherButtonIndex() const {
    int first = cancelIndex_ == 0 ? 1 : 0;
    return first < int(buttons_.size()) ? first : -1;
}

std::string AlertView::buttonTitleAtIndex(int index) const {
    return index >= 0 && index < int(buttons_.size()) ? buttons_[size_t(index)] : std::string();
}

void AlertView::setAlertViewStyle(AlertViewStyle style) {
    // Changing the style discards the old fields and whatever was typed in them. The panel is
    // built from the fields in show(), so the style has to be set before that.
    style_ = style;
    fields_.clear();
    auto add = [&](bool secure) {
        auto f = std::make_shared<TextField>();
        f->setSecureTextEntry(secure);
        fields_.push_back(f);
    };
    switch (style) {
        case AlertViewStyle::Default:
            break;
        case AlertViewStyle::SecureTextInput:
            add(true);
            break;
        case AlertViewStyle::PlainTextInput:
            add(false);
            break;
        case AlertViewStyle::LoginAndPasswordInput:
            // The order fixes the indices: 0 is the plain login field, 1 the secure password
            // field.
            add(false), add(true);
            break;
    }
}

TextField* AlertView::textFieldAtIndex(int index) const {
    // The pointer is borrowed from the alert; setting the style again drops the alert's hold on
    // the field.
    return index >= 0 && index < int(fields_.size()) ? fields_[size_t(index)].get() : nullptr;
}

std::vector<TextField*> AlertView::alertTextFields() {
    std::vector<TextField*> out;
    for (auto& f : fields_) out.push_back(f.get());
    return out;
}

void AlertView::show() {
    OKAVO_ASSERT_MAIN_THREAD();
    if (visible_) return;
    // An alert that no shared pointer owns cannot be listed or reached from its buttons, so it is
    // not shown.
    auto self = std::dynamic_pointer_cast<AlertView>(weak_from_this().lock());
    if (!self) return;
    visible_ = true;
    std::weak_ptr<AlertView> weak = self;
    panel_ = makeAlertPanel(title_, message_, buttons_, fields_, false, [weak](size_t i) {
        if (auto a = weak.lock()) a->pressButton(i);
    });
    Window& w = alertWindow();
    w.addSubview(panel_);
    w.setHidden(false);
    // Passing itself as keepAlive lets the caller drop its pointer straight after show();
    // dismissal removes the entry and ends that ownership.
    AlertCenter::add(self, self);
    if (!fields_.empty()) fields_.front()->becomeFirstResponder();
}

void AlertView::dismissWithClickedButtonIndex(int index, bool) {
    if (!visible_) return;
    // Removing the list entry below may release the last other owner, and the delegate still needs
    // a living alert after it.
    auto keep = weak_from_this().lock();
    // Cleared before anything else, so a nested call to dismiss returns at the guard and the
    // delegate is not told twice.
    visible_ = false;
    for (auto& f : fields_) f->resignFirstResponder();
    if (panel_) panel_->removeFromSuperview();
    panel_.reset();
    auto& c = center();
    // Other alerts may still have panels in the shared window, so it hides only when the last one
    // has left.
    if (c.window && c.window->subviews().empty()) c.window->setHidden(true);
    AlertCenter::remove(this);
    if (auto d = delegate_.lock()) d->alertViewDidDismiss(*this, index);
}

bool AlertView::pressButton(size_t index) {
    OKAVO_ASSERT_MAIN_THREAD();
    if (!visible_ || index >= buttons_.size()) return false;
    // The click is reported while the alert is still up, the dismissal afterwards. A delegate that
    // dismisses the alert from its click callback is fine: the call below then finds it invisible
    // and does nothing.
    auto keep = weak_from_this().lock();
    // A delegate that has gone away simply hears nothing.
    if (auto d = delegate_.lock()) d->alertViewClickedButtonAtIndex(*this, int(index));
    dismissWithClickedButtonIndex(int(index), true);
    return true;
}

// ---- AlertController ------------------------------------------------------------------

AlertController::AlertController(std::string title, std::string message, AlertControllerStyle style)
    : message_(std::move(message)), style_(style) {
    setTitle(std::move(title));
    setModalPresentationStyle(ModalPresentationStyle::OverFullScreen);
}

void AlertController::addAction(std::shared_ptr<AlertAction> action) {
    if (!action) return;
    actions_.push_back(std::move(action));
    rebuildPanel();
}

void AlertController::addTextField(std::function<void(TextField&)> configure) {
    // Sheets take no text fields; the request is dropped and configure does not run.
    if (style_ != AlertControllerStyle::Alert) return;
    auto f = std::make_shared<TextField>();
    if (configure) configure(*f);
    fields_.push_back(std::move(f));
    rebuildPanel();
}

// An alert whose view was asked for early (to tag it) still shows every action and field
// added afterwards, as the platform's does.
void AlertController::rebuildPanel() {
    // Before the view exists there is nothing to replace, since loadView() reads the complete
    // lists when it runs.
    if (!isViewLoaded()) return;
    auto old = view()->sharedView();
    View* parent = old->superview();
    // The same field objects go into the new panel, so their text and settings survive the
    // rebuild; they must leave the old one first.
    for (auto& f : fields_) f->removeFromSuperview();
    loadView();
    view()->setTag(old->tag());
    // When the old view was already in a hierarchy the new one takes its place under the same
    // parent, otherwise the presentation would go on showing the outdated panel.
    if (parent) {
        parent->addSubview(view()->sharedView());
        old->removeFromSuperview();
    }
}

std::vector<TextField*> AlertController::textFields() const {
    std::vector<TextField*> out;
    for (auto& f : fields_) out.push_back(f.get());
    return out;
}

std::optional<size_t> AlertController::cancelPosition() const {
    for (size_t i = 0; i < actions_.size(); ++i)
        if (actions_[i]->style() == AlertActionStyle::Cancel) return i;
    return std::nullopt;
}

std::vector<std::string> AlertController::buttonTitles() const {
    std::vector<std::string> out;
    for (auto& a : actions_) out.push_back(a->title());
    return out;
}

void AlertController::loadView() {
    // A controller without a shared owner gets an empty pointer here; its panel still builds, but
    // its buttons do nothing.
    std::weak_ptr<ViewController> weak =
        weak_from_this().lock() ? sharedAs<ViewController>() : nullptr;
    setView(makeAlertPanel(title(), message_, buttonTitles(), fields_,
                           style_ == AlertControllerStyle::ActionSheet, [weak](size_t i) {
                               if (auto self =
                                       std::static_pointer_cast<AlertController>(weak.lock())) {
                                   self->pressButton(i);
                               }
                           }));
}

void AlertController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    onScreen_ = true;
    if (auto self = std::dynamic_pointer_cast<AlertController>(weak_from_this().lock())) {
        // No keepAlive: the list only watches a controller and does not prolong its life.
        AlertCenter::add(self, nullptr);
    }
    if (!fields_.empty()) {
        // Its text field takes the keyboard once the alert is on screen.
        std::weak_ptr<TextField> first = fields_.front();
        mainQueue().async([first] {
            if (auto f = first.lock()) f->becomeFirstResponder();
        });
    }
}

void AlertController::viewDidDisappear(bool animated) {
    ViewController::viewDidDisappear(animated);
    // Covers a controller dismissed by other means than a button; after a press both steps have
    // been done already and repeating them is harmless.
    onScreen_ = false;
    AlertCenter::remove(this);
}

bool AlertController::pressButton(size_t index) {
    OKAVO_ASSERT_MAIN_THREAD();
    if (!onScreen_ || index >= actions_.size()) return false;
    // A copy of the pointer, so the action outlives any change its handler makes to the
    // controller.
    auto action = actions_[index];
    // A disabled action leaves the alert on screen and reports the press as not taken.
    if (!action->isEnabled()) return false;
    auto keep = weak_from_this().lock();
    for (auto& f : fields_) f->resignFirstResponder();
    dismissViewController(false);
    // The handler runs last, with the alert already unlisted and deaf to further presses, so it
    // can put up another alert without this one counting as visible.
    onScreen_ = false;
    AlertCenter::remove(this);
    if (action->handler_) action->handler_(*action);
    return true;
}

}  // namespace platform
