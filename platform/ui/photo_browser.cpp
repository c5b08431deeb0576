#include "platform/ui/photo_browser.h"

#include <algorithm>
#include <cstdio>

#include "platform/foundation/log.h"

namespace platform {

void BrowserPhoto::setImage(ImagePtr image) {
    OKAVO_ASSERT_MAIN_THREAD();
    image_ = std::move(image);
    if (changed_) changed_();
}

PhotoBrowser::PhotoBrowser(std::vector<std::shared_ptr<BrowserPhoto>> photos)
    : photos_(std::move(photos)) {
    std::erase(photos_, nullptr);
}

void PhotoBrowser::setInitialPageIndex(size_t index) {
    current_ = photos_.empty() ? 0 : std::min(index, photos_.size() - 1);
    if (isViewLoaded()) showPhotoAtIndex(current_);
}

ImageView* PhotoBrowser::currentImageView() const {
    return current_ < pageImages_.size() ? pageImages_[current_].get() : nullptr;
}

void PhotoBrowser::loadView() {
    ViewController::loadView();
    View* root = view();
    root->setBackgroundColor(Color::black());
    paging_ = std::make_shared<ScrollView>(root->bounds());
    paging_->setPagingEnabled(true);
    paging_->setShowsHorizontalScrollIndicator(false);
    paging_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    paging_->setDelegate(sharedAs<ScrollViewDelegate>());
    root->addSubview(paging_);

    caption_ = std::make_shared<Label>();
    caption_->setTextColor(Color::white());
    caption_->setFont(Font::system(15));
    caption_->setTextAlignment(TextAlignment::Center);
    caption_->setNumberOfLines(2);
    root->addSubview(caption_);

    position_ = std::make_shared<Label>();
    position_->setTextColor(Color::white());
    position_->setFont(Font::system(15));
    position_->setTextAlignment(TextAlignment::Center);
    root->addSubview(position_);

    done_ = std::make_shared<Button>(ButtonType::System);
    done_->setTitle("完成");
    done_->setTitleColor(Color::white());
    std::weak_ptr<PhotoBrowser> weak =
        std::static_pointer_cast<PhotoBrowser>(sharedAs<ViewController>());
    done_->addAction(ControlEventTouchUpInside, [weak] {
        if (auto self = weak.lock()) self->done();
    });
    root->addSubview(done_);
    setCloseControl(done_);

    toolbar_ = std::make_shared<View>();
    toolbar_->setBackgroundColor(Color::rgba(0, 0, 0, 0.5));
    delete_ = std::make_shared<Button>(ButtonType::System);
    delete_->setTitle("删除");
    delete_->setTitleColor(Color::white());
    delete_->addAction(ControlEventTouchUpInside, [weak] {
        if (auto self = weak.lock()) self->deleteThisImage();
    });
    toolbar_->addSubview(delete_);
    root->addSubview(toolbar_);
    rebuildPages();
}

void PhotoBrowser::rebuildPages() {
    for (auto& p : pages_) p->removeFromSuperview();
    pages_.clear();
    pageImages_.clear();
    std::weak_ptr<PhotoBrowser> weak =
        std::static_pointer_cast<PhotoBrowser>(sharedAs<ViewController>());
    for (size_t i = 0; i < photos_.size(); ++i) {
        auto page = std::make_shared<ScrollView>();
        page->setMinimumZoomScale(1);
        page->setMaximumZoomScale(3);
        page->setDelegate(sharedAs<ScrollViewDelegate>());
        auto image = std::make_shared<ImageView>();
        image->setContentMode(ContentMode::ScaleAspectFit);
        image->setImage(photos_[i]->image());
        page->addSubview(image);
        paging_->addSubview(page);
        pages_.push_back(page);
        pageImages_.push_back(image);
        std::weak_ptr<ImageView> weakImage = image;
        std::weak_ptr<BrowserPhoto> weakPhoto = photos_[i];
        photos_[i]->changed_ = [weakImage, weakPhoto] {
            auto iv = weakImage.lock();
            auto photo = weakPhoto.lock();
            if (iv && photo) iv->setImage(photo->image());
        };
    }
    view()->setNeedsLayout();
    updateLabels();
}

void PhotoBrowser::viewDidLayoutSubviews() {
    Rect b = view()->bounds();
    paging_->setFrame(b);
    for (size_t i = 0; i < pages_.size(); ++i) {
        pages_[i]->setFrame({b.width() * double(i), 0, b.width(), b.height()});
        if (pages_[i]->zoomScale() == 1) {
            pageImages_[i]->setTransform(AffineTransform::identity());
            pageImages_[i]->setFrame({0, 0, b.width(), b.height()});
            pages_[i]->setContentSize(b.size);
        }
    }
    paging_->setContentSize({b.width() * double(pages_.size()), b.height()});
    if (!paging_->isDragging() && !paging_->isDecelerating()) {
        paging_->setContentOffset({b.width() * double(current_), 0});
    }
    done_->setFrame({b.width() - 70, 20, 60, 44});
    position_->setFrame({70, 20, b.width() - 140, 44});
    toolbar_->setFrame({0, b.height() - 44, b.width(), 44});
    toolbar_->setHidden(!showsDelete_);
    delete_->setFrame({b.width() - 70, 0, 60, 44});
    caption_->setFrame({10, b.height() - 104, b.width() - 20, 56});
}

void PhotoBrowser::updateLabels() {
    if (!position_) return;
    if (photos_.empty()) {
        position_->setText("");
        caption_->setText("");
        return;
    }
    char buf[48];
    std::snprintf(buf, sizeof buf, "%zu / %zu", current_ + 1, photos_.size());
    position_->setText(buf);
    caption_->setText(photos_[current_]->caption());
}

void PhotoBrowser::showPhotoAtIndex(size_t index) {
    if (photos_.empty()) return;
    current_ = std::min(index, photos_.size() - 1);
    if (!isViewLoaded()) return;
    // Pages turned away from go back to their whole photo.
    for (size_t i = 0; i < pages_.size(); ++i) {
        if (i != current_ && pages_[i]->zoomScale() != 1) pages_[i]->setZoomScale(1);
    }
    updateLabels();
    view()->setNeedsLayout();
    view()->layoutIfNeeded();
    paging_->setContentOffset({paging_->bounds().width() * double(current_), 0});
    if (auto d = delegate_.lock()) d->photoBrowserDidShowPhotoAtIndex(*this, current_);
}

void PhotoBrowser::scrollViewDidEndDecelerating(ScrollView& scrollView) {
    if (&scrollView != paging_.get() || photos_.empty()) return;
    double w = scrollView.bounds().width();
    if (w <= 0) return;
    double page = std::floor(scrollView.contentOffset().x / w + 0.5);
    page = std::clamp(page, 0.0, double(photos_.size() - 1));
    if (size_t(page) != current_) showPhotoAtIndex(size_t(page));
}

View* PhotoBrowser::viewForZoomingInScrollView(ScrollView& scrollView) {
    for (size_t i = 0; i < pages_.size(); ++i) {
        if (pages_[i].get() == &scrollView) return pageImages_[i].get();
    }
    return nullptr;
}

void PhotoBrowser::deleteThisImage() {
    deleteImageAtIndex(current_);
}

void PhotoBrowser::deleteImageAtIndex(size_t index) {
    OKAVO_ASSERT_MAIN_THREAD();
    consolef("ThisImageIndex---%d", int(index));
    consolef("_currentPhotoIndex---%d", int(current_));
    if (index >= photos_.size()) return;
    auto keep = sharedAs<ViewController>();
    // The one before (index 1 when the first goes), decided before the removal and then
    // kept inside what is left, so two photos less the first show the remaining one.
    size_t next = index == 0 ? 1 : current_ == 0 ? 0 : current_ - 1;
    photos_[index]->changed_ = nullptr;
    photos_.erase(photos_.begin() + std::ptrdiff_t(index));
    if (auto d = delegate_.lock()) d->photoBrowserDidDeletePhotoAtIndex(*this, index);
    if (photos_.empty()) {
        current_ = 0;
        if (isViewLoaded()) rebuildPages();
        done();
        return;
    }
    current_ = std::min(next, photos_.size() - 1);
    if (isViewLoaded()) {
        rebuildPages();
        showPhotoAtIndex(current_);
    }
}

void PhotoBrowser::done() {
    if (auto d = delegate_.lock()) d->photoBrowserWillDismiss(*this, current_);
    if (presentingViewController()) {
        dismissViewController(true);
    }
}

}  // namespace platform
