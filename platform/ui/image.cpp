/*
 * Makes, decodes, transforms and encodes pictures held as straight-alpha RGBA bytes, four to a
 * pixel, rows from the top. File bytes go through sniff to the matching decoder and then to
 * fromRgba, which checks that the buffer fits the size. named() paints a placeholder instead and
 * shares it by name and scale under namedMutex. The transforms build a new picture and leave the
 * one they are called on as it was, so one picture can have many holders. Failure comes back as a
 * null pointer or, from the encoders, as an empty vector; decoding also leaves a message for the
 * calling thread.
 */
#include "platform/ui/image.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/foundation/paths.h"
#include "platform/ui/image_codec.h"
#include "platform/ui/resources.h"
#include "platform/ui/screen.h"

namespace platform {

namespace {

// One message per thread, so a failed decode on one thread cannot overwrite what another is about
// to read. decode clears it first, so a message never outlives the next decode on its thread.
thread_local std::string tlsDecodeError;

// Pictures by name: every one still held somewhere is found again, so it is made once and
// drawn from what the picture cache keeps of it; the most recently asked for are held by the
// picture cache a while too, under its budget, as a screen asks again for the pictures it
// just let go. The rest go with their last holder.
class NamedPictures {
  public:
    using Key = std::pair<std::string, double>;

    // The caller holds namedMutex. An entry whose picture has died is erased here, so a dead name
    // costs one failed lookup and is then made anew.
    ImagePtr find(const Key& key) {
        auto it = byName_.find(key);
        if (it == byName_.end()) return nullptr;
        ImagePtr image = it->second.lock();
        if (!image) {
            byName_.erase(it);
            return nullptr;
        }
        // Asking again renews the cache's hold. This runs with namedMutex locked, and that mutex
        // is not recursive, so nothing called from here may come back into Image::named or
        // resetNamedImageCache.
        PictureCache::shared().hold(image);
        return image;
    }
    void add(const Key& key, const ImagePtr& image) {
        // Only a weak reference is stored: the map by itself never keeps a picture alive. An entry
        // already under this key is replaced.
        byName_[key] = image;
        PictureCache::shared().hold(image);
    }
    // Pictures still held elsewhere stay valid but are no longer found by name, so the next
    // request makes a second, separate one.
    void clear() {
        byName_.clear();
        PictureCache::shared().releaseHeld();
    }

  private:
    // The scale is part of the key because the pixel size depends on it: one name at scales 2 and
    // 3 is two pictures.
    std::map<Key, std::weak_ptr<const Image>> byName_;
};

// Guards the map behind namedPictures(); take it before calling that function and keep it while
// using the result.
std::mutex namedMutex;
NamedPictures& namedPictures() {
    static NamedPictures pictures;
    return pictures;
}

// Paints the points (x, y) for which `inside` holds in `color` over an opaque bitmap of
// w x h pixels at `scale`, with 4 x 4 samples a pixel for smooth edges.
template <typename Inside>
void paintShape(std::vector<uint8_t>& px, int w, int h, double scale, const Color& color,
                Inside inside) {
    // Samples sit at 1/8, 3/8, 5/8 and 7/8 of a pixel each way and are divided by scale, so
    // `inside` works in points. With 8 of 16 samples inside, the pixel becomes half old colour and
    // half new. Alpha is left alone, which is why the bitmap must be opaque already.
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int hits = 0;
            for (int sy = 0; sy < 4; ++sy) {
                for (int sx = 0; sx < 4; ++sx) {
                    hits += inside((x + (sx + 0.5) / 4) / scale, (y + (sy + 0.5) / 4) / scale);
                }
            }
            if (!hits) continue;
            const double a = hits / 16.0;
            uint8_t* p = &px[(size_t(y) * w + x) * 4];
            const uint8_t c[3] = {color.r8(), color.g8(), color.b8()};
            for (int ch = 0; ch < 3; ++ch)
                p[ch] = uint8_t(std::lround(p[ch] * (1 - a) + c[ch] * a));
        }
    }
}

