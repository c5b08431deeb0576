#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/geometry.h"
#include "platform/ui/picture_cache.h"

namespace platform {

class Image;
using ImagePtr = std::shared_ptr<const Image>;

struct PixelRect {
    int x = 0, y = 0, width = 0, height = 0;
};

enum class ImageResizingMode { Tile, Stretch };
enum class ImageRenderingMode { Automatic, AlwaysOriginal, AlwaysTemplate };
enum class ImageFormat { Unknown, Jpeg, Png, Bmp };

// An immutable RGBA bitmap (8 bits per channel, straight alpha, rows of width*4 bytes)
// with a scale: its size in points is its size in pixels divided by the scale.
class Image {
  public:
    // Limits on decoded pictures: larger ones are refused before any pixel is allocated.
    static constexpr int kMaxSide = 16384;
    static constexpr int64_t kMaxPixels = 64LL * 1024 * 1024;

    // null when the size is not positive or the buffer does not match it.
    static ImagePtr fromRgba(int width, int height, std::vector<uint8_t> rgba, double scale = 1);
    // A bitmap of the size in points, at `scale`, filled with one colour.
    static ImagePtr filled(Size points, const Color& color, double scale = 1);
    // A picture of the application's resources at the screen's scale; null for a name
    // that is not listed, as for a missing picture.
    static ImagePtr named(std::string_view name);
    // Decodes JPEG, PNG or BMP, told apart by content, never by name. Corrupt, truncated
    // or oversized input gives null.
    static ImagePtr decode(const uint8_t* data, size_t size, double scale = 1);
    static ImagePtr decode(const std::vector<uint8_t>& data, double scale = 1) {
        return decode(data.data(), data.size(), scale);
    }
    static ImagePtr fromFile(const std::filesystem::path& path, double scale = 1);
    static ImageFormat sniff(const uint8_t* data, size_t size);
    // The message of the last failed decode on this thread, for logs.
    static std::string lastDecodeError();

    int pixelWidth() const { return width_; }
    int pixelHeight() const { return height_; }
    double scale() const { return scale_; }
    Size size() const { return {width_ / scale_, height_ / scale_}; }
    const std::vector<uint8_t>& rgba() const { return *pixels_; }
    Color pixelAt(int x, int y) const;
    // The resource name it was made from, empty otherwise.
    const std::string& name() const { return name_; }
    // A generated stand-in for a resource picture we lack, or a copy, crop or redraw of
    // one: one flat fill with a frame of half its brightness, and for one state of an
    // on/off pair a drawn mark of that state. Drawing may recolour it.
    bool isPlaceholder() const { return placeholderFill_.has_value(); }
    const std::optional<Color>& placeholderFill() const { return placeholderFill_; }
    // A stand-in whose colour the picture list gives (a red dot): it keeps that colour
    // whatever is written over it.
    bool hasListedColour() const { return listedColour_; }
    // A placeholder in another fill (its frame follows); the picture itself otherwise.
    ImagePtr withPlaceholderFill(const Color& fill) const;

    EdgeInsets capInsets() const { return capInsets_; }
    ImageResizingMode resizingMode() const { return resizingMode_; }
    ImageRenderingMode renderingMode() const { return renderingMode_; }
    bool isResizable() const { return !(capInsets_ == EdgeInsets{}); }

    // Copies sharing the pixels, with caps (points) or a rendering mode.
    ImagePtr resizable(EdgeInsets capInsets,
                       ImageResizingMode mode = ImageResizingMode::Tile) const;
    // The older form: a left and a top cap; the right and bottom caps follow from them
    // (width - left - 1, height - top - 1), as the platform computes them.
    ImagePtr stretchable(int leftCapWidth, int topCapHeight) const;
    ImagePtr withRenderingMode(ImageRenderingMode mode) const;
    ImagePtr withScale(double scale) const;

    // Redrawn to exactly width x height pixels at scale 1 (stretched, not cropped).
    ImagePtr scaledTo(int width, int height) const;
    // The pixels of `rect` (clipped to the bitmap) as a picture of scale 1; null when
    // nothing is left.
    ImagePtr cropped(PixelRect rect) const;
    // One box convolution of box x box (odd, >= 1) with the edge extended; each channel
    // on its own, as the bytes are stored. null for an even or non-positive box.
    ImagePtr boxBlurred(int box) const;

    // Encoded bytes; empty on failure. quality 0..1.
    std::vector<uint8_t> encodePng() const;
    std::vector<uint8_t> encodeJpeg(double quality = 0.9) const;

    // These pixels in the picture cache: what drawing keeps of them goes when the last
    // picture sharing them goes.
    const PictureCache::Slot& cacheSlot() const { return *cacheSlot_; }

    Image(int width, int height, double scale, std::shared_ptr<const std::vector<uint8_t>> px);

  private:
    std::shared_ptr<Image> copy() const { return std::make_shared<Image>(*this); }

    int width_ = 0;
    int height_ = 0;
    double scale_ = 1;
    std::shared_ptr<const std::vector<uint8_t>> pixels_;
    // Goes with the pixels: copies sharing them share it, new pixels get a new one.
    std::shared_ptr<const PictureCache::Slot> cacheSlot_;
    std::string name_;
    std::optional<Color> placeholderFill_;
    bool listedColour_ = false;  // goes with name_
    EdgeInsets capInsets_;
    ImageResizingMode resizingMode_ = ImageResizingMode::Tile;
    ImageRenderingMode renderingMode_ = ImageRenderingMode::Automatic;
};

// Decodes a BMP (1/4/8-bit palette, 16/24/32-bit, bottom-up or top-down, BI_RGB or
// BI_BITFIELDS) to RGBA. Exposed for the tests.
ImagePtr decodeBmp(const uint8_t* data, size_t size, std::string* error = nullptr);

}  // namespace platform
