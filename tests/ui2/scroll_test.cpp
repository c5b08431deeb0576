// Scroll views in full: zooming inside its limits, paging, and the delegate calls a finger
// causes.
#include <gtest/gtest.h>

#include "platform/ui/fingers.h"
#include "platform/ui/scroll_view.h"
#include "tests/ui/ui_test.h"
#include "tests/ui2/pixels.h"

namespace platform::uitest {
namespace {

class Recorder : public ScrollViewDelegate {
  public:
    void scrollViewDidScroll(ScrollView& s) override { add("scroll " + offset(s)); }
    void scrollViewWillBeginDragging(ScrollView&) override { add("willBeginDragging"); }
    void scrollViewDidEndDragging(ScrollView&, bool decelerate) override {
        add(decelerate ? "endDragging decelerate" : "endDragging");
    }
    void scrollViewWillBeginDecelerating(ScrollView&) override { add("willDecelerate"); }
    void scrollViewDidEndDecelerating(ScrollView& s) override {
        add("endDecelerating " + offset(s));
    }
    void scrollViewDidEndScrollingAnimation(ScrollView&) override { add("endAnimation"); }
    View* viewForZoomingInScrollView(ScrollView&) override { return zoomView; }
    void scrollViewWillBeginZooming(ScrollView&, View*) override { add("willZoom"); }
    void scrollViewDidZoom(ScrollView& s) override { add("zoom " + std::to_string(s.zoomScale())); }
    void scrollViewDidEndZooming(ScrollView&, View*, double scale) override {
        add("endZoom " + std::to_string(scale));
    }
    static std::string offset(ScrollView& s) {
        return std::to_string(int(s.contentOffset().x)) + "," +
               std::to_string(int(s.contentOffset().y));
    }
    void add(std::string s) { log.push_back(std::move(s)); }
    std::vector<std::string> take() {
        auto out = log;
        log.clear();
        return out;
    }
    std::vector<std::string> log;
    View* zoomView = nullptr;
};

class ScrollTest : public UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        screen = std::make_shared<ViewController>();
        window = showWindow(screen);
        scroll = std::make_shared<ScrollView>(Rect(0, 0, 375, 300));
        screen->view()->addSubview(scroll);
        recorder = std::make_shared<Recorder>();
        scroll->setDelegate(recorder);
    }
    std::shared_ptr<ViewController> screen;
    std::shared_ptr<Window> window;
    std::shared_ptr<ScrollView> scroll;
    std::shared_ptr<Recorder> recorder;
};

TEST_F(ScrollTest, ZoomStaysInsideItsLimits) {
    auto picture = std::make_shared<ImageView>(Rect(0, 0, 375, 211));
    scroll->addSubview(picture);
    scroll->setContentSize({375, 211});
    // Without a view to zoom, or with equal limits, nothing zooms.
    scroll->setMaximumZoomScale(3);
    EXPECT_FALSE(fingers::pinch(driver, scroll.get(), 2));
    recorder->zoomView = picture.get();
    scroll->setMaximumZoomScale(1);
    EXPECT_FALSE(fingers::pinch(driver, scroll.get(), 2));
    scroll->setMinimumZoomScale(0.5);
    scroll->setMaximumZoomScale(3);
    recorder->take();

    struct Case {
        double pinch, expected;
    };
    const Case cases[] = {{2, 2}, {10, 3}, {0.01, 0.5}, {1.5, 0.75}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pinch);
        ASSERT_TRUE(fingers::pinch(driver, picture.get(), c.pinch));
        EXPECT_DOUBLE_EQ(scroll->zoomScale(), c.expected);
        auto log = recorder->take();
        ASSERT_GE(log.size(), 3u);
        EXPECT_EQ(log.front(), "willZoom");
        EXPECT_EQ(log.back(), "endZoom " + std::to_string(c.expected));
        // The zoomed view is scaled and the content follows its size.
        EXPECT_NEAR(picture->frame().width(), 375 * c.expected, 1e-9);
        EXPECT_NEAR(picture->frame().x(), 0, 1e-9);
        EXPECT_NEAR(scroll->contentSize().height, 211 * c.expected, 1e-9);
    }
    // From code too.
    scroll->setZoomScale(-4);
    EXPECT_DOUBLE_EQ(scroll->zoomScale(), 0.5);
    scroll->setZoomScale(1);
    scroll->zoomToRect({0, 0, 125, 70}, false);
    EXPECT_DOUBLE_EQ(scroll->zoomScale(), 3);
}

TEST_F(ScrollTest, PagingSettlesOnAPageAfterDecelerating) {
    scroll->setPagingEnabled(true);
    scroll->setContentSize({375 * 3, 300});
    scroll->setContentOffset({375, 0});
    recorder->take();
    // Released between pages: it decelerates onto the nearest one.
    ASSERT_TRUE(driver.drag(scroll.get(), {600, 0}));
    EXPECT_EQ(recorder->take(), (std::vector<std::string>{
                                    "willBeginDragging", "scroll 600,0", "endDragging decelerate",
                                    "willDecelerate", "scroll 750,0", "endDecelerating 750,0"}));
    // A flick carries it further than where the finger let go.
    ASSERT_TRUE(scroll->drag({700, 0}, {-1500, 0}));
    EXPECT_EQ(scroll->contentOffset(), (Point{375, 0}));
    EXPECT_EQ(recorder->log.back(), "endDecelerating 375,0");
    recorder->take();
    // Let go exactly on a page without speed: no deceleration, so no end of it either.
    ASSERT_TRUE(scroll->drag({0, 0}, {0, 0}));
    EXPECT_EQ(recorder->take(),
              (std::vector<std::string>{"willBeginDragging", "scroll 0,0", "endDragging"}));
    // Past the content's end it comes back inside.
    ASSERT_TRUE(scroll->drag({-80, 0}));
    EXPECT_EQ(scroll->contentOffset(), (Point{0, 0}));
    EXPECT_EQ(recorder->log.back(), "endDecelerating 0,0");
    // No scrolling, no drag.
    scroll->setScrollEnabled(false);
    EXPECT_FALSE(scroll->drag({375, 0}));
}

TEST_F(ScrollTest, OffsetsSizesAndInsetsFromCode) {
    scroll->setContentSize({375, 1000});
    scroll->setContentInset({64, 0, 49, 0});
    EXPECT_EQ(scroll->contentInset(), (EdgeInsets{64, 0, 49, 0}));
    recorder->take();
    scroll->setContentOffset({0, 200}, true);
    EXPECT_EQ(recorder->take(), (std::vector<std::string>{"scroll 0,200"}));
    advance(0.3);
    EXPECT_EQ(recorder->take(), (std::vector<std::string>{"endAnimation"}));
    // Setting the offset it already has tells nobody of a scroll.
    scroll->setContentOffset({0, 200});
    EXPECT_TRUE(recorder->take().empty());
    // The inset lets the content rest above its top and below its end.
    ASSERT_TRUE(scroll->drag({0, -300}));
    EXPECT_EQ(scroll->contentOffset(), (Point{0, -64}));
    ASSERT_TRUE(scroll->drag({0, 2000}));
    EXPECT_EQ(scroll->contentOffset(), (Point{0, 1000 + 49 - 300}));
    // Subviews move with the offset.
    auto row = std::make_shared<View>(Rect(0, 800, 375, 44));
    scroll->addSubview(row);
    EXPECT_EQ(row->convertPoint({0, 0}, screen->view()).y, 800 - 749);
}

}  // namespace
}  // namespace platform::uitest
