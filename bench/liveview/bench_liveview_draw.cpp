// The live view's per-picture and per-buffer work. Drawing one 1280 x 720 picture into
// the drawable of the portrait live view (533 x 300 pixels on a 2x phone, 1067 x 600 on a
// 3x one) with OpenGL ES 2: plane upload, draw in the shader and read-back of the
// drawable, beside the processor conversion it replaced (conversion into the drawable and
// the copy into the presented picture). At 25 pictures a second the goal is well under
// 40 ms, and the drawing loop shares the processor with the decoder. Resampling one 40-ms
// talk buffer (1920 samples, 48 kHz to 16 kHz and back up) should cost a small fraction
// of those 40 ms. Presenting alone (reading the drawable back into the view's picture) is
// measured too, with the page faults it costs: it runs for every picture drawn.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "app/liveview/ov_audio_resample.h"
#include "app/liveview/player_gl_view.h"
#include "engine/quillon.h"
#include "platform/ui/image.h"
#include "platform/ui/render.h"
#include "platform/ui/window.h"
#include "tests/support/yuv_reference.h"

namespace {

// Shaders are compiled afresh: nothing written to a cache under the user's home.
[[maybe_unused]] const bool gNoShaderCache = setenv("MESA_SHADER_CACHE_DISABLE", "true", 0) == 0;

constexpr int kPictureWidth = 1280, kPictureHeight = 720;

// A 1280 x 720 picture as the engine hands it over, with some texture in every plane.
struct Picture {
    std::vector<uint8_t> block;
    Quillon_MediaFrame frame{};
    Picture() : block(size_t(kPictureWidth) * kPictureHeight * 3 / 2) {
        for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 7);
        frame.plane[0] = block.data();
        frame.stride[0] = static_cast<int32_t>(block.size());
        frame.width = kPictureWidth;
        frame.height = kPictureHeight;
    }
};

// The drawable's size in points at the default 2x scale: 266.5 x 150 gives 533 x 300
// pixels, 533.5 x 300 gives 1067 x 600.
platform::Rect drawableFor(int pixelWidth) {
    return pixelWidth == 533 ? platform::Rect(0, 0, 266.5, 150) : platform::Rect(0, 0, 533.5, 300);
}

long minorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Page faults a step costs on average, as a counter of the benchmark.
class FaultCount {
  public:
    explicit FaultCount(benchmark::State& state) : state_(state), start_(minorFaults()) {}
    ~FaultCount() {
        state_.counters["minor_faults"] =
            benchmark::Counter(double(minorFaults() - start_), benchmark::Counter::kAvgIterations);
    }

  private:
    benchmark::State& state_;
    long start_;
};

void BM_DrawPictureGL(benchmark::State& state) {
    Picture p;
    auto view = std::make_shared<PlayerGLView>(drawableFor(static_cast<int>(state.range(0))));
    {
        FaultCount faults(state);
        for (auto _ : state) benchmark::DoNotOptimize(view->drawFrame(p.frame));
    }
    state.counters["drawable_w"] = view->backingWidth();
    state.counters["drawable_h"] = view->backingHeight();
}
BENCHMARK(BM_DrawPictureGL)->Arg(533)->Arg(1067)->Unit(benchmark::kMillisecond);

// Clearing the drawable of a view in a window presents it: the read-back into a new
// picture, as after every picture drawn, with the previous picture let go meanwhile.
void BM_PresentDrawable(benchmark::State& state) {
    auto view = std::make_shared<PlayerGLView>(drawableFor(static_cast<int>(state.range(0))));
    auto window = std::make_shared<platform::Window>(view->frame());
    window->addSubview(view);
    {
        FaultCount faults(state);
        for (auto _ : state) {
            view->clearFrame();
            benchmark::DoNotOptimize(view->presentedPicture());
        }
    }
    state.counters["drawable_w"] = view->backingWidth();
    state.counters["drawable_h"] = view->backingHeight();
}
BENCHMARK(BM_PresentDrawable)->Arg(533)->Arg(1067)->Unit(benchmark::kMicrosecond);

// The screen with the live view, drawn as the desktop window draws it while pictures come:
// each picture presented (as the drawing loop does on its thread), then the screen drawn
// again, with the page faults a frame costs. The goal is none: every buffer a frame needs
// is one a frame before it let go.
void BM_DrawScreenWithLiveView(benchmark::State& state) {
    auto view = std::make_shared<PlayerGLView>(
        drawableFor(static_cast<int>(state.range(0))).offsetBy(0, 64));
    auto window = std::make_shared<platform::Window>();
    window->addSubview(view);
    window->makeKeyAndVisible();
    view->clearFrame();
    // At the window's scale: 2 (the phone's, the picture laid on the screen as it is) or 1
    // (`okavo --window`, the picture resampled to half its size).
    platform::ScreenCanvas canvas(double(state.range(1)));
    canvas.draw();
    // Nothing else on the screen changes: the window draws the live view's box again.
    const std::vector<platform::PixelBox> boxes = canvas.offLoopBoxes();
    // The first frames fill the spare buffers the next ones use again.
    for (int i = 0; i < 3; ++i) {
        view->clearFrame();
        canvas.drawWithin(boxes);
    }
    {
        FaultCount faults(state);
        for (auto _ : state) {
            view->clearFrame();
            canvas.drawWithin(boxes);
            benchmark::DoNotOptimize(canvas.pixels());
        }
    }
    state.counters["boxes"] = double(boxes.size());
    state.counters["drawable_w"] = view->backingWidth();
    state.counters["drawable_h"] = view->backingHeight();
    window->setHidden(true);
}
BENCHMARK(BM_DrawScreenWithLiveView)
    ->Args({533, 2})
    ->Args({1067, 2})
    ->Args({1067, 1})
    ->Unit(benchmark::kMillisecond);

void BM_DrawPictureProcessor(benchmark::State& state) {
    Picture p;
    const int w = state.range(0) == 533 ? 533 : 1067, h = state.range(0) == 533 ? 300 : 600;
    std::vector<uint8_t> drawable;
    for (auto _ : state) {
        yuvref::convertPicture(p.block.data(), kPictureWidth, kPictureHeight, w, h, drawable);
        benchmark::DoNotOptimize(platform::Image::fromRgba(w, h, drawable, 2));
    }
    state.counters["drawable_w"] = w;
    state.counters["drawable_h"] = h;
}
BENCHMARK(BM_DrawPictureProcessor)->Arg(533)->Arg(1067)->Unit(benchmark::kMillisecond);

void BM_ResampleTalkBuffer(benchmark::State& state) {
    const int inRate = static_cast<int>(state.range(0)), outRate = static_cast<int>(state.range(1));
    std::vector<int16_t> in(static_cast<size_t>(inRate / 25));
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<int16_t>(8000 * std::sin(double(i) * 0.05));
    std::vector<int16_t> out(in.size() * 4 + 16);
    rs_data* rs = OVAudioResample::resample_initIn(inRate, outRate, static_cast<int>(in.size()));
    for (auto _ : state) {
        int used = 0;
        while (used < static_cast<int>(in.size())) {
            OVAudioResample::resample(rs, in.data() + used, static_cast<int>(in.size()) - used,
                                      out.data(), static_cast<int>(out.size()), false);
            used += rs->inUsed;
            if (rs->inUsed == 0) break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    OVAudioResample::resample_close(rs);
}
BENCHMARK(BM_ResampleTalkBuffer)
    ->Args({48000, 16000})
    ->Args({16000, 48000})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
