/*
 * Shows the user's photos full screen, one at a time, on three pages of which the middle one is
 * the current photo. The records come from a load or from the caller; loadData builds the image
 * views and asks the photo library for the previous, current and next photo, and showPicture puts
 * each answer on the pages that show its record. After a swipe the pictures and dates move one
 * page over, the scroll view jumps back to the middle, and only the new neighbour is looked up.
 * currentIndex_ and imageDataArray_ are shared by all of this, so the index is brought back into
 * range whenever the list shrinks. Deleting and sharing work on the current photo.
 */
#include "app/album/ov_pic_view_controller.h"

#include <cmath>
#include <mutex>

#include "app/album/ov_user_data_loader.h"
#include "app/foundation/ov_app_kits.h"
#include "app/foundation/ov_hook.h"
#include "app/foundation/ov_layout_rules.h"
#include "platform/foundation/dates.h"
#include "platform/foundation/log.h"
#include "platform/foundation/runloop.h"
#include "platform/ui/interface.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/screen.h"

using platform::Color;
using platform::LayoutAttribute;
using platform::Rect;

namespace {

using ovlayout::fixed;
using ovlayout::rule;

// One opener for all pagers, built on first use. While none is set, shareButtonPressed stores its
// blocks in recordedShareSheets instead.
OVHook<OVPicViewController::ShareSheetOpener>& shareSheetOpener() {
    static OVHook<OVPicViewController::ShareSheetOpener> opener;
    return opener;
}

// The bar with back, title, date and delete on top; the three pages across the middle;
// the position label and the share button at the bottom.
void registerLayout() {
    static std::once_flag once;
    std::call_once(once, [] {
        platform::registerInterface("OVPicViewController", [](platform::Object* owner) {
            const Rect bounds = platform::Screen::bounds();
            const double w = bounds.width(), h = bounds.height();
            auto view = std::make_shared<platform::View>(bounds);
            view->setBackgroundColor(Color::black());
            OVPicViewController::Outlets o;
            o.scrollView = std::make_shared<platform::ScrollView>(bounds);
            o.scrollView->setPagingEnabled(true);
            // Three widths side by side: the offsets 0, w and 2w are the previous, current and
            // next page.
            o.scrollView->setContentSize({w * 3, h});
            view->addSubview(o.scrollView);
            for (int i = 0; i < 3; ++i) {
                // Each page is a scroll view of its own so that it can zoom between 1 and 3 times
                // without moving its neighbours. The order of scrollViewArray, left to right, is
                // the index that imageViewArray_ and the dates follow.
                auto page = std::make_shared<OVScrollView>(Rect(w * i, 0, w, h));
                page->setMinimumZoomScale(1);
                page->setMaximumZoomScale(3);
                o.scrollView->addSubview(page);
                o.scrollViewArray.push_back(page);
            }
            // Added after the scroll view, so the half-transparent bar lies over the photos.
            auto bar = std::make_shared<platform::View>(Rect(0, 0, w, 64));
            bar->setBackgroundColor(Color::rgb255(0, 0, 0, 0.6));
            view->addSubview(bar);
            rule(bar, LayoutAttribute::Left, view, LayoutAttribute::Left);
            rule(bar, LayoutAttribute::Top, view, LayoutAttribute::Top);
            fixed(bar, LayoutAttribute::Width, w);
            o.barHeigthConst = fixed(bar, LayoutAttribute::Height, 64);
            o.backButton = std::make_shared<platform::Button>(platform::ButtonType::Custom,
                                                              Rect(8, 20, 44, 44));
            o.backButton->setImage(platform::Image::named("back_bar"));
            o.deleteButton = std::make_shared<platform::Button>(platform::ButtonType::Custom,
                                                                Rect(w - 52, 20, 44, 44));
            o.deleteButton->setTitle("删除");
            o.deleteButton->setTitleColor(Color::white());
            o.titleLabel = std::make_shared<platform::Label>(Rect(60, 22, w - 120, 22));
            o.titleLabel->setFont(platform::Font::boldSystem(16));
            o.subTitleLabel = std::make_shared<platform::Label>(Rect(60, 44, w - 120, 16));
            o.subTitleLabel->setFont(platform::Font::system(11));
            for (const auto& l : {o.titleLabel, o.subTitleLabel}) {
                l->setTextColor(Color::white());
                l->setTextAlignment(platform::TextAlignment::Center);
            }
            for (const auto& v : std::initializer_list<std::shared_ptr<platform::View>>{
                     o.backButton, o.deleteButton, o.titleLabel, o.subTitleLabel})
                bar->addSubview(v);
            o.pageLabel = std::make_shared<platform::Label>(Rect(0, 0, 80, 20));
            o.pageLabel->setTextColor(Color::white());
            o.pageLabel->setText("0/0");
            o.shareButton = std::make_shared<platform::Button>();
            o.shareButton->setTitle("分享");
            o.shareButton->setTitleColor(Color::white());
            o.shareButton->setBackgroundImage(
                platform::Image::filled({20, 20}, Color::rgb255(0, 174, 255)));
            view->addSubview(o.pageLabel);
            view->addSubview(o.shareButton);
            rule(o.pageLabel, LayoutAttribute::Left, view, LayoutAttribute::Left, 16);
            rule(o.pageLabel, LayoutAttribute::CenterY, o.shareButton, LayoutAttribute::CenterY);
            fixed(o.pageLabel, LayoutAttribute::Width, 80);
            fixed(o.pageLabel, LayoutAttribute::Height, 20);
            // Written from the view to the button so that the gap is a positive number: the view's
            // right edge is the button's plus 16. The bottom rule below works likewise with 20.
            rule(view, LayoutAttribute::Right, o.shareButton, LayoutAttribute::Right, 16);
            o.bottomButtonConstr =
                rule(view, LayoutAttribute::Bottom, o.shareButton, LayoutAttribute::Bottom, 20);
            fixed(o.shareButton, LayoutAttribute::Width, 90);
            fixed(o.shareButton, LayoutAttribute::Height, 34);
            // For an owner of another class no outlets are set, and the view is only returned.
            if (auto* screen = dynamic_cast<OVPicViewController*>(owner)) {
                screen->setView(view);
                screen->setOutlets(o);
            }
            return std::vector<std::shared_ptr<platform::Object>>{view};
        });
    });
}

}  // namespace

