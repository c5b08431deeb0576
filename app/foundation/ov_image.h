#pragma once

// The app's own picture operations: redraw at a size, cut a rectangle, blur.

#include "platform/ui/geometry.h"
#include "platform/ui/image.h"

namespace OVImage {

// The picture redrawn to exactly `size` (points = pixels, scale 1), stretched, not cropped.
platform::ImagePtr scaleToSize(const platform::ImagePtr& image, platform::Size size);
// The part of the picture in `rect` (points of the main screen's scale) as a picture of
// scale 1.
platform::ImagePtr clipImageInRect(const platform::ImagePtr& image, const platform::Rect& rect);
// The pixel size a camera cover is kept at in the lists: 301 x 169 points at the screen's scale.
platform::Size cameraCoverPixelSize();
// The picture redrawn at that size; none when there is no picture.
platform::ImagePtr scaledCameraCover(const platform::ImagePtr& picture);

}  // namespace OVImage

namespace OVBlur {

// The box size a blur level gives: the integer part of 150 / level, made odd by taking
// one off an even value and two off an odd one (level 6 gives 23). 0 when the level gives
// no box of at least 1 (level 0, negative levels, levels above 75) or an absurdly large one.
int boxSizeForLevel(double level);
// A blurred copy of `image` (one box convolution, edges extended), as a picture of scale
// 1; none for a level that gives no usable box.
platform::ImagePtr blurryImage(const platform::ImagePtr& image, double level);
inline bool is64bit() {
    return true;
}

}  // namespace OVBlur