// The state drawn on a stand-in of an on/off picture, so the two read apart at a glance and
// not only by a tint: a wide picture becomes a switch (green with its knob right and an
// "I", or grey with its knob left and an "O"), a square one a green disc with an "I" or a
// grey ring.
void drawOnOffMark(std::vector<uint8_t>& px, int w, int h, double scale, bool on) {
    const double W = w / scale, H = h / scale, cy = H / 2;
    const Color green = Color::rgb255(40, 160, 70), grey = Color::rgb255(110, 110, 110);
    const Color white = Color::white();
    // For 51 x 31 points the limit is 43.4, so it becomes a switch: th = 27, tw = 47, x0 = 2 and r
    // = 13.5. When on, the knob's centre is at 35.5 and the label's at 15.5; when off, the two
    // change places.
    if (W >= 1.4 * H) {
        const double th = std::min(H - 4, W * 0.55), tw = std::min(W - 4, th * 1.9);
        const double x0 = (W - tw) / 2, r = th / 2;
        auto capsule = [&](double x, double y) {
            // Distance to the nearest point of the centre line between the two end circles; within
            // r of it lies a bar with round ends.
            const double dx = x - std::clamp(x, x0 + r, x0 + tw - r), dy = y - cy;
            return dx * dx + dy * dy <= r * r;
        };
        paintShape(px, w, h, scale, on ? green : grey, capsule);
        const double knob = on ? x0 + tw - r : x0 + r, kr = r - 2;
        paintShape(px, w, h, scale, white, [&](double x, double y) {
            return (x - knob) * (x - knob) + (y - cy) * (y - cy) <= kr * kr;
        });
        const double label = on ? x0 + r : x0 + tw - r, t = th * 0.07;
        if (on) {
            // Painted after the capsule because each shape blends over what is already there.
            paintShape(px, w, h, scale, white, [&](double x, double y) {
                return std::abs(x - label) <= t && std::abs(y - cy) <= th * 0.25;
            });
        } else {
            paintShape(px, w, h, scale, white, [&](double x, double y) {
                return std::abs(std::hypot(x - label, y - cy) - th * 0.2) <= t;
            });
        }
        return;
    }
    // Here the disc or ring leaves the corners in the placeholder's own colour.
    const double cx = W / 2, R = 0.36 * std::min(W, H);
    if (on) {
        paintShape(px, w, h, scale, green,
                   [&](double x, double y) { return std::hypot(x - cx, y - cy) <= R; });
        paintShape(px, w, h, scale, white, [&](double x, double y) {
            return std::abs(x - cx) <= R * 0.16 && std::abs(y - cy) <= R * 0.55;
        });
    } else {
        paintShape(px, w, h, scale, grey, [&](double x, double y) {
            return std::abs(std::hypot(x - cx, y - cy) - R * 0.78) <= R * 0.2;
        });
    }
}

// The state drawn on a stand-in of a lit/unlit picture: lit, the whole picture in a vivid
// blue, which still reads on a dot of a few pixels; unlit, the pale placeholder with a grey
// ring. A wide picture (a level meter's wave) carries a row of bars in both states, white
// when lit and grey when not, so a part of the lit one cut out lies on the same wave.
void drawLitMark(std::vector<uint8_t>& px, int w, int h, double scale, bool lit) {
    const double W = w / scale, H = h / scale, cy = H / 2;
    const Color blue = Color::rgb255(0, 110, 235), grey = Color::rgb255(120, 120, 120);
    // The predicate holds everywhere, so this covers the frame too; the bars must come after it.
    if (lit) paintShape(px, w, h, scale, blue, [](double, double) { return true; });
    if (W >= 1.4 * H) {
        // A bar fills the middle half of each pitch. At H = 24 the pitch is 4 and the bar 2, so
        // bars cover x from 1 to 3, 5 to 7 and so on. The floor of 3 points keeps bars apart on
        // low pictures.
        const double pitch = std::max(3.0, H / 6), bar = pitch * 0.5;
        paintShape(px, w, h, scale, lit ? Color::white() : grey, [&](double x, double y) {
            const double at = std::fmod(x, pitch);
            if (at < (pitch - bar) / 2 || at > (pitch + bar) / 2) return false;
            // Tall in the middle, low at the ends, rippling between.
            const double mid = std::floor(x / pitch) * pitch + pitch / 2;
            // t runs from 0 at the middle of the picture to 1 at its ends. It is taken from the
            // bar's centre, not from x, so a bar has one height across its width. The reach is
            // 0.12 H at the ends and at most 0.42 H in the middle, on either side of cy.
            const double t = std::abs(mid - W / 2) / (W / 2);
            const double reach = H * (0.12 + 0.3 * (1 - t) * (0.6 + 0.4 * std::cos(mid * 1.7)));
            return std::abs(y - cy) <= reach;
        });
        return;
    }
    if (lit) return;
    const double cx = W / 2, R = 0.4 * std::min(W, H);
    paintShape(px, w, h, scale, grey, [&](double x, double y) {
        // Half the ring's thickness: the lower bound of 0.5 / scale makes the ring at least one
        // pixel wide on a tiny dot.
        return std::abs(std::hypot(x - cx, y - cy) - R * 0.8) <= std::max(R * 0.2, 0.5 / scale);
    });
}

