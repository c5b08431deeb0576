#include "platform/ui/scroll_view.h"

#include <algorithm>
#include <cstdio>

#include "platform/ui/refresh.h"

namespace platform {

ScrollView::ScrollView() {
    setClipsToBounds(true);
}

ScrollView::ScrollView(const Rect& frame) : ScrollView() {
    setFrame(frame);
}

ScrollView::~ScrollView() = default;

void ScrollView::setContentOffset(Point offset, bool animated) {
    Rect b = bounds();
    bool moved = !(b.origin == offset);
    b.origin = offset;
    setBounds(b);
    if (moved) {
        setNeedsLayout();
        didScroll();
    }
    if (animated) {
        std::weak_ptr<View> weak = sharedView();
        mainQueue().after(0.3, [weak] {
            auto self = std::static_pointer_cast<ScrollView>(weak.lock());
            if (!self) return;
            if (auto d = self->delegate()) d->scrollViewDidEndScrollingAnimation(*self);
        });
    }
}

void ScrollView::didScroll() {
    if (auto d = delegate()) d->scrollViewDidScroll(*this);
}

void ScrollView::setZoomScale(double z) {
    zoom_ = std::clamp(z, minZoom_, std::max(minZoom_, maxZoom_));
    if (auto d = delegate()) d->scrollViewDidZoom(*this);
}

void ScrollView::setRefreshHeader(std::shared_ptr<RefreshHeader> header) {
    if (header_) header_->removeFromSuperview();
    header_ = std::move(header);
    if (header_) addSubview(header_);
}

void ScrollView::setRefreshFooter(std::shared_ptr<RefreshFooter> footer) {
    if (footer_) footer_->removeFromSuperview();
    footer_ = std::move(footer);
    if (footer_) addSubview(footer_);
}

bool ScrollView::drag(Point offset) {
    OKAVO_ASSERT_MAIN_THREAD();
    if (!scrollEnabled_ || !isUserInteractionEnabled()) return false;
    auto keep = sharedView();
    dragging_ = true;
    if (auto d = delegate()) d->scrollViewWillBeginDragging(*this);
    setContentOffset(offset);
    dragging_ = false;
    double pulledDown = -(offset.y + contentInset_.top);
    double bottomEdge = std::max(contentSize_.height, bounds().height()) + contentInset_.bottom;
    double pulledUp = offset.y + bounds().height() - bottomEdge;
    bool triggerHeader = header_ && header_->state() == RefreshState::Idle &&
                         pulledDown >= RefreshComponent::kHeight;
    bool triggerFooter = !triggerHeader && footer_ && footer_->state() == RefreshState::Idle &&
                         !footer_->isHidden() && pulledUp >= 0 && offset.y > 0;
    if (auto d = delegate()) d->scrollViewDidEndDragging(*this, false);
    if (triggerHeader) header_->beginRefreshing();
    if (triggerFooter) footer_->beginRefreshing();
    // The content may have changed meanwhile (a table reloaded): settle against its size now.
    layoutIfNeeded();
    // Settle inside the content (the header's inset keeps it in view while refreshing).
    double maxY = std::max(-contentInset_.top,
                           contentSize_.height + contentInset_.bottom - bounds().height());
    double maxX =
        std::max(-contentInset_.left, contentSize_.width + contentInset_.right - bounds().width());
    Point settled{std::clamp(offset.x, -contentInset_.left, maxX),
                  std::clamp(offset.y, -contentInset_.top, maxY)};
    if (!(settled == contentOffset())) setContentOffset(settled);
    if (auto d = delegate()) d->scrollViewDidEndDecelerating(*this);
    return true;
}

void ScrollView::scrollRectToVisible(const Rect& rect, bool animated) {
    Point o = contentOffset();
    Rect b = bounds();
    if (rect.minY() < o.y)
        o.y = rect.minY();
    else if (rect.maxY() > o.y + b.height())
        o.y = rect.maxY() - b.height();
    if (rect.minX() < o.x)
        o.x = rect.minX();
    else if (rect.maxX() > o.x + b.width())
        o.x = rect.maxX() - b.width();
    setContentOffset(o, animated);
}

std::string ScrollView::describe() const {
    char buf[96];
    std::snprintf(buf, sizeof buf, " offset=(%g,%g) content=(%g,%g)", contentOffset().x,
                  contentOffset().y, contentSize_.width, contentSize_.height);
    return View::describe() + buf;
}

}  // namespace platform
