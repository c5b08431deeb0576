// The drawing context, layers that animate on the virtual clock, and text through the real
// fonts.
#include <cmath>
#include <functional>
#include <limits>
#include <thread>

#include <cairo.h>
#include <gtest/gtest.h>

#include "platform/foundation/memory.h"
#include "platform/ui/animated_layer.h"
#include "platform/ui/graphics.h"
#include "platform/ui/picture_cache.h"
#include "platform/ui/render.h"
#include "platform/ui/resources.h"
#include "tests/ui/ui_test.h"
#include "tests/ui2/pixels.h"

namespace platform::uitest {
namespace {

class DrawingTest : public UiTest {};

// A ring that shows the remaining part of a process, drawn the way the app's progress
// ring draws it: from the top, clockwise, over the fraction remaining.
void drawRing(GraphicsContext& gc, double size, double remaining) {
    double start = (0 - 90) * 3.14159 / 180;
    double end = (remaining * 360 - 90) * 3.14159 / 180;
    gc.setStrokeColor(Color::rgb255(235, 70, 94));
    gc.setLineWidth(4);
    gc.beginPath();
    gc.addArc(size / 2, size / 2, size / 2 - 3, start, end, true);
    gc.strokePath();
}

TEST_F(DrawingTest, ArcsTurnClockwiseOnScreenFromTheTop) {
    struct Case {
        double remaining;
        bool upperRight, lowerRight, lowerLeft, upperLeft;
    };
    const Case cases[] = {
        {1.0, true, true, true, true},
        {0.75, true, true, true, false},
        {0.25, true, false, false, false},
        {0.0, false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.remaining);
        beginImageContext({100, 100}, false, 1);
        drawRing(*currentGraphicsContext(), 100, c.remaining);
        ImagePtr img = imageFromCurrentImageContext();
        endImageContext();
        ASSERT_TRUE(img);
        // One point on the ring in each quadrant, at 45 degrees.
        double r = 47, d = r / std::sqrt(2.0);
        auto painted = [&](double dx, double dy) {
            return img->pixelAt(int(50 + dx), int(50 + dy)).a > 0.5;
        };
        EXPECT_EQ(painted(d, -d), c.upperRight);
        EXPECT_EQ(painted(d, d), c.lowerRight);
        EXPECT_EQ(painted(-d, d), c.lowerLeft);
        EXPECT_EQ(painted(-d, -d), c.upperLeft);
    }
}

TEST_F(DrawingTest, StrokeModeTextDrawsTheOutlineOnly) {
    // A full block: its middle is ink when filled and empty when only outlined.
    const std::string block = "\u2588";
    ASSERT_EQ(fonts::missingGlyphCount(block, Font::system(80)), 0);
    auto draw = [&](TextDrawingMode mode) {
        beginImageContext({120, 120}, false, 1);
        GraphicsContext* gc = currentGraphicsContext();
        gc->setTextDrawingMode(mode);
        gc->setStrokeColor(Color::black());
        gc->setLineWidth(1);
        TextStyle style;
        style.font = Font::system(80);
        style.color = Color::black();
        gc->drawText(block, {10, 10, 100, 100}, style);
        ImagePtr img = imageFromCurrentImageContext();
        endImageContext();
        return img;
    };
    ImagePtr filled = draw(TextDrawingMode::Fill);
    ImagePtr outlined = draw(TextDrawingMode::Stroke);
    ASSERT_TRUE(filled && outlined);
    int filledInk = countPixels(*filled, all(*filled), isDark);
    int outlinedInk = countPixels(*outlined, all(*outlined), isDark);
    EXPECT_GT(outlinedInk, 20);             // the outline is there
    EXPECT_LT(outlinedInk * 3, filledInk);  // but far less ink than the filled glyph
    // The middle of the glyph: ink when filled, empty when stroked.
    int cx = 0, cy = 0, n = 0;
    for (int y = 0; y < 120; ++y) {
        for (int x = 0; x < 120; ++x) {
            if (isDark(filled->pixelAt(x, y))) cx += x, cy += y, ++n;
        }
    }
    ASSERT_GT(n, 0);
    cx /= n, cy /= n;
    EXPECT_TRUE(isDark(filled->pixelAt(cx, cy)));
    EXPECT_FALSE(isDark(outlined->pixelAt(cx, cy)));
    // Invisible draws nothing.
    ImagePtr none = draw(TextDrawingMode::Invisible);
    EXPECT_EQ(countPixels(*none, all(*none), isDark), 0);
}

TEST_F(DrawingTest, ImageContextsNestAndKeepTheirScale) {
    beginImageContext({10, 5}, true, 2);  // opaque: starts black
    currentGraphicsContext()->setFillColor(Color::red());
    currentGraphicsContext()->fillRect({0, 0, 5, 5});
    {
        beginImageContext({4, 4}, false, 1);
        currentGraphicsContext()->setFillColor(Color::blue());
        currentGraphicsContext()->fillEllipseInRect({0, 0, 4, 4});
        ImagePtr inner = imageFromCurrentImageContext();
        endImageContext();
        ASSERT_TRUE(inner);
        EXPECT_EQ(inner->pixelWidth(), 4);
        EXPECT_TRUE(near(inner->pixelAt(2, 2), Color::blue()));
        EXPECT_LT(inner->pixelAt(0, 0).a, 0.5);  // outside the circle
    }
    ImagePtr outer = imageFromCurrentImageContext();
    endImageContext();
    ASSERT_TRUE(outer);
    EXPECT_EQ(outer->pixelWidth(), 20);
    EXPECT_EQ(outer->pixelHeight(), 10);
    EXPECT_DOUBLE_EQ(outer->scale(), 2);
    EXPECT_TRUE(near(outer->pixelAt(3, 3), Color::red()));
    EXPECT_TRUE(near(outer->pixelAt(15, 3), Color::black()));
    EXPECT_EQ(currentGraphicsContext(), nullptr);
    EXPECT_EQ(imageFromCurrentImageContext(), nullptr);
    endImageContext();  // unbalanced: ignored
}

TEST_F(DrawingTest, ResizableImagesKeepTheirCaps) {
    // 10 x 10: a red 3-pixel frame around white.
    std::vector<uint8_t> px(10 * 10 * 4, 255);
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 10; ++x) {
            bool edge = x < 3 || y < 3 || x >= 7 || y >= 7;
            uint8_t* p = &px[size_t(y * 10 + x) * 4];
            p[1] = p[2] = edge ? 0 : 255;
        }
    }
    ImagePtr frame =
        Image::fromRgba(10, 10, px)->resizable({3, 3, 3, 3}, ImageResizingMode::Stretch);
    beginImageContext({100, 40}, false, 1);
    currentGraphicsContext()->drawImage(*frame, {0, 0, 100, 40});
    ImagePtr out = imageFromCurrentImageContext();
    endImageContext();
    ASSERT_TRUE(out);
    EXPECT_TRUE(near(out->pixelAt(1, 20), Color::red(), 0.1));    // left cap stays 3 wide
    EXPECT_TRUE(near(out->pixelAt(5, 20), Color::white(), 0.1));  // not stretched to 30
    EXPECT_TRUE(near(out->pixelAt(98, 20), Color::red(), 0.1));
    EXPECT_TRUE(near(out->pixelAt(50, 1), Color::red(), 0.1));
    EXPECT_TRUE(near(out->pixelAt(50, 20), Color::white(), 0.1));
}

