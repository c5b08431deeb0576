#pragma once

// How far apart an eye tells two pictures of the same size at a glance, by their pixels.

#include <algorithm>
#include <cmath>
#include <ostream>

#include "platform/ui/image.h"

namespace platform::uitest {

struct ToldApart {
    // Shares of the region's pixels whose colour differs by more than 0.3 (RGB distance,
    // channels 0..1), and whose brightness differs by more than 0.25: a tint of a pale
    // picture moves neither far, a drawn mark moves both.
    double colour = 0;
    double brightness = 0;
    // Both states tell apart: a good part of the picture changes, not only its tint.
    bool atAGlance() const { return colour >= 0.15 && brightness >= 0.05; }
};

inline std::ostream& operator<<(std::ostream& os, const ToldApart& t) {
    return os << "colour " << t.colour << ", brightness " << t.brightness;
}

// Compares the region `ra` of `a` with the region of the same size at `rb` of `b`.
inline ToldApart toldApart(const Image& a, PixelRect ra, const Image& b, PixelRect rb) {
    auto brightness = [](Color c) { return 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b; };
    int colour = 0, bright = 0, all = 0;
    for (int y = 0; y < ra.height; ++y) {
        for (int x = 0; x < ra.width; ++x) {
            const Color p = a.pixelAt(ra.x + x, ra.y + y), q = b.pixelAt(rb.x + x, rb.y + y);
            ++all;
            colour += std::hypot(p.r - q.r, p.g - q.g, p.b - q.b) > 0.3;
            bright += std::abs(brightness(p) - brightness(q)) > 0.25;
        }
    }
    if (!all) return {};
    return {double(colour) / all, double(bright) / all};
}

inline ToldApart toldApart(const Image& a, const Image& b) {
    const PixelRect r{0, 0, std::min(a.pixelWidth(), b.pixelWidth()),
                      std::min(a.pixelHeight(), b.pixelHeight())};
    return toldApart(a, r, b, r);
}

}  // namespace platform::uitest
