// Widgets that draw themselves, checked on rendered pictures by regions: the progress ring,
// the outlined label, the vertically aligned label and the placeholder field; the picture
// the user pinches, turns and drags; the whole-screen captures; deleting in the browser.

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <cmath>

#include "app/foundation/ov_drawn_widgets.h"
#include "app/foundation/ov_picture_views.h"
#include "platform/ui/fingers.h"
#include "platform/ui/graphics.h"
#include "platform/ui/photo_browser.h"
#include "platform/ui/render.h"
#include "platform/ui/screen.h"
#include "platform/ui/test_driver.h"
#include "platform/ui/window.h"
#include "tests/app-start/shown_view.h"
#include "tests/support/app_test.h"

namespace appstart {
namespace {

using platform::Color;
using platform::ImagePtr;
using platform::Rect;

class DrawnWidgetsTest : public platform::testsupport::AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        platform::useFontTextMeasurer();
        OVScaleMoveImageView::resetSharedGestureState();
    }
    std::shared_ptr<platform::Window> showView(std::shared_ptr<platform::View> v) {
        return showViewAlone(driver, std::move(v), Color::white());
    }
    static bool isRing(const Color& c) {
        return std::abs(c.r8() - 235) < 40 && std::abs(c.g8() - 70) < 50 && c.a8() > 100;
    }
    static int darkPixels(const ImagePtr& img, const Rect& px) {
        int n = 0;
        for (int y = int(px.minY()); y < int(px.maxY()); ++y) {
            for (int x = int(px.minX()); x < int(px.maxX()); ++x) {
                Color c = img->pixelAt(x, y);
                if (c.a8() > 60 && c.r8() + c.g8() + c.b8() < 3 * 140) ++n;
            }
        }
        return n;
    }
    platform::TestDriver driver;
};

TEST_F(DrawnWidgetsTest, RingArcsFollowTheRemainingPart) {
    struct Case {
        double progress;
        bool drawn;
        double sweepDegrees;
    };
    const Case cases[] = {{0, true, 360}, {0.25, true, 270}, {0.5, true, 180},
                          {1, false, 0},  {1.5, false, 0},   {-0.5, true, 360}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.progress);
        auto arc = MHProgressLayer::arcForProgress(c.progress);
        ASSERT_EQ(arc.has_value(), c.drawn);
        if (!arc) continue;
        EXPECT_NEAR(arc->first, -90 * 3.14159 / 180, 1e-12);
        EXPECT_NEAR(arc->second - arc->first, c.sweepDegrees * 3.14159 / 180, 1e-12);
    }
}

TEST_F(DrawnWidgetsTest, RingDrawsTheRemainingQuartersAndAnimatesToNewValues) {
    auto ring = MHProgressView::initWithFrame(Rect(0, 0, 100, 100));
    auto w = showView(ring);
    // Points on the ring (radius 47) at the top, right, bottom and left, in pixels (scale 2).
    auto onRing = [&](const ImagePtr& img, double degreesFromTop) {
        const double a = (degreesFromTop - 90) * M_PI / 180;
        const int x = int(std::lround((50 + 47 * std::cos(a)) * 2));
        const int y = int(std::lround((50 + 47 * std::sin(a)) * 2));
        return isRing(img->pixelAt(x, y));
    };
    ImagePtr full = platform::renderView(*ring);
    for (double d : {45, 135, 225, 315}) EXPECT_TRUE(onRing(full, d)) << d;

    ring->progressLayer().setReset(true);
    ring->setProgress(0.25);
    ImagePtr threeQuarters = platform::renderView(*ring);
    EXPECT_TRUE(onRing(threeQuarters, 45));
    EXPECT_TRUE(onRing(threeQuarters, 135));
    EXPECT_TRUE(onRing(threeQuarters, 225));
    EXPECT_FALSE(onRing(threeQuarters, 315));

    // A change animates from the value on screen over a quarter of a second.
    ring->setProgress(1);
    EXPECT_TRUE(ring->progressLayer().isAnimating("progress"));
    EXPECT_NEAR(ring->progressLayer().presentationValue("progress"), 0.25, 1e-9);
    advance(0.125);
    EXPECT_NEAR(ring->progressLayer().presentationValue("progress"), 0.625, 1e-6);
    advance(0.2);
    EXPECT_EQ(ring->progress(), 1);
    ImagePtr empty = platform::renderView(*ring);
    for (double d : {45, 135, 225, 315}) EXPECT_FALSE(onRing(empty, d)) << d;

    // reset: full again at once.
    ring->reset();
    EXPECT_FALSE(ring->progressLayer().isAnimating("progress"));
    EXPECT_EQ(ring->progress(), 0);
    ImagePtr again = platform::renderView(*ring);
    for (double d : {45, 135, 225, 315}) EXPECT_TRUE(onRing(again, d)) << d;
}

