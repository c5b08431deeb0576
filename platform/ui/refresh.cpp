#include "platform/ui/refresh.h"

#include "platform/ui/scroll_view.h"

namespace platform {

RefreshComponent::RefreshComponent() {
    setFrame({0, 0, 0, kHeight});
    setAutoresizingMask(AutoresizingFlexibleWidth);
    stateLabel_ = std::make_shared<Label>();
    stateLabel_->setFont(Font::boldSystem(14));
    stateLabel_->setTextColor(Color::rgb255(90, 90, 90));
    stateLabel_->setTextAlignment(TextAlignment::Center);
    arrowView_ = std::make_shared<ImageView>(Image::named("refresh_arrow"));
    indicator_ = std::make_shared<ActivityIndicatorView>(ActivityIndicatorStyle::Gray);
    addSubview(stateLabel_);
    addSubview(arrowView_);
    addSubview(indicator_);
}

ScrollView* RefreshComponent::scrollView() const {
    return dynamic_cast<ScrollView*>(superview());
}

void RefreshComponent::setTitle(std::string title, RefreshState state) {
    titles_[state] = std::move(title);
    if (state == state_) stateLabel_->setText(titles_[state]);
}

std::string RefreshComponent::title(RefreshState state) const {
    auto it = titles_.find(state);
    return it == titles_.end() ? std::string() : it->second;
}

void RefreshComponent::setState(RefreshState state) {
    if (state == state_) return;
    RefreshState old = state_;
    state_ = state;
    stateDidChange(old, state);
}

void RefreshComponent::stateDidChange(RefreshState, RefreshState now) {
    stateLabel_->setText(title(now));
    bool busy = now == RefreshState::Refreshing;
    if (busy) {
        indicator_->startAnimating();
    } else {
        indicator_->stopAnimating();
    }
    arrowView_->setHidden(busy || now == RefreshState::NoMoreData);
    setNeedsLayout();
}

void RefreshComponent::beginRefreshing() {
    OKAVO_ASSERT_MAIN_THREAD();
    if (isRefreshing() || state_ == RefreshState::NoMoreData) return;
    auto keep = sharedView();
    setState(RefreshState::Refreshing);
    if (action_) {
        auto action = action_;
        action();
    }
}

void RefreshComponent::endRefreshing() {
    OKAVO_ASSERT_MAIN_THREAD();
    if (state_ == RefreshState::Idle) return;
    setState(RefreshState::Idle);
}

void RefreshComponent::layoutSubviews() {
    placeInScrollView();
    Rect b = bounds();
    stateLabel_->setFrame({0, 0, b.width(), b.height()});
    Point c{b.width() / 2 - 100, b.height() / 2};
    Size a = arrowView_->image() ? arrowView_->image()->size() : Size{15, 40};
    arrowView_->setFrame({c.x - a.width / 2, c.y - a.height / 2, a.width, a.height});
    indicator_->setCenter(c);
}

RefreshHeader::RefreshHeader() {
    setTitle("下拉刷新", RefreshState::Idle);
    setTitle("松开立即刷新", RefreshState::Pulling);
    setTitle("正在刷新…", RefreshState::Refreshing);
    stateLabel()->setText(title(RefreshState::Idle));
}

std::shared_ptr<RefreshHeader> RefreshHeader::withAction(Action action) {
    auto h = std::make_shared<RefreshHeader>();
    h->setRefreshingAction(std::move(action));
    return h;
}

void RefreshHeader::placeInScrollView() {
    if (ScrollView* s = scrollView()) setFrame({0, -kHeight, s->bounds().width(), kHeight});
}

void RefreshHeader::stateDidChange(RefreshState old, RefreshState now) {
    RefreshComponent::stateDidChange(old, now);
    ScrollView* s = scrollView();
    if (!s) return;
    // While refreshing the header stays in view: the content moves down by its height.
    EdgeInsets in = s->contentInset();
    if (now == RefreshState::Refreshing && old != RefreshState::Refreshing) {
        in.top += kHeight;
        s->setContentInset(in);
        s->setContentOffset({s->contentOffset().x, -in.top});
    } else if (old == RefreshState::Refreshing && now != RefreshState::Refreshing) {
        in.top = std::max(0.0, in.top - kHeight);
        s->setContentInset(in);
        if (s->contentOffset().y < -in.top) s->setContentOffset({s->contentOffset().x, -in.top});
        lastUpdated_ = wallNow();
    }
}

RefreshFooter::RefreshFooter() {
    setTitle("上拉加载更多", RefreshState::Idle);
    setTitle("正在加载…", RefreshState::Refreshing);
    setTitle("没有更多了", RefreshState::NoMoreData);
    stateLabel()->setText(title(RefreshState::Idle));
    arrowView()->setHidden(true);
}

std::shared_ptr<RefreshFooter> RefreshFooter::withAction(Action action) {
    auto f = std::make_shared<RefreshFooter>();
    f->setRefreshingAction(std::move(action));
    return f;
}

void RefreshFooter::endRefreshingWithNoMoreData() {
    setState(RefreshState::NoMoreData);
}

void RefreshFooter::resetNoMoreData() {
    if (state() == RefreshState::NoMoreData) setState(RefreshState::Idle);
}

void RefreshFooter::placeInScrollView() {
    if (ScrollView* s = scrollView()) {
        setFrame({0, s->contentSize().height, s->bounds().width(), kHeight});
    }
}

void RefreshFooter::stateDidChange(RefreshState old, RefreshState now) {
    RefreshComponent::stateDidChange(old, now);
    arrowView()->setHidden(true);
}

}  // namespace platform
