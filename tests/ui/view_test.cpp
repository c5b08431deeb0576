#include <cmath>

#include <gtest/gtest.h>

#include "platform/ui/basic_views.h"
#include "platform/ui/gesture.h"
#include "tests/ui/ui_test.h"

namespace platform::uitest {
namespace {

class ViewTest : public UiTest {};

class CountingView : public View {
  public:
    using View::View;
    void layoutSubviews() override { ++layouts; }
    int layouts = 0;
};

class LayoutController : public ViewController {
  public:
    void viewWillLayoutSubviews() override { log.push_back("willLayout"); }
    void viewDidLayoutSubviews() override { log.push_back("didLayout"); }
    void loadView() override { setView(std::make_shared<CountingView>(Rect(0, 0, 100, 100))); }
    std::vector<std::string> log;
};

TEST_F(ViewTest, FrameBoundsAndCentreAgree) {
    auto v = std::make_shared<View>(Rect(10, 20, 100, 50));
    EXPECT_EQ(v->center(), (Point{60, 45}));
    EXPECT_EQ(v->bounds(), Rect(0, 0, 100, 50));
    v->setCenter({0, 0});
    EXPECT_EQ(v->frame(), Rect(-50, -25, 100, 50));
    v->setBounds({5, 5, 20, 10});
    EXPECT_EQ(v->frame(), Rect(-10, -5, 20, 10));
    // A quarter turn swaps the frame's sides around the same centre.
    v->setTransform(AffineTransform::rotation(M_PI / 2));
    Rect f = v->frame();
    EXPECT_NEAR(f.width(), 10, 1e-9);
    EXPECT_NEAR(f.height(), 20, 1e-9);
    EXPECT_NEAR(f.midX(), 0, 1e-9);
    v->setFrame({0, 0, -5, 10});  // negative sizes become empty
    EXPECT_EQ(v->bounds().size, (Size{0, 10}));
}

// A point goes through each view's turn and scale about its centre, as the view is drawn:
// a stack of 667 x 375 turned a quarter about the middle of a 375 x 667 screen, as the
// live view's full screen turns its navigation stack.
TEST_F(ViewTest, PointsAndRectsConvertThroughTurnsAndScales) {
    auto root = std::make_shared<View>(Rect(0, 0, 375, 667));
    auto stack = std::make_shared<View>();
    stack->setBounds({0, 0, 667, 375});
    stack->setCenter({187.5, 333.5});
    root->addSubview(stack);
    auto child = std::make_shared<View>(Rect(10, 20, 100, 40));
    stack->addSubview(child);
    auto near = [](Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y) < 1e-9; };
    struct Case {
        const char* what;
        AffineTransform turn;
        Point middleOnScreen;  // of the child
        Rect boxOnScreen;      // around the child
    } cases[] = {
        {"not turned", AffineTransform::identity(), {-86, 186}, {-136, 166, 100, 40}},
        // The stack's top left is at the screen's top right: x on screen is 375 - y.
        {"a quarter left", AffineTransform::rotation(M_PI / 2), {335, 60}, {315, 10, 40, 100}},
        {"a quarter right", AffineTransform::rotation(-M_PI / 2), {40, 607}, {20, 557, 40, 100}},
        {"twice as big", AffineTransform::scale(2, 2), {-359.5, 38.5}, {-459.5, -1.5, 200, 80}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        stack->setTransform(c.turn);
        const Point middle{50, 20};
        EXPECT_TRUE(near(child->convertPoint(middle, nullptr), c.middleOnScreen));
        EXPECT_TRUE(near(root->convertPoint(c.middleOnScreen, child.get()), middle));
        EXPECT_TRUE(near(child->convertPoint(middle, stack.get()), {60, 40}));
        const Rect box = child->convertRect(child->bounds(), root.get());
        EXPECT_TRUE(near(box.origin, c.boxOnScreen.origin)) << describeRect(box);
        EXPECT_NEAR(box.width(), c.boxOnScreen.width(), 1e-9);
        EXPECT_NEAR(box.height(), c.boxOnScreen.height(), 1e-9);
    }
    // Squashed flat, the stack holds no point.
    stack->setTransform(AffineTransform::scale(0, 1));
    EXPECT_FALSE(child->bounds().contains(root->convertPoint({187.5, 333.5}, child.get())));
}

TEST_F(ViewTest, SubviewsKeepTheirOrderAndOneSuperview) {
    auto root = std::make_shared<View>();
    auto a = std::make_shared<View>(), b = std::make_shared<View>(), c = std::make_shared<View>();
    root->addSubview(a);
    root->addSubview(b);
    root->insertSubview(c, 0);
    EXPECT_EQ(root->subviews(), (std::vector<std::shared_ptr<View>>{c, a, b}));
    root->bringSubviewToFront(c.get());
    root->insertSubviewBelow(b, a.get());
    EXPECT_EQ(root->subviews(), (std::vector<std::shared_ptr<View>>{b, a, c}));
    root->addSubview(b);  // again: moves to the front
    EXPECT_EQ(root->subviews(), (std::vector<std::shared_ptr<View>>{a, c, b}));
    auto other = std::make_shared<View>();
    other->addSubview(a);  // taken from its old superview
    EXPECT_EQ(a->superview(), other.get());
    EXPECT_EQ(root->subviews().size(), 2u);
    a->addSubview(other);  // a cycle is refused
    EXPECT_EQ(other->superview(), nullptr);
    c->removeFromSuperview();
    EXPECT_EQ(c->superview(), nullptr);
    EXPECT_EQ(root->subviews(), (std::vector<std::shared_ptr<View>>{b}));
}

TEST_F(ViewTest, TagLookupIsDepthFirstFromTheViewItself) {
    auto root = std::make_shared<View>();
    auto a = std::make_shared<View>(), deep = std::make_shared<View>(),
         b = std::make_shared<View>();
    a->setTag(1);
    deep->setTag(7);
    b->setTag(7);
    root->addSubview(a);
    a->addSubview(deep);
    root->addSubview(b);
    EXPECT_EQ(root->viewWithTag(7), deep.get());
    EXPECT_EQ(root->viewWithTag(0), root.get());
    EXPECT_EQ(b->viewWithTag(1), nullptr);
}

TEST_F(ViewTest, AutoresizingFollowsTheSuperviewsSize) {
    auto root = std::make_shared<View>(Rect(0, 0, 100, 100));
    struct Case {
        unsigned mask;
        Rect expected;
    };
    std::vector<Case> cases = {
        {AutoresizingNone, {10, 10, 20, 20}},
        {AutoresizingFlexibleWidth, {10, 10, 120, 20}},
        {AutoresizingFlexibleLeftMargin, {110, 10, 20, 20}},
        // Both flexible: the change is shared in proportion to their sizes (10 : 20).
        {AutoresizingFlexibleTopMargin | AutoresizingFlexibleHeight,
         {10, 10 + 50.0 / 3, 20, 20 + 100.0 / 3}},
        {AutoresizingFlexibleLeftMargin | AutoresizingFlexibleRightMargin, {22.5, 10, 20, 20}},
    };
    std::vector<std::shared_ptr<View>> views;
    for (auto& c : cases) {
        auto v = std::make_shared<View>(Rect(10, 10, 20, 20));
        v->setAutoresizingMask(c.mask);
        root->addSubview(v);
        views.push_back(v);
    }
    root->setFrame({0, 0, 200, 150});
    for (size_t i = 0; i < cases.size(); ++i) {
        Rect f = views[i]->frame();
        EXPECT_NEAR(f.x(), cases[i].expected.x(), 1e-6) << i;
        EXPECT_NEAR(f.y(), cases[i].expected.y(), 1e-6) << i;
        EXPECT_NEAR(f.width(), cases[i].expected.width(), 1e-6) << i;
        EXPECT_NEAR(f.height(), cases[i].expected.height(), 1e-6) << i;
    }
}

TEST_F(ViewTest, LayoutPassRunsOnceAndTellsTheController) {
    auto vc = std::make_shared<LayoutController>();
    auto w = showWindow(vc);
    auto* view = static_cast<CountingView*>(vc->view());
    int before = view->layouts;
    EXPECT_GE(before, 1);
    vc->log.clear();
    view->setNeedsLayout();
    view->setNeedsLayout();
    EXPECT_TRUE(view->needsLayout());
    drain();  // the pass queued on the main loop
    EXPECT_EQ(view->layouts, before + 1);
    EXPECT_EQ(vc->log, (std::vector<std::string>{"willLayout", "didLayout"}));
    view->layoutIfNeeded();  // nothing pending: nothing runs
    EXPECT_EQ(view->layouts, before + 1);
    // A change of size asks for a layout; a move does not.
    view->setFrame({0, 0, 100, 100});
    view->layoutIfNeeded();
    view->setFrame({5, 5, 100, 100});
    EXPECT_FALSE(view->needsLayout());
    view->setFrame({5, 5, 90, 100});
    EXPECT_TRUE(view->needsLayout());
}

TEST_F(ViewTest, AnimationsApplyAtOnceAndCompleteOnTheClock) {
    auto v = std::make_shared<View>(Rect(0, 0, 10, 10));
    int completed = 0;
    View::animate(
        0.3, [&] { v->setAlpha(0); }, [&](bool finished) { completed += finished; }, 0.2);
    EXPECT_EQ(v->alpha(), 0);
    drain();
    EXPECT_EQ(completed, 0);
    advance(0.49);
    EXPECT_EQ(completed, 0);
    advance(0.01);
    EXPECT_EQ(completed, 1);
    // No duration: the completion still waits for the next turn of the loop.
    View::animate(
        0, [&] { v->setAlpha(1); }, [&](bool) { ++completed; });
    EXPECT_EQ(completed, 1);
    drain();
    EXPECT_EQ(completed, 2);
}

TEST_F(ViewTest, VisibilityFollowsAncestorsAndWindow) {
    auto vc = std::make_shared<ViewController>();
    auto label = std::make_shared<Label>(Rect(0, 0, 50, 20));
    label->setText("hello");
    vc->view()->addSubview(label);
    EXPECT_FALSE(label->isEffectivelyVisible());  // in no window yet
    auto w = showWindow(vc);
    EXPECT_TRUE(label->isEffectivelyVisible());
    EXPECT_EQ(driver.find("hello"), label.get());
    vc->view()->setAlpha(0);
    EXPECT_FALSE(label->isEffectivelyVisible());
    EXPECT_EQ(driver.find("hello"), nullptr);
    vc->view()->setAlpha(1);
    w->setHidden(true);
    EXPECT_EQ(driver.find("hello"), nullptr);
}

TEST_F(ViewTest, GesturesAreDrivenThroughTheDriver) {
    auto vc = std::make_shared<ViewController>();
    auto target = std::make_shared<View>(Rect(0, 100, 100, 100));
    std::vector<std::string> seen;
    auto tap = std::make_shared<TapGestureRecognizer>([&](GestureRecognizer& g) {
        seen.push_back(g.state() == GestureState::Ended ? "tap" : "?");
    });
    auto press = std::make_shared<LongPressGestureRecognizer>([&](GestureRecognizer& g) {
        seen.push_back(g.state() == GestureState::Began ? "press-began" : "press-ended");
    });
    auto pan = std::make_shared<PanGestureRecognizer>([&](GestureRecognizer& g) {
        auto& p = static_cast<PanGestureRecognizer&>(g);
        seen.push_back("pan " + std::to_string(int(p.translationInView(nullptr).x)));
    });
    target->addGestureRecognizer(tap);
    target->addGestureRecognizer(press);
    target->addGestureRecognizer(pan);
    vc->view()->addSubview(target);
    auto w = showWindow(vc);
    EXPECT_TRUE(driver.tap(target.get()));
    EXPECT_TRUE(driver.longPress(target.get()));
    EXPECT_TRUE(driver.pan(target.get(), {30, 0}, 3));
    EXPECT_EQ(seen, (std::vector<std::string>{"tap", "press-began", "press-ended", "pan 0",
                                              "pan 10", "pan 20", "pan 30", "pan 30"}));
    // A finger through given points, cancelled at the end by the system.
    seen.clear();
    std::vector<std::string> states;
    auto sampler = std::make_shared<PanGestureRecognizer>([&](GestureRecognizer& g) {
        Point p = g.locationInView(nullptr);
        states.push_back(std::to_string(int(g.state())) + "@" + std::to_string(int(p.x)) + "," +
                         std::to_string(int(p.y)));
    });
    auto grid = std::make_shared<View>(Rect(0, 300, 90, 90));
    grid->addGestureRecognizer(sampler);
    vc->view()->addSubview(grid);
    EXPECT_TRUE(driver.panThrough(grid.get(), {{15, 15}, {45, 15}, {75, 15}}, true));
    EXPECT_EQ(states, (std::vector<std::string>{"1@15,315", "2@45,315", "2@75,315", "4@75,315"}));
    // A recogniser that refuses to begin, or a view that takes no touches, gets nothing.
    seen.clear();
    tap->setShouldBegin([](GestureRecognizer&) { return false; });
    EXPECT_FALSE(driver.tap(target.get()));
    target->setUserInteractionEnabled(false);
    EXPECT_FALSE(driver.longPress(target.get()));
    EXPECT_TRUE(seen.empty());
}

}  // namespace
}  // namespace platform::uitest
