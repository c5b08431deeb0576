#pragma once

// How a title reads on a rendered screen, measured on its pixels as an eye would: the
// colour most of its box shows (the ground), the colour that stands out most from it (the
// ink), their contrast, and the pixels that are neither, nor a blend of the two, which
// means something else is written or drawn there too.

#include <algorithm>
#include <cmath>
#include <map>
#include <ostream>
#include <tuple>

#include "platform/ui/image.h"

namespace platform::uitest {

struct TitleReading {
    Color ground;
    Color ink;
    double contrast = 1;
    int foreign = 0;  // pixels off the line from the ground to the ink
    int pixels = 0;
};

inline std::ostream& operator<<(std::ostream& os, const TitleReading& r) {
    return os << "ground " << r.ground.describe() << ", ink " << r.ink.describe() << ", contrast "
              << r.contrast << ", " << r.foreign << " of " << r.pixels << " pixels foreign";
}

// WCAG 2 relative luminance and contrast, written out here so the measure does not lean
// on the code it checks.
inline double luminanceOf(const Color& c) {
    auto lin = [](double v) {
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(c.r) + 0.7152 * lin(c.g) + 0.0722 * lin(c.b);
}

inline double contrastOf(const Color& a, const Color& b) {
    const double la = luminanceOf(a), lb = luminanceOf(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// `box` in points of the screen the picture was rendered from.
inline TitleReading readTitle(const Image& screen, const Rect& box) {
    const double s = screen.scale();
    const int x0 = std::max(0, int(std::ceil(box.minX() * s)));
    const int y0 = std::max(0, int(std::ceil(box.minY() * s)));
    const int x1 = std::min(screen.pixelWidth(), int(std::floor(box.maxX() * s)));
    const int y1 = std::min(screen.pixelHeight(), int(std::floor(box.maxY() * s)));
    TitleReading r;
    std::map<std::tuple<int, int, int>, int> counts;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const Color c = screen.pixelAt(x, y);
            ++counts[{c.r8(), c.g8(), c.b8()}];
            ++r.pixels;
        }
    }
    if (counts.empty()) return r;
    const auto most =
        std::max_element(counts.begin(), counts.end(),
                         [](const auto& a, const auto& b) { return a.second < b.second; });
    const auto& [gr, gg, gb] = most->first;
    r.ground = Color::rgb255(gr, gg, gb);
    r.ink = r.ground;
    for (const auto& [rgb, n] : counts) {
        const auto& [cr, cg, cb] = rgb;
        const Color c = Color::rgb255(cr, cg, cb);
        if (contrastOf(c, r.ground) > contrastOf(r.ink, r.ground)) r.ink = c;
    }
    r.contrast = contrastOf(r.ink, r.ground);
    // Anti-aliased text is a blend of its ink and its ground; anything else is not the
    // title's alone.
    const double d[3] = {r.ink.r - r.ground.r, r.ink.g - r.ground.g, r.ink.b - r.ground.b};
    const double len2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    for (const auto& [rgb, n] : counts) {
        const auto& [cr, cg, cb] = rgb;
        const double p[3] = {cr / 255.0 - r.ground.r, cg / 255.0 - r.ground.g,
                             cb / 255.0 - r.ground.b};
        const double t = len2 > 0 ? (p[0] * d[0] + p[1] * d[1] + p[2] * d[2]) / len2 : 0;
        double off = 0;
        for (int i = 0; i < 3; ++i) off = std::max(off, std::abs(p[i] - t * d[i]));
        if (off > 0.035 || t < -0.035 || t > 1.035) r.foreign += n;
    }
    return r;
}

}  // namespace platform::uitest
