// The live view's drawing view on a real OpenGL ES 2 context (EGL surfaceless, software
// rendered): pictures fed to it directly as the engine lays them out, and what comes back
// from its drawable.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/liveview/player_gl_view.h"
#include "engine/quillon.h"
#include "platform/foundation/memory.h"
#include "platform/foundation/paths.h"
#include "platform/ui/picture_cache.h"
#include "platform/ui/render.h"
#include "platform/ui/resources.h"
#include "platform/ui/window.h"
#include "tests/support/app_test.h"
#include "tests/support/yuv_reference.h"

namespace {

using platform::Color;
using platform::Rect;

// A planar 4:2:0 picture in a block of exactly its size, so a read past a plane is a read
// past the allocation. Each plane is filled by a function of its own coordinates.
struct Picture {
    std::vector<uint8_t> block;
    Quillon_MediaFrame frame{};

    template <class Y, class U, class V>
    Picture(int w, int h, Y y, U u, V v) {
        const int cw = w / 2, ch = h / 2;
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c) block.push_back(uint8_t(y(c, r)));
        for (int r = 0; r < ch; ++r)
            for (int c = 0; c < cw; ++c) block.push_back(uint8_t(u(c, r)));
        for (int r = 0; r < ch; ++r)
            for (int c = 0; c < cw; ++c) block.push_back(uint8_t(v(c, r)));
        block.shrink_to_fit();
        frame.plane[0] = block.data();
        frame.stride[0] = static_cast<int32_t>(block.size());
        frame.width = w;
        frame.height = h;
    }
    static Picture solid(int w, int h, int y, int u, int v) {
        return Picture(
            w, h, [y](int, int) { return y; }, [u](int, int) { return u; },
            [v](int, int) { return v; });
    }
};

// Whether a read-back pixel is the expected colour as an RGB565 drawable holds it, give
// or take one step of each channel.
::testing::AssertionResult near565(const Color& got, yuvref::Rgb want) {
    const yuvref::Rgb w = yuvref::toRgb565(want);
    const int r = int(got.r8()), g = int(got.g8()), b = int(got.b8());
    if (std::abs(r - w.r) <= 9 && std::abs(g - w.g) <= 5 && std::abs(b - w.b) <= 9)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "got " << r << "," << g << "," << b << " want " << w.r << "," << w.g << "," << w.b;
}

class PlayerGLViewTest : public platform::testsupport::AppTest {};

TEST_F(PlayerGLViewTest, CreationGivesABlackDrawableOfTheFrameInPixels) {
    auto view = std::make_shared<PlayerGLView>(Rect(0, 0, 160, 90));
    EXPECT_TRUE(view->hasContext());
    EXPECT_EQ(view->viewScale(), 2);
    EXPECT_EQ(view->backingWidth(), 320);
    EXPECT_EQ(view->backingHeight(), 180);
    EXPECT_TRUE(consoleCapture().contains("initWithFrame m_viewScale:2"));
    EXPECT_TRUE(consoleCapture().contains("Backing width: 320, height: 180"));
    EXPECT_FALSE(consoleCapture().contains("Fail"));
    auto picture = view->presentedPicture();
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->pixelWidth(), 320);
    EXPECT_EQ(picture->pixelAt(0, 0), Color::black());
    EXPECT_EQ(picture->pixelAt(319, 179), Color::black());
    EXPECT_EQ(view->presentCount(), 1u);
    EXPECT_EQ(view->textureWidth(), 0);
}

