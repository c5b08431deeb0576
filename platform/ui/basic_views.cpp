#include "platform/ui/basic_views.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/runloop.h"

namespace platform {

Label::Label() {
    setUserInteractionEnabled(false);
    setBackgroundColor(std::nullopt);
}

Label::Label(const Rect& frame) : Label() {
    setFrame(frame);
}

void Label::setText(std::string text) {
    text_ = AttributedString(std::move(text));
    setNeedsDisplay();
}

void Label::setAttributedText(AttributedString text) {
    text_ = std::move(text);
    setNeedsDisplay();
}

Rect Label::textRectForBounds(const Rect& bounds, int numberOfLines) const {
    Size s = textMeasurer().measure(text(), font_, bounds.width(), numberOfLines);
    s.height = std::min(s.height, bounds.height());
    // Centred vertically, as the platform draws a label's text.
    return {bounds.x(), bounds.y() + (bounds.height() - s.height) / 2, bounds.width(), s.height};
}

Size Label::sizeThatFits(Size size) const {
    double maxWidth = preferredMaxLayoutWidth_ > 0 ? preferredMaxLayoutWidth_ : size.width;
    if (numberOfLines_ == 1) maxWidth = 0;
    return textMeasurer().measure(text(), font_, maxWidth, numberOfLines_);
}

ImageView::ImageView() {
    setUserInteractionEnabled(false);
    setBackgroundColor(std::nullopt);
}

ImageView::ImageView(const Rect& frame) : ImageView() {
    setFrame(frame);
}

ImageView::ImageView(ImagePtr image) : ImageView() {
    image_ = std::move(image);
    if (image_) setFrame({0, 0, image_->size().width, image_->size().height});
}

namespace {

// A frame boundary reached on the clock counts as reached, whatever the rounding.
constexpr double kFrameSlack = 1e-9;

}  // namespace

void ImageView::setAnimationImages(std::vector<ImagePtr> images) {
    animationImages_ = std::move(images);
    if (animationImages_.empty()) animating_ = false;
    setNeedsDisplay();
}

double ImageView::cycleSeconds() const {
    // The platform shows a picture a 30th of a second when no duration is given.
    return animationDuration_ > 0 ? animationDuration_ : animationImages_.size() / 30.0;
}

int64_t ImageView::framesSince(double now) const {
    const double frame = cycleSeconds() / double(animationImages_.size());
    if (!(frame > 0)) return 0;
    return std::max<int64_t>(0, int64_t(std::floor((now - animationStart_) / frame + kFrameSlack)));
}

bool ImageView::isAnimating() const {
    if (!animating_ || animationImages_.empty()) return false;
    if (animationRepeatCount_ == 0) return true;
    return framesSince(monotonicNow()) <
           int64_t(animationRepeatCount_) * int64_t(animationImages_.size());
}

const ImagePtr& ImageView::currentImage() const {
    if (isAnimating()) {
        const int64_t n = int64_t(animationImages_.size());
        return animationImages_[size_t(framesSince(monotonicNow()) % n)];
    }
    return highlighted_ && highlightedImage_ ? highlightedImage_ : image_;
}

std::optional<double> ImageView::nextFrameChange() const {
    if (!isAnimating()) return std::nullopt;
    const double frame = cycleSeconds() / double(animationImages_.size());
    if (!(frame > 0)) return std::nullopt;
    return animationStart_ + double(framesSince(monotonicNow()) + 1) * frame;
}

void ImageView::startAnimating() {
    if (animationImages_.empty() || isAnimating()) return;
    animating_ = true;
    animationStart_ = monotonicNow();
    setNeedsDisplay();
}

void ImageView::stopAnimating() {
    animating_ = false;
    setNeedsDisplay();
}

Size ImageView::sizeThatFits(Size size) const {
    return image_ ? image_->size() : Size{};
}

std::string ImageView::describe() const {
    std::string s = View::describe();
    const auto& img = currentImage();
    if (img) s += " image=" + (img->name().empty() ? std::string("<bitmap>") : img->name());
    return s;
}

ActivityIndicatorView::ActivityIndicatorView(ActivityIndicatorStyle style) : style_(style) {
    setUserInteractionEnabled(false);
    setHidden(true);
    Size s = sizeThatFits({});
    setFrame({0, 0, s.width, s.height});
}

void ActivityIndicatorView::setHidesWhenStopped(bool v) {
    hidesWhenStopped_ = v;
    if (!animating_) setHidden(v);
}

void ActivityIndicatorView::startAnimating() {
    if (!animating_) animationStart_ = monotonicNow();
    animating_ = true;
    setHidden(false);
    setNeedsDisplay();
}

void ActivityIndicatorView::stopAnimating() {
    animating_ = false;
    if (hidesWhenStopped_) setHidden(true);
    setNeedsDisplay();
}

int ActivityIndicatorView::leadingSpoke() const {
    if (!animating_) return 0;
    const double step = kTurnSeconds / kSpokes;
    const double steps = std::floor((monotonicNow() - animationStart_) / step + kFrameSlack);
    return int(std::fmod(std::max(0.0, steps), double(kSpokes)));
}

std::optional<double> ActivityIndicatorView::nextFrameChange() const {
    if (!animating_) return std::nullopt;
    const double step = kTurnSeconds / kSpokes;
    const double steps =
        std::max(0.0, std::floor((monotonicNow() - animationStart_) / step + kFrameSlack));
    return animationStart_ + (steps + 1) * step;
}

Size ActivityIndicatorView::sizeThatFits(Size) const {
    return style_ == ActivityIndicatorStyle::WhiteLarge ? Size{37, 37} : Size{20, 20};
}

std::string ActivityIndicatorView::describe() const {
    return View::describe() + (animating_ ? " spinning" : "");
}

}  // namespace platform