// Opens on a chosen photo. A negative index becomes 0 and one beyond 32 bits is cut; an index past
// the end of the list can only be corrected in loadData, once the list is known.
std::shared_ptr<OVPicViewController> OVPicViewController::initWithImageSelectedAtIndex(
    int64_t index) {
    auto pager = std::make_shared<OVPicViewController>("OVPicViewController");
    pager->currentIndex_ = index < 0 ? 0 : int32_t(std::min<int64_t>(index, INT32_MAX));
    // Called after make_shared and not from the constructor, because startLoading needs a weak
    // pointer to the pager, and that exists only once a shared pointer owns it.
    pager->startLoading();
    return pager;
}

std::shared_ptr<OVPicViewController> OVPicViewController::initWithNibName(
    const std::string& nibName) {
    auto pager = std::make_shared<OVPicViewController>(nibName);
    pager->startLoading();
    return pager;
}

// Takes a ready list and loads nothing. Setting answered_ makes viewDidLoad draw the pager even
// when the list is empty.
std::shared_ptr<OVPicViewController> OVPicViewController::initWithImageDataArray(
    const Records& records) {
    auto pager = std::make_shared<OVPicViewController>("OVPicViewController");
    pager->imageDataArray_ = records;
    pager->answered_ = true;
    return pager;
}

OVPicViewController::OVPicViewController(std::string nibName)
    : OVBaseViewController(std::move(nibName)) {
    registerLayout();
}

void OVPicViewController::setShareSheetOpener(ShareSheetOpener opener) {
    shareSheetOpener().set(std::move(opener));
}

// Holds the share blocks made while no opener is installed, so they can be called with a tag
// later. The blocks keep their pager weakly, so the list does not keep closed pagers alive.
std::vector<OVPicViewController::ShareButtonBlock>& OVPicViewController::recordedShareSheets() {
    static std::vector<ShareButtonBlock> recorded;
    return recorded;
}