// The state drawn on a stand-in of a tick box: ticked, a green box with a white tick;
// unticked, an empty box with a grey edge.
void drawTickMark(std::vector<uint8_t>& px, int w, int h, double scale, bool ticked) {
    const double W = w / scale, H = h / scale, side = 0.8 * std::min(W, H);
    // The edge is a tenth of the side but at least one point, so a small empty box still shows its
    // outline.
    const double x0 = (W - side) / 2, y0 = (H - side) / 2, edge = std::max(side * 0.1, 1.0);
    auto box = [&](double x, double y) {
        return x >= x0 && x <= x0 + side && y >= y0 && y <= y0 + side;
    };
    if (!ticked) {
        // The white inside goes first and the edge over it; the other way round the edge would be
        // painted out.
        paintShape(px, w, h, scale, Color::white(), box);
        paintShape(px, w, h, scale, Color::rgb255(110, 110, 110), [&](double x, double y) {
            return box(x, y) &&
                   (x < x0 + edge || x > x0 + side - edge || y < y0 + edge || y > y0 + side - edge);
        });
        return;
    }
    paintShape(px, w, h, scale, Color::rgb255(40, 160, 70), box);
    // The tick: a short stroke down to its foot and a long one up to the right.
    const double fx = x0 + side * 0.42, fy = y0 + side * 0.72, t = side * 0.09;
    // Projects the point onto the segment and clamps u to 0..1, so beyond an end the distance is
    // to that end. This gives the strokes round ends, which join smoothly at the foot they share.
    auto nearSegment = [&](double x, double y, double ax, double ay, double bx, double by) {
        const double dx = bx - ax, dy = by - ay;
        const double u =
            std::clamp(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
        return std::hypot(x - (ax + u * dx), y - (ay + u * dy)) <= t;
    };
    paintShape(px, w, h, scale, Color::white(), [&](double x, double y) {
        return nearSegment(x, y, x0 + side * 0.2, y0 + side * 0.5, fx, fy) ||
               nearSegment(x, y, fx, fy, x0 + side * 0.8, y0 + side * 0.25);
    });
}

// Put together byte by byte, so neither the alignment of p nor the byte order of the machine
// matters. The caller checks that four bytes are there.
uint32_t readLe32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t readLe16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}

// Scales a masked channel value to 0..255.
uint8_t maskedChannel(uint32_t pixel, uint32_t mask) {
    // Without this return the search below for the lowest set bit would never end.
    if (mask == 0) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    // The channel's largest value once shifted down; adding half of it before dividing rounds to
    // nearest. With mask 0x7C00, bits is 31, and a value of 16 gives (4080 + 15) / 31 = 132.
    uint32_t bits = mask >> shift;
    uint32_t v = (pixel & mask) >> shift;
    // In 64 bits: a full 32-bit mask would wrap v * 255.
    return static_cast<uint8_t>((uint64_t{v} * 255 + bits / 2) / bits);
}

// `error` may be null when the caller does not want the message.
bool fail(std::string* error, const char* msg) {
    if (error) *error = msg;
    return false;
}

// One axis of a resample: for each destination index the source taps and weights.
struct Tap {
    // Always a valid source index, so the loops in scaledTo read without a check of their own.
    int index;
    float weight;
};

// The weights of one destination index add up to 1, apart from float rounding, so brightness is
// kept. Both sizes must be positive. When they are equal, ratio is 1 and the second branch puts
// full weight on the pixel itself.
std::vector<std::vector<Tap>> axisTaps(int src, int dst) {
    std::vector<std::vector<Tap>> taps(dst);
    double ratio = double(src) / dst;
    for (int i = 0; i < dst; ++i) {
        auto& t = taps[i];
        if (ratio > 1) {
            // Shrinking: average the footprint, with partial pixels at its edges.
            double a = i * ratio, b = (i + 1) * ratio;
            // From 5 to 2 the ratio is 2.5: index 0 covers 0 to 2.5 and takes pixels 0, 1 and 2
            // with weights 0.4, 0.4 and 0.2. The test against src stops a rounding error in b from
            // reaching past the last pixel.
            for (int k = int(std::floor(a)); k < int(std::ceil(b)) && k < src; ++k) {
                double w = std::min<double>(b, k + 1) - std::max<double>(a, k);
                if (w > 0) t.push_back({k, float(w / ratio)});
            }
        } else {
            // Growing: bilinear between the two nearest pixel centres.
            double s = (i + 0.5) * ratio - 0.5;
            int k0 = int(std::floor(s));
            double f = s - k0;
            // At the borders both taps land on the edge pixel. From 2 to 4, index 0 has s = -0.25,
            // so pixel 0 gets 0.25 and 0.75, while index 1 has s = 0.25 and mixes pixels 0 and 1
            // as 0.75 and 0.25.
            int a = std::clamp(k0, 0, src - 1), b = std::clamp(k0 + 1, 0, src - 1);
            t.push_back({a, float(1 - f)});
            t.push_back({b, float(f)});
        }
    }
    return taps;
}

}  // namespace

// Does not check the buffer: the caller must pass width * height * 4 bytes, as the methods index
// it on that trust. A scale of zero or less becomes 1, which keeps later divisions by it defined.
Image::Image(int width, int height, double scale, std::shared_ptr<const std::vector<uint8_t>> px)
    : width_(width),
      height_(height),
      scale_(scale > 0 ? scale : 1),
      pixels_(std::move(px)),
      cacheSlot_(std::make_shared<const PictureCache::Slot>()) {}

