#include "platform/ui/navigation_controller.h"

#include <algorithm>
#include <set>

#include "platform/ui/window.h"

namespace platform {

namespace {
ImagePtr& appearanceBackground() {
    static ImagePtr image;
    return image;
}
}  // namespace

// ---- NavigationBar --------------------------------------------------------------------

NavigationBar::NavigationBar(NavigationController* owner) : owner_(owner) {
    setFrame({0, 20, 320, kHeight});
    setAutoresizingMask(AutoresizingFlexibleWidth);
    setBackgroundColor(Color::white(0.97));
}

void NavigationBar::setTranslucent(bool t) {
    translucent_ = t;
    if (superview()) superview()->setNeedsLayout();
}

ImagePtr NavigationBar::backgroundImage() const {
    return backgroundImage_ ? backgroundImage_ : appearanceBackground();
}

void NavigationBar::setAppearanceBackgroundImage(ImagePtr image) {
    appearanceBackground() = std::move(image);
}

void NavigationBar::resetAppearance() {
    appearanceBackground().reset();
}

View* NavigationBar::titleView() {
    layoutIfNeeded();
    return title_.get();
}

Button* NavigationBar::backButton() {
    layoutIfNeeded();
    return back_.get();
}

std::vector<View*> NavigationBar::leftItemViews() {
    layoutIfNeeded();
    std::vector<View*> out;
    for (auto& v : left_) out.push_back(v.get());
    return out;
}

std::vector<View*> NavigationBar::rightItemViews() {
    layoutIfNeeded();
    std::vector<View*> out;
    for (auto& v : right_) out.push_back(v.get());
    return out;
}

void NavigationBar::rebuild() {
    auto remove = [](std::shared_ptr<View>& v) {
        if (v && v->superview()) v->removeFromSuperview();
    };
    remove(title_);
    std::shared_ptr<View> back = back_;
    remove(back);
    back_.reset();
    for (auto& v : left_) remove(v);
    for (auto& v : right_) remove(v);
    left_.clear();
    right_.clear();
    title_.reset();
    if (!owner_) return;
    const auto& stack = owner_->viewControllers();
    if (stack.empty()) return;
    ViewController* top = stack.back().get();
    NavigationItem& item = top->navigationItem();
    double w = bounds().width(), h = bounds().height();

    auto makeItemView = [](const std::shared_ptr<BarButtonItem>& bi) -> std::shared_ptr<View> {
        if (bi->customView()) return bi->customView();
        if (bi->systemItem() != BarButtonSystemItem::None) return nullptr;
        auto b = std::make_shared<Button>(ButtonType::System);
        if (bi->image()) b->setImage(bi->image());
        b->setTitle(bi->title());
        b->setEnabled(bi->isEnabled());
        std::weak_ptr<BarButtonItem> weak = bi;
        b->addAction(ControlEventTouchUpInside, [weak] {
            if (auto i = weak.lock()) i->trigger();
        });
        Size s = b->sizeThatFits({});
        b->setFrame({0, 0, std::max(s.width, 30.0), kHeight});
        return b;
    };

    // Left side: the back button unless the screen has left items of its own.
    bool showBack = stack.size() > 1 && !item.hidesBackButton() &&
                    (item.leftBarButtonItems().empty() || item.leftItemsSupplementBackButton());
    double x = 8;
    if (showBack) {
        NavigationItem& previous = stack[stack.size() - 2]->navigationItem();
        std::string title = "Back";
        if (previous.backBarButtonItem() && !previous.backBarButtonItem()->title().empty()) {
            title = previous.backBarButtonItem()->title();
        } else if (!previous.title().empty()) {
            title = previous.title();
        }
        back_ = std::make_shared<Button>(ButtonType::System);
        back_->setTitle(title);
        std::weak_ptr<ViewController> nav = owner_->sharedAs<ViewController>();
        back_->addAction(ControlEventTouchUpInside, [nav] {
            if (auto n = std::static_pointer_cast<NavigationController>(nav.lock()))
                n->popViewController(true);
        });
        Size s = back_->sizeThatFits({});
        back_->setFrame({x, 0, s.width, h});
        x += s.width + 8;
        addSubview(back_);
    }
    for (const auto& bi : item.leftBarButtonItems()) {
        if (bi->systemItem() == BarButtonSystemItem::FixedSpace) {
            x += bi->width();
            continue;
        }
        auto v = makeItemView(bi);
        if (!v) continue;
        Rect f = v->frame();
        v->setFrame({x, (h - f.height()) / 2, f.width(), f.height()});
        x += f.width() + 8;
        addSubview(v);
        left_.push_back(v);
    }
    // Right side: the first item is the outermost.
    double rx = w - 8;
    for (const auto& bi : item.rightBarButtonItems()) {
        if (bi->systemItem() == BarButtonSystemItem::FixedSpace) {
            rx -= bi->width();
            continue;
        }
        auto v = makeItemView(bi);
        if (!v) continue;
        Rect f = v->frame();
        rx -= f.width();
        v->setFrame({rx, (h - f.height()) / 2, f.width(), f.height()});
        rx -= 8;
        addSubview(v);
        right_.push_back(v);
    }
    if (item.titleView()) {
        title_ = item.titleView();
        Rect f = title_->frame();
        title_->setCenter({w / 2, h / 2});
        if (f.isEmpty()) title_->setFrame({w / 2 - 100, 0, 200, h});
    } else {
        auto label = std::make_shared<Label>();
        std::string text = item.title().empty() ? top->title() : item.title();
        label->setText(text);
        label->setFont(titleAttributes_.font.value_or(Font::boldSystem(17)));
        label->setTextColor(titleAttributes_.color.value_or(Color::black()));
        label->setTextAlignment(TextAlignment::Center);
        Size s = label->sizeThatFits({});
        // Centred on the bar, but never over its buttons: a longer title moves aside, then
        // is cut with an ellipsis between them.
        const double room = std::max(0.0, rx - x);
        const double tw = std::min(s.width, room);
        const double tx = std::clamp((w - tw) / 2, x, x + room - tw);
        label->setFrame({tx, (h - s.height) / 2, tw, s.height});
        title_ = label;
    }
    addSubview(title_);
}

void NavigationBar::layoutSubviews() {
    rebuild();
}

std::string NavigationBar::describe() const {
    return View::describe() + (barStyle_ == BarStyle::Black ? " black" : "") +
           (translucent_ ? "" : " opaque");
}

// ---- NavigationController -------------------------------------------------------------

NavigationController::NavigationController(std::shared_ptr<ViewController> root,
                                           std::string nibName)
    : ViewController(std::move(nibName)) {
    if (root) {
        root->removeFromParentViewController();
        root->willMoveToParentViewController(this);
        root->setParent(this);
        stack_.push_back(root);
        children_.push_back(root);
        root->didMoveToParentViewController(this);
    }
}

NavigationController::~NavigationController() {
    if (bar_) bar_->owner_ = nullptr;
}

NavigationBar* NavigationController::navigationBar() {
    if (!bar_) bar_ = std::make_shared<NavigationBar>(this);
    return bar_.get();
}

void NavigationController::loadView() {
    ViewController::loadView();
    content_ = std::make_shared<View>(view()->bounds());
    content_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    view()->addSubview(content_);
    view()->addSubview(navigationBar()->sharedView());
    watchTopItem();
    layoutChildViews();
}

ViewController* NavigationController::visibleViewController() const {
    ViewController* top = topViewController();
    if (!top) return nullptr;
    ViewController* vc = top;
    while (vc->presentedViewController()) vc = vc->presentedViewController().get();
    return vc;
}

std::vector<ViewController*> NavigationController::appearanceChildren() const {
    if (auto* top = topViewController()) return {top};
    return {};
}

void NavigationController::layoutChildViews() {
    if (!isViewLoaded() || !content_) return;
    Rect b = view()->bounds();
    double statusBar = Application::shared().isStatusBarHidden() ? 0 : 20;
    NavigationBar* bar = navigationBar();
    bar->setHidden(barHidden_);
    bar->setFrame({0, statusBar, b.width(), NavigationBar::kHeight});
    double top = (!barHidden_ && !bar->isTranslucent()) ? statusBar + NavigationBar::kHeight : 0;
    content_->setFrame({0, top, b.width(), std::max(0.0, b.height() - top)});
    ViewController* topVc = topViewController();
    for (auto& v : std::vector<std::shared_ptr<View>>(content_->subviews())) {
        if (!topVc || v.get() != topVc->view()) v->removeFromSuperview();
    }
    if (topVc) {
        auto v = topVc->viewPtr();
        if (v->superview() != content_.get()) content_->addSubview(v);
        v->setFrame(content_->bounds());
        v->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    }
    bar->setNeedsLayout();
}

void NavigationController::watchTopItem() {
    if (!bar_ && !isViewLoaded()) return;
    std::weak_ptr<View> weakBar = navigationBar()->sharedView();
    for (auto& vc : stack_) vc->navigationItem().setChangeHandler({});
    for (size_t i = stack_.size() >= 2 ? stack_.size() - 2 : 0; i < stack_.size(); ++i) {
        stack_[i]->navigationItem().setChangeHandler([weakBar] {
            if (auto b = weakBar.lock()) b->setNeedsLayout();
        });
    }
    navigationBar()->setNeedsLayout();
}

bool NavigationController::hidesBottomBarForStack() const {
    return stack_.size() >= 2 && std::any_of(stack_.begin(), stack_.end(), [](const auto& vc) {
               return vc->hidesBottomBarWhenPushed();
           });
}

void NavigationController::transition(std::vector<std::shared_ptr<ViewController>> newStack,
                                      bool animated) {
    OKAVO_ASSERT_MAIN_THREAD();
    auto keep = weak_from_this().lock();
    auto oldStack = stack_;
    auto oldTop = oldStack.empty() ? nullptr : oldStack.back();
    auto newTop = newStack.empty() ? nullptr : newStack.back();
    auto contains = [](const auto& list, const auto& vc) {
        return std::find(list.begin(), list.end(), vc) != list.end();
    };
    std::vector<std::shared_ptr<ViewController>> added, removed;
    for (auto& vc : newStack) {
        if (!contains(oldStack, vc)) added.push_back(vc);
    }
    for (auto& vc : oldStack) {
        if (!contains(newStack, vc)) removed.push_back(vc);
    }
    for (auto& vc : added) {
        if (vc->parentViewController()) vc->removeFromParentViewController();
        vc->willMoveToParentViewController(this);
        // A screen finds its navigation controller from its first load and will-appear on.
        vc->setParent(this);
    }
    for (auto& vc : removed) vc->willMoveToParentViewController(nullptr);
    // The stack is already the new one while the new top loads and appears: a screen that
    // looks at it then (to offer a back button, say) sees itself where it will be.
    stack_ = newStack;
    children_ = newStack;
    if (newTop) newTop->viewPtr();
    auto d = delegate();
    if (d && newTop) d->navigationControllerWillShow(*this, *newTop, animated);
    bool visible =
        appearState() == AppearState::Appearing || appearState() == AppearState::Appeared;
    bool changes = oldTop != newTop;
    if (visible && changes) {
        if (oldTop) oldTop->beginAppearanceTransition(false, animated);
        if (newTop) newTop->beginAppearanceTransition(true, animated);
    }
    for (auto& vc : stack_) vc->setParent(this);
    for (auto& vc : removed) vc->setParent(nullptr);
    watchTopItem();
    if (auto* tab = tabBarController(); tab && tab->selectedViewController() == this) {
        tab->setTabBarHidden(hidesBottomBarForStack());
    }
    layoutChildViews();
    if (visible && changes) {
        if (oldTop) oldTop->endAppearanceTransition();
        if (newTop) newTop->endAppearanceTransition();
    }
    for (auto& vc : added) vc->didMoveToParentViewController(this);
    for (auto& vc : removed) vc->didMoveToParentViewController(nullptr);
    if (d && newTop) d->navigationControllerDidShow(*this, *newTop, animated);
}

void NavigationController::pushViewController(std::shared_ptr<ViewController> vc, bool animated) {
    if (!vc || vc.get() == this) return;
    if (std::find(stack_.begin(), stack_.end(), vc) != stack_.end()) return;
    auto next = stack_;
    next.push_back(std::move(vc));
    transition(std::move(next), animated);
}

std::shared_ptr<ViewController> NavigationController::popViewController(bool animated) {
    if (stack_.size() < 2) return nullptr;
    auto popped = stack_.back();
    auto next = stack_;
    next.pop_back();
    transition(std::move(next), animated);
    return popped;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToRootViewController(
    bool animated) {
    if (stack_.size() < 2) return {};
    std::vector<std::shared_ptr<ViewController>> popped(stack_.begin() + 1, stack_.end());
    transition({stack_.front()}, animated);
    return popped;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToViewController(
    const ViewController* vc, bool animated) {
    auto it =
        std::find_if(stack_.begin(), stack_.end(), [&](const auto& v) { return v.get() == vc; });
    if (it == stack_.end() || it + 1 == stack_.end()) return {};
    std::vector<std::shared_ptr<ViewController>> popped(it + 1, stack_.end());
    transition({stack_.begin(), it + 1}, animated);
    return popped;
}

void NavigationController::setViewControllers(std::vector<std::shared_ptr<ViewController>> vcs,
                                              bool animated) {
    std::vector<std::shared_ptr<ViewController>> clean;
    std::set<ViewController*> seen;
    for (auto& vc : vcs) {
        if (vc && vc.get() != this && seen.insert(vc.get()).second) clean.push_back(vc);
    }
    transition(std::move(clean), animated);
}

void NavigationController::setNavigationBarHidden(bool hidden, bool) {
    barHidden_ = hidden;
    layoutChildViews();
}

StatusBarStyle NavigationController::preferredStatusBarStyle() const {
    auto* top = topViewController();
    return top ? top->preferredStatusBarStyle() : ViewController::preferredStatusBarStyle();
}

bool NavigationController::shouldAutorotate() const {
    auto* top = topViewController();
    return top ? top->shouldAutorotate() : ViewController::shouldAutorotate();
}

unsigned NavigationController::supportedInterfaceOrientations() const {
    auto* top = topViewController();
    return top ? top->supportedInterfaceOrientations()
               : ViewController::supportedInterfaceOrientations();
}

}  // namespace platform