TEST_F(DrawnWidgetsTest, VerticalAlignmentPlacesTheText) {
    auto label = std::make_shared<OVVerticalAlignmentLabel>(Rect(0, 0, 200, 120));
    label->setText("摄像机");
    label->setFont(platform::Font::system(20));
    EXPECT_EQ(label->verticalAlignment(), OVVerticalAlignmentLabel::kMiddle);
    EXPECT_EQ(OVVerticalAlignmentLabel(Rect(), true).verticalAlignment(),
              OVVerticalAlignmentLabel::kTop);
    auto w = showView(label);
    struct Case {
        int32_t alignment;
        int band;  // 0 top, 1 middle, 2 bottom third
    };
    for (Case c : {Case{0, 0}, Case{1, 1}, Case{2, 2}, Case{7, 1}}) {
        SCOPED_TRACE(c.alignment);
        label->setVerticalAlignment(c.alignment);
        Rect text = label->textRectForBounds(label->bounds(), label->numberOfLines());
        ImagePtr img = platform::renderView(*label);
        for (int band = 0; band < 3; ++band) {
            int dark = darkPixels(img, Rect(0, band * 80, 400, 80));
            if (band == c.band) {
                EXPECT_GT(dark, 20) << band;
            } else {
                EXPECT_EQ(dark, 0) << band;
            }
        }
        if (c.alignment == 0) {
            EXPECT_EQ(text.y(), 0);
        }
        if (c.alignment == 2) {
            EXPECT_EQ(text.maxY(), 120);
        }
    }
}

TEST_F(DrawnWidgetsTest, StrokeLabelDrawsAnOutlineAroundItsText) {
    auto plain = std::make_shared<platform::Label>(Rect(0, 0, 200, 60));
    auto stroked = std::make_shared<OVStrokeLabel>(Rect(0, 0, 200, 60));
    for (auto* l : {plain.get(), static_cast<platform::Label*>(stroked.get())}) {
        l->setText("客厅");
        l->setFont(platform::Font::boldSystem(30));
        l->setTextColor(Color::white());
    }
    auto w1 = showView(plain);
    ImagePtr a = platform::renderView(*plain);
    ImagePtr b = platform::renderView(*stroked);
    // White text on a clear label: only the outline is dark.
    EXPECT_EQ(darkPixels(a, Rect(0, 0, 400, 120)), 0);
    EXPECT_GT(darkPixels(b, Rect(0, 0, 400, 120)), 30);
    EXPECT_EQ(stroked->textColor(), Color::white());
}

TEST_F(DrawnWidgetsTest, PlaceholderFieldUsesItsOwnSizeAndColour) {
    auto field = std::make_shared<OVPlacehoderTextField>(Rect(0, 0, 200, 44));
    field->setPlaceholder("请输入密码");
    field->setFontSize(14);
    EXPECT_EQ(field->placeholderDrawingRect(), Rect(10, 15, 200, 44));
    auto w = showView(field);
    // No colour given: white, so nothing dark is drawn.
    EXPECT_EQ(darkPixels(platform::renderView(*field), Rect(0, 0, 400, 88)), 0);
    EXPECT_EQ(field->fontColor(), Color::white());
    field->setFontColor(Color::black());
    ImagePtr img = platform::renderView(*field);
    EXPECT_GT(darkPixels(img, Rect(20, 0, 300, 88)), 20);
    EXPECT_EQ(darkPixels(img, Rect(0, 0, 18, 88)), 0);
}

