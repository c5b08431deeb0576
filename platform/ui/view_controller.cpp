#include "platform/ui/view_controller.h"

#include <algorithm>

#include "platform/foundation/log.h"
#include "platform/ui/interface.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/screen.h"
#include "platform/ui/tab_bar_controller.h"
#include "platform/ui/window.h"

namespace platform {

ViewController::ViewController(std::string nibName) : nibName_(std::move(nibName)) {
    OKAVO_ASSERT_MAIN_THREAD();
    ensureUiResetHook();
}

ViewController::~ViewController() {
    if (view_ && view_->owner_ == this) view_->owner_ = nullptr;
    for (auto& c : children_) c->parent_ = nullptr;
    if (presented_) presented_->presenting_.reset();
}

Rect ViewController::fullScreenFrame() {
    return Screen::bounds();
}

View* ViewController::view() {
    return viewPtr().get();
}

std::shared_ptr<View> ViewController::viewPtr() {
    OKAVO_ASSERT_MAIN_THREAD();
    if (!view_ && !loadingView_) {
        loadingView_ = true;
        loadView();
        if (!view_) setView(std::make_shared<View>(fullScreenFrame()));
        loadingView_ = false;
        auto keep = weak_from_this().lock();
        viewDidLoad();
    }
    return view_;
}

void ViewController::setView(std::shared_ptr<View> view) {
    if (view_ && view_->owner_ == this) view_->owner_ = nullptr;
    view_ = std::move(view);
    if (view_) view_->owner_ = this;
}

void ViewController::loadView() {
    if (!nibName_.empty()) {
        // The builder connects the view (and outlets) to this screen.
        auto objects = loadInterface(nibName_, this);
        if (!view_) {
            for (auto& o : objects) {
                if (auto v = std::dynamic_pointer_cast<View>(o)) {
                    setView(v);
                    break;
                }
            }
        }
    }
    if (!view_) setView(std::make_shared<View>(fullScreenFrame()));
    if (view_->frame().isEmpty()) view_->setFrame(fullScreenFrame());
}

void ViewController::setTitle(std::string title) {
    title_ = std::move(title);
    navigationItem_.setTitle(title_);
    tabBarItem().setTitle(title_);
}

TabBarItem& ViewController::tabBarItem() {
    if (!tabBarItem_) tabBarItem_ = std::make_shared<TabBarItem>();
    return *tabBarItem_;
}

void ViewController::setTabBarItem(std::shared_ptr<TabBarItem> item) {
    tabBarItem_ = std::move(item);
    if (auto* tab = tabBarController()) tab->tabBarItemsChanged();
}

void ViewController::addChildViewController(std::shared_ptr<ViewController> child) {
    if (!child || child.get() == this || child->parent_ == this) return;
    if (child->parent_) child->removeFromParentViewController();
    child->willMoveToParentViewController(this);
    child->parent_ = this;
    children_.push_back(std::move(child));
}

void ViewController::removeFromParentViewController() {
    ViewController* parent = parent_;
    if (!parent) return;
    auto keep = weak_from_this().lock();
    parent_ = nullptr;
    std::erase_if(parent->children_, [&](const auto& c) { return c.get() == this; });
    didMoveToParentViewController(nullptr);
}

NavigationController* ViewController::navigationController() const {
    for (const ViewController* vc = this; vc; vc = vc->parent_) {
        if (auto* nav = dynamic_cast<const NavigationController*>(vc); nav && vc != this) {
            return const_cast<NavigationController*>(nav);
        }
    }
    return nullptr;
}

TabBarController* ViewController::tabBarController() const {
    for (const ViewController* vc = parent_; vc; vc = vc->parent_) {
        if (auto* tab = dynamic_cast<const TabBarController*>(vc))
            return const_cast<TabBarController*>(tab);
    }
    // A screen presented over a tab bar belongs to no tab.
    return nullptr;
}

ViewController* ViewController::presentingViewController() const {
    for (const ViewController* vc = this; vc; vc = vc->parent_) {
        if (auto p = vc->presenting_.lock()) return p.get();
    }
    return nullptr;
}

ViewController* ViewController::rootAncestor() {
    ViewController* vc = this;
    while (vc->parent_) vc = vc->parent_;
    return vc;
}

Window* ViewController::windowForPresentation() {
    if (!isViewLoaded()) return nullptr;
    Window* w = view_->window();
    return w && !w->isHidden() ? w : nullptr;
}

std::vector<ViewController*> ViewController::appearanceChildren() const {
    std::vector<ViewController*> out;
    for (const auto& c : children_) {
        if (c->isViewLoaded() && view_ && c->view_->isDescendantOf(view_.get()))
            out.push_back(c.get());
    }
    return out;
}

void ViewController::beginAppearanceTransition(bool appearing, bool animated) {
    auto keep = weak_from_this().lock();
    if (appearing) {
        if (appearState_ == AppearState::Appearing || appearState_ == AppearState::Appeared) return;
        viewPtr();
        appearState_ = AppearState::Appearing;
        appearAnimated_ = animated;
        viewWillAppear(animated);
    } else {
        if (appearState_ == AppearState::Disappearing || appearState_ == AppearState::Disappeared)
            return;
        appearState_ = AppearState::Disappearing;
        appearAnimated_ = animated;
        viewWillDisappear(animated);
    }
    for (ViewController* child : appearanceChildren())
        child->beginAppearanceTransition(appearing, animated);
}

void ViewController::endAppearanceTransition() {
    auto keep = weak_from_this().lock();
    if (appearState_ == AppearState::Appearing) {
        appearState_ = AppearState::Appeared;
        viewDidAppear(appearAnimated_);
    } else if (appearState_ == AppearState::Disappearing) {
        appearState_ = AppearState::Disappeared;
        viewDidDisappear(appearAnimated_);
    }
    for (ViewController* child : appearanceChildren()) child->endAppearanceTransition();
}

void ViewController::presentViewController(std::shared_ptr<ViewController> vc, bool animated,
                                           std::function<void()> completion) {
    OKAVO_ASSERT_MAIN_THREAD();
    if (!vc || vc.get() == this) return;
    auto keepSelf = weak_from_this().lock();
    // The whole screen the presenter belongs to presents, as on the platform.
    ViewController* presenter = rootAncestor();
    Window* window = presenter->windowForPresentation();
    if (!window) {
        console("present: " + vc->className() + " from " + className() +
                ", whose view is not in a window; ignored");
        return;
    }
    if (presenter->presented_) {
        console("present: " + presenter->className() + " is already presenting " +
                presenter->presented_->className() + "; ignored");
        return;
    }
    if (vc->parent_ || !vc->presenting_.expired()) return;
    auto keepPresenter = presenter->sharedAs<ViewController>();
    presenter->presented_ = vc;
    vc->presenting_ = presenter->sharedAs<ViewController>();
    vc->beingPresented_ = true;
    vc->viewPtr();
    bool covers = vc->modalStyle_ == ModalPresentationStyle::FullScreen;
    // Platform order: presenter will disappear, presented will appear, presented did
    // appear, presenter did disappear.
    if (covers) presenter->beginAppearanceTransition(false, animated);
    vc->beginAppearanceTransition(true, animated);
    window->arrangeControllerViews();
    vc->endAppearanceTransition();
    if (covers) presenter->endAppearanceTransition();
    vc->beingPresented_ = false;
    if (completion) completion();
}

void ViewController::dismissViewController(bool animated, std::function<void()> completion) {
    OKAVO_ASSERT_MAIN_THREAD();
    auto keepSelf = weak_from_this().lock();
    ViewController* root = rootAncestor();
    std::shared_ptr<ViewController> presenter;
    if (root->presented_) {
        presenter = root->sharedAs<ViewController>();
    } else if (auto p = root->presenting_.lock()) {
        presenter = p;
    }
    if (!presenter || !presenter->presented_) return;
    // Everything presented above the presenter goes, top first.
    std::vector<std::shared_ptr<ViewController>> chain;
    for (auto vc = presenter->presented_; vc; vc = vc->presented_) chain.push_back(vc);
    // Covered screens are out of the window; the top one of the chain is in it.
    Window* window = nullptr;
    for (auto it = chain.rbegin(); it != chain.rend() && !window; ++it) {
        if ((*it)->isViewLoaded()) window = (*it)->view_->window();
    }
    if (!window && presenter->isViewLoaded()) window = presenter->view_->window();
    bool uncovers = std::any_of(chain.begin(), chain.end(), [](const auto& vc) {
        return vc->modalStyle_ == ModalPresentationStyle::FullScreen;
    });
    bool visible = window && !window->isHidden();
    for (auto& vc : chain) vc->beingDismissed_ = true;
    // Platform order: presented will disappear, presenter will appear, presenter did
    // appear, presented did disappear.
    if (visible) {
        for (auto it = chain.rbegin(); it != chain.rend(); ++it)
            (*it)->beginAppearanceTransition(false, animated);
        if (uncovers) presenter->beginAppearanceTransition(true, animated);
    }
    presenter->presented_.reset();
    for (auto& vc : chain) {
        vc->presenting_.reset();
        if (vc->view_ && window && vc->view_->superview() == window)
            vc->view_->removeFromSuperview();
    }
    for (size_t i = 0; i + 1 < chain.size(); ++i) chain[i]->presented_.reset();
    if (window) window->arrangeControllerViews();
    if (visible) {
        if (uncovers) presenter->endAppearanceTransition();
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) (*it)->endAppearanceTransition();
    }
    for (auto& vc : chain) vc->beingDismissed_ = false;
    if (completion) completion();
}

}  // namespace platform
