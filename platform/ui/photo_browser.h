#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/basic_views.h"
#include "platform/ui/control.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/view_controller.h"

namespace platform {

// One photo of the browser. Its picture may come later (read on a worker, handed over on
// the main loop); the browser shows it as soon as it is set.
class BrowserPhoto : public Object {
  public:
    explicit BrowserPhoto(ImagePtr image = nullptr, std::string caption = {})
        : image_(std::move(image)), caption_(std::move(caption)) {}
    static std::shared_ptr<BrowserPhoto> make(ImagePtr image, std::string caption = {}) {
        return std::make_shared<BrowserPhoto>(std::move(image), std::move(caption));
    }

    const ImagePtr& image() const { return image_; }
    void setImage(ImagePtr image);
    const std::string& caption() const { return caption_; }
    void setCaption(std::string c) { caption_ = std::move(c); }
    // The view the photo is opened from (a row's picture), not kept alive.
    View* sourceView() const { return sourceView_.lock().get(); }
    void setSourceView(const std::shared_ptr<View>& v) { sourceView_ = v; }

  private:
    friend class PhotoBrowser;
    ImagePtr image_;
    std::string caption_;
    std::weak_ptr<View> sourceView_;
    std::function<void()> changed_;
};

class PhotoBrowser;

class PhotoBrowserDelegate {
  public:
    virtual ~PhotoBrowserDelegate() = default;
    virtual void photoBrowserDidShowPhotoAtIndex(PhotoBrowser& browser, size_t index) {}
    // After the photo left the list (its index then), before the next one shows.
    virtual void photoBrowserDidDeletePhotoAtIndex(PhotoBrowser& browser, size_t index) {}
    virtual void photoBrowserWillDismiss(PhotoBrowser& browser, size_t index) {}
};

// A full-screen photo browser: one page per photo in a paging scroll view that zooms the
// photo on show, a caption, a position label, a done button and a toolbar with a delete
// button. It is presented over the app and dismisses itself with done, or when the last
// photo was deleted.
class PhotoBrowser : public ViewController, public ScrollViewDelegate {
  public:
    explicit PhotoBrowser(std::vector<std::shared_ptr<BrowserPhoto>> photos);

    const std::vector<std::shared_ptr<BrowserPhoto>>& photos() const { return photos_; }
    size_t numberOfPhotos() const { return photos_.size(); }
    size_t currentIndex() const { return current_; }
    // Out-of-range indexes go to the nearest photo.
    void setInitialPageIndex(size_t index);
    void showPhotoAtIndex(size_t index);
    bool displaysDeleteButton() const { return showsDelete_; }
    void setDisplaysDeleteButton(bool v) { showsDelete_ = v; }

    void setDelegate(std::weak_ptr<PhotoBrowserDelegate> d) { delegate_ = std::move(d); }

    // The toolbar's delete button: deletes the photo on show.
    void deleteThisImage();
    // Removes the photo at `index` and shows the one before it (the second one when the
    // first was removed), kept inside what is left; with nothing left the browser closes.
    // An index past the end is ignored. Writes the two indexes to the console first.
    virtual void deleteImageAtIndex(size_t index);
    // The done button.
    void done();

    // Parts, for tests and the renderer.
    ScrollView* pagingScrollView() const { return paging_.get(); }
    ImageView* currentImageView() const;
    Label* captionLabel() const { return caption_.get(); }
    Label* positionLabel() const { return position_.get(); }
    Button* deleteButton() const { return delete_.get(); }
    Button* doneButton() const { return done_.get(); }

    void loadView() override;
    void viewDidLayoutSubviews() override;
    StatusBarStyle preferredStatusBarStyle() const override { return StatusBarStyle::LightContent; }
    bool prefersStatusBarHidden() const override { return true; }

    // ScrollViewDelegate: the paging view turns pages, each page's view zooms its photo.
    void scrollViewDidEndDecelerating(ScrollView& scrollView) override;
    View* viewForZoomingInScrollView(ScrollView& scrollView) override;

  private:
    void rebuildPages();
    void updateLabels();

    std::vector<std::shared_ptr<BrowserPhoto>> photos_;
    size_t current_ = 0;
    bool showsDelete_ = true;
    std::weak_ptr<PhotoBrowserDelegate> delegate_;
    std::shared_ptr<ScrollView> paging_;
    std::vector<std::shared_ptr<ScrollView>> pages_;
    std::vector<std::shared_ptr<ImageView>> pageImages_;
    std::shared_ptr<Label> caption_, position_;
    std::shared_ptr<View> toolbar_;
    std::shared_ptr<Button> delete_, done_;
};

}  // namespace platform