TEST_F(PlayerGLViewTest, KnownColoursComeBackAsTheirRgb565Values) {
    auto view = std::make_shared<PlayerGLView>(Rect(0, 0, 160, 90));
    const struct {
        const char* name;
        int y, u, v;
    } cases[] = {
        {"black", 16, 128, 128},  {"white", 235, 128, 128}, {"grey", 126, 128, 128},
        {"red", 81, 90, 240},     {"green", 145, 54, 34},   {"blue", 41, 240, 110},
        {"yellow", 210, 16, 146}, {"cyan", 170, 166, 16},   {"magenta", 106, 202, 222},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = Picture::solid(64, 36, c.y, c.u, c.v);
        ASSERT_TRUE(view->drawFrame(p.frame));
        auto shown = view->presentedPicture();
        ASSERT_TRUE(shown);
        const yuvref::Rgb want = yuvref::toRgb(c.y, c.u, c.v);
        for (auto [x, y] : {std::pair{0, 0}, {160, 90}, {319, 179}, {5, 170}})
            EXPECT_TRUE(near565(shown->pixelAt(x, y), want)) << x << "," << y;
        EXPECT_EQ(shown->pixelAt(100, 50).a8(), 255);
    }
}

// The picture's top-left quadrant is white, the rest black; U is high on the right half
// and V high in the bottom half, so a mirrored or swapped plane shows as a wrong colour.
TEST_F(PlayerGLViewTest, PictureIsShownUprightAndUnmirrored) {
    auto view = std::make_shared<PlayerGLView>(Rect(0, 0, 100, 50));
    const int w = 32, h = 16;
    Picture p(
        w, h, [&](int x, int y) { return x < w / 2 && y < h / 2 ? 235 : 16; },
        [&](int x, int) { return x < w / 4 ? 128 : 200; },
        [&](int, int y) { return y < h / 4 ? 128 : 200; });
    ASSERT_TRUE(view->drawFrame(p.frame));
    auto shown = view->presentedPicture();
    ASSERT_TRUE(shown);
    const int bw = view->backingWidth(), bh = view->backingHeight();
    EXPECT_TRUE(near565(shown->pixelAt(10, 5), yuvref::toRgb(235, 128, 128)));
    EXPECT_TRUE(near565(shown->pixelAt(bw - 10, 5), yuvref::toRgb(16, 200, 128)));
    EXPECT_TRUE(near565(shown->pixelAt(10, bh - 5), yuvref::toRgb(16, 128, 200)));
    EXPECT_TRUE(near565(shown->pixelAt(bw - 10, bh - 5), yuvref::toRgb(16, 200, 200)));
}

TEST_F(PlayerGLViewTest, TextureSizeFollowsThePictures) {
    auto view = std::make_shared<PlayerGLView>(Rect(0, 0, 100, 50));
    auto first = Picture::solid(64, 36, 235, 128, 128);
    ASSERT_TRUE(view->drawFrame(first.frame));
    // The first picture sets the size as it is, without respecifying the textures.
    EXPECT_EQ(view->videoSizeChanges(), 0);
    EXPECT_EQ(view->textureWidth(), 64);
    EXPECT_EQ(view->textureHeight(), 36);
    ASSERT_TRUE(view->drawFrame(first.frame));
    EXPECT_EQ(view->videoSizeChanges(), 0);

    const struct {
        int w, h, changes;
    } steps[] = {{128, 36, 1}, {128, 36, 1}, {128, 72, 2}, {64, 36, 3}};
    for (const auto& s : steps) {
        auto p = Picture::solid(s.w, s.h, 16, 128, 128);
        ASSERT_TRUE(view->drawFrame(p.frame));
        EXPECT_EQ(view->videoSizeChanges(), s.changes) << s.w << "x" << s.h;
        EXPECT_EQ(view->textureWidth(), s.w);
        EXPECT_EQ(view->textureHeight(), s.h);
        EXPECT_EQ(view->presentedPicture()->pixelAt(50, 50), Color::black());
    }
    EXPECT_EQ(view->lastWidth(), 64);
    EXPECT_EQ(view->framesDrawn(), 6u);
}

