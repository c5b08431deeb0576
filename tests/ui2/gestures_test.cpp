// Swipes, pinches, turns and raw touches, as the test driver's fingers make them.
#include <cmath>

#include <gtest/gtest.h>

#include "platform/ui/fingers.h"
#include "tests/ui/ui_test.h"
#include "tests/ui2/pixels.h"

namespace platform::uitest {
namespace {

class GesturesTest : public UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        screen = std::make_shared<ViewController>();
        window = showWindow(screen);
    }
    std::shared_ptr<View> add(const Rect& frame) {
        auto v = std::make_shared<View>(frame);
        screen->view()->addSubview(v);
        return v;
    }
    std::shared_ptr<ViewController> screen;
    std::shared_ptr<Window> window;
    std::vector<std::string> log;
};

TEST_F(GesturesTest, ASwipeReachesOnlyItsOwnRecogniser) {
    auto cell = add({0, 100, 375, 60});
    auto front = std::make_shared<View>(Rect(0, 0, 375, 60));
    cell->addSubview(front);
    auto left = std::make_shared<SwipeGestureRecognizer>(
        [&](GestureRecognizer& g) { log.push_back("left " + std::to_string(int(g.state()))); });
    left->setDirection(SwipeDirectionLeft);
    auto right = std::make_shared<SwipeGestureRecognizer>(
        [&](GestureRecognizer&) { log.push_back("right"); });  // right is the default
    auto pan =
        std::make_shared<PanGestureRecognizer>([&](GestureRecognizer&) { log.push_back("pan"); });
    auto tap =
        std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { log.push_back("tap"); });
    cell->addGestureRecognizer(pan);
    cell->addGestureRecognizer(left);
    cell->addGestureRecognizer(right);
    cell->addGestureRecognizer(tap);

    // From a view inside the cell, the finger finds the cell's recognisers.
    EXPECT_TRUE(fingers::swipe(driver, front.get(), SwipeDirectionLeft));
    EXPECT_EQ(log, (std::vector<std::string>{"left 3"}));  // recognised at once: ended
    EXPECT_TRUE(fingers::swipe(driver, front.get(), SwipeDirectionRight));
    EXPECT_EQ(log.back(), "right");
    EXPECT_EQ(log.size(), 2u);
    // No recogniser for upwards; a disabled one does not count.
    EXPECT_FALSE(fingers::swipe(driver, front.get(), SwipeDirectionUp));
    left->setEnabled(false);
    EXPECT_FALSE(fingers::swipe(driver, front.get(), SwipeDirectionLeft));
    left->setEnabled(true);
    // A cell that takes no touches, or a hidden one, gets no swipe at all.
    cell->setUserInteractionEnabled(false);
    EXPECT_FALSE(fingers::swipe(driver, cell.get(), SwipeDirectionLeft));
    cell->setUserInteractionEnabled(true);
    cell->setHidden(true);
    EXPECT_FALSE(fingers::swipe(driver, front.get(), SwipeDirectionLeft));
    EXPECT_EQ(log.size(), 2u);
    // A refusal by shouldBegin keeps the actions from running.
    cell->setHidden(false);
    left->setShouldBegin([](GestureRecognizer&) { return false; });
    EXPECT_FALSE(fingers::swipe(driver, front.get(), SwipeDirectionLeft));
    EXPECT_EQ(log.size(), 2u);
}

