#include "platform/ui/basic_views.h"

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
    animating_ = true;
    setHidden(false);
}

void ActivityIndicatorView::stopAnimating() {
    animating_ = false;
    if (hidesWhenStopped_) setHidden(true);
}

Size ActivityIndicatorView::sizeThatFits(Size) const {
    return style_ == ActivityIndicatorStyle::WhiteLarge ? Size{37, 37} : Size{20, 20};
}

std::string ActivityIndicatorView::describe() const {
    return View::describe() + (animating_ ? " spinning" : "");
}

}  // namespace platform