ImagePtr Image::fromRgba(int width, int height, std::vector<uint8_t> rgba, double scale) {
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return nullptr;
    // The length must match exactly, neither short nor long. The product is taken in size_t, and
    // only after the sides are known to be positive and bounded.
    if (rgba.size() != size_t(width) * size_t(height) * 4) return nullptr;
    return std::make_shared<Image>(width, height, scale,
                                   std::make_shared<const std::vector<uint8_t>>(std::move(rgba)));
}

ImagePtr Image::filled(Size points, const Color& color, double scale) {
    if (scale <= 0) scale = 1;
    // Rounds to whole pixels, so a very thin size can vanish: 0.2 points at scale 2 is 0.4 pixels,
    // rounds to 0 and gives null.
    int w = int(std::lround(points.width * scale)), h = int(std::lround(points.height * scale));
    if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) return nullptr;
    std::vector<uint8_t> px(size_t(w) * h * 4);
    for (size_t i = 0; i < px.size(); i += 4) {
        px[i] = color.r8(), px[i + 1] = color.g8(), px[i + 2] = color.b8(), px[i + 3] = color.a8();
    }
    return fromRgba(w, h, std::move(px), scale);
}

// Returns null for a name with no listed size. The lock is released while the pixels are painted,
// so slow painting does not hold up other threads; the price is a second lookup before the new
// picture is added.
ImagePtr Image::named(std::string_view name) {
    auto size = Resources::pictureSize(name);
    if (!size) return nullptr;
    double scale = Screen::scale();
    // The canonical name is the key, so spellings that reduce to the same one share a picture.
    std::string key = Resources::canonicalPictureName(name);
    {
        std::lock_guard<std::mutex> lock(namedMutex);
        if (ImagePtr kept = namedPictures().find({key, scale})) return kept;
    }
    // A placeholder: a quiet light grey, shifted a little for each name so two different
    // pictures never look alike, with a darker one-pixel frame; drawing adds its name.
    uint32_t hash = 2166136261u;
    for (unsigned char c : key) hash = (hash ^ c) * 16777619u;
    // A picture whose name says its colour (a red dot) is that colour instead, and shows
    // its state by it.
    const std::optional<Color> named = Resources::pictureColor(key);
    // Each channel takes five bits from a different byte of the hash, 0 to 31, so an unlisted
    // picture's channels lie between 208 and 239.
    Color fill = named ? *named
                       : Color::rgb255(208 + (hash & 0x1F), 208 + ((hash >> 8) & 0x1F),
                                       208 + ((hash >> 16) & 0x1F));
    // At least one pixel each way, so a listed picture of tiny size still yields a picture and not
    // an empty buffer.
    int w = std::max(1, int(std::lround(size->width * scale)));
    int h = std::max(1, int(std::lround(size->height * scale)));
    std::vector<uint8_t> px(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            bool edge = x == 0 || y == 0 || x == w - 1 || y == h - 1;
            uint8_t* p = &px[(size_t(y) * w + x) * 4];
            // The frame is half the fill, 208 giving 104. withPlaceholderFill relies on this ratio
            // to recolour both with one factor.
            p[0] = edge ? fill.r8() / 2 : fill.r8();
            p[1] = edge ? fill.g8() / 2 : fill.g8();
            p[2] = edge ? fill.b8() / 2 : fill.b8();
            p[3] = 255;
        }
    }
    // The list says which pictures show a state; their stand-ins draw it.
    if (auto state = named ? std::nullopt : Resources::pictureState(key)) {
        // Marks are painted over the finished, opaque fill and frame, as paintShape requires.
        switch (state->kind) {
            case PictureStateKind::OnOff:
                drawOnOffMark(px, w, h, scale, state->set);
                break;
            case PictureStateKind::LitUnlit:
                drawLitMark(px, w, h, scale, state->set);
                break;
            case PictureStateKind::TickedUnticked:
                drawTickMark(px, w, h, scale, state->set);
                break;
        }
    }
    auto made = std::make_shared<Image>(
        w, h, scale, std::make_shared<const std::vector<uint8_t>>(std::move(px)));
    // The fields are set before the picture enters the map: once added, other threads can get it,
    // and nothing may change it any more.
    made->name_ = key;
    made->listedColour_ = named.has_value();
    made->placeholderFill_ = fill;
    std::lock_guard<std::mutex> lock(namedMutex);
    // Two threads may have made it at once: the first one kept is everyone's.
    if (ImagePtr kept = namedPictures().find({key, scale})) return kept;
    // Done under the same lock as the lookup above, so no other thread can add this key in
    // between.
    namedPictures().add({key, scale}, made);
    return made;
}

// Each test checks the length before it reads, so short input falls through to Unknown. Only the
// leading bytes are looked at; a match does not mean the rest will decode.
ImageFormat Image::sniff(const uint8_t* d, size_t n) {
    if (!d) return ImageFormat::Unknown;
    if (n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) return ImageFormat::Jpeg;
    static const uint8_t png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (n >= 8 && std::memcmp(d, png, 8) == 0) return ImageFormat::Png;
    if (n >= 2 && d[0] == 'B' && d[1] == 'M') return ImageFormat::Bmp;
    return ImageFormat::Unknown;
}

