#include "platform/ui/scroll_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/ui/refresh.h"

namespace platform {

namespace {
// An animated move ends, for the delegate, when the system's animation would have.
void endAnimationLater(std::weak_ptr<View> weak) {
    mainQueue().after(0.3, [weak] {
        auto self = std::static_pointer_cast<ScrollView>(weak.lock());
        if (!self) return;
        if (auto d = self->delegate()) d->scrollViewDidEndScrollingAnimation(*self);
    });
}
}  // namespace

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
    if (animated) endAnimationLater(sharedView());
}

void ScrollView::didScroll() {
    if (auto d = delegate()) d->scrollViewDidScroll(*this);
}

View* ScrollView::viewForZooming() {
    auto d = delegate();
    return d ? d->viewForZoomingInScrollView(*this) : nullptr;
}

void ScrollView::setZoomScale(double z, bool animated) {
    OKAVO_ASSERT_MAIN_THREAD();
    if (!std::isfinite(z)) return;
    zoom_ = std::clamp(z, minZoom_, std::max(minZoom_, maxZoom_));
    if (View* v = viewForZooming()) {
        auto keep = v->sharedView();
        v->setTransform(AffineTransform::scale(zoom_, zoom_));
        Rect f = v->frame();
        // The scaled view starts at the content's origin and the content is its size.
        v->setCenter({v->center().x - f.x(), v->center().y - f.y()});
        contentSize_ = {f.width(), f.height()};
        // What places the zooming view (a centring subclass) places it again.
        setNeedsLayout();
        // Zoomed out, a panned offset would show what lies past the content.
        const Point in = clampedOffset(contentOffset());
        if (!(in == contentOffset())) setContentOffset(in);
    }
    if (auto d = delegate()) d->scrollViewDidZoom(*this);
    if (animated) endAnimationLater(sharedView());
}

void ScrollView::zoomToRect(const Rect& rect, bool animated) {
    // `rect` is in the zooming view's own (unscaled) coordinates.
    if (!viewForZooming() || rect.isEmpty()) return;
    double sx = bounds().width() / rect.width(), sy = bounds().height() / rect.height();
    setZoomScale(std::min(sx, sy), animated);
    scrollRectToVisible(
        Rect(rect.x() * zoom_, rect.y() * zoom_, rect.width() * zoom_, rect.height() * zoom_),
        animated);
}

bool ScrollView::pinch(double scale) {
    OKAVO_ASSERT_MAIN_THREAD();
    if (!(scale > 0) || !beginPinch()) return false;
    auto keep = sharedView();
    pinchTo(scale);
    endPinch();
    return true;
}

bool ScrollView::beginPinch() {
    OKAVO_ASSERT_MAIN_THREAD();
    View* v = viewForZooming();
    if (!v || !(maxZoom_ > minZoom_) || !isUserInteractionEnabled()) return false;
    auto keep = sharedView();
    zooming_ = true;
    pinchStartZoom_ = zoom_;
    if (auto d = delegate()) d->scrollViewWillBeginZooming(*this, v);
    return true;
}

void ScrollView::pinchTo(double scale) {
    OKAVO_ASSERT_MAIN_THREAD();
    if (!zooming_ || !(scale > 0)) return;
    auto keep = sharedView();
    setZoomScale(pinchStartZoom_ * scale);
}

void ScrollView::endPinch() {
    OKAVO_ASSERT_MAIN_THREAD();
    if (!zooming_) return;
    auto keep = sharedView();
    zooming_ = false;
    View* v = viewForZooming();
    auto zoomView = v ? v->sharedView() : nullptr;
    if (auto d = delegate()) d->scrollViewDidEndZooming(*this, zoomView.get(), zoom_);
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
    return drag(offset, {0, 0});
}

bool ScrollView::drag(Point offset, Point velocity) {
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
    // Where the release carries the content from where it is (the delegate may have moved
    // it at the drag's end): a flick travels about a third of a second.
    auto settle = [&] {
        const Point at = contentOffset();
        Point target{at.x + velocity.x * 0.3, at.y + velocity.y * 0.3};
        if (pagingEnabled_) {
            double w = bounds().width(), h = bounds().height();
            if (w > 0) target.x = std::round(target.x / w) * w;
            if (h > 0) target.y = std::round(target.y / h) * h;
        }
        return clampedOffset(target);
    };
    bool willDecelerate = !(settle() == offset) || !(velocity == Point{});
    if (auto d = delegate()) d->scrollViewDidEndDragging(*this, willDecelerate);
    if (triggerHeader) header_->beginRefreshing();
    if (triggerFooter) footer_->beginRefreshing();
    // The content may have changed meanwhile (a table reloaded): settle against its size now
    // (the header's inset keeps it in view while refreshing).
    layoutIfNeeded();
    Point settled = settle();
    if (!willDecelerate && settled == contentOffset()) return true;
    decelerating_ = true;
    if (auto d = delegate()) d->scrollViewWillBeginDecelerating(*this);
    if (!(settled == contentOffset())) setContentOffset(settled);
    decelerating_ = false;
    if (auto d = delegate()) d->scrollViewDidEndDecelerating(*this);
    return true;
}

Point ScrollView::minOffset() const {
    return {-contentInset_.left, -contentInset_.top};
}

Point ScrollView::maxOffset() const {
    return {
        std::max(-contentInset_.left, contentSize_.width + contentInset_.right - bounds().width()),
        std::max(-contentInset_.top,
                 contentSize_.height + contentInset_.bottom - bounds().height())};
}

Point ScrollView::clampedOffset(Point offset) const {
    const Point lo = minOffset(), hi = maxOffset();
    return {std::clamp(offset.x, lo.x, hi.x), std::clamp(offset.y, lo.y, hi.y)};
}

bool ScrollView::flickTo(Point offset) {
    OKAVO_ASSERT_MAIN_THREAD();
    if (!scrollEnabled_ || !isUserInteractionEnabled()) return false;
    auto keep = sharedView();
    dragging_ = true;
    if (auto d = delegate()) d->scrollViewWillBeginDragging(*this);
    dragging_ = false;
    if (auto d = delegate()) d->scrollViewDidEndDragging(*this, true);
    decelerating_ = true;
    if (auto d = delegate()) d->scrollViewWillBeginDecelerating(*this);
    setContentOffset(offset);
    decelerating_ = false;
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