// The app's movable picture: pinch scales and turn rotates its transform step by step,
// remembering the last value between steps, as the app's picture view does.
TEST_F(GesturesTest, PinchAndRotationReportTheirStepsAndEnd) {
    auto picture = add({100, 200, 100, 100});
    double lastScale = 1, lastRotation = 0;
    std::vector<GestureState> pinchStates;
    auto pinch = std::make_shared<PinchGestureRecognizer>([&](GestureRecognizer& g) {
        auto& p = static_cast<PinchGestureRecognizer&>(g);
        pinchStates.push_back(p.state());
        if (p.state() == GestureState::Ended) {
            lastScale = 1;
            return;
        }
        double factor = 1 - (lastScale - p.scale());
        picture->setTransform(picture->transform().scaled(factor, factor));
        lastScale = p.scale();
    });
    auto rotation = std::make_shared<RotationGestureRecognizer>([&](GestureRecognizer& g) {
        auto& r = static_cast<RotationGestureRecognizer&>(g);
        if (r.state() == GestureState::Ended) {
            lastRotation = 0;
            return;
        }
        picture->setTransform(picture->transform().rotated(r.rotation() - lastRotation));
        lastRotation = r.rotation();
    });
    picture->addGestureRecognizer(pinch);
    picture->addGestureRecognizer(rotation);

    ASSERT_TRUE(fingers::pinch(driver, picture.get(), 2.0, 4));
    EXPECT_EQ(pinchStates.front(), GestureState::Began);
    EXPECT_EQ(pinchStates.back(), GestureState::Ended);
    EXPECT_EQ(pinchStates.size(), 6u);  // began, four changes, ended
    EXPECT_DOUBLE_EQ(lastScale, 1);
    EXPECT_DOUBLE_EQ(pinch->scale(), 2.0);
    // The app's incremental factors (1 - (last - now)) add up to about twice the size.
    EXPECT_GT(picture->transform().a, 1.8);
    AffineTransform before = picture->transform();
    ASSERT_TRUE(fingers::rotate(driver, picture.get(), M_PI / 2, 3));
    EXPECT_DOUBLE_EQ(lastRotation, 0);
    double turned = picture->transform().angle() - before.angle();
    EXPECT_NEAR(std::remainder(turned, 2 * M_PI), M_PI / 2, 1e-9);
    // A view with neither gesture takes neither.
    auto plain = add({0, 0, 50, 50});
    EXPECT_FALSE(fingers::pinch(driver, plain.get(), 2.0));
    EXPECT_FALSE(fingers::rotate(driver, plain.get(), 1.0));
}

// The app's picture that follows a finger: each move adds the difference from the last
// point, in the superview's coordinates, to its centre.
class DraggablePicture : public View {
  public:
    using View::View;
    void touchesBegan(const TouchSet& touches) override {
        last = touches.front()->locationInView(superview());
        phases.push_back("began");
    }
    void touchesMoved(const TouchSet& touches) override {
        Point now = touches.front()->locationInView(superview());
        setCenter(center() + (now - last));
        last = now;
        phases.push_back("moved");
    }
    void touchesEnded(const TouchSet& touches) override {
        phases.push_back("ended");
        previous = touches.front()->previousLocationInView(this);
    }
    void touchesCancelled(const TouchSet&) override { phases.push_back("cancelled"); }
    Point last, previous;
    std::vector<std::string> phases;
};

TEST_F(GesturesTest, RawTouchesBeganMovedEndedDragAView) {
    auto picture = std::make_shared<DraggablePicture>(Rect(100, 100, 50, 50));
    auto holder = add({0, 64, 375, 400});
    holder->addSubview(picture);
    // Points in the picture's own coordinates as the finger starts.
    ASSERT_TRUE(fingers::touch(driver, picture.get(), {{25, 25}, {35, 25}, {45, 45}}));
    EXPECT_EQ(picture->phases, (std::vector<std::string>{"began", "moved", "moved", "ended"}));
    EXPECT_EQ(picture->frame(), Rect(120, 120, 50, 50));
    // Touch locations are the window's, converted on request.
    EXPECT_EQ(picture->last, (Point{145, 145}));
    picture->phases.clear();
    ASSERT_TRUE(fingers::touch(driver, picture.get(), {{10, 10}, {0, 0}}, true));
    EXPECT_EQ(picture->phases, (std::vector<std::string>{"began", "moved", "cancelled"}));
    EXPECT_EQ(picture->frame(), Rect(110, 110, 50, 50));
    // A picture that takes no touches gets none.
    picture->setUserInteractionEnabled(false);
    picture->phases.clear();
    EXPECT_FALSE(fingers::touch(driver, picture.get(), {{1, 1}}));
    EXPECT_TRUE(picture->phases.empty());
}

}  // namespace
}  // namespace platform::uitest
