#pragma once

// A reference for the drawing view's colours, done on the processor: video-range BT.601
// YUV to RGB in integers, and a whole planar 4:2:0 picture stretched into an RGBA
// drawable (nearest sample, top row first). Tests check the GPU's colours against it and
// the benchmark measures it beside the GPU path.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace yuvref {

struct Rgb {
    int r, g, b;
};

inline uint8_t clampByte(int v) {
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

inline Rgb toRgb(int y, int u, int v) {
    const int c = 298 * (y - 16), d = u - 128, e = v - 128;
    return {clampByte((c + 409 * e + 128) >> 8), clampByte((c - 100 * d - 208 * e + 128) >> 8),
            clampByte((c + 516 * d + 128) >> 8)};
}

// A colour as an RGB565 drawable keeps it: each channel cut to 5, 6 and 5 bits, then
// widened back to 8 bits the way a read-back does.
inline Rgb toRgb565(Rgb c) {
    const auto keep = [](int v, int bits) {
        const int max = (1 << bits) - 1;
        const int q = (v * max + 127) / 255;
        return (q * 255 + max / 2) / max;
    };
    return {keep(c.r, 5), keep(c.g, 6), keep(c.b, 5)};
}

// Converts the picture at `block` (Y, then U, then V, the chroma halves rounded toward
// zero) into `out`, an RGBA drawable of outWidth x outHeight.
inline void convertPicture(const uint8_t* block, int width, int height, int outWidth, int outHeight,
                           std::vector<uint8_t>& out) {
    const int cw = width / 2, ch = height / 2;
    const uint8_t* y = block;
    const uint8_t* u = block + size_t(width) * height;
    const uint8_t* v = u + size_t(cw) * ch;
    out.resize(size_t(outWidth) * outHeight * 4);
    std::vector<int> column(static_cast<size_t>(outWidth)),
        chromaColumn(static_cast<size_t>(outWidth));
    for (int x = 0; x < outWidth; ++x) {
        const int tx = std::min(width - 1, int((x + 0.5) * width / outWidth));
        column[size_t(x)] = tx;
        chromaColumn[size_t(x)] = cw > 0 ? std::min(cw - 1, tx / 2) : -1;
    }
    uint8_t* px = out.data();
    for (int row = 0; row < outHeight; ++row) {
        const int ty = std::min(height - 1, int((row + 0.5) * height / outHeight));
        const int cy = ch > 0 ? std::min(ch - 1, ty / 2) : -1;
        const uint8_t* yRow = y + size_t(ty) * width;
        const uint8_t* uRow = cy >= 0 ? u + size_t(cy) * cw : nullptr;
        const uint8_t* vRow = cy >= 0 ? v + size_t(cy) * cw : nullptr;
        for (int x = 0; x < outWidth; ++x, px += 4) {
            const int cx = chromaColumn[size_t(x)];
            const bool chroma = uRow && cx >= 0;
            const Rgb c =
                toRgb(yRow[column[size_t(x)]], chroma ? uRow[cx] : 128, chroma ? vRow[cx] : 128);
            px[0] = uint8_t(c.r);
            px[1] = uint8_t(c.g);
            px[2] = uint8_t(c.b);
            px[3] = 255;
        }
    }
}

}  // namespace yuvref