// A picture of smooth colours with a see-through corner, so any resampling shows.
ImagePtr photo(int w, int h) {
    std::vector<uint8_t> px(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &px[(size_t(y) * w + x) * 4];
            p[0] = uint8_t(x * 255 / w), p[1] = uint8_t(y * 255 / h),
            p[2] = uint8_t((x ^ y) & 0xFF);
            p[3] = x < w / 4 && y < h / 4 ? uint8_t((x + y) & 0xFF) : 255;
        }
    }
    return Image::fromRgba(w, h, std::move(px), 2);
}

// One frame of `image` in `rect` on a grey 200 x 150 surface at scale 2, moved by a part
// of a pixel as a view inside a scrolled list would be.
std::vector<uint8_t> drawFrame(const Image& image, const Rect& rect, double alpha,
                               const std::vector<Color>& textOver) {
    cairo_surface_t* surface = createSurface(400, 300);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
    cairo_paint(cr);
    cairo_scale(cr, 2, 2);
    cairo_translate(cr, 0.37, 0.61);
    {
        GraphicsContext gc(cr);
        gc.setAlpha(alpha);
        PlaceholderLook look;
        look.textOver = textOver;
        gc.drawImage(image, rect, look);
    }
    cairo_destroy(cr);
    std::vector<uint8_t> pixels = imageFromSurface(surface, 2)->rgba();
    cairo_surface_destroy(surface);
    return pixels;
}

