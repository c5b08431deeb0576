// The live video view's pictures as the engine hands them over: any width, height and
// block length, sizes changed between pictures, each block its own allocation of exactly
// its length, so that reading a plane past the block is a read past an allocation.

#include <cstdlib>
#include <cstring>
#include <memory>

#include "app/liveview/player_gl_view.h"
#include "engine/quillon.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

// A side of the input's choosing: mostly one a picture may have, now and then one beyond.
int side(fuzz::Input& in) {
    const uint16_t raw = in.take<uint16_t>();
    if (raw & 0x8000) return raw & 1 ? 8193 + (raw & 0x7fff) : -int(raw & 0x7fff);
    return raw % 721;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quietConsole();
    static auto* view = [] {
        // Software GL draws on this thread alone: its helper threads, waiting on each other
        // on a busy machine, made single runs take seconds.
        setenv("LP_NUM_THREADS", "0", 0);
        return new PlayerGLView(platform::Rect(0, 0, 32, 24));
    }();
    fuzz::Input in(data, size);
    for (int step = 0; step < 8 && !in.empty(); ++step) {
        const uint8_t op = in.take<uint8_t>();
        const int w = side(in), h = side(in);
        if (op % 3 == 0) {
            view->setVideoSize(unsigned(w), unsigned(h));
            continue;
        }
        // The block: its length as the input says (near what the size needs, or any).
        // Planar 4:2:0; odd sides round the chroma halves down.
        const size_t need =
            w > 0 && h > 0 ? size_t(w) * size_t(h) + 2 * size_t(w / 2) * size_t(h / 2) : 0;
        const int16_t delta = in.take<int16_t>();
        const int64_t length = op % 3 == 1 ? int64_t(need) + delta / 256 : int64_t(delta);
        if (length > (int64_t(1) << 22)) continue;
        const size_t bytes = length > 0 ? size_t(length) : 0;
        auto* block = static_cast<uint8_t*>(std::malloc(bytes ? bytes : 1));
        if (!block) return 0;
        const auto fill = in.takeBytes(bytes);
        std::memset(block, 0x80, bytes);
        if (!fill.empty()) std::memcpy(block, fill.data(), fill.size());
        Quillon_MediaFrame frame{};
        frame.plane[0] = op & 8 ? nullptr : block;
        frame.stride[0] = int32_t(length);
        frame.width = w;
        frame.height = h;
        const bool drawn = view->drawFrame(frame);
        std::free(block);
        // A picture is drawn only when its planes fit the block.
        if (drawn && (w <= 0 || h <= 0 || length < int64_t(need) || !frame.plane[0]))
            __builtin_trap();
    }
    return 0;
}
