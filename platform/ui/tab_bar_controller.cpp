#include "platform/ui/tab_bar_controller.h"

#include <algorithm>

#include "platform/ui/navigation_controller.h"

namespace platform {

namespace {
std::map<unsigned, BarTextAttributes>& tabItemAppearance() {
    static std::map<unsigned, BarTextAttributes> a;
    return a;
}
}  // namespace

// ---- TabBarItem -----------------------------------------------------------------------

TabBarItem::TabBarItem(std::string title, ImagePtr image, ImagePtr selectedImage, int tag)
    : title_(std::move(title)),
      image_(std::move(image)),
      selectedImage_(std::move(selectedImage)),
      tag_(tag) {}

BarTextAttributes TabBarItem::titleTextAttributes(unsigned state) const {
    BarTextAttributes out;
    auto merge = [&](const std::map<unsigned, BarTextAttributes>& m) {
        auto it = m.find(state);
        if (it == m.end()) return;
        if (!out.color) out.color = it->second.color;
        if (!out.font) out.font = it->second.font;
        if (!out.shadowColor) out.shadowColor = it->second.shadowColor;
        if (!out.shadowOffset) out.shadowOffset = it->second.shadowOffset;
    };
    merge(attributes_);
    merge(tabItemAppearance());
    return out;
}

void TabBarItem::setAppearanceTitleTextAttributes(const BarTextAttributes& a, unsigned state) {
    tabItemAppearance()[state] = a;
}

void TabBarItem::resetAppearance() {
    tabItemAppearance().clear();
}

// ---- TabBarButton ---------------------------------------------------------------------

TabBarButton::TabBarButton(TabBarController* owner, size_t index) : owner_(owner), index_(index) {}

std::shared_ptr<TabBarItem> TabBarButton::item() const {
    if (!owner_ || index_ >= owner_->viewControllers().size()) return nullptr;
    auto& vc = owner_->viewControllers()[index_];
    return std::shared_ptr<TabBarItem>(vc, &vc->tabBarItem());
}

std::string TabBarButton::displayText() const {
    auto i = item();
    return i ? i->title() : std::string();
}

void TabBarButton::touchUp(bool inside) {
    bool tracked = isTracking();
    Control::touchUp(inside);
    if (tracked && inside && owner_) owner_->tapTab(index_);
}

// ---- TabBar ---------------------------------------------------------------------------

TabBar::TabBar() {
    setBackgroundColor(Color::white(0.97));
}

std::vector<TabBarButton*> TabBar::buttons() const {
    std::vector<TabBarButton*> out;
    for (auto& v : subviews()) {
        if (auto* b = dynamic_cast<TabBarButton*>(v.get())) out.push_back(b);
    }
    return out;
}

void TabBar::layoutSubviews() {
    auto bs = buttons();
    if (bs.empty()) return;
    double n = double(bs.size());
    double width = bounds().width();
    double itemWidth = width / n, spacing = 0, x = 0;
    if (positioning_ == TabBarItemPositioning::Centered && itemWidth_ > 0) {
        itemWidth = itemWidth_;
        spacing = itemSpacing_;
        x = (width - (n * itemWidth + (n - 1) * spacing)) / 2;
    }
    for (auto* b : bs) {
        b->setFrame({x, 0, itemWidth, bounds().height()});
        x += itemWidth + spacing;
    }
}

// ---- TabBarController -----------------------------------------------------------------

TabBarController::TabBarController() = default;

TabBarController::TabBarController(std::string nibName) : ViewController(std::move(nibName)) {}

TabBarController::~TabBarController() {
    // The bar may outlive its controller; its buttons must not call back into it.
    if (tabBar_) {
        for (auto* b : tabBar_->buttons()) b->owner_ = nullptr;
    }
}

TabBar* TabBarController::tabBar() {
    if (!tabBar_) {
        tabBar_ = std::make_shared<TabBar>();
        tabBar_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleTopMargin);
    }
    return tabBar_.get();
}

void TabBarController::loadView() {
    ViewController::loadView();
    content_ = std::make_shared<View>(view()->bounds());
    content_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    view()->addSubview(content_);
    tabBar();
    Rect b = view()->bounds();
    tabBar_->setFrame({0, b.height() - TabBar::kHeight, b.width(), TabBar::kHeight});
    view()->addSubview(tabBar_);
    layoutChildViews();
}

ViewController* TabBarController::selectedViewController() const {
    return selected_ < tabs_.size() ? tabs_[selected_].get() : nullptr;
}

std::vector<ViewController*> TabBarController::appearanceChildren() const {
    if (auto* vc = selectedViewController()) return {vc};
    return {};
}

void TabBarController::layoutChildViews() {
    if (!content_ || !isViewLoaded()) return;
    Rect b = view()->bounds();
    tabBar_->setHidden(tabBarHidden_);
    tabBar_->setFrame({0, b.height() - TabBar::kHeight, b.width(), TabBar::kHeight});
    double bottom = (tabBarHidden_ || tabBar_->isTranslucent()) ? 0 : TabBar::kHeight;
    content_->setFrame({0, 0, b.width(), b.height() - bottom});
    ViewController* vc = selectedViewController();
    for (auto& tab : tabs_) {
        if (tab.get() != vc && tab->isViewLoaded() && tab->view()->superview() == content_.get()) {
            tab->view()->removeFromSuperview();
        }
    }
    if (vc) {
        View* v = vc->view();
        if (v->superview() != content_.get()) content_->addSubview(vc->viewPtr());
        v->setFrame(content_->bounds());
        v->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    }
}

