#include "app/liveview/player_gl_view.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/quillon.h"
#include "platform/foundation/log.h"
#include "platform/ui/graphics.h"
#include "platform/ui/screen.h"

namespace {

inline uint8_t clampByte(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// Plane sizes of a planar 4:2:0 picture; the chroma halves round toward zero.
struct PlaneSizes {
    size_t y, c;
    static PlaneSizes of(int w, int h) {
        return {static_cast<size_t>(w) * static_cast<size_t>(h),
                static_cast<size_t>(w / 2) * static_cast<size_t>(h / 2)};
    }
};

}  // namespace

PlayerGLView::PlayerGLView(const platform::Rect& frame) : platform::View(frame) {
    setOpaque(true);
    const double scale = platform::Screen::scale();
    viewScale_ = static_cast<int>(scale);
    platform::consolef("initWithFrame m_viewScale:%d", viewScale_);
    // The drawable's pixels are fixed now, from the frame at the screen's scale.
    backingWidth_ = std::max(1, static_cast<int>(std::lround(frame.size.width * scale)));
    backingHeight_ = std::max(1, static_cast<int>(std::lround(frame.size.height * scale)));
    platform::consolef("Backing width: %d, height: %d", backingWidth_, backingHeight_);
    renderbuffer_.assign(static_cast<size_t>(backingWidth_) * backingHeight_ * 4, 0);
    for (size_t i = 3; i < renderbuffer_.size(); i += 4) renderbuffer_[i] = 255;
    present();
}

PlayerGLView::~PlayerGLView() = default;

int PlayerGLView::textureWidth() const {
    std::lock_guard lock(lock_);
    return texturWidth_;
}

int PlayerGLView::textureHeight() const {
    std::lock_guard lock(lock_);
    return texturHeight_;
}

int PlayerGLView::videoSizeChanges() const {
    std::lock_guard lock(lock_);
    return sizeChanges_;
}

platform::ImagePtr PlayerGLView::presentedPicture() const {
    std::lock_guard lock(lock_);
    return presented_;
}

uint64_t PlayerGLView::presentCount() const {
    std::lock_guard lock(lock_);
    return presents_;
}

bool PlayerGLView::drawView() {
    Quillon_MediaFrame frame{};
    const int rc = Quillon_PopMediaFrame(200, &frame);
    stopped_ = rc == -3 || rc == -1;
    if (rc != 0) return false;
    const bool drawn = drawFrame(frame);
    Quillon_ReleaseMediaFrame(&frame);
    return drawn;
}

bool PlayerGLView::drawFrame(const Quillon_MediaFrame& frame) {
    const int w = frame.width, h = frame.height;
    if (w <= 0 || h <= 0 || w > 8192 || h > 8192 || !frame.plane[0]) return false;
    const auto sizes = PlaneSizes::of(w, h);
    // The three planes must lie inside the block the engine handed over.
    const size_t needed = sizes.y + 2 * sizes.c;
    if (frame.stride[0] < 0 || static_cast<size_t>(frame.stride[0]) < needed) return false;
    const uint8_t* base = frame.plane[0];
    {
        std::lock_guard lock(lock_);
        if (texturWidth_ == 0 || texturHeight_ == 0) {
            texturWidth_ = w;
            texturHeight_ = h;
        }
        if (w != texturWidth_ || h != texturHeight_) {
            ++sizeChanges_;
            specifyPlanes(static_cast<unsigned>(w), static_cast<unsigned>(h));
        }
        planeY_.assign(base, base + sizes.y);
        planeU_.assign(base + sizes.y, base + sizes.y + sizes.c);
        // V starts at width x height x 5 / 4, which is where U ends for even sizes.
        planeV_.assign(base + sizes.y + sizes.c, base + sizes.y + 2 * sizes.c);
        render(planeY_.data(), planeU_.data(), planeV_.data(), w, h);
        present();
    }
    width_ = w;
    height_ = h;
    ++frames_;
    return true;
}

void PlayerGLView::setVideoSize(unsigned width, unsigned height) {
    std::lock_guard lock(lock_);
    specifyPlanes(width, height);
}

void PlayerGLView::specifyPlanes(unsigned width, unsigned height) {
    texturWidth_ = static_cast<int>(width);
    texturHeight_ = static_cast<int>(height);
    const auto sizes = PlaneSizes::of(static_cast<int>(width), static_cast<int>(height));
    planeY_.assign(sizes.y, 0);
    planeU_.assign(sizes.c, 0);
    planeV_.assign(sizes.c, 0);
}

void PlayerGLView::clearFrame() {
    if (!window()) return;
    std::lock_guard lock(lock_);
    for (size_t i = 0; i < renderbuffer_.size(); i += 4) {
        renderbuffer_[i] = renderbuffer_[i + 1] = renderbuffer_[i + 2] = 0;
        renderbuffer_[i + 3] = 255;
    }
    present();
}

// The whole drawable samples the planes (row 0 of the picture at the top, stretched, no
// letter-boxing) and turns video-range BT.601 YUV into RGB.
void PlayerGLView::render(const uint8_t* y, const uint8_t* u, const uint8_t* v, int width,
                          int height) {
    const int bw = backingWidth_, bh = backingHeight_;
    const int cw = width / 2, ch = height / 2;
    std::vector<int> column(static_cast<size_t>(bw)), chromaColumn(static_cast<size_t>(bw));
    for (int x = 0; x < bw; ++x) {
        const int tx = std::min(width - 1, static_cast<int>((x + 0.5) * width / bw));
        column[static_cast<size_t>(x)] = tx;
        chromaColumn[static_cast<size_t>(x)] = cw > 0 ? std::min(cw - 1, tx / 2) : -1;
    }
    uint8_t* out = renderbuffer_.data();
    for (int row = 0; row < bh; ++row) {
        const int ty = std::min(height - 1, static_cast<int>((row + 0.5) * height / bh));
        const int cy = ch > 0 ? std::min(ch - 1, ty / 2) : -1;
        const uint8_t* yRow = y + static_cast<size_t>(ty) * width;
        const uint8_t* uRow = cy >= 0 ? u + static_cast<size_t>(cy) * cw : nullptr;
        const uint8_t* vRow = cy >= 0 ? v + static_cast<size_t>(cy) * cw : nullptr;
        for (int x = 0; x < bw; ++x, out += 4) {
            const int c = 298 * (yRow[column[static_cast<size_t>(x)]] - 16);
            const int cx = chromaColumn[static_cast<size_t>(x)];
            const int d = uRow && cx >= 0 ? uRow[cx] - 128 : 0;
            const int e = vRow && cx >= 0 ? vRow[cx] - 128 : 0;
            out[0] = clampByte((c + 409 * e + 128) >> 8);
            out[1] = clampByte((c - 100 * d - 208 * e + 128) >> 8);
            out[2] = clampByte((c + 516 * d + 128) >> 8);
            out[3] = 255;
        }
    }
}

void PlayerGLView::present() {
    presented_ = platform::Image::fromRgba(backingWidth_, backingHeight_, renderbuffer_,
                                           static_cast<double>(viewScale_ > 0 ? viewScale_ : 1));
    ++presents_;
}

void PlayerGLView::drawRect(const platform::Rect&) {
    auto picture = presentedPicture();
    auto* context = platform::currentGraphicsContext();
    if (!picture || !context) return;
    context->drawImage(*picture, {{0, 0}, bounds().size});
}

std::string PlayerGLView::describe() const {
    return View::describe() + " drawable " + std::to_string(backingWidth_) + "x" +
           std::to_string(backingHeight_);
}