TEST_F(DrawnWidgetsTest, ThePictureScalesTurnsAndMovesAndSharesItsGestureMemory) {
    auto pic = platform::Image::filled({50, 50}, Color::blue(), 2);
    auto view =
        OVScaleMoveImageView::initWithFrame(Rect(100, 100, 100, 100), "", {}, pic, true, true);
    EXPECT_EQ(view->imageView()->image(), pic);
    EXPECT_EQ(view->imageView()->frame(), Rect(0, 0, 100, 100));
    auto w = showView(view);

    ASSERT_TRUE(platform::fingers::pinch(driver, view.get(), 2.0, 4));
    EXPECT_GT(view->transform().a, 1.5);
    EXPECT_EQ(OVScaleMoveImageView::lastScale(), 1);  // the end put it back
    // Step by step: each change scales by 1 - (last scale - gesture scale).
    view->setTransform(platform::AffineTransform::identity());
    platform::PinchGestureRecognizer* pinch = nullptr;
    for (auto& g : view->gestureRecognizers()) {
        if (auto* p = dynamic_cast<platform::PinchGestureRecognizer*>(g.get())) pinch = p;
    }
    ASSERT_NE(pinch, nullptr);
    pinch->drive(platform::GestureState::Began, {50, 50});
    pinch->moveTo(1.5, 0);
    pinch->drive(platform::GestureState::Changed, {50, 50});
    EXPECT_NEAR(view->transform().a, 1.5, 1e-12);
    EXPECT_EQ(OVScaleMoveImageView::lastScale(), 1.5);
    pinch->moveTo(1.8, 0);
    pinch->drive(platform::GestureState::Changed, {50, 50});
    EXPECT_NEAR(view->transform().a, 1.5 * 1.3, 1e-12);
    pinch->drive(platform::GestureState::Ended, {50, 50});
    EXPECT_EQ(OVScaleMoveImageView::lastScale(), 1);
    EXPECT_TRUE(consoleCapture().contains("scale == 1.800000"));

    const double before = view->transform().angle();
    ASSERT_TRUE(platform::fingers::rotate(driver, view.get(), 0.6, 3));
    EXPECT_NEAR(view->transform().angle() - before, 0.6, 1e-9);
    EXPECT_EQ(OVScaleMoveImageView::lastRotation(), 0);

    // Dragged, it follows the finger on the glass: the points are the picture's own, which
    // is now bigger and turned, so the finger goes further, and askew.
    const platform::Point centre = view->center();
    auto* parent = view->superview();
    const platform::Point from = view->convertPoint({10, 10}, parent);
    const platform::Point to = view->convertPoint({40, 25}, parent);
    ASSERT_GT(std::hypot(to.x - from.x, to.y - from.y), 60);
    ASSERT_TRUE(platform::fingers::touch(driver, view.get(), {{10, 10}, {20, 15}, {40, 25}}));
    EXPECT_NEAR(view->center().x - centre.x, to.x - from.x, 1e-4);
    EXPECT_NEAR(view->center().y - centre.y, to.y - from.y, 1e-4);

    // Without moving it takes no touches at all.
    auto fixed = OVScaleMoveImageView::initWithFrame(Rect(0, 0, 50, 50), "", {}, pic, true, false);
    EXPECT_FALSE(fixed->isUserInteractionEnabled());
}

TEST_F(DrawnWidgetsTest, CapturesAreOfTheScreenSizeAtScaleOne) {
    auto box = std::make_shared<platform::View>(Rect(0, 0, 100, 80));
    box->setBackgroundColor(Color::red());
    auto w = showView(box);
    ImagePtr view = OVScreenCapture::captureScreenWithView(*box);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->pixelWidth(), 375);
    EXPECT_EQ(view->pixelHeight(), 667);
    EXPECT_EQ(view->scale(), 1);
    EXPECT_EQ(view->pixelAt(50, 40), Color::red());
    ImagePtr window = OVScreenCapture::captureScreenWithRect(Rect(0, 0, 10, 10));
    ASSERT_TRUE(window);
    EXPECT_EQ(window->pixelWidth(), 375);
    EXPECT_EQ(window->pixelAt(50, 40), Color::red());
    EXPECT_EQ(window->pixelAt(300, 400), Color::white());
}

TEST_F(DrawnWidgetsTest, DeletingInThePhotoBrowserKeepsTheIndexInsideWhatIsLeft) {
    struct Case {
        size_t photos, showing, deleted;
        size_t left, nowShowing;
        bool closed;
    };
    const Case cases[] = {{3, 2, 2, 2, 1, false},
                          {3, 1, 1, 2, 0, false},
                          {2, 0, 0, 1, 0, false},
                          {1, 0, 0, 0, 0, true},
                          {3, 1, 7, 3, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.photos) + " photos, delete " + std::to_string(c.deleted));
        std::vector<std::shared_ptr<platform::BrowserPhoto>> photos;
        for (size_t i = 0; i < c.photos; ++i) {
            photos.push_back(
                platform::BrowserPhoto::make(platform::Image::filled({10, 10}, Color::gray(), 1)));
        }
        auto root = std::make_shared<platform::ViewController>();
        auto w = std::make_shared<platform::Window>();
        w->setRootViewController(root);
        w->makeKeyAndVisible();
        auto browser = std::make_shared<platform::PhotoBrowser>(photos);
        browser->setInitialPageIndex(c.showing);
        root->presentViewController(browser, false);
        driver.settle();
        browser->deleteImageAtIndex(c.deleted);
        driver.settle();
        EXPECT_EQ(browser->numberOfPhotos(), c.left);
        if (c.closed) {
            EXPECT_EQ(root->presentedViewController(), nullptr);
        } else {
            EXPECT_EQ(browser->currentIndex(), c.nowShowing);
        }
    }
}

}  // namespace
}  // namespace appstart