// Every photo of the user, whatever the album tab shows.
void OVPicViewController::startLoading() {
    std::weak_ptr<OVPicViewController> weak = weakAs<OVPicViewController>();
    OVUserDataLoader::getLocalDataArrayWithDataType(
        OVUserDataModel::kSnapshot, 0, INT32_MAX,
        [weak](const OVUserDataLoader::Groups& groups) {
            auto self = weak.lock();
            if (!self) return;
            Records all;
            // The groups are joined in the order they come, so one index runs through all photos.
            for (const auto& g : groups) all.insert(all.end(), g.begin(), g.end());
            self->imageDataArray_ = std::move(all);
            self->answered_ = true;
            // The answer may come before the view exists. Then nothing is drawn here, and
            // viewDidLoad does it because answered_ is set. The pager is locked again, as it may
            // be gone before the main queue gets to this block.
            platform::dispatchMain([weak] {
                if (auto s = weak.lock(); s && s->isViewLoaded()) s->loadData();
            });
        },
        [](const std::string& error) { platform::console("照片读取失败: " + error); });
}

void OVPicViewController::viewDidLoad() {
    OVBaseViewController::viewDidLoad();
    // Photos show on black, not on the base screen's grey.
    view()->setBackgroundColor(Color::black());
    if (o_.shareButton) {
        // The small filled picture is made stretchable, so that it covers the whole button with
        // its edges kept.
        if (auto image = o_.shareButton->backgroundImage(platform::ControlStateNormal))
            o_.shareButton->setBackgroundImage(image->resizable({5, 8, 8, 8}));
    }
    // Before iOS 7 the bar has no status bar to cover, so it loses those 20 points: 64 - 20 = 44.
    if (!platform::Screen::systemVersionAtLeast(7) && o_.barHeigthConst)
        o_.barHeigthConst->setConstant(44);
    // The outer scroll view and the three pages report to the same object, so the delegate methods
    // below must check which one is calling.
    if (o_.scrollView) o_.scrollView->setDelegate(weakAs<platform::ScrollViewDelegate>());
    for (const auto& page : o_.scrollViewArray)
        page->setDelegate(weakAs<platform::ScrollViewDelegate>());
    std::weak_ptr<OVPicViewController> weak = weakAs<OVPicViewController>();
    // Ties a button to a member function. A button the layout left out is skipped, and the pager
    // is held weakly because it owns the buttons.
    auto wire = [weak](const std::shared_ptr<platform::Button>& b,
                       void (OVPicViewController::*action)()) {
        if (!b) return;
        b->addTarget(platform::ControlEventTouchUpInside, [weak, action](platform::Control&) {
            if (auto self = weak.lock()) ((*self).*action)();
        });
    };
    wire(o_.backButton, &OVPicViewController::leftBarButtonPressed);
    wire(o_.deleteButton, &OVPicViewController::rightBarButtonPressed);
    wire(o_.shareButton, &OVPicViewController::shareButtonPressed);
    // The list may have come before the view, also when it is empty ("1/0").
    if (answered_ || !imageDataArray_.empty()) loadData();
}

// Steps back around the ring: with 5 photos, 0 leads to 4. For an empty list the result is -1,
// which lookUp turns away.
int32_t OVPicViewController::previous(int32_t i) const {
    const auto n = int32_t(imageDataArray_.size());
    return i <= 0 ? n - 1 : i - 1;
}

// Steps forward around the ring: with 5 photos, 4 leads to 0. The empty list is handled apart
// because a remainder by zero is undefined.
int32_t OVPicViewController::next(int32_t i) const {
    const auto n = int32_t(imageDataArray_.size());
    return n == 0 ? 0 : (i + 1) % n;
}

void OVPicViewController::updatePageLabel() {
    if (o_.pageLabel)
        o_.pageLabel->setText(std::to_string(currentIndex_ + 1) + "/" +
                              std::to_string(imageDataArray_.size()));
}

// Puts the middle page in view without animation, so the jump after a turn is not seen as a
// movement.
void OVPicViewController::centre() {
    if (!o_.scrollView) return;
    o_.scrollView->setContentOffset({o_.scrollView->frame().width(), 0}, false);
}