// Odd sizes: U and V are the integer halves, V right after U, and rows are not padded (a
// padded row would shift the bright left half of the lower rows and read past the block).
TEST_F(PlayerGLViewTest, OddSizesUploadTheirIntegerHalves) {
    const struct { int w, h; } sizes[] = {{7, 5}, {854, 480}, {33, 17}, {3, 3}};
    auto view = std::make_shared<PlayerGLView>(Rect(0, 0, 100, 50));
    const int bw = view->backingWidth(), bh = view->backingHeight();
    for (const auto& s : sizes) {
        SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
        const int half = s.w / 2;
        Picture p(
            s.w, s.h, [&](int x, int) { return x < half ? 81 : 16; }, [](int, int) { return 90; },
            [](int, int) { return 240; });
        ASSERT_EQ(p.block.size(), size_t(s.w) * s.h + 2 * size_t(s.w / 2) * (s.h / 2));
        ASSERT_TRUE(view->drawFrame(p.frame));
        auto shown = view->presentedPicture();
        // Sample well inside the first and last columns, top and bottom rows.
        const int left = bw / (2 * s.w), right = bw - 1 - bw / (2 * s.w);
        for (int y : {2, bh / 2, bh - 3}) {
            EXPECT_TRUE(near565(shown->pixelAt(left, y), yuvref::toRgb(81, 90, 240))) << y;
            EXPECT_TRUE(near565(shown->pixelAt(right, y), yuvref::toRgb(16, 90, 240))) << y;
        }
    }
    // A direct size change with odd sizes too.
    view->setVideoSize(9, 7);
    EXPECT_EQ(view->textureWidth(), 9);
}

TEST_F(PlayerGLViewTest, PicturesWhosePlanesDoNotFitDrawNothing) {
    auto view = std::make_shared<PlayerGLView>(Rect(0, 0, 100, 50));
    auto good = Picture::solid(16, 16, 235, 128, 128);
    ASSERT_TRUE(view->drawFrame(good.frame));
    const auto presents = view->presentCount();
    Quillon_MediaFrame shortBlock = good.frame;
    shortBlock.stride[0] -= 1;
    Quillon_MediaFrame noSize = good.frame;
    noSize.width = 0;
    Quillon_MediaFrame negative = good.frame;
    negative.height = -16;
    Quillon_MediaFrame huge = good.frame;
    huge.width = 100000;
    Quillon_MediaFrame noPlanes = good.frame;
    noPlanes.plane[0] = nullptr;
    for (const Quillon_MediaFrame* f : {&shortBlock, &noSize, &negative, &huge, &noPlanes})
        EXPECT_FALSE(view->drawFrame(*f));
    EXPECT_EQ(view->presentCount(), presents);
    EXPECT_EQ(view->presentedPicture()->pixelAt(5, 5), Color::white());
    EXPECT_EQ(view->framesDrawn(), 1u);
    EXPECT_EQ(view->textureWidth(), 16);
}

TEST_F(PlayerGLViewTest, NoPictureFromTheEngineLeavesTheLastOneShown) {
    auto view = std::make_shared<PlayerGLView>(Rect(0, 0, 100, 50));
    auto white = Picture::solid(16, 16, 235, 128, 128);
    ASSERT_TRUE(view->drawFrame(white.frame));
    const auto shown = view->presentedPicture();
    // No player: the pull answers without a picture and nothing is drawn or presented.
    EXPECT_FALSE(view->drawView());
    EXPECT_EQ(view->presentCount(), 2u);
    EXPECT_EQ(view->presentedPicture(), shown);
    EXPECT_EQ(view->framesDrawn(), 1u);
    // The renderer shows that picture in the view's bounds.
    auto shot = platform::renderView(*view, 1);
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->pixelAt(50, 25), Color::white());

    // Clearing works only in a window.
    view->clearFrame();
    EXPECT_EQ(view->presentCount(), 2u);
    auto window = std::make_shared<platform::Window>(Rect(0, 0, 100, 50));
    window->addSubview(view);
    view->clearFrame();
    EXPECT_EQ(view->presentCount(), 3u);
    EXPECT_EQ(view->presentedPicture()->pixelAt(100, 50), Color::black());
}

