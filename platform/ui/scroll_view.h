#pragma once

#include <memory>

#include "platform/ui/view.h"

namespace platform {

class ScrollView;
class RefreshHeader;
class RefreshFooter;

class ScrollViewDelegate {
  public:
    virtual ~ScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(ScrollView& scrollView) {}
    virtual void scrollViewWillBeginDragging(ScrollView& scrollView) {}
    virtual void scrollViewDidEndDragging(ScrollView& scrollView, bool willDecelerate) {}
    virtual void scrollViewDidEndDecelerating(ScrollView& scrollView) {}
    virtual void scrollViewDidEndScrollingAnimation(ScrollView& scrollView) {}
    virtual void scrollViewDidZoom(ScrollView& scrollView) {}
    virtual void scrollViewWillBeginDecelerating(ScrollView& scrollView) {}
    // The view the scroll view scales when zoomed; none: it does not zoom.
    virtual View* viewForZoomingInScrollView(ScrollView& scrollView) { return nullptr; }
    virtual void scrollViewWillBeginZooming(ScrollView& scrollView, View* view) {}
    virtual void scrollViewDidEndZooming(ScrollView& scrollView, View* view, double scale) {}
};

// The content offset is the bounds' origin. A drag by the test driver goes through the
// delegate calls a finger would cause, and pulls the refresh header or footer.
class ScrollView : public View {
  public:
    ScrollView();
    explicit ScrollView(const Rect& frame);
    ~ScrollView() override;

    Point contentOffset() const { return bounds().origin; }
    // Tells the delegate it scrolled. Animated: the scrolling-animation end follows on the
    // main loop's clock.
    void setContentOffset(Point offset, bool animated = false);
    Size contentSize() const { return contentSize_; }
    void setContentSize(Size s) { contentSize_ = s; }
    EdgeInsets contentInset() const { return contentInset_; }
    void setContentInset(EdgeInsets in) { contentInset_ = in; }
    EdgeInsets scrollIndicatorInsets() const { return indicatorInsets_; }
    void setScrollIndicatorInsets(EdgeInsets in) { indicatorInsets_ = in; }
    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool e) { scrollEnabled_ = e; }
    bool isPagingEnabled() const { return pagingEnabled_; }
    void setPagingEnabled(bool e) { pagingEnabled_ = e; }
    bool bounces() const { return bounces_; }
    void setBounces(bool b) { bounces_ = b; }
    bool alwaysBounceVertical() const { return alwaysBounceVertical_; }
    void setAlwaysBounceVertical(bool b) { alwaysBounceVertical_ = b; }
    bool showsVerticalScrollIndicator() const { return showsV_; }
    void setShowsVerticalScrollIndicator(bool s) { showsV_ = s; }
    bool showsHorizontalScrollIndicator() const { return showsH_; }
    void setShowsHorizontalScrollIndicator(bool s) { showsH_ = s; }
    bool scrollsToTop() const { return scrollsToTop_; }
    void setScrollsToTop(bool s) { scrollsToTop_ = s; }
    double minimumZoomScale() const { return minZoom_; }
    void setMinimumZoomScale(double z) { minZoom_ = z; }
    double maximumZoomScale() const { return maxZoom_; }
    void setMaximumZoomScale(double z) { maxZoom_ = z; }
    double zoomScale() const { return zoom_; }
    // Kept inside the limits; scales the delegate's zooming view (its frame then starts at
    // the content's origin and the content size follows it, and the offset stays within
    // the new content).
    void setZoomScale(double z, bool animated = false);
    void zoomToRect(const Rect& rect, bool animated);
    View* viewForZooming();
    bool isDragging() const { return dragging_; }
    bool isDecelerating() const { return decelerating_; }
    bool isZooming() const { return zooming_; }

    void setDelegate(std::weak_ptr<ScrollViewDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<ScrollViewDelegate> delegate() const { return delegate_.lock(); }

    // Pull-to-refresh parts; the scroll view owns them as subviews.
    void setRefreshHeader(std::shared_ptr<RefreshHeader> header);
    RefreshHeader* refreshHeader() const { return header_.get(); }
    void setRefreshFooter(std::shared_ptr<RefreshFooter> footer);
    RefreshFooter* refreshFooter() const { return footer_.get(); }

    // A finger drag to `offset` and release (the test driver). Ignored when scrolling is
    // disabled or the view takes no touches.
    bool drag(Point offset);
    // The same, released with a velocity (points per second). The view decelerates after
    // the release when it still moves: a velocity, an offset outside the content, or, when
    // paging, an offset between pages (it settles on the page nearest to where the
    // velocity carries it).
    bool drag(Point offset, Point velocity);
    // The offsets the content rests between: from its inset's edge to where its far end
    // meets the view's (the start when the content is no longer than the view).
    Point minOffset() const;
    Point maxOffset() const;
    Point clampedOffset(Point offset) const;
    // A turn that is no drag (the wheel paging): the delegate hears a drag released at once
    // that decelerates to `offset`. Ignored as drag() is.
    bool flickTo(Point offset);
    // Two fingers scaling the zoom by `scale` at once (the test driver): beginPinch,
    // pinchTo, endPinch. False when it cannot zoom.
    bool pinch(double scale);
    // Two fingers on the view, as its own pinch recogniser follows them: the zoom follows
    // their spread while they move and stays where it is when they lift. Begin: will-begin;
    // false when it cannot zoom. Each change: the zoom at the beginning times `scale`,
    // held inside the limits, and did-zoom. End: did-end with the final scale.
    bool beginPinch();
    void pinchTo(double scale);
    void endPinch();
    // Scrolls so that `rect` (content coordinates) is visible.
    void scrollRectToVisible(const Rect& rect, bool animated);

    std::string describe() const override;

  protected:
    virtual void didScroll();

  private:
    Size contentSize_;
    EdgeInsets contentInset_, indicatorInsets_;
    bool scrollEnabled_ = true, pagingEnabled_ = false, bounces_ = true;
    bool alwaysBounceVertical_ = false, showsV_ = true, showsH_ = true, scrollsToTop_ = true;
    double minZoom_ = 1, maxZoom_ = 1, zoom_ = 1;
    bool dragging_ = false;
    bool decelerating_ = false;
    bool zooming_ = false;
    double pinchStartZoom_ = 1;
    std::weak_ptr<ScrollViewDelegate> delegate_;
    std::shared_ptr<RefreshHeader> header_;
    std::shared_ptr<RefreshFooter> footer_;
};

}  // namespace platform