void TabBarController::rebuildButtons() {
    TabBar* bar = tabBar();
    for (auto* b : bar->buttons()) b->removeFromSuperview();
    for (size_t i = 0; i < tabs_.size(); ++i) {
        auto button = std::make_shared<TabBarButton>(this, i);
        button->setSelected(i == selected_);
        bar->addSubview(button);
    }
    bar->setNeedsLayout();
}

void TabBarController::tabBarItemsChanged() {
    rebuildButtons();
}

void TabBarController::setViewControllers(std::vector<std::shared_ptr<ViewController>> vcs,
                                          bool animated) {
    OKAVO_ASSERT_MAIN_THREAD();
    auto keep = weak_from_this().lock();
    bool visible =
        appearState() == AppearState::Appearing || appearState() == AppearState::Appeared;
    auto oldTabs = tabs_;
    std::shared_ptr<ViewController> oldSelected =
        selected_ < tabs_.size() ? tabs_[selected_] : nullptr;
    for (auto& vc : oldTabs) {
        if (std::find(vcs.begin(), vcs.end(), vc) == vcs.end())
            vc->removeFromParentViewController();
    }
    std::erase_if(vcs, [](const auto& vc) { return !vc; });
    tabs_ = vcs;
    for (auto& vc : tabs_) addChildViewController(vc);
    if (selected_ >= tabs_.size()) selected_ = 0;
    std::shared_ptr<ViewController> newSelected =
        selected_ < tabs_.size() ? tabs_[selected_] : nullptr;
    if (visible && newSelected != oldSelected) {
        if (newSelected) newSelected->beginAppearanceTransition(true, animated);
        if (oldSelected) oldSelected->beginAppearanceTransition(false, animated);
    }
    rebuildButtons();
    if (auto* nav = dynamic_cast<NavigationController*>(newSelected.get())) {
        tabBarHidden_ = nav->hidesBottomBarForStack();
    }
    layoutChildViews();
    if (oldSelected && oldSelected != newSelected && oldSelected->isViewLoaded()) {
        oldSelected->view()->removeFromSuperview();
    }
    if (visible && newSelected != oldSelected) {
        if (oldSelected) oldSelected->endAppearanceTransition();
        if (newSelected) newSelected->endAppearanceTransition();
    }
}

void TabBarController::select(size_t index, bool animated) {
    if (index >= tabs_.size() || index == selected_) return;
    auto keep = weak_from_this().lock();
    auto oldVc = selected_ < tabs_.size() ? tabs_[selected_] : nullptr;
    auto newVc = tabs_[index];
    bool visible =
        appearState() == AppearState::Appearing || appearState() == AppearState::Appeared;
    // Platform order for a tab switch: new will appear, old will disappear, old did
    // disappear, new did appear.
    if (visible) {
        newVc->beginAppearanceTransition(true, animated);
        if (oldVc) oldVc->beginAppearanceTransition(false, animated);
    }
    selected_ = index;
    for (auto* b : tabBar()->buttons()) b->setSelected(b->index() == selected_);
    if (auto* nav = dynamic_cast<NavigationController*>(newVc.get())) {
        tabBarHidden_ = nav->hidesBottomBarForStack();
    } else {
        tabBarHidden_ = false;
    }
    layoutChildViews();
    if (visible) {
        if (oldVc) oldVc->endAppearanceTransition();
        newVc->endAppearanceTransition();
    }
}

void TabBarController::setSelectedIndex(size_t index) {
    OKAVO_ASSERT_MAIN_THREAD();
    select(index, false);
}

void TabBarController::setSelectedViewController(const ViewController* vc) {
    for (size_t i = 0; i < tabs_.size(); ++i) {
        if (tabs_[i].get() == vc) return setSelectedIndex(i);
    }
}

bool TabBarController::tapTab(size_t index) {
    OKAVO_ASSERT_MAIN_THREAD();
    if (index >= tabs_.size()) return false;
    auto keep = weak_from_this().lock();
    auto vc = tabs_[index];
    if (!vc->tabBarItem().isEnabled()) return false;
    auto d = delegate();
    if (d && !d->tabBarControllerShouldSelect(*this, *vc)) return false;
    if (index == selected_) {
        if (auto* nav = dynamic_cast<NavigationController*>(vc.get()))
            nav->popToRootViewController(true);
    } else {
        select(index, false);
    }
    if (d) d->tabBarControllerDidSelect(*this, *vc);
    return true;
}

void TabBarController::setTabBarHidden(bool hidden) {
    if (tabBarHidden_ == hidden) return;
    tabBarHidden_ = hidden;
    layoutChildViews();
}

bool TabBarController::shouldAutorotate() const {
    auto* vc = selectedViewController();
    return vc ? vc->shouldAutorotate() : ViewController::shouldAutorotate();
}

unsigned TabBarController::supportedInterfaceOrientations() const {
    auto* vc = selectedViewController();
    return vc ? vc->supportedInterfaceOrientations()
              : ViewController::supportedInterfaceOrientations();
}

StatusBarStyle TabBarController::preferredStatusBarStyle() const {
    auto* vc = selectedViewController();
    return vc ? vc->preferredStatusBarStyle() : ViewController::preferredStatusBarStyle();
}

}  // namespace platform