// Every picture drawn is presented into a buffer the size of the drawable: the buffer of a
// presented picture let go is kept for the next one, and a picture still held never
// changes under the pictures presented after it.
TEST_F(PlayerGLViewTest, PresentingUsesAgainTheBufferOfAPictureLetGo) {
    auto view = std::make_shared<PlayerGLView>(Rect(0, 0, 200, 100));
    ASSERT_GE(size_t(view->backingWidth()) * view->backingHeight() * 4,
              platform::kAllocatorMapThreshold);
    auto white = Picture::solid(16, 16, 235, 128, 128);
    auto black = Picture::solid(16, 16, 16, 128, 128);
    ASSERT_TRUE(view->drawFrame(white.frame));
    const auto kept = view->presentedPicture();
    std::vector<const uint8_t*> buffers;
    for (int i = 0; i < 5; ++i) {
        // Held across the drawing: a buffer freed rather than kept would be given to this, so
        // a new one could not come back at the old address by chance.
        const std::vector<uint8_t> meanwhile(kept->rgba().size(), 1);
        ASSERT_TRUE(view->drawFrame(black.frame));
        const auto shown = view->presentedPicture();
        EXPECT_EQ(shown->pixelAt(10, 10), Color::black());
        buffers.push_back(shown->rgba().data());
        EXPECT_NE(buffers.back(), kept->rgba().data()) << "drawn into a picture still held";
        // The picture before last was let go when the last one came: its buffer is this one's.
        if (i >= 2) EXPECT_EQ(buffers[i], buffers[i - 2]) << "picture " << i;
    }
    EXPECT_EQ(kept->pixelAt(10, 10), Color::white());
    EXPECT_EQ(kept->pixelAt(390, 190), Color::white());
}

TEST_F(PlayerGLViewTest, FrameChangeKeepsTheDrawableAndScalesThePicture) {
    auto view = std::make_shared<PlayerGLView>(Rect(0, 0, 100, 50));
    view->setFrame(Rect(0, 0, 300, 150));
    EXPECT_EQ(view->backingWidth(), 200);
    EXPECT_EQ(view->backingHeight(), 100);
    auto p = Picture(
        16, 16, [](int x, int) { return x < 8 ? 235 : 16; }, [](int, int) { return 128; },
        [](int, int) { return 128; });
    ASSERT_TRUE(view->drawFrame(p.frame));
    auto shown = view->presentedPicture();
    EXPECT_EQ(shown->pixelWidth(), 200);
    EXPECT_EQ(shown->pixelHeight(), 100);
    // Drawn in the new bounds, the left half stays white and the right half black.
    auto shot = platform::renderView(*view, 1);
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->pixelWidth(), 300);
    EXPECT_EQ(shot->pixelAt(60, 75), Color::white());
    EXPECT_EQ(shot->pixelAt(240, 75), Color::black());
}

// The context is current only for each step, so views can be drawn from any one thread
// at a time, as the drawing loop does after the main thread made the view.
TEST_F(PlayerGLViewTest, ContextIsTakenPerStepOnTheDrawingThread) {
    auto view = std::make_shared<PlayerGLView>(Rect(0, 0, 100, 50));
    auto other = std::make_shared<PlayerGLView>(Rect(0, 0, 50, 50));
    auto red = Picture::solid(20, 10, 81, 90, 240);
    auto white = Picture::solid(20, 10, 235, 128, 128);
    bool drawn = false;
    std::thread loop([&] {
        for (int i = 0; i < 5; ++i) drawn = view->drawFrame(red.frame);
    });
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(other->drawFrame(white.frame));
    loop.join();
    EXPECT_TRUE(drawn);
    EXPECT_FALSE(consoleCapture().contains("Failed to set current OpenGL context"));
    ASSERT_TRUE(view->drawFrame(white.frame));  // and back on this thread
    EXPECT_EQ(view->presentedPicture()->pixelAt(10, 10), Color::white());
    EXPECT_TRUE(near565(other->presentedPicture()->pixelAt(10, 10), yuvref::toRgb(235, 128, 128)));
}

