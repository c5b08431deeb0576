#include "app/foundation/ov_drawn_widgets.h"

#include <algorithm>

#include "platform/ui/graphics.h"

using platform::Color;
using platform::GraphicsContext;
using platform::Rect;

// ---- MHProgressLayer ------------------------------------------------------------------

std::optional<std::pair<double, double>> MHProgressLayer::arcForProgress(double progress) {
    double remaining = std::max(0.0, 1 - progress);
    if (!(remaining > 0)) return std::nullopt;
    // Degrees from the top of the ring, turned into the arc call's radians with the
    // constant the ring has always used.
    const double start = 0;
    const double end = remaining >= 1 ? 360 : remaining * 360;
    auto radians = [](double degrees) { return (degrees - 90) * 3.14159 / 180; };
    return std::make_pair(radians(start), radians(end));
}

std::optional<platform::BasicAnimation> MHProgressLayer::actionForKey(const std::string& key) {
    if (key != kProgressKey) return std::nullopt;
    if (reset_) {
        reset_ = false;
        return std::nullopt;
    }
    platform::BasicAnimation animation;
    animation.keyPath = kProgressKey;
    animation.duration = kAnimationSeconds;  // from the value on screen to the new one
    return animation;
}

void MHProgressLayer::drawInContext(GraphicsContext& context) {
    auto arc = arcForProgress(progress());
    if (!arc) return;
    const double w = bounds().width(), h = bounds().height();
    context.saveGState();
    context.beginPath();
    context.addArc(w / 2, h / 2, w / 2 - 3, arc->first, arc->second, true);
    context.setLineWidth(4);
    context.setStrokeColor(Color::rgb255(235, 70, 94));
    context.strokePath();
    context.restoreGState();
}

// ---- MHProgressView -------------------------------------------------------------------

std::shared_ptr<MHProgressView> MHProgressView::initWithFrame(const Rect& frame) {
    return std::make_shared<MHProgressView>(frame);
}

MHProgressView::MHProgressView(const Rect& frame) : platform::LayerView(frame) {
    setOpaque(false);
    setBackgroundColor(Color::clear());
    layer().shouldRasterize = true;
}

std::shared_ptr<platform::AnimatedLayer> MHProgressView::makeLayer() {
    auto layer = std::make_shared<MHProgressLayer>();
    layer->setReset(true);
    layer->setProgress(0);
    layer->setNeedsDisplay();
    return layer;
}

MHProgressLayer& MHProgressView::progressLayer() {
    return static_cast<MHProgressLayer&>(animatedLayer());
}

double MHProgressView::progress() {
    return progressLayer().progress();
}

void MHProgressView::setProgress(double progress) {
    progressLayer().setProgress(progress);
}

void MHProgressView::reset() {
    progressLayer().setReset(true);
    progressLayer().setProgress(0);
    progressLayer().setNeedsDisplay();
    setNeedsDisplay();
}

// ---- OVStrokeLabel --------------------------------------------------------------------

void OVStrokeLabel::drawTextInRect(const Rect& rect) {
    GraphicsContext* gc = platform::currentGraphicsContext();
    if (!gc) return;
    const platform::Size shadow = shadowOffset();
    const Color color = textColor();
    const Color outline = Color::black().withAlpha(0.4);
    gc->saveGState();
    gc->setLineWidth(1);
    gc->setLineJoin(platform::LineJoin::Round);
    gc->setTextDrawingMode(platform::TextDrawingMode::Stroke);
    gc->setStrokeColor(outline);
    setTextColor(outline);
    platform::Label::drawTextInRect(rect);
    gc->setTextDrawingMode(platform::TextDrawingMode::Fill);
    setTextColor(color);
    setShadowOffset({0, 0});
    platform::Label::drawTextInRect(rect);
    gc->restoreGState();
    setShadowOffset(shadow);
}

// ---- OVVerticalAlignmentLabel ---------------------------------------------------------

OVVerticalAlignmentLabel::OVVerticalAlignmentLabel(const Rect& frame, bool fromLayout)
    : platform::Label(frame), verticalAlignment_(fromLayout ? kTop : kMiddle) {}

void OVVerticalAlignmentLabel::setVerticalAlignment(int32_t alignment) {
    verticalAlignment_ = alignment;
    setNeedsDisplay();
}

Rect OVVerticalAlignmentLabel::textRectForBounds(const Rect& bounds, int numberOfLines) const {
    Rect text = platform::Label::textRectForBounds(bounds, numberOfLines);
    double y = bounds.y() + (bounds.height() - text.height()) / 2;
    if (verticalAlignment_ == kTop) y = bounds.y();
    if (verticalAlignment_ == kBottom) y = bounds.y() + bounds.height() - text.height();
    return {text.x(), y, text.width(), text.height()};
}

// ---- OVPlacehoderTextField ------------------------------------------------------------

void OVPlacehoderTextField::drawPlaceholderInRect(const Rect& rect, float fontSize,
                                                  const std::optional<Color>& color) {
    fontSize_ = fontSize;
    fontColor_ = color;
    drawPlaceholderInRect(rect);
}

Rect OVPlacehoderTextField::placeholderDrawingRect() const {
    const Rect b = bounds();
    return {kPlaceholderInset, (b.height() - fontSize_) / 2, b.width(), b.height()};
}

Rect OVPlacehoderTextField::textRectForBounds(const Rect& bounds) const {
    const Rect r = platform::TextField::textRectForBounds(bounds);
    const double x0 = std::max(r.minX(), bounds.minX() + kPlaceholderInset);
    const double x1 = std::min(r.maxX(), bounds.maxX() - kPlaceholderInset);
    return {x0, r.y(), std::max(0.0, x1 - x0), r.height()};
}

void OVPlacehoderTextField::drawPlaceholderInRect(const Rect&) {
    if (!fontColor_) fontColor_ = Color::white();
    GraphicsContext* gc = platform::currentGraphicsContext();
    if (!gc) return;
    platform::TextStyle style;
    style.font = platform::Font::system(fontSize_);
    style.color = *fontColor_;
    style.maxLines = 1;
    gc->drawText(placeholder(), placeholderDrawingRect(), style);
}