std::string Image::lastDecodeError() {
    return tlsDecodeError;
}

ImagePtr Image::decode(const uint8_t* data, size_t size, double scale) {
    tlsDecodeError.clear();
    char err[256] = {0};
    unsigned char* px = nullptr;
    unsigned int w = 0, h = 0;
    int rc;
    switch (sniff(data, size)) {
        case ImageFormat::Jpeg:
            // The pixel limit has to be handed to the codec, because fromRgba checks only the
            // sides.
            rc = okavo_jpeg_decode(data, size, kMaxPixels, kMaxSide, &px, &w, &h, err, sizeof err);
            break;
        case ImageFormat::Png:
            rc = okavo_png_decode(data, size, kMaxPixels, kMaxSide, &px, &w, &h, err, sizeof err);
            break;
        case ImageFormat::Bmp: {
            // The BMP reader writes its message straight into the thread's slot and returns a
            // picture at scale 1, so the wanted scale is put on afterwards.
            auto img = decodeBmp(data, size, &tlsDecodeError);
            return img ? img->withScale(scale) : nullptr;
        }
        default:
            tlsDecodeError = "unknown picture format";
            return nullptr;
    }
    if (rc != 0) {
        tlsDecodeError = err;
        return nullptr;
    }
    // The codec's buffer is copied into a vector and given back with the codec's own free
    // function, not delete or free.
    std::vector<uint8_t> rgba(px, px + size_t(w) * h * 4);
    okavo_codec_free(px);
    return fromRgba(int(w), int(h), std::move(rgba), scale);
}

ImagePtr Image::fromFile(const std::filesystem::path& path, double scale) {
    auto bytes = readFileBytes(path);
    if (!bytes) {
        tlsDecodeError = "cannot read " + path.string();
        return nullptr;
    }
    return decode(*bytes, scale);
}

Color Image::pixelAt(int x, int y) const {
    // Outside the picture the answer is a clear colour, so callers may probe past the edges.
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return Color::clear();
    const uint8_t* p = &(*pixels_)[(size_t(y) * width_ + x) * 4];
    return Color::rgb255(p[0], p[1], p[2], p[3] / 255.0);
}

ImagePtr Image::resizable(EdgeInsets capInsets, ImageResizingMode mode) const {
    // Changes go on a copy because the original may be shared, as named() hands the same object to
    // everyone who asks.
    auto c = copy();
    c->capInsets_ = capInsets;
    c->resizingMode_ = mode;
    return c;
}

ImagePtr Image::stretchable(int leftCapWidth, int topCapHeight) const {
    Size s = size();
    EdgeInsets in;
    in.left = std::max(0, leftCapWidth);
    in.top = std::max(0, topCapHeight);
    // Leaves one point between the caps to stretch: 20 wide with a left cap of 9 gives a right cap
    // of 10. A cap of 0 leaves both sides at 0, so the whole width stretches.
    in.right = leftCapWidth > 0 ? std::max(0.0, s.width - in.left - 1) : 0;
    in.bottom = topCapHeight > 0 ? std::max(0.0, s.height - in.top - 1) : 0;
    return resizable(in, ImageResizingMode::Stretch);
}

ImagePtr Image::withRenderingMode(ImageRenderingMode mode) const {
    auto c = copy();
    c->renderingMode_ = mode;
    return c;
}

ImagePtr Image::withPlaceholderFill(const Color& fill) const {
    auto c = copy();
    // A picture that is no placeholder, or has this fill already, comes back as an unchanged copy.
    if (!placeholderFill_ || *placeholderFill_ == fill) return c;
    // Every pixel is the fill or its frame (half the fill), so one factor a channel maps
    // both; a channel that was 0 takes the new value outright. An on/off mark changes with
    // them and stays told apart.
    const Color& old = *placeholderFill_;
    const double from[3] = {old.r, old.g, old.b}, to[3] = {fill.r, fill.g, fill.b};
    uint8_t table[3][256];
    for (int ch = 0; ch < 3; ++ch) {
        for (int v = 0; v < 256; ++v) {
            const double mapped = from[ch] > 0 ? v / 255.0 * to[ch] / from[ch] : to[ch];
            // Going from 208 to 104, fill pixels become 104 and frame pixels go from 104 to 52.
            // The clamp matters when brightening: from 100 to 200, a white mark at 255 would map
            // to 510 and is held at 255.
            table[ch][v] = uint8_t(std::lround(std::clamp(mapped, 0.0, 1.0) * 255));
        }
    }
    // Works on a fresh buffer because pixels_ is shared and const. Alpha is skipped below and
    // stays as it was.
    auto px = std::make_shared<std::vector<uint8_t>>(*pixels_);
    for (size_t i = 0; i + 3 < px->size(); i += 4) {
        for (int ch = 0; ch < 3; ++ch) (*px)[i + ch] = table[ch][(*px)[i + ch]];
    }
    c->pixels_ = std::move(px);
    // The pixels are new, so the slot must be too: what the picture cache keeps under the old slot
    // belongs to the old pixels.
    c->cacheSlot_ = std::make_shared<const PictureCache::Slot>();
    c->placeholderFill_ = fill;
    return c;
}

