#include "app/foundation/ov_picture_views.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/foundation/log.h"
#include "platform/ui/render.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"

namespace {

struct GestureMemory {
    std::mutex mutex;
    double lastScale = 1;
    double lastRotation = 0;
    platform::Point lastPoint;
};

GestureMemory& memory() {
    static GestureMemory* m = new GestureMemory();
    return *m;
}

}  // namespace

OVScaleMoveImageView::OVScaleMoveImageView(const platform::Rect& frame) : platform::View(frame) {}

std::shared_ptr<OVScaleMoveImageView> OVScaleMoveImageView::initWithFrame(
    const platform::Rect& frame, const std::string& imageStr, const std::vector<uint8_t>& imageData,
    platform::ImagePtr image, bool isScale, bool isMoved) {
    auto view = std::make_shared<OVScaleMoveImageView>(frame);
    view->imageView_ =
        std::make_shared<platform::ImageView>(platform::Rect(0, 0, frame.width(), frame.height()));
    view->addSubview(view->imageView_);
    if (!isMoved) view->setUserInteractionEnabled(false);
    std::weak_ptr<OVScaleMoveImageView> weak = view;
    if (isScale) {
        auto pinch = std::make_shared<platform::PinchGestureRecognizer>(
            [weak](platform::GestureRecognizer& g) {
                if (auto self = weak.lock()) {
                    self->pinched(static_cast<platform::PinchGestureRecognizer&>(g));
                }
            });
        view->addGestureRecognizer(pinch);
    }
    if (!imageStr.empty()) view->imageView_->setImage(platform::Image::named(imageStr));
    if (!imageData.empty()) view->imageView_->setImage(platform::Image::decode(imageData));
    if (image) view->imageView_->setImage(image);
    auto rotation = std::make_shared<platform::RotationGestureRecognizer>(
        [weak](platform::GestureRecognizer& g) {
            if (auto self = weak.lock()) {
                self->rotated(static_cast<platform::RotationGestureRecognizer&>(g));
            }
        });
    view->addGestureRecognizer(rotation);
    return view;
}

void OVScaleMoveImageView::pinched(platform::PinchGestureRecognizer& pinch) {
    if (auto* parent = superview()) parent->bringSubviewToFront(this);
    GestureMemory& m = memory();
    std::lock_guard lock(m.mutex);
    if (pinch.state() == platform::GestureState::Ended) {
        m.lastScale = 1;
        return;
    }
    platform::consolef("scale == %f", pinch.scale());
    const double factor = 1 - (m.lastScale - pinch.scale());
    setTransform(transform().scaled(factor, factor));
    m.lastScale = pinch.scale();
}

void OVScaleMoveImageView::rotated(platform::RotationGestureRecognizer& rotation) {
    GestureMemory& m = memory();
    std::lock_guard lock(m.mutex);
    if (rotation.state() == platform::GestureState::Ended) {
        m.lastRotation = 0;
        return;
    }
    setTransform(transform().rotated(rotation.rotation() - m.lastRotation));
    m.lastRotation = rotation.rotation();
}

void OVScaleMoveImageView::touchesBegan(const platform::TouchSet& touches) {
    if (touches.empty()) return;
    GestureMemory& m = memory();
    std::lock_guard lock(m.mutex);
    m.lastPoint = touches.front()->locationInView(superview());
}

void OVScaleMoveImageView::touchesMoved(const platform::TouchSet& touches) {
    if (touches.empty()) return;
    GestureMemory& m = memory();
    std::lock_guard lock(m.mutex);
    const platform::Point now = touches.front()->locationInView(superview());
    // The difference goes through a 32-bit float, as it always did.
    const float dx = float(now.x - m.lastPoint.x), dy = float(now.y - m.lastPoint.y);
    setCenter({center().x + dx, center().y + dy});
    m.lastPoint = now;
}

double OVScaleMoveImageView::lastScale() {
    std::lock_guard lock(memory().mutex);
    return memory().lastScale;
}

double OVScaleMoveImageView::lastRotation() {
    std::lock_guard lock(memory().mutex);
    return memory().lastRotation;
}

void OVScaleMoveImageView::resetSharedGestureState() {
    std::lock_guard lock(memory().mutex);
    memory().lastScale = 1;
    memory().lastRotation = 0;
    memory().lastPoint = {};
}

namespace OVScreenCapture {

platform::ImagePtr captureScreenWithView(platform::View& view, std::string*) {
    platform::ImagePtr drawn = platform::renderView(view, 1);
    if (!drawn) return nullptr;
    // The picture is the screen's size; the view sits at its top left corner.
    const platform::Size screen = platform::Screen::bounds().size;
    const int w = std::max(1, int(screen.width)), h = std::max(1, int(screen.height));
    std::vector<uint8_t> px(size_t(w) * h * 4, 0);
    const int cw = std::min(w, drawn->pixelWidth()), ch = std::min(h, drawn->pixelHeight());
    for (int y = 0; y < ch; ++y) {
        std::memcpy(&px[size_t(y) * w * 4], &drawn->rgba()[size_t(y) * drawn->pixelWidth() * 4],
                    size_t(cw) * 4);
    }
    return platform::Image::fromRgba(w, h, std::move(px), 1);
}

platform::ImagePtr captureScreenWithRect(const platform::Rect&, std::string*) {
    platform::Window* key = platform::Application::shared().keyWindow();
    if (!key) return nullptr;
    return platform::renderView(*key, 1);
}

}  // namespace OVScreenCapture