void OVPicViewController::showPicture(const std::shared_ptr<OVUserDataModel>& record,
                                      const platform::ImagePtr& image, const std::string& date) {
    // Finds the pages by record, not by the index that was asked for. With two photos and the
    // first one current, the second is both previous and next and fills pages 0 and 2; a single
    // photo fills all three.
    const auto n = int32_t(imageDataArray_.size());
    // An answer can also come when the list is empty or the image views are not made yet; it is
    // dropped then.
    if (n == 0 || imageViewArray_.size() < 3 || currentIndex_ < 0 || currentIndex_ >= n) return;
    // With one or two photos a record fills more than one page.
    const int32_t positions[3] = {previous(currentIndex_), currentIndex_, next(currentIndex_)};
    std::string* dates[3] = {&preSubTitle_, &subTitle_, &nextSubTitle_};
    for (size_t v = 0; v < 3; ++v) {
        if (imageDataArray_[size_t(positions[v])] != record) continue;
        imageViewArray_[v]->setImage(image);
        *dates[v] = date;
        // The dates of the side pages are only stored; a turn moves them into the middle and shows
        // them.
        if (v == 1 && o_.subTitleLabel) o_.subTitleLabel->setText(date);
    }
}

// Asks the library for one photo; showPicture receives the outcome, success or failure. Indexes
// outside the list, such as the -1 that previous gives for an empty one, are ignored.
void OVPicViewController::lookUp(int32_t index) {
    if (index < 0 || size_t(index) >= imageDataArray_.size()) return;
    std::weak_ptr<OVPicViewController> weak = weakAs<OVPicViewController>();
    // Turns may have moved the record to another page by the time the answer comes: it goes
    // to whichever page shows the record then, or nowhere.
    const auto record = imageDataArray_[size_t(index)];
    photoLibrary_.assetForURL(
        record->filePath().value_or(""),
        [weak, record](std::shared_ptr<ALAsset> asset) {
            auto self = weak.lock();
            if (!self) return;
            // A photo that left the library shows no picture and no date.
            platform::ImagePtr image = asset ? asset->fullResolutionImage() : nullptr;
            std::string date =
                asset ? platform::formatDate(asset->creationDate(), "yyyy-MM-dd HH:mm:ss") : "";
            self->showPicture(record, image, date);
        },
        [weak, record](const std::string& error) {
            platform::console("照片读取失败: " + error);
            // No stale picture stays on a page whose photo could not be read.
            if (auto self = weak.lock()) self->showPicture(record, nullptr, "");
        });
}

// Draws the pager from the list, at first and again after each deletion. It needs the view, so
// callers make sure that it is loaded.
void OVPicViewController::loadData() {
    // Deleting the only photo leaves the index at 0 - 1 = -1. Such an index names no photo, so the
    // pager closes before anything is drawn.
    if (currentIndex_ < 0) {
        close();
        return;
    }
    const auto n = int32_t(imageDataArray_.size());
    // A list that shrank behind the pager's back still shows a photo of it.
    if (n > 0 && currentIndex_ >= n) currentIndex_ = n - 1;
    updatePageLabel();
    centre();
    // Made once and reused by later calls. The frame is 16:9, for example 320 x 180 on a 320-point
    // view, and centred in its page.
    if (imageViewArray_.empty()) {
        const double length = view()->bounds().width();
        for (const auto& page : o_.scrollViewArray) {
            auto image = std::make_shared<platform::ImageView>(Rect(0, 0, length, length * 9 / 16));
            image->setBackgroundColor(Color::clear());
            image->setCenter({page->bounds().width() / 2, page->bounds().height() / 2});
            page->setImageView(image);
            imageViewArray_.push_back(image);
        }
    }
    // An empty list still gets its label, position and image views above, but has no title and
    // nothing to look up.
    if (n == 0 || imageViewArray_.size() < 3) return;
    if (o_.titleLabel)
        o_.titleLabel->setText(imageDataArray_[size_t(currentIndex_)]->title().value_or(""));
    lookUp(previous(currentIndex_));
    lookUp(currentIndex_);
    lookUp(next(currentIndex_));
}