ImagePtr Image::withScale(double scale) const {
    auto c = copy();
    c->scale_ = scale > 0 ? scale : 1;
    return c;
}

// Resamples across first, then down, which needs far fewer taps per pixel than one pass over whole
// areas. The result is at scale 1 without name, cap insets or rendering mode; only the placeholder
// fill is carried over.
ImagePtr Image::scaledTo(int width, int height) const {
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return nullptr;
    if (int64_t(width) * height > kMaxPixels) return nullptr;
    // Resample premultiplied, so transparent pixels do not bleed their colour.
    const auto& src = *pixels_;
    auto tx = axisTaps(width_, width);
    auto ty = axisTaps(height_, height);
    // New width by old height, kept as premultiplied floats so that nothing is rounded between the
    // passes.
    std::vector<float> mid(size_t(width) * height_ * 4);
    for (int y = 0; y < height_; ++y) {
        for (int x = 0; x < width; ++x) {
            float acc[4] = {0, 0, 0, 0};
            for (const auto& t : tx[x]) {
                const uint8_t* p = &src[(size_t(y) * width_ + t.index) * 4];
                float a = p[3] / 255.0f;
                acc[0] += p[0] * a * t.weight;
                acc[1] += p[1] * a * t.weight;
                acc[2] += p[2] * a * t.weight;
                acc[3] += p[3] * t.weight;
            }
            std::memcpy(&mid[(size_t(y) * width + x) * 4], acc, sizeof acc);
        }
    }
    std::vector<uint8_t> out(size_t(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            float acc[4] = {0, 0, 0, 0};
            for (const auto& t : ty[y]) {
                const float* p = &mid[(size_t(t.index) * width + x) * 4];
                for (int c = 0; c < 4; ++c) acc[c] += p[c] * t.weight;
            }
            uint8_t* o = &out[(size_t(y) * width + x) * 4];
            // Divides the alpha back out. Averaging an opaque red pixel with a fully transparent
            // green one gives red 127.5 and alpha 127.5, so a is 0.5 and red returns to 255, with
            // no green. Where a is 0 there is no colour to recover, and 0 is written.
            float a = acc[3] / 255.0f;
            for (int c = 0; c < 3; ++c) {
                float v = a > 0 ? acc[c] / a : 0;
                o[c] = uint8_t(std::clamp(std::lround(v), 0L, 255L));
            }
            o[3] = uint8_t(std::clamp(std::lround(acc[3]), 0L, 255L));
        }
    }
    auto scaled = fromRgba(width, height, std::move(out), 1);
    if (scaled && placeholderFill_) {
        // Casting const away is allowed here: the object was created non-const just above and
        // nobody else holds it yet.
        auto marked = std::const_pointer_cast<Image>(scaled);
        marked->placeholderFill_ = placeholderFill_;
    }
    return scaled;
}

ImagePtr Image::cropped(PixelRect r) const {
    // The rectangle is in pixels and is cut to the picture, not moved: x = -5 with width 20 keeps
    // columns 0 to 14. The far edges are summed in 64 bits so a huge width cannot overflow.
    // Negative sizes count as 0 and, like a rectangle wholly outside, give null.
    int x0 = std::max(0, r.x), y0 = std::max(0, r.y);
    int64_t x1 = std::min<int64_t>(width_, int64_t(r.x) + std::max(0, r.width));
    int64_t y1 = std::min<int64_t>(height_, int64_t(r.y) + std::max(0, r.height));
    if (x1 <= x0 || y1 <= y0) return nullptr;
    int w = int(x1 - x0), h = int(y1 - y0);
    std::vector<uint8_t> out(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        std::memcpy(&out[size_t(y) * w * 4], &(*pixels_)[(size_t(y0 + y) * width_ + x0) * 4],
                    size_t(w) * 4);
    }
    auto part = fromRgba(w, h, std::move(out), 1);
    if (part && placeholderFill_)
        std::const_pointer_cast<Image>(part)->placeholderFill_ = placeholderFill_;
    return part;
}

