#include "platform/ui/window.h"

#include <algorithm>
#include <mutex>

#include "platform/foundation/notifications.h"
#include "platform/foundation/runloop.h"
#include "platform/foundation/reset.h"
#include "platform/ui/alert.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/resources.h"
#include "platform/ui/screen.h"
#include "platform/ui/tab_bar_controller.h"
#include "platform/ui/text_input.h"

namespace platform {

// ---- Window ---------------------------------------------------------------------------

Window::Window() : Window(Screen::bounds()) {}

Window::Window(const Rect& frame) : View(frame) {
    ensureUiResetHook();
    View::setHidden(true);
}

Window::~Window() {
    Application::shared().windowGone(this);
}

void Window::setWindowLevel(double level) {
    level_ = level;
}

void Window::setHidden(bool hidden) {
    bool wasHidden = isHidden();
    View::setHidden(hidden);
    if (wasHidden == hidden) return;
    if (hidden) {
        Application::shared().windowHidden(this);
        return;
    }
    Application::shared().windowShown(this);
    // A window that comes on screen shows its root (and what the root presents).
    if (root_) {
        arrangeControllerViews();
        std::vector<ViewController*> chain;
        for (ViewController* vc = root_.get(); vc; vc = vc->presented_.get()) chain.push_back(vc);
        for (auto* vc : chain) {
            if (vc->view()->superview() == this) vc->beginAppearanceTransition(true, false);
        }
        for (auto* vc : chain) {
            if (vc->view()->superview() == this) vc->endAppearanceTransition();
        }
    }
}

void Window::makeKeyWindow() {
    OKAVO_ASSERT_MAIN_THREAD();
    if (isHidden()) Application::shared().windowShown(this);
    Application::shared().key_ = this;
}

void Window::makeKeyAndVisible() {
    OKAVO_ASSERT_MAIN_THREAD();
    Application::shared().windowShown(this);
    Application::shared().key_ = this;
    setHidden(false);
}

bool Window::isKeyWindow() const {
    return Application::shared().key_ == this;
}

ViewController* Window::topViewController() const {
    ViewController* vc = root_.get();
    while (vc && vc->presented_) vc = vc->presented_.get();
    return vc;
}

void Window::arrangeControllerViews() {
    std::vector<ViewController*> chain;
    for (ViewController* vc = root_.get(); vc; vc = vc->presented_.get()) chain.push_back(vc);
    size_t first = 0;
    for (size_t i = 1; i < chain.size(); ++i) {
        if (chain[i]->modalPresentationStyle() == ModalPresentationStyle::FullScreen) first = i;
    }
    for (size_t i = 0; i < first; ++i) {
        if (chain[i]->isViewLoaded() && chain[i]->view()->superview() == this) {
            chain[i]->view()->removeFromSuperview();
        }
    }
    size_t index = 0;
    for (size_t i = first; i < chain.size(); ++i) {
        auto v = chain[i]->viewPtr();
        if (v->superview() != this || subviews().size() <= index || subviews()[index] != v) {
            insertSubview(v, index);
        }
        v->setFrame(bounds());
        v->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
        ++index;
    }
}

void Window::dismissAllPresented() {
    if (!root_ || !root_->presented_) return;
    root_->presented_->dismissViewController(false);
}

void Window::setRootViewController(std::shared_ptr<ViewController> vc) {
    OKAVO_ASSERT_MAIN_THREAD();
    if (vc == root_) return;
    auto old = root_;
    bool visible = !isHidden();
    // What the old root presents goes with it.
    std::vector<std::shared_ptr<ViewController>> oldChain;
    for (auto c = old; c; c = c->presented_) oldChain.push_back(c);
    if (vc) {
        vc->removeFromParentViewController();
        vc->viewPtr();
    }
    // Platform order for a root swap: old will disappear, new will appear, old did
    // disappear, new did appear.
    if (visible) {
        for (auto it = oldChain.rbegin(); it != oldChain.rend(); ++it)
            (*it)->beginAppearanceTransition(false, false);
        if (vc) vc->beginAppearanceTransition(true, false);
    }
    root_ = vc;
    for (auto& c : oldChain) {
        if (c->isViewLoaded() && c->view()->superview() == this) c->view()->removeFromSuperview();
    }
    if (old && old->presented_) {
        for (size_t i = 0; i + 1 < oldChain.size(); ++i) {
            oldChain[i + 1]->presenting_.reset();
            oldChain[i]->presented_.reset();
        }
    }
    arrangeControllerViews();
    if (visible) {
        for (auto it = oldChain.rbegin(); it != oldChain.rend(); ++it)
            (*it)->endAppearanceTransition();
        if (vc) vc->endAppearanceTransition();
    }
}

void Window::scheduleLayout() {
    if (layoutQueued_) return;
    layoutQueued_ = true;
    std::weak_ptr<View> weak = weak_from_this().lock() ? sharedView() : nullptr;
    mainQueue().async([weak] {
        auto self = weak.lock();
        if (!self) return;
        static_cast<Window*>(self.get())->layoutQueued_ = false;
        self->layoutIfNeeded();
    });
}

std::string Window::describe() const {
    std::string s = View::describe();
    s += " level=" + std::to_string(int(level_));
    if (isKeyWindow()) s += " key";
    return s;
}

// ---- Application ----------------------------------------------------------------------

Application& Application::shared() {
    static Application* app = new Application();  // outlives every window
    return *app;
}

void Application::windowShown(Window* w) {
    auto it = std::find_if(windows_.begin(), windows_.end(),
                           [&](const Entry& e) { return e.window == w; });
    auto strong = w->weak_from_this().lock() ? w->sharedView() : nullptr;
    if (it == windows_.end()) {
        windows_.push_back({w, strong, strong, nextOrder_++});
    } else {
        if (!it->strong) it->order = nextOrder_++;
        it->strong = strong;
        it->weak = strong;
    }
}

void Application::windowHidden(Window* w) {
    for (auto& e : windows_) {
        if (e.window == w) e.strong.reset();
    }
}

void Application::windowGone(Window* w) {
    std::erase_if(windows_, [&](const Entry& e) { return e.window == w; });
    if (key_ == w) key_ = nullptr;
}

std::vector<Window*> Application::windows() const {
    std::vector<const Entry*> live;
    for (const auto& e : windows_) {
        if (!e.weak.expired()) live.push_back(&e);
    }
    std::stable_sort(live.begin(), live.end(), [](const Entry* a, const Entry* b) {
        if (a->window->windowLevel() != b->window->windowLevel()) {
            return a->window->windowLevel() < b->window->windowLevel();
        }
        return a->order < b->order;
    });
    std::vector<Window*> out;
    for (auto* e : live) out.push_back(e->window);
    return out;
}

std::vector<Window*> Application::visibleWindows() const {
    std::vector<Window*> out;
    for (Window* w : windows()) {
        if (!w->isHidden()) out.push_back(w);
    }
    return out;
}

Window* Application::keyWindow() const {
    return key_;
}

bool Application::launch(const Value& options) {
    OKAVO_ASSERT_MAIN_THREAD();
    state_ = ApplicationState::Inactive;
    bool ok = delegate_ ? delegate_->didFinishLaunching(*this, options) : true;
    becomeActive();
    return ok;
}

void Application::resignActive() {
    if (state_ != ApplicationState::Active) return;
    state_ = ApplicationState::Inactive;
    if (delegate_) delegate_->willResignActive(*this);
    NotificationCenter::shared().post(kApplicationWillResignActiveNotification, this);
}

void Application::enterBackground() {
    resignActive();
    if (state_ == ApplicationState::Background) return;
    state_ = ApplicationState::Background;
    if (delegate_) delegate_->didEnterBackground(*this);
    NotificationCenter::shared().post(kApplicationDidEnterBackgroundNotification, this);
}

void Application::enterForeground() {
    if (state_ != ApplicationState::Background) return;
    state_ = ApplicationState::Inactive;
    if (delegate_) delegate_->willEnterForeground(*this);
    NotificationCenter::shared().post(kApplicationWillEnterForegroundNotification, this);
}

void Application::becomeActive() {
    if (state_ == ApplicationState::Background) enterForeground();
    if (state_ == ApplicationState::Active && delegate_) return;
    state_ = ApplicationState::Active;
    if (delegate_) delegate_->didBecomeActive(*this);
    NotificationCenter::shared().post(kApplicationDidBecomeActiveNotification, this);
}

void Application::terminate() {
    if (delegate_) delegate_->willTerminate(*this);
    NotificationCenter::shared().post(kApplicationWillTerminateNotification, this);
}

bool Application::handleOpenURL(const std::string& url, const std::string& sourceApplication) {
    return delegate_ ? delegate_->openURL(*this, url, sourceApplication) : false;
}

bool Application::canOpenURL(const std::string& url) const {
    if (canOpen_) return canOpen_(url);
    return url.find(':') != std::string::npos;
}

namespace {

// What the system says when an address leads nowhere it can open.
// (An address is one unbreakable line: it is not shown, it would be cut.)
void tellCannotOpen() {
    auto alert = std::make_shared<AlertView>(
        Application::kCannotOpenPageTitle, Application::kCannotOpenPageMessage,
        std::weak_ptr<AlertViewDelegate>(), "好", std::vector<std::string>{});
    alert->show();
}

}  // namespace

bool Application::openURL(const std::string& url) {
    OKAVO_ASSERT_MAIN_THREAD();
    if (!canOpenURL(url)) {
        if (opener_) tellCannotOpen();
        return false;
    }
    opened_.push_back(url);
    if (opener_) {
        opener_(url, [](bool opened) {
            if (opened) return;
            dispatchMain([] { tellCannotOpen(); });
        });
    }
    return true;
}

void Application::setBadgeNumber(int64_t n) {
    badge_ = n;
    badgeHistory_.push_back(n);
}

void Application::resetForTesting() {
    Application& app = shared();
    auto entries = std::move(app.windows_);
    app.windows_.clear();
    app.key_ = nullptr;
    // Windows released here may release screens that look at the application; keep the
    // object consistent while they go.
    for (auto& e : entries) {
        if (auto w = e.weak.lock()) {
            static_cast<Window*>(w.get())->root_.reset();
        }
    }
    entries.clear();
    app.windows_.clear();
    app.key_ = nullptr;
    app.delegate_.reset();
    app.state_ = ApplicationState::Active;
    app.canOpen_ = nullptr;
    app.opener_ = nullptr;
    app.opened_.clear();
    app.badge_ = 0;
    app.badgeHistory_.clear();
    app.cancelledNotifications_ = 0;
    app.statusBarStyle_ = StatusBarStyle::Default;
    app.statusBarHidden_ = false;
    app.networkIndicator_ = false;
    app.idleTimerDisabled_ = false;
}

void ensureUiResetHook() {
    static std::once_flag once;
    std::call_once(once, [] {
        registerResetHook("platform.ui", [] {
            AlertCenter::resetForTesting();
            Keyboard::resetForTesting();
            Application::resetForTesting();
            Screen::resetForTesting();
            Resources::resetForTesting();
            TabBarItem::resetAppearance();
            NavigationBar::resetAppearance();
        });
    });
}

}  // namespace platform