void OVPicViewController::scrollViewDidEndDecelerating(platform::ScrollView& scrollView) {
    if (&scrollView != o_.scrollView.get()) return;
    const double width = scrollView.frame().width();
    // The page is the whole part of offset / width: at 320 points wide, 0 is page 0, 320 is page 1
    // and 640 is page 2. A width of zero cannot be divided by and counts as the middle, so no turn
    // happens.
    const int page = width > 0 ? int(std::trunc(scrollView.contentOffset().x / width)) : 1;
    const auto n = int32_t(imageDataArray_.size());
    // The swipe sprang back, or there is nothing to turn. Title and date are written again and the
    // scroll view is lined up on the middle page.
    if (page == 1 || n == 0 || imageViewArray_.size() < 3) {
        if (n > 0 && o_.titleLabel)
            o_.titleLabel->setText(imageDataArray_[size_t(currentIndex_)]->title().value_or(""));
        if (o_.subTitleLabel) o_.subTitleLabel->setText(subTitle_);
        centre();
        return;
    }
    // The pages stay where they are while the pictures change places, so a zoom left on a page
    // would apply to the next picture it gets.
    for (const auto& p : o_.scrollViewArray) p->setZoomScale(1.0);
    // Pictures and dates move with their pages; only the new neighbour is looked up.
    auto& views = imageViewArray_;
    if (page <= 0) {
        // The index moves first and the look-up comes last. showPicture places an answer by the
        // current index, so one that came before the pictures had moved would be overwritten by
        // the move.
        currentIndex_ = previous(currentIndex_);
        // Page 2 must be filled before page 1 is overwritten, and page 1 before page 0. The old
        // last picture waits on page 0 until the look-up replaces it.
        auto last = views[2]->image();
        views[2]->setImage(views[1]->image());
        views[1]->setImage(views[0]->image());
        views[0]->setImage(last);
        // Two swaps turn the dates (P, S, N) into (S, P, N) and then (N, P, S), the same rotation
        // the pictures made. N is left over in front until the new date arrives.
        std::swap(preSubTitle_, subTitle_);
        std::swap(preSubTitle_, nextSubTitle_);
        lookUp(previous(currentIndex_));
    } else {
        // The mirror image of the turn back: at the last of 5 photos the index goes from 4 to 0,
        // and photo 1 is looked up as the new next one.
        currentIndex_ = next(currentIndex_);
        auto first = views[0]->image();
        views[0]->setImage(views[1]->image());
        views[1]->setImage(views[2]->image());
        views[2]->setImage(first);
        // Here (P, S, N) becomes (S, P, N) and then (S, N, P), so the next date reaches the middle
        // and the left-over P waits at the end.
        std::swap(preSubTitle_, subTitle_);
        std::swap(subTitle_, nextSubTitle_);
        lookUp(next(currentIndex_));
    }
    updatePageLabel();
    if (o_.subTitleLabel) o_.subTitleLabel->setText(subTitle_);
    centre();
    if (o_.titleLabel)
        o_.titleLabel->setText(imageDataArray_[size_t(currentIndex_)]->title().value_or(""));
}

// A drag released without momentum brings no deceleration and so no end of one; the turn is then
// handled at once. Otherwise it waits for the other callback, so a swipe is not counted twice.
void OVPicViewController::scrollViewDidEndDragging(platform::ScrollView& scrollView,
                                                   bool willDecelerate) {
    if (!willDecelerate) scrollViewDidEndDecelerating(scrollView);
}

// Gives each page its own image view to enlarge. The outer scroll view is not in the array and
// gets null, so it does not zoom. Both lengths are tested because the image views do not exist
// before loadData.
platform::View* OVPicViewController::viewForZoomingInScrollView(platform::ScrollView& scrollView) {
    for (size_t i = 0; i < o_.scrollViewArray.size() && i < imageViewArray_.size(); ++i)
        if (o_.scrollViewArray[i].get() == &scrollView) return imageViewArray_[i].get();
    return nullptr;
}

void OVPicViewController::close() {
    // Pushed on a stack it pops; presented (as both openers do) it is dismissed.
    if (auto* nav = navigationController();
        nav && !nav->viewControllers().empty() && nav->viewControllers().front().get() != this) {
        nav->popViewController(true);
        return;
    }
    dismissViewController(true);
}

void OVPicViewController::leftBarButtonPressed() {
    close();
}

// Only asks. Which photo goes is decided by currentIndex_ when the answer comes.
void OVPicViewController::rightBarButtonPressed() {
    OVAlertView::show(std::string(), std::string("删除照片？"), weak_from_this(), 0, this,
                      std::string("取消"), std::string("确定"), std::nullopt, kDeleteAlertTag);
}