// Drawing keeps what it made of a picture on the main loop (its converted pixels, a
// placeholder recoloured for the text over it, slices resampled to their size on screen)
// and a frame drawn from what was kept is the very frame drawn afresh, which a thread
// off the main loop does, as it keeps nothing.
TEST_F(DrawingTest, PicturesDrawnAgainKeepTheirWorkAndGiveTheSameFrame) {
    struct Case {
        const char* what;
        ImagePtr image;
        Rect rect;
        double alpha;
        std::vector<Color> textOver;
    };
    const ImagePtr big = photo(600, 400);
    const Case cases[] = {
        {"shrunk", big, {10.3, 7.7, 137.4, 91.1}, 1, {}},
        {"grown", photo(40, 30), {3.25, 2.5, 150.6, 110.2}, 1, {}},
        {"half seen", big, {0, 0, 199.9, 149.9}, 0.5, {}},
        {"stretched with caps",
         big->resizable({20, 30, 20, 30}, ImageResizingMode::Stretch),
         {5.5, 4.2, 180, 60.3},
         1,
         {}},
        {"placeholder under white text",
         Image::named("findEarth"),
         {20.2, 10.1, 160, 120},
         1,
         {Color::white()}},
        {"placeholder under dark text",
         Image::named("findEarth"),
         {20.2, 10.1, 160, 120},
         1,
         {Color::black()}},
        {"placeholder under mid grey text",
         Image::named("findEarth"),
         {20.2, 10.1, 160, 120},
         1,
         {Color::rgb255(150, 150, 150)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.image);
        std::vector<uint8_t> afresh;
        std::thread([&] { afresh = drawFrame(*c.image, c.rect, c.alpha, c.textOver); }).join();
        const std::vector<uint8_t> first = drawFrame(*c.image, c.rect, c.alpha, c.textOver);
        const std::vector<uint8_t> again = drawFrame(*c.image, c.rect, c.alpha, c.textOver);
        EXPECT_TRUE(first == afresh) << "the frame from kept work differs from a fresh one";
        EXPECT_TRUE(again == afresh);
        std::optional<Color> fill;
        if (!c.textOver.empty()) {
            fill = readableFillUnder(c.textOver, *c.image->placeholderFill());
            if (*fill == *c.image->placeholderFill()) fill.reset();  // readable as it is
        }
        EXPECT_TRUE(PictureCache::shared().holds(PictureCache::keyOf(*c.image, fill)))
            << "drawn again, the picture was converted again";
    }
    // Off the main loop nothing is kept.
    const ImagePtr other = photo(60, 40);
    std::thread([&] { drawFrame(*other, {0, 0, 50, 50}, 1, {}); }).join();
    EXPECT_FALSE(PictureCache::shared().holds(PictureCache::keyOf(*other, std::nullopt)));
    EXPECT_EQ(PictureCache::shared().bytesOf(*other), 0u);
}

// Everything drawing keeps lives under one budget: many pictures drawn never hold more
// than it, and the least recently drawn go first, not the first drawn.
TEST_F(DrawingTest, ThePictureCacheStaysInItsBudgetAndDropsTheLeastRecentlyDrawn) {
    PictureCache& cache = PictureCache::shared();
    cache.clear();
    // Shrunk, so each keeps its converted pixels and one resampled slice.
    const Rect shrunk{3.3, 2.2, 13.1, 11.7};
    std::vector<ImagePtr> pictures;
    for (int i = 0; i < 40; ++i) pictures.push_back(photo(40 + i % 3, 40));
    drawFrame(*pictures[0], shrunk, 1, {});
    const size_t one = cache.bytesOf(*pictures[0]);
    ASSERT_GT(one, size_t(40 * 40 * 4)) << "no slice kept besides the converted pixels";
    // Room for four pictures' forms and a half.
    cache.setBudget(one * 9 / 2);
    for (int i = 1; i < 4; ++i) drawFrame(*pictures[i], shrunk, 1, {});
    drawFrame(*pictures[0], shrunk, 1, {});  // drawn again: now the most recent
    drawFrame(*pictures[4], shrunk, 1, {});
    EXPECT_GE(cache.bytesOf(*pictures[0]), one) << "the picture drawn last but one went";
    EXPECT_LT(cache.bytesOf(*pictures[1]), one) << "the least recently drawn stayed whole";
    for (int i = 2; i < 5; ++i) EXPECT_GE(cache.bytesOf(*pictures[i]), one) << i;
    for (size_t i = 5; i < pictures.size(); ++i) {
        drawFrame(*pictures[i], shrunk, 1, {});
        ASSERT_LE(cache.bytes(), cache.budget()) << "after picture " << i;
    }
    EXPECT_EQ(cache.bytesOf(*pictures[0]), 0u);
    EXPECT_GT(cache.bytesOf(*pictures.back()), 0u);
    // A smaller budget drops at once what no longer fits.
    cache.setBudget(one);
    EXPECT_LE(cache.bytes(), one);
}

// What drawing keeps of a picture goes with the last picture sharing its pixels, however
// much room the budget has left.
TEST_F(DrawingTest, APicturesKeptFormsGoWithTheLastPictureSharingItsPixels) {
    PictureCache& cache = PictureCache::shared();
    cache.clear();
    ImagePtr picture = photo(300, 200);
    ImagePtr stretched = picture->resizable({10, 10, 10, 10}, ImageResizingMode::Stretch);
    drawFrame(*picture, {10.3, 7.7, 137.4, 91.1}, 1, {});
    drawFrame(*stretched, {5.5, 4.2, 180, 60.3}, 1, {});
    ImagePtr placeholder = Image::named("findEarth")->scaledTo(120, 80);
    drawFrame(*placeholder, {20.2, 10.1, 160, 120}, 1, {Color::white()});
    ASSERT_GT(cache.bytesOf(*placeholder), 0u);
    const size_t shared = cache.bytesOf(*picture);
    EXPECT_GT(shared, size_t(300 * 200 * 4)) << "the slices were not kept";
    picture.reset();
    EXPECT_EQ(cache.bytesOf(*stretched), shared) << "a copy sharing the pixels lost them";
    stretched.reset();
    placeholder.reset();
    // Left: the named picture held as recently asked for, and the buffers of the frame and
    // of the one form past the allocator's mapped size (the placeholder's slice, 321 x 241
    // pixels) kept for the next ones of their sizes.
    const ImagePtr named = Image::named("findEarth");
    ASSERT_GE(size_t(321 * 241 * 4), kAllocatorMapThreshold);
    EXPECT_EQ(cache.bytes(), named->rgba().size() + 400 * 300 * 4 + 321 * 241 * 4);
    EXPECT_EQ(cache.count(), 3u);
    EXPECT_EQ(cache.spareCount(), 2u);
}

// A picture drawn in an image context, as pictures of the screen are taken.
ImagePtr contextPicture(Size size, const Color& color) {
    beginImageContext(size, true, 1);
    currentGraphicsContext()->setFillColor(color);
    currentGraphicsContext()->fillRect({0, 0, size.width, size.height});
    ImagePtr picture = imageFromCurrentImageContext();
    endImageContext();
    return picture;
}

// The kept buffers of dropped screen pictures and the named pictures held after they were
// asked for are entries of the same budget as the drawn forms: together they never hold
// more than it, and whichever was used least recently goes first.
TEST_F(DrawingTest, HeldNamedPicturesAndKeptScreenBuffersShareTheBudget) {
    PictureCache& cache = PictureCache::shared();
    cache.clear();
    const Size screen{400, 300};
    const size_t screenBytes = 400 * 300 * 4;
    ASSERT_GE(screenBytes, kAllocatorMapThreshold);
    cache.setBudget(screenBytes * 5);

    // Dropped screen pictures leave their buffers, two at most; a small one leaves none.
    {
        std::vector<ImagePtr> shown;
        for (int i = 0; i < 3; ++i) shown.push_back(contextPicture(screen, Color::red()));
        ImagePtr small = contextPicture({100, 100}, Color::red());
    }
    EXPECT_EQ(cache.spareCount(), 2u);
    EXPECT_EQ(cache.bytes(), 2 * screenBytes);
    {
        // The next picture of that size takes one, and shows nothing of the earlier ones.
        ImagePtr next = contextPicture(screen, Color::blue());
        EXPECT_EQ(cache.spareCount(), 1u);
        EXPECT_TRUE(near(next->pixelAt(200, 150), Color::blue()));
    }
    EXPECT_EQ(cache.spareCount(), 2u);

    // Named pictures asked for and let go stay held, newer than the buffers: the buffers
    // make room first, then the named pictures asked for first.
    std::vector<std::pair<std::string, std::weak_ptr<const Image>>> asked;
    bool sparesGone = false, firstAskedGone = false;
    for (const std::string& name : Resources::pictureNames()) {
        ImagePtr picture = Image::named(name);
        ASSERT_TRUE(picture) << name;
        if (picture->rgba().size() > cache.budget() / 4) continue;  // never held
        asked.emplace_back(name, picture);
        picture.reset();
        ASSERT_LE(cache.bytes(), cache.budget()) << "after " << name;
        EXPECT_FALSE(asked.back().second.expired()) << name << " was not held";
        if (!sparesGone && cache.spareCount() < 2) {
            sparesGone = true;
            for (const auto& [earlier, held] : asked)
                EXPECT_FALSE(held.expired()) << earlier << " went before an older buffer";
        }
        firstAskedGone = asked.front().second.expired();
        if (firstAskedGone && cache.spareCount() == 0) break;
    }
    EXPECT_TRUE(sparesGone && firstAskedGone) << "the named pictures never filled the budget";
    EXPECT_EQ(cache.spareCount(), 0u);

    // A screen picture dropped now is the newest: held named pictures make room for it.
    const std::weak_ptr<const Image> lastAsked = asked.back().second;
    contextPicture(screen, Color::white()).reset();
    EXPECT_EQ(cache.spareCount(), 1u);
    EXPECT_LE(cache.bytes(), cache.budget());
    EXPECT_FALSE(lastAsked.expired()) << "the most recently asked for went first";

    // Held named pictures go with a smaller budget like everything else.
    cache.setBudget(0);
    EXPECT_EQ(cache.bytes(), 0u);
    EXPECT_TRUE(lastAsked.expired());

    // A screen over a quarter of the budget (a window at three pixels a point) still leaves
    // its buffer for the next frame; one over half of it does not.
    const struct {
        size_t budget;
        size_t spares;
    } sizes[] = {{screenBytes * 3, 1}, {screenBytes * 3 / 2, 0}};
    for (const auto& c : sizes) {
        cache.setBudget(c.budget);
        contextPicture(screen, Color::white()).reset();
        EXPECT_EQ(cache.spareCount(), c.spares) << "budget " << c.budget;
        cache.clear();
    }
    cache.setBudget(PictureCache::kDefaultBudget);
}

// A picture the cache was the last to hold comes back into the cache as it goes: its slot's
// forms are dropped and its buffer is kept as a spare. So what the cache lets go under its
// lock goes once the lock is left, or that would wait forever on the lock the thread holds.
// Each way the cache lets a held picture go.
TEST_F(DrawingTest, APictureTheCacheHeldLastGoesOnceTheLockIsLeft) {
    PictureCache& cache = PictureCache::shared();
    const Size screen{400, 300};
    const size_t screenBytes = 400 * 300 * 4;
    struct Case {
        const char* name;
        std::function<void(std::vector<ImagePtr>& others)> letGo;
    };
    const Case cases[] = {
        {"held pictures let go", [&](auto&) { cache.releaseHeld(); }},
        {"the cache cleared", [&](auto&) { cache.clear(); }},
        {"a budget too small for it", [&](auto&) { cache.setBudget(screenBytes / 2); }},
        {"newer pictures held in its place",
         [&](std::vector<ImagePtr>& others) {
             // The budget has room for four.
             for (int i = 0; i < 4; ++i) {
                 others.push_back(contextPicture(screen, Color::blue()));
                 cache.hold(others.back());
             }
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cache.clear();
        cache.setBudget(screenBytes * 4);
        ImagePtr picture = contextPicture(screen, Color::red());
        drawFrame(*picture, {0, 0, 200, 150}, 1, {});
        const PictureCache::Key form = PictureCache::keyOf(*picture, std::nullopt);
        ASSERT_TRUE(cache.holds(form));
        cache.hold(picture);
        const std::weak_ptr<const Image> held = picture;
        picture.reset();
        ASSERT_FALSE(held.expired()) << "the cache does not hold the picture";

        std::vector<ImagePtr> others;
        c.letGo(others);
        EXPECT_TRUE(held.expired());
        EXPECT_FALSE(cache.holds(form)) << "its form outlived it";
        EXPECT_LE(cache.bytes(), cache.budget());
    }
    cache.setBudget(PictureCache::kDefaultBudget);
    cache.clear();
}

// A share of the budget (the picture downloader's) counts what its held pictures hold, the
// forms drawing keeps of them included, as entries come and go by any road; past its bound
// the least recently held of the share go, and the budget bounds it like the rest.
TEST_F(DrawingTest, AShareCountsWhatItsPicturesHoldAsEntriesComeAndGo) {
    PictureCache& cache = PictureCache::shared();
    cache.clear();
    const Rect shrunk{3.3, 2.2, 13.1, 11.7};
    const size_t pixels = 40 * 40 * 4;
    const PictureCache::Share share = cache.addShare(std::numeric_limits<size_t>::max());
    std::vector<ImagePtr> pictures;
    for (int i = 0; i < 4; ++i) pictures.push_back(photo(40, 40));
    const ImagePtr other = photo(40, 40);
    const auto held = [&](const ImagePtr& picture) {
        PictureCache::Key key;
        key.slot = picture->cacheSlot().id();
        key.kind = PictureCache::Kind::Held;
        return cache.holds(key);
    };
    // What the share should hold: every entry of its held pictures' pixels.
    const auto counted = [&] {
        size_t total = 0;
        for (const ImagePtr& picture : pictures)
            total += held(picture) ? cache.bytesOf(*picture) : 0;
        return total;
    };

    // A form kept before the picture is held comes into the share with it; one drawn after
    // counts as it is kept; a picture held in no share counts in none.
    drawFrame(*pictures[0], shrunk, 1, {});
    ASSERT_GT(cache.bytesOf(*pictures[0]), 0u);
    for (const ImagePtr& picture : pictures) cache.hold(picture, share);
    cache.hold(other);
    drawFrame(*other, shrunk, 1, {});
    EXPECT_GT(cache.shareBytes(share), 4 * pixels);
    EXPECT_EQ(cache.shareBytes(share), counted());
    drawFrame(*pictures[1], shrunk, 1, {});
    EXPECT_EQ(cache.shareBytes(share), counted());

    // Past the bound, the least recently held of the share go, and nothing else.
    ASSERT_TRUE(cache.holdAgain(*pictures[0]));
    ASSERT_TRUE(cache.holdAgain(*pictures[1]));
    cache.setShareBound(share, cache.shareBytes(share) - 1);
    EXPECT_FALSE(held(pictures[2])) << "the least recently held stayed";
    for (int i : {0, 1, 3}) EXPECT_TRUE(held(pictures[i])) << i;
    EXPECT_TRUE(held(other));
    EXPECT_EQ(cache.shareBytes(share), counted());
    EXPECT_FALSE(cache.holdAgain(*pictures[2]));
    // A form that passes the bound makes room in the share alike.
    drawFrame(*pictures[1], {1.1, 0.7, 31.2, 29.9}, 1, {});
    EXPECT_FALSE(held(pictures[3])) << "the least recently held stayed";
    EXPECT_TRUE(held(pictures[1]));
    EXPECT_LE(cache.shareBytes(share), cache.bytes());
    EXPECT_EQ(cache.shareBytes(share), counted());

    // The budget drops the least recently used of everything, the share's counted out.
    cache.setShareBound(share, std::numeric_limits<size_t>::max());
    for (const ImagePtr& picture : pictures) cache.hold(picture, share);
    for (const ImagePtr& picture : pictures) drawFrame(*picture, shrunk, 1, {});
    const size_t before = cache.shareBytes(share);
    ASSERT_EQ(before, counted());
    cache.setBudget(cache.bytes() / 2);
    EXPECT_LT(cache.shareBytes(share), before);
    EXPECT_EQ(cache.shareBytes(share), counted());

    // Letting go of the held pictures of no share leaves the share's; removing the share
    // lets its pictures go.
    cache.releaseHeld();
    EXPECT_FALSE(held(other));
    EXPECT_EQ(cache.shareBytes(share), counted());
    std::vector<std::weak_ptr<const Image>> gone(pictures.begin(), pictures.end());
    pictures.clear();
    cache.removeShare(share);
    for (const auto& picture : gone) EXPECT_TRUE(picture.expired());
    EXPECT_EQ(cache.shareBytes(share), 0u);
    cache.setBudget(PictureCache::kDefaultBudget);
}

// The app's progress ring layer: "progress" animates from what is on screen, unless the
// next change was marked not to animate.
class ProgressLayer : public AnimatedLayer {
  public:
    bool reset = false;
    std::optional<BasicAnimation> actionForKey(const std::string& key) override {
        if (key != "progress") return std::nullopt;
        if (reset) {
            reset = false;
            return std::nullopt;
        }
        BasicAnimation a;
        a.keyPath = key;
        return a;  // from the presentation value, a quarter of a second
    }
    bool needsDisplayForKey(const std::string& key) const override { return key == "progress"; }
    void drawInContext(GraphicsContext& gc) override {
        drawn.push_back(value("progress"));
        double remaining = std::max(0.0, 1 - value("progress"));
        drawRing(gc, bounds().width(), remaining);
    }
    std::vector<double> drawn;
};

class ProgressView : public LayerView {
  public:
    using LayerView::LayerView;
    ProgressLayer& ring() { return static_cast<ProgressLayer&>(animatedLayer()); }

  protected:
    std::shared_ptr<AnimatedLayer> makeLayer() override {
        return std::make_shared<ProgressLayer>();
    }
};

TEST_F(DrawingTest, LayerPropertiesAnimateFromTheirPresentationValue) {
    auto view = std::make_shared<ProgressView>(Rect(0, 0, 40, 40));
    ProgressLayer& layer = view->ring();
    int requests = view->displayRequestCount();
    layer.setValue("progress", 1.0);
    EXPECT_GT(view->displayRequestCount(), requests);  // redraw asked for
    EXPECT_DOUBLE_EQ(layer.value("progress"), 1.0);    // the model at once
    EXPECT_DOUBLE_EQ(layer.presentationValue("progress"), 0.0);
    advance(0.125);
    EXPECT_NEAR(layer.presentationValue("progress"), 0.5, 1e-9);
    // A new value mid-way starts from what is on screen, not from the old model value.
    layer.setValue("progress", 0.2);
    EXPECT_NEAR(layer.presentationValue("progress"), 0.5, 1e-9);
    advance(0.125);
    EXPECT_NEAR(layer.presentationValue("progress"), 0.35, 1e-9);
    // Drawing reads the presentation values.
    renderView(*view, 1);
    ASSERT_FALSE(layer.drawn.empty());
    EXPECT_NEAR(layer.drawn.back(), 0.35, 1e-9);
    advance(0.2);
    EXPECT_FALSE(layer.isAnimating("progress"));
    EXPECT_DOUBLE_EQ(layer.presentationValue("progress"), 0.2);
    // A reset jumps without animating, and only once.
    layer.reset = true;
    layer.setValue("progress", 0);
    EXPECT_DOUBLE_EQ(layer.presentationValue("progress"), 0);
    layer.setValue("progress", 0.25);
    EXPECT_TRUE(layer.isAnimating("progress"));
}

// A line drawn in a box exactly as wide as the fonts measured it is drawn whole, not cut
// short with an ellipsis, at every screen scale.
TEST_F(DrawingTest, TextFitsTheBoxItWasMeasuredForAtEveryScale) {
    useFontTextMeasurer();
    TextStyle style;
    style.font = Font::system(16);
    style.maxLines = 1;
    style.lineBreak = LineBreakMode::TruncateTail;
    for (const char* text : {"Neo", "Tessel camera", "iiiWWWmmm 1.2.3", "我的Tessel账号"}) {
        const Size measured = textMeasurer().measure(text, style.font, 0, 1);
        for (double scale : {1.0, 2.0, 3.0}) {
            SCOPED_TRACE(std::string(text) + " at scale " + std::to_string(scale));
            auto draw = [&](double width) {
                beginImageContext(Size{measured.width * 2, measured.height}, true, scale);
                GraphicsContext* gc = currentGraphicsContext();
                gc->setFillColor(Color::white());
                gc->fillRect(Rect(0, 0, measured.width * 2, measured.height));
                gc->drawText(text, Rect(0, 0, width, measured.height), style);
                ImagePtr picture = imageFromCurrentImageContext();
                endImageContext();
                return picture;
            };
            ImagePtr fitted = draw(measured.width);
            ImagePtr free = draw(measured.width * 2);
            ASSERT_TRUE(fitted && free);
            EXPECT_EQ(fitted->rgba(), free->rgba());
        }
    }
}

// A text drawn again as it was (a box of the screen drawn again around a spinner) is not
// laid out again; one changed in anything that moves its letters is, and comes out as it
// did when it was drawn first, before the text as it was had been kept.
TEST_F(DrawingTest, ATextDrawnAgainAsItWasIsNotLaidOutAgainAndAChangedOneIs) {
    useFontTextMeasurer();
    struct Look {
        AttributedString text;
        TextStyle style;
        double width = 120;
        double scale = 2;
    };
    auto drawn = [](const Look& look) {
        beginImageContext(Size{160, 60}, true, look.scale);
        GraphicsContext* gc = currentGraphicsContext();
        gc->setFillColor(Color::white());
        gc->fillRect(Rect(0, 0, 160, 60));
        gc->drawAttributedText(look.text, Rect(4, 4, look.width, 52), look.style);
        ImagePtr picture = imageFromCurrentImageContext();
        endImageContext();
        return picture;
    };
    const std::vector<std::pair<const char*, std::function<void(Look&)>>> changes{
        {"text", [](Look& l) { l.text = AttributedString(l.text.string() + "up"); }},
        {"font size", [](Look& l) { l.style.font.pointSize = 15; }},
        {"bold", [](Look& l) { l.style.font.bold = true; }},
        {"width", [](Look& l) { l.width = 60; }},
        {"a coloured run",
         [](Look& l) {
             l.text.addColor({3, 4}, Color::red());
         }},
        {"a bold run",
         [](Look& l) {
             l.text.addAttributes({0, 2}, {.font = Font::boldSystem(17)});
         }},
        {"lines", [](Look& l) { l.style.maxLines = 2, l.width = 60; }},
        {"alignment", [](Look& l) { l.style.alignment = TextAlignment::Left; }},
        {"cut", [](Look& l) { l.style.lineBreak = LineBreakMode::TruncateHead, l.width = 60; }},
        {"scale", [](Look& l) { l.scale = 3; }},
    };
    int n = 0;
    for (const auto& [what, change] : changes) {
        SCOPED_TRACE(what);
        // A text of its own, which nothing drew before.
        Look base;
        base.text = AttributedString("登录 " + std::to_string(++n) + " Sign ");
        base.style.font = Font::system(17);
        base.style.maxLines = 1;
        base.style.lineBreak = LineBreakMode::TruncateTail;
        base.style.alignment = TextAlignment::Center;
        Look changed = base;
        change(changed);
        const ImagePtr changedFirst = drawn(changed);
        const size_t before = fonts::layoutsMade();
        const ImagePtr first = drawn(base);
        EXPECT_EQ(fonts::layoutsMade(), before + 1);
        EXPECT_EQ(drawn(base)->rgba(), first->rgba());
        EXPECT_EQ(fonts::layoutsMade(), before + 1) << "the same text laid out again";
        if (changed.scale == base.scale) EXPECT_NE(changedFirst->rgba(), first->rgba());
        // Each kept as it was.
        EXPECT_EQ(drawn(changed)->rgba(), changedFirst->rgba());
        EXPECT_EQ(drawn(base)->rgba(), first->rgba());
        EXPECT_EQ(fonts::layoutsMade(), before + 1);
    }
}

// A text from outside with any number of breaks keeps to its line limit: a one-line text
// draws its breaks as spaces (its coloured runs staying on their letters), and a text of
// many paragraphs stops at the limit, the rest joined onto the last line and cut there.
TEST_F(DrawingTest, ALineLimitHoldsForTheWholeTextWhateverItsBreaks) {
    useFontTextMeasurer();
    const Font f = Font::system(17);
    const double line = textMeasurer().lineHeight(f);
    auto drawn = [&](const AttributedString& text, int lines, double width) {
        TextStyle style;
        style.font = f;
        style.maxLines = lines;
        style.lineBreak = LineBreakMode::TruncateTail;
        beginImageContext(Size{width, 5 * line}, true, 2);
        GraphicsContext* gc = currentGraphicsContext();
        gc->setFillColor(Color::white());
        gc->fillRect(Rect(0, 0, width, 5 * line));
        gc->drawAttributedText(text, Rect(0, 0, width, 5 * line), style);
        ImagePtr picture = imageFromCurrentImageContext();
        endImageContext();
        return picture;
    };
    auto red = [](std::string text, size_t from, size_t length) {
        AttributedString s(std::move(text));
        s.addColor({from, length}, Color::red());
        return s;
    };
    struct Case {
        const char* what;
        AttributedString text, reads;
        int lines;
        double width;
    };
    std::string many = "一\n二", manyJoined = "一\n二";
    for (int i = 3; i <= 12; ++i) {
        many += "\n段" + std::to_string(i);
        manyJoined += " 段" + std::to_string(i);
    }
    const Case cases[] = {
        {"one line, every break", red("ab\r\n红\u2028c\u2029d\ve\ff\xc2\x85g", 4, 1),
         red("ab 红 c d e f g", 3, 1), 1, 300},
        {"two lines of many paragraphs", AttributedString(many), AttributedString(manyJoined), 2,
         120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Size measured = textMeasurer().measure(c.text.string(), f, c.width, c.lines);
        EXPECT_NEAR(measured.height, c.lines * line, 1);
        EXPECT_EQ(measured, textMeasurer().measure(c.reads.string(), f, c.width, c.lines));
        const ImagePtr a = drawn(c.text, c.lines, c.width), b = drawn(c.reads, c.lines, c.width);
        ASSERT_TRUE(a && b);
        EXPECT_TRUE(a->rgba() == b->rgba()) << "drawn as it reads";
        EXPECT_GT(countPixels(*a, all(*a), isDark), 50);
    }
    setTextMeasurer(nullptr);
}

// A text with more lines than its label's height holds shows the lines that fit, the last
// cut with an ellipsis, as a label limited to them does: never a line cut through.
TEST_F(DrawingTest, ALabelShowsTheLinesThatFitItsHeight) {
    useFontTextMeasurer();
    const Font f = Font::system(14);
    const double line = textMeasurer().lineHeight(f);
    auto drawn = [&](int lines) {
        auto label = std::make_shared<Label>(Rect(0, 0, 200, 2.5 * line));
        label->setBackgroundColor(Color::white());
        label->setFont(f);
        label->setNumberOfLines(lines);
        label->setText(
            "家人的手机装上智能摄像机后，可以通过手机随时照看家中小孩、看看爸妈，"
            "还能通过手机与他们说说话，让家庭更温馨。");
        return renderView(*label, 2);
    };
    const ImagePtr any = drawn(0), five = drawn(5), two = drawn(2);
    ASSERT_TRUE(any && five && two);
    EXPECT_TRUE(any->rgba() == two->rgba());
    EXPECT_TRUE(five->rgba() == two->rgba());
    EXPECT_GT(countPixels(*two, all(*two), isDark), 100);
    setTextMeasurer(nullptr);
}

// Lines stand as far apart as the phone's own font sets them, so a label the phone fills with
// two lines holds them in ours, and a label as tall as its lines cuts no letter: the same
// text with room around it draws the same pixels.
TEST_F(DrawingTest, LinesStandAtThePhonesPitchAndFitTheirLabel) {
    useFontTextMeasurer();
    struct Case {
        Font font;
        double pitch;  // the phone's, in points
        std::string text;
    };
    const std::string chinese = "gjpqy 可能您当前的网速较慢，暂时没有获取摄像机，请稍后重试 Ágï";
    const Case cases[] = {
        {Font::system(14), 16.71, chinese},
        {Font::boldSystem(17), 20.29, chinese},
        {Font::system(12), 14.32, chinese},
        {Font{"Arial", 14, false}, 16.1, "gjpqy Arial sets its lines as the phone does: Ágï"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.font.family + " " + std::to_string(c.font.pointSize));
        const std::string& text = c.text;
        const double line = textMeasurer().lineHeight(c.font);
        EXPECT_NEAR(line, c.pitch, 0.05);
        const Size two = textMeasurer().measure(text, c.font, 16 * c.font.pointSize, 0);
        const int lines = int(std::lround(two.height / line));
        EXPECT_GE(lines, 2);
        EXPECT_NEAR(two.height, lines * line, 1);
        auto drawn = [&](double room) {
            auto label = std::make_shared<Label>(Rect(0, 0, two.width, two.height + 2 * room));
            label->setBackgroundColor(Color::white());
            label->setFont(c.font);
            label->setNumberOfLines(0);
            label->setText(text);
            return renderView(*label, 2);
        };
        const ImagePtr tight = drawn(0), roomy = drawn(10);
        ASSERT_TRUE(tight && roomy);
        const ImagePtr middle = roomy->cropped({0, 20, tight->pixelWidth(), tight->pixelHeight()});
        ASSERT_TRUE(middle);
        EXPECT_TRUE(middle->rgba() == tight->rgba()) << "a letter cut by the label";
        EXPECT_EQ(countPixels(*roomy, {0, 0, roomy->pixelWidth(), 20}, isDark), 0);
    }
    setTextMeasurer(nullptr);
}

TEST_F(DrawingTest, TextMetricsAndCaretsComeFromTheFonts) {
    useFontTextMeasurer();
    const TextMeasurer& m = textMeasurer();
    Font f = Font::system(17);
    double line = m.lineHeight(f);
    EXPECT_GT(line, 17);
    EXPECT_LT(line, 40);
    Size ab = m.measure("ab", f, 0, 1);
    Size wide = m.measure("摄像", f, 0, 1);
    EXPECT_GT(wide.width, ab.width);  // CJK characters are full width
    // Wrapping: a long text in a narrow box takes several lines, capped by maxLines.
    std::string longText = "我的摄像机在客厅里我的摄像机在卧室里";
    Size wrapped = m.measure(longText, f, 100, 0);
    EXPECT_LE(wrapped.width, 100);
    EXPECT_GE(wrapped.height, 3 * line - 1);
    EXPECT_NEAR(m.measure(longText, f, 100, 2).height, 2 * line, 1);

    auto tv = std::make_shared<TextView>(Rect(0, 0, 300, 200));
    tv->setFont(f);
    tv->setText("ab\ncd");
    Rect c0 = tv->caretRectForPosition(0);
    Rect c2 = tv->caretRectForPosition(2);
    Rect c3 = tv->caretRectForPosition(3);  // after the line break
    Rect c5 = tv->caretRectForPosition(5);
    EXPECT_GT(c2.x(), c0.x());
    EXPECT_DOUBLE_EQ(c3.x(), c0.x());
    EXPECT_NEAR(c3.y() - c0.y(), line, 0.5);
    EXPECT_NEAR(c5.y(), c3.y(), 0.5);
    EXPECT_NEAR(c0.height(), line, 0.5);
    setTextMeasurer(nullptr);
}

TEST_F(DrawingTest, ChineseLabelsRenderWithoutMissingGlyphs) {
    const std::string text = "我的摄像机：客厅（在线）";
    Font f = Font::system(20);
    EXPECT_EQ(fonts::missingGlyphCount(text, f), 0);
    EXPECT_EQ(fonts::missingGlyphCount("TesselOkavo 123", f), 0);
    // The check does see a character no installed font has.
    EXPECT_GT(fonts::missingGlyphCount("\xF4\x8F\xBF\xBD", f), 0);  // U+10FFFD

    auto label = std::make_shared<Label>(Rect(0, 0, 300, 40));
    label->setBackgroundColor(Color::white());
    label->setFont(f);
    label->setText(text);
    ImagePtr img = renderView(*label, 2);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->pixelWidth(), 600);
    int ink = countPixels(*img, all(*img), isDark);
    EXPECT_GT(ink, 500);
    // Twelve characters side by side, not stacked in one place: ink on both halves.
    EXPECT_GT(countPixels(*img, {0, 0, 150, 80}, isDark), 50);
    EXPECT_GT(countPixels(*img, {300, 0, 180, 80}, isDark), 50);

    // Broken bytes (a cut multi-byte character, a stray continuation byte) still draw,
    // coloured ranges and all, without harm.
    AttributedString broken(std::string("摄像\xE6\x9C ok \x80 机"));
    broken.addColor({0, 3}, Color::red());
    label->setAttributedText(broken);
    img = renderView(*label, 2);
    ASSERT_TRUE(img);
    EXPECT_GT(countPixels(*img, all(*img), isDark), 100);
}

}  // namespace
}  // namespace platform::uitest
