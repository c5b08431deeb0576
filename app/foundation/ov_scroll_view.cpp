#include "app/foundation/ov_scroll_view.h"

OVScrollView::OVScrollView() : OVScrollView(platform::Rect()) {}

OVScrollView::OVScrollView(const platform::Rect& frame) : platform::ScrollView(frame) {
    imageView_ = std::make_shared<platform::ImageView>();
    addSubview(imageView_);
}

void OVScrollView::setImageView(std::shared_ptr<platform::ImageView> v) {
    if (imageView_) imageView_->removeFromSuperview();
    imageView_ = std::move(v);
    if (imageView_) addSubview(imageView_);
    setNeedsLayout();
}

void OVScrollView::layoutSubviews() {
    platform::ScrollView::layoutSubviews();
    if (!imageView_) return;
    const double W = bounds().width(), H = bounds().height();
    const double w = contentSize().width, h = contentSize().height;
    const double dx = W > w ? (W - w) / 2 : 0;
    const double dy = H > h ? (H - h) / 2 - 54 : -54;
    imageView_->setCenter({dx + w / 2, dy + h / 2});
}
