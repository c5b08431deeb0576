// The live view's per-picture and per-buffer work. Drawing one 640 x 360 picture into the
// portrait drawable of a 375-point phone (1067 x 600 pixels): plane upload, conversion
// and present. At 25 pictures a second the goal is well under 40 ms, and the drawing
// loop shares the processor with the decoder. Resampling one 40-ms talk buffer (1920
// samples, 48 kHz to 16 kHz and back up) should cost a small fraction of those 40 ms.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "app/liveview/ov_audio_resample.h"
#include "app/liveview/player_gl_view.h"
#include "engine/quillon.h"

namespace {

void BM_DrawPicture(benchmark::State& state) {
    const int w = 640, h = 360;
    std::vector<uint8_t> block(size_t(w) * h * 3 / 2);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 7);
    Quillon_MediaFrame frame{};
    frame.plane[0] = block.data();
    frame.stride[0] = static_cast<int32_t>(block.size());
    frame.width = w;
    frame.height = h;
    auto view = std::make_shared<PlayerGLView>(platform::Rect(0, 0, 533.33, 300));
    for (auto _ : state) benchmark::DoNotOptimize(view->drawFrame(frame));
    state.counters["drawable_px"] = view->backingWidth() * view->backingHeight();
}
BENCHMARK(BM_DrawPicture)->Unit(benchmark::kMillisecond);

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
BENCHMARK(BM_ResampleTalkBuffer)->Args({48000, 16000})->Args({16000, 48000})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