ImagePtr Image::boxBlurred(int box) const {
    // The box must be odd so that it has a centre pixel, with r pixels on either side. A box of 1
    // gives the same pixels back.
    if (box < 1 || box % 2 == 0) return nullptr;
    const int r = box / 2;
    const int w = width_, h = height_;
    const auto& src = *pixels_;
    // Horizontal sums, then vertical sums of those: exactly the box x box average.
    std::vector<uint32_t> rows(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        const uint8_t* line = &src[size_t(y) * w * 4];
        for (int c = 0; c < 4; ++c) {
            uint64_t sum = 0;
            // Positions past an edge repeat the edge pixel, so the window always holds `box`
            // values. For 10, 20, 30 and a box of 3 the first sum is 10 + 10 + 20 = 40.
            for (int k = -r; k <= r; ++k) sum += line[std::clamp(k, 0, w - 1) * 4 + c];
            for (int x = 0; x < w; ++x) {
                rows[(size_t(y) * w + x) * 4 + c] = uint32_t(sum);
                // Slides the window one pixel by adding the one that enters and dropping the one
                // that leaves: 40 + 30 - 10 = 60 in that example. The work per pixel therefore
                // does not grow with the box.
                sum += line[std::clamp(x + r + 1, 0, w - 1) * 4 + c];
                sum -= line[std::clamp(x - r, 0, w - 1) * 4 + c];
            }
        }
    }
    std::vector<uint8_t> out(src.size());
    const uint64_t area = uint64_t(box) * uint64_t(box);
    for (int x = 0; x < w; ++x) {
        for (int c = 0; c < 4; ++c) {
            auto at = [&](int y) {
                return uint64_t(rows[(size_t(std::clamp(y, 0, h - 1)) * w + x) * 4 + c]);
            };
            uint64_t sum = 0;
            for (int k = -r; k <= r; ++k) sum += at(k);
            for (int y = 0; y < h; ++y) {
                // The only division, rounded to nearest. The row sums were kept whole, so no error
                // builds up between the two passes.
                out[(size_t(y) * w + x) * 4 + c] = uint8_t((sum + area / 2) / area);
                sum += at(y + r + 1);
                sum -= at(y - r);
            }
        }
    }
    auto img = fromRgba(w, h, std::move(out), scale_);
    return img;
}

// An empty vector means the encoder failed; its message is dropped.
std::vector<uint8_t> Image::encodePng() const {
    unsigned char* out = nullptr;
    size_t n = 0;
    char err[256];
    if (okavo_png_encode(pixels_->data(), unsigned(width_), unsigned(height_), &out, &n, err,
                         sizeof err) != 0) {
        return {};
    }
    std::vector<uint8_t> bytes(out, out + n);
    okavo_codec_free(out);
    return bytes;
}

std::vector<uint8_t> Image::encodeJpeg(double quality) const {
    unsigned char* out = nullptr;
    size_t n = 0;
    char err[256];
    // Quality 0 to 1 becomes a whole number from 0 to 100, so 0.85 is passed as 85; values outside
    // are clamped.
    int q = int(std::lround(std::clamp(quality, 0.0, 1.0) * 100));
    if (okavo_jpeg_encode(pixels_->data(), unsigned(width_), unsigned(height_), q, &out, &n, err,
                          sizeof err) != 0) {
        return {};
    }
    std::vector<uint8_t> bytes(out, out + n);
    okavo_codec_free(out);
    return bytes;
}

