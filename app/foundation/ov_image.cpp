#include "app/foundation/ov_image.h"

#include <cmath>
#include <cstdio>

#include "platform/foundation/log.h"
#include "platform/ui/screen.h"

namespace OVImage {

platform::ImagePtr scaleToSize(const platform::ImagePtr& image, platform::Size size) {
    if (!image) return nullptr;
    const double w = std::round(size.width), h = std::round(size.height);
    if (!(w >= 1 && h >= 1)) return nullptr;
    return image->scaledTo(int(w), int(h));
}

platform::Size cameraCoverPixelSize() {
    const double scale = platform::Screen::scale();
    return {301 * scale, 169 * scale};
}

platform::ImagePtr scaledCameraCover(const platform::ImagePtr& picture) {
    if (!picture) return nullptr;
    return scaleToSize(picture, cameraCoverPixelSize());
}

platform::ImagePtr clipImageInRect(const platform::ImagePtr& image, const platform::Rect& rect) {
    if (!image) return nullptr;
    const double s = platform::Screen::scale();
    // The integral rectangle that encloses the scaled one.
    const double x0 = std::floor(rect.minX() * s), y0 = std::floor(rect.minY() * s);
    const double x1 = std::ceil(rect.maxX() * s), y1 = std::ceil(rect.maxY() * s);
    const double limit = platform::Image::kMaxSide;
    if (!(x1 > x0 && y1 > y0) || std::abs(x0) > limit || std::abs(y0) > limit || x1 - x0 > limit ||
        y1 - y0 > limit) {
        return nullptr;
    }
    return image->cropped({int(x0), int(y0), int(x1 - x0), int(y1 - y0)});
}

}  // namespace OVImage

namespace OVBlur {

namespace {
// Larger boxes than this blur nothing more that anyone could see, and cost time in
// proportion to their size.
constexpr double kMaxBox = 65535;
}  // namespace

int boxSizeForLevel(double level) {
    const double base = is64bit() ? 150 : 100;
    if (!(level > 0) || !std::isfinite(level)) return 0;
    const double quotient = std::floor(base / level);
    if (!(quotient <= kMaxBox)) return 0;
    int b = int(quotient);
    b = b - (b % 2) - 1;
    return b >= 1 ? b : 0;
}

platform::ImagePtr blurryImage(const platform::ImagePtr& image, double level) {
    const int box = boxSizeForLevel(level);
    platform::consolef("boxSize:%i", box);
    if (!image || box < 1) return nullptr;
    auto blurred = image->boxBlurred(box);
    if (!blurred) {
        platform::consolef("error from convolution %ld", -1L);
        return nullptr;
    }
    return blurred->withScale(1);
}

}  // namespace OVBlur