void OVPicViewController::alertViewClickedButtonAtIndex(OVAlertView& alert, int buttonIndex) {
    if (alert.alertTag() != kDeleteAlertTag || buttonIndex != 1) return;
    // Nothing to delete in an empty pager (or one whose list changed under the alert).
    if (currentIndex_ < 0 || size_t(currentIndex_) >= imageDataArray_.size()) return;
    const auto record = imageDataArray_[size_t(currentIndex_)];
    // The stored record goes first and the list follows only on success, so the pager does not
    // drop a photo that is still in the store.
    if (!OVUserDataLoader::deleteRecords({record->modelID()}, {record->filePath().value_or("")})) {
        // Still stored, so still shown.
        showToast(1, OVUserDataLoader::kDeleteFailedText);
        return;
    }
    // Tells the listener whether the deleted photo was the first of the list. It must run before
    // the index is adjusted below, which can turn 1 into 0.
    if (deleteBlock_) deleteBlock_(currentIndex_ == 0);
    imageDataArray_.erase(imageDataArray_.begin() + currentIndex_);
    // After the erase the index already names the following photo, except at the end: deleting
    // index 2 of 3 leaves two photos, so it steps back to 1. With none left it becomes -1 and the
    // pager closes.
    if (size_t(currentIndex_) == imageDataArray_.size())
        currentIndex_ = int32_t(imageDataArray_.size()) - 1;
    if (!imageDataArray_.empty())
        loadData();
    else
        close();
}

void OVPicViewController::shareButtonPressed() {
    std::weak_ptr<OVPicViewController> weak = weakAs<OVPicViewController>();
    // Run when the user picks a target, with the target as tag. The index is read then and not
    // when the button was pressed, so the photo shared is the one current at that moment.
    ShareButtonBlock block = [weak](int tag) {
        auto self = weak.lock();
        if (!self) return;
        const int32_t i = self->currentIndex_;
        if (i < 0 || size_t(i) >= self->imageDataArray_.size()) return;
        // Stays up while the photo is read; both answers below take it down, also when the photo
        // is no longer in the library.
        self->showToast(0, "");
        self->photoLibrary_.assetForURL(
            self->imageDataArray_[size_t(i)]->filePath().value_or(""),
            [weak, tag](std::shared_ptr<ALAsset> asset) {
                auto s = weak.lock();
                if (!s) return;
                s->dismissToast();
                if (!asset) {
                    platform::console("分享的照片已不在相册中");
                    return;
                }
                s->shareAtIndex(tag, asset->aspectRatioThumbnail(), asset->fullResolutionImage());
            },
            [weak](const std::string& error) {
                if (auto s = weak.lock()) s->dismissToast();
                platform::console("分享的照片读取失败: " + error);
            });
    };
    if (ShareSheetOpener opener = shareSheetOpener().get())
        opener(std::move(block));
    else
        recordedShareSheets().push_back(std::move(block));
}

// Sends the photo to WeChat. Index 0 and 1 become the scene of the same number after a check of
// their own; any other index ends without a message.
void OVPicViewController::shareAtIndex(int index, const platform::ImagePtr& thumbImage,
                                       const platform::ImagePtr& image) {
    auto& kit = WeChatKit::shared();
    // Needs no starting value, since each branch below either sets it or returns.
    int scene;
    if (index == 1) {
        if (!kit.isWXAppSupportApi()) {
            showToast(1, kNoWeChatApiText);
            return;
        }
        scene = 1;
    } else if (index == 0) {
        // Opening the app is also the test for it: if it cannot be opened, the user gets a text
        // and nothing is sent.
        if (!kit.openWXApp()) {
            showToast(1, kNoWeChatText);
            return;
        }
        scene = 0;
    } else {
        return;
    }
    SendMessageToWXReq request;
    // Marks the request as a media message, so the thumbnail and data set below are used rather
    // than a text. A null image is sent as empty data.
    request.bText = false;
    request.scene = scene;
    request.message.thumbImage = thumbImage;
    request.message.imageData = image ? image->encodePng() : std::vector<uint8_t>{};
    kit.sendReq(request);
}