// Reads uncompressed, palette and bit-field bitmaps. Sizes and offsets in the file are checked
// against n before the pixel loop, which then reads rows without further length checks. `error`
// may be null.
ImagePtr decodeBmp(const uint8_t* d, size_t n, std::string* error) {
    auto bad = [&](const char* msg) -> ImagePtr {
        fail(error, msg);
        return nullptr;
    };
    // 26 bytes are the 14-byte file header plus the smallest info header, so the fixed reads up to
    // offset 25 are in range.
    if (!d || n < 26 || d[0] != 'B' || d[1] != 'M') return bad("not a BMP stream");
    uint32_t dataOffset = readLe32(d + 10);
    uint32_t headerSize = readLe32(d + 14);
    // Summed in 64 bits, because a header size near the 32-bit limit would otherwise wrap and
    // pass.
    if (headerSize < 12 || uint64_t(14) + headerSize > n) return bad("truncated BMP header");
    int64_t width, height;
    int bpp;
    uint32_t compression = 0, colorsUsed = 0;
    int paletteEntrySize = 4;
    // The short header has unsigned 16-bit sides and three-byte palette entries, so such a file is
    // never top-down.
    if (headerSize == 12) {
        width = readLe16(d + 18);
        height = readLe16(d + 20);
        bpp = readLe16(d + 24);
        paletteEntrySize = 3;
    } else {
        if (headerSize < 40) return bad("unsupported BMP header");
        // Read as signed: a negative height marks rows stored from the top. Held in 64 bits, even
        // the lowest 32-bit value can be negated.
        width = int32_t(readLe32(d + 18));
        height = int32_t(readLe32(d + 22));
        bpp = readLe16(d + 28);
        compression = readLe32(d + 30);
        colorsUsed = readLe32(d + 46);
    }
    bool topDown = height < 0;
    if (topDown) height = -height;
    // Must come before the stride and the output buffer are worked out, as it bounds both.
    if (width <= 0 || height <= 0 || width > Image::kMaxSide || height > Image::kMaxSide ||
        width * height > Image::kMaxPixels) {
        return bad("BMP size out of range");
    }
    uint32_t masks[4] = {0, 0, 0, 0};
    size_t afterHeader = 14 + headerSize;
    if (compression == 3 || compression == 6) {
        if (bpp != 16 && bpp != 32) return bad("bad BMP bit fields");
        // Longer headers contain the masks themselves; after a shorter one they follow it, and
        // afterHeader moves past them so that it points behind them.
        if (headerSize >= 52) {
            for (int i = 0; i < 3; ++i) masks[i] = readLe32(d + 54 + i * 4);
            if (headerSize >= 56) masks[3] = readLe32(d + 66);
        } else {
            size_t count = compression == 6 ? 4 : 3;
            if (afterHeader + count * 4 > n) return bad("truncated BMP masks");
            for (size_t i = 0; i < count; ++i) masks[i] = readLe32(d + afterHeader + i * 4);
            afterHeader += count * 4;
        }
    } else if (compression != 0) {
        return bad("compressed BMP not supported");
    }
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) {
        return bad("unsupported BMP depth");
    }
    std::vector<uint8_t> palette;
    if (bpp <= 8) {
        // A count of 0 means the full palette for the depth, 16 entries at 4 bits.
        uint32_t count = colorsUsed ? colorsUsed : (1u << bpp);
        if (count > 256) return bad("bad BMP palette");
        if (afterHeader + uint64_t(count) * paletteEntrySize > n)
            return bad("truncated BMP palette");
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* p = d + afterHeader + i * paletteEntrySize;
            // Entries are stored blue, green, red; they are turned round here and made opaque, so
            // the pixel loop can copy four bytes.
            palette.insert(palette.end(), {p[2], p[1], p[0], 255});
        }
    }
    // Without masks in the file, 16-bit pixels are read as five bits a channel. The alpha mask
    // stays 0, which makes them opaque.
    if (bpp == 16 && compression == 0) masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
    // Rows are padded to a multiple of four bytes: 3 pixels of 24 bits use 9 bytes, and (72 + 31)
    // / 32 * 4 gives 12.
    uint64_t stride = ((uint64_t(bpp) * uint64_t(width) + 31) / 32) * 4;
    if (uint64_t(dataOffset) + stride * uint64_t(height) > n) return bad("truncated BMP pixels");

    std::vector<uint8_t> out(size_t(width) * size_t(height) * 4);
    bool anyAlpha = false;
    for (int64_t row = 0; row < height; ++row) {
        const uint8_t* line = d + dataOffset + stride * uint64_t(row);
        // Rows normally run from the bottom up: with height 4, stored row 0 becomes y = 3.
        int64_t y = topDown ? row : height - 1 - row;
        uint8_t* o = &out[size_t(y) * size_t(width) * 4];
        for (int64_t x = 0; x < width; ++x, o += 4) {
            if (bpp <= 8) {
                uint32_t bitPos = uint32_t(x * bpp);
                uint32_t byte = line[bitPos / 8];
                // The leftmost pixel sits in the highest bits. At 4 bits, x = 2 starts at bit 8
                // and is shifted by 4 for the high half of byte 1, and x = 3 is shifted by 0 for
                // the low half.
                uint32_t index = (byte >> (8 - bpp - bitPos % 8)) & ((1u << bpp) - 1);
                // The palette may be shorter than the depth allows: with 16 colours at 8 bits,
                // index 20 is refused here instead of being read past the end.
                if (index * 4 + 3 >= palette.size()) return bad("BMP palette index out of range");
                std::memcpy(o, &palette[index * 4], 4);
            } else if (bpp == 24) {
                const uint8_t* p = line + x * 3;
                o[0] = p[2], o[1] = p[1], o[2] = p[0], o[3] = 255;
            } else {
                uint32_t v = bpp == 16 ? readLe16(line + x * 2) : readLe32(line + x * 4);
                if (bpp == 32 && compression == 0) {
                    o[0] = uint8_t(v >> 16), o[1] = uint8_t(v >> 8), o[2] = uint8_t(v),
                    o[3] = uint8_t(v >> 24);
                    // Remembers whether a pixel had alpha; this is only known for certain after
                    // the last row, so the fix to opaque waits until then.
                    anyAlpha = anyAlpha || o[3] != 0;
                } else {
                    o[0] = maskedChannel(v, masks[0]);
                    o[1] = maskedChannel(v, masks[1]);
                    o[2] = maskedChannel(v, masks[2]);
                    o[3] = masks[3] ? maskedChannel(v, masks[3]) : 255;
                    // An alpha mask in the file is taken at its word, so a picture that is clear
                    // throughout stays clear.
                    if (masks[3]) anyAlpha = true;
                }
            }
        }
    }
    // 32-bit files whose fourth byte is all zero carry no alpha: show them opaque.
    if (bpp == 32 && !anyAlpha) {
        for (size_t i = 3; i < out.size(); i += 4) out[i] = 255;
    }
    return Image::fromRgba(int(width), int(height), std::move(out), 1);
}

void resetNamedImageCache() {
    // Held for the whole clear, so a named() call on another thread sees either the full map or
    // the empty one.
    std::lock_guard<std::mutex> lock(namedMutex);
    namedPictures().clear();
}

}  // namespace platform
