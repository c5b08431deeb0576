#pragma once

#include <algorithm>
#include <functional>

#include <ostream>

#include "platform/ui/image.h"

namespace platform {
// Readable rectangles and points in failure messages.
inline void PrintTo(const Rect& r, std::ostream* os) {
    *os << describeRect(r);
}
inline void PrintTo(const Point& p, std::ostream* os) {
    *os << "(" << p.x << ", " << p.y << ")";
}
}  // namespace platform

namespace platform::uitest {

// Pixels of `image` inside `r` (clipped) for which `pred` holds.
inline int countPixels(const Image& image, PixelRect r, const std::function<bool(Color)>& pred) {
    int n = 0;
    int x0 = std::max(0, r.x), y0 = std::max(0, r.y);
    int x1 = std::min(image.pixelWidth(), r.x + r.width);
    int y1 = std::min(image.pixelHeight(), r.y + r.height);
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            if (pred(image.pixelAt(x, y))) ++n;
        }
    }
    return n;
}

inline bool isDark(Color c) {
    return c.a > 0.5 && c.r < 0.35 && c.g < 0.35 && c.b < 0.35;
}

inline bool near(Color a, Color b, double tolerance = 0.03) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance && std::abs(a.a - b.a) <= tolerance;
}

// The whole picture.
inline PixelRect all(const Image& image) {
    return {0, 0, image.pixelWidth(), image.pixelHeight()};
}

}  // namespace platform::uitest