TEST_F(PlayerGLViewTest, NoContextEndsTheProcess) {
    const struct {
        const char* name;
        bool failContext, failMakeCurrent;
        const char* says;
    } cases[] = {
        {"no context", true, false, "initWithFrame failed~"},
        {"not current", false, true, "Failed to set current OpenGL context"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        consoleCapture().clear();
        std::vector<int> exits;
        PlayerGLView::Faults faults;
        faults.exitProcess = [&](int status) { exits.push_back(status); };
        faults.failContext = c.failContext;
        faults.failMakeCurrent = c.failMakeCurrent;
        PlayerGLView::setFaultsForTesting(faults);
        auto view = std::make_shared<PlayerGLView>(Rect(0, 0, 100, 50));
        PlayerGLView::setFaultsForTesting({});
        EXPECT_EQ(exits, std::vector<int>{1});
        EXPECT_TRUE(consoleCapture().contains(c.says));
        EXPECT_FALSE(consoleCapture().contains("Backing width"));
        EXPECT_FALSE(view->hasContext());
        // Had the process gone on, nothing would be drawn and the loop would not spin.
        auto p = Picture::solid(16, 16, 235, 128, 128);
        EXPECT_FALSE(view->drawFrame(p.frame));
        EXPECT_FALSE(view->drawView());
        EXPECT_TRUE(view->pipelineStopped());
        EXPECT_EQ(view->presentCount(), 0u);
    }
}

// Shader files that are missing or broken: creation logs it and goes on, and the view
// draws nothing but black.
TEST_F(PlayerGLViewTest, BrokenShadersAreLoggedAndDrawNothing) {
    const auto vertex = platform::Resources::readFile("Vertext.glsl");
    const auto fragment = platform::Resources::readFile("Fragment.glsl");
    ASSERT_TRUE(vertex && fragment) << "the bundle ships both shaders";
    const std::string broken = "#version 100\nvoid main() { gl_Position = nothing; }\n";
    // Reads a varying the vertex shader never writes: compiles, but does not link.
    const std::string unlinked =
        "#version 100\nprecision mediump float;\nvarying vec2 elsewhere;\n"
        "void main() { gl_FragColor = vec4(elsewhere, 0.0, 1.0); }\n";
    using Sources = std::map<std::string, std::optional<std::string>>;
    const struct {
        const char* name;
        Sources sources;  // what stands in for the shipped files
        std::vector<const char*> says;
    } cases[] = {
        {"missing",
         {{"Vertext.glsl", std::nullopt}, {"Fragment.glsl", std::nullopt}},
         {"Failed to load vertex shader", "Failed to compile vertex shader"}},
        {"bad vertex", {{"Vertext.glsl", broken}}, {"Failed to compile vertex shader"}},
        {"bad fragment", {{"Fragment.glsl", broken}}, {"Failed to compile fragment shader"}},
        {"no link", {{"Fragment.glsl", unlinked}}, {"Failed to link program: "}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerGLView::Faults faults;
        faults.shaderSources = c.sources;
        PlayerGLView::setFaultsForTesting(faults);
        consoleCapture().clear();
        auto view = std::make_shared<PlayerGLView>(Rect(0, 0, 100, 50));
        PlayerGLView::setFaultsForTesting({});
        for (const char* line : c.says) EXPECT_TRUE(consoleCapture().contains(line)) << line;
        EXPECT_TRUE(view->hasContext());
        auto p = Picture::solid(16, 16, 235, 128, 128);
        EXPECT_TRUE(view->drawFrame(p.frame));
        EXPECT_EQ(view->presentedPicture()->pixelAt(50, 25), Color::black());
    }
}

TEST_F(PlayerGLViewTest, EmptyFrameGivesAnIncompleteFramebufferAndGoesOn) {
    auto view = std::make_shared<PlayerGLView>(Rect(0, 0, 0, 0));
    EXPECT_TRUE(consoleCapture().contains("Backing width: 0, height: 0"));
    EXPECT_TRUE(consoleCapture().contains("Failure with framebuffer generation"));
    EXPECT_TRUE(view->hasContext());
    EXPECT_FALSE(view->presentedPicture());
    auto p = Picture::solid(16, 16, 235, 128, 128);
    EXPECT_TRUE(view->drawFrame(p.frame));
    EXPECT_FALSE(view->presentedPicture());
}

}  // namespace
