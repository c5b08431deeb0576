/*
 * Runs the public camera page with two tables, side 0 for the latest and side 1 for the hottest
 * cameras, one of them shown at a time. The side in chooseTap_ selects the table, the list and the
 * request. Pulling down reloads that side from page 0, and pulling up asks for its next page;
 * answers come back through weak captures and are checked against the side shown by then. While
 * publicState_ and deviceInfo_ are set, an answer for the latest side puts that camera on top and
 * reveals a tips cover for a short time. The tables exist only once the view has loaded.
 */
#include "app/sharing/ov_hot_view_controller.h"

#include <algorithm>

#include "app/foundation/ov_hook.h"
#include "app/model/ov_device_info.h"
#include "app/foundation/ov_input_widgets.h"
#include "app/foundation/ov_refresh.h"
#include "app/service/ov_base_manager.h"
#include "app/model/ov_user_info.h"
#include "app/sharing/ov_hot_cell.h"
#include "app/sharing/ov_public_device_manager.h"
#include "platform/foundation/dates.h"
#include "platform/ui/image.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/screen.h"
#include "platform/ui/tab_bar_controller.h"

using platform::Color;
using platform::IndexPath;
using platform::Rect;
using platform::TableView;

namespace {

// Tells the user that the network may be slow, that no public camera could be fetched and to try
// again later. The text below says that there are no more cameras.
constexpr const char* kErrorText = "可能您当前的网速较慢，暂时没有获取到开放的摄像机，请稍后重试";
constexpr const char* kNoMoreText = "亲，没有更多的摄像机咯!";

// Shared by all controllers and created on first use. While it holds no opener, a row tap pushes
// the plain screen instead.
OVHook<OVHotViewController::LiveViewOpener>& liveViewOpener() {
    static OVHook<OVHotViewController::LiveViewOpener> opener;
    return opener;
}

OVPublicDeviceManager& manager() {
    return OVPublicDeviceManager::sharedPublicDeviceManager();
}

// Until the live view opens public cameras, the tap lands on a plain screen named after
// the camera.
std::shared_ptr<platform::ViewController> standInLiveView(const std::shared_ptr<OVDeviceInfo>& d) {
    auto screen = std::make_shared<OVBaseViewController>("OVPlayVideoViewController");
    screen->setTitle(d->titlePub().value_or(""));
    return screen;
}

// Removes only the first match, skips null entries and keeps the order of the rest. Without a
// match the list stays as it is.
void removeFirstWithSn(OVHotViewController::Devices& list, const std::optional<std::string>& sn) {
    auto it =
        std::find_if(list.begin(), list.end(), [&](const auto& d) { return d && d->sn() == sn; });
    if (it != list.end()) list.erase(it);
}

}  // namespace

std::shared_ptr<OVHotViewController> OVHotViewController::init() {
    return std::make_shared<OVHotViewController>();
}

// Both flags mean that a side has not been loaded yet. loadMore clears the first and ChooseView
// the second.
OVHotViewController::OVHotViewController() : firstLatestLoad_(true), firstHotLoad_(true) {}

void OVHotViewController::setLiveViewOpener(LiveViewOpener opener) {
    liveViewOpener().set(std::move(opener));
}

const std::shared_ptr<OVHotViewController::Devices>& OVHotViewController::latestList() {
    if (!latestList_) latestList_ = std::make_shared<Devices>();
    return latestList_;
}

const std::shared_ptr<OVHotViewController::Devices>& OVHotViewController::hotList() {
    if (!hotList_) hotList_ = std::make_shared<Devices>();
    return hotList_;
}

// Calls the getter first so that the pointer is not null, then returns the member itself, because
// loadMoreOld assigns a new list through the reference. Any side but 1 means the latest list.
std::shared_ptr<OVHotViewController::Devices>& OVHotViewController::listOf(int32_t side) {
    if (side == 1) {
        hotList();
        return hotList_;
    }
    latestList();
    return latestList_;
}

// Null until addTableView has run, so callers check isViewLoaded first.
TableView* OVHotViewController::tableOf(int32_t side) const {
    return side == 1 ? hotTableView_.get() : latestTableView_.get();
}

// The cell class, its reuse identifier and the row height all follow this test. They must agree,
// or the cell's content would not fit its row.
bool OVHotViewController::tallScreen() {
    return platform::Screen::bounds().size.height >= 667;
}

const std::shared_ptr<OVChooseView>& OVHotViewController::chooseView() {
    if (!chooseView_) {
        // The titles read latest and hottest, for sides 0 and 1.
        chooseView_ = OVChooseView::initWithOrigin({50, 10}, "最新", "最热");
        chooseView_->setDelegate(weakAs<OVChooseViewDelegate>());
    }
    return chooseView_;
}

void OVHotViewController::viewDidLoad() {
    OVBaseViewController::viewDidLoad();
    addTableView();
    addErrorView();
    navigationItem().setTitleView(chooseView());
    // Must be set before the refresh below starts, because loadMore asks for whichever side this
    // holds.
    chooseTap_ = 0;
    if (latestList()->empty() && firstLatestLoad_) {
        latestTableView_->refreshHeader()->beginRefreshing();
    }
}

void OVHotViewController::addTableView() {
    // The controller owns the tables, and each table its header and footer with their actions, so
    // a strong capture would close a cycle.
    std::weak_ptr<OVHotViewController> weak = sharedAs<OVHotViewController>();
    auto make = [&] {
        auto table = std::make_shared<TableView>(view()->bounds(), platform::TableViewStyle::Plain);
        table->setAutoresizingMask(platform::AutoresizingFlexibleWidth |
                                   platform::AutoresizingFlexibleHeight);
        table->setBackgroundColor(Color::rgb255(223, 226, 231));
        table->setSeparatorStyle(platform::TableViewCellSeparatorStyle::None);
        table->setSeparatorInset(platform::EdgeInsets{});
        table->setShowsVerticalScrollIndicator(false);
        table->setDataSource(weakAs<platform::TableViewDataSource>());
        table->setDelegate(weakAs<platform::TableViewDelegate>());
        table->setRefreshHeader(OVRefreshHeader::withAction([weak] {
            if (auto self = weak.lock()) self->loadMore();
        }));
        table->setRefreshFooter(OVRefreshFooter::withAction([weak] {
            if (auto self = weak.lock()) self->loadMoreOld();
        }));
        view()->addSubview(table);
        return table;
    };
    latestTableView_ = make();
    hotTableView_ = make();
    hotTableView_->setHidden(true);
}

void OVHotViewController::addErrorView() {
    auto error = std::make_shared<platform::View>(view()->bounds());
    error->setAutoresizingMask(platform::AutoresizingFlexibleWidth |
                               platform::AutoresizingFlexibleHeight);
    // The error view is added after the tables and covers them. With interaction off, touches go
    // through it, so the table underneath can still be pulled to refresh.
    error->setUserInteractionEnabled(false);
    const platform::Size size = view()->bounds().size;
    auto picture = std::make_shared<platform::ImageView>(platform::Image::named("find_error"));
    // Centred in the view: at width 320 the picture starts at x 126.25 and the text at x 50, 10
    // points below the picture.
    picture->setFrame(Rect{(size.width - 67.5) / 2, (size.height - 97) / 2, 67.5, 97});
    auto text = std::make_shared<platform::Label>();
    text->setFrame(Rect{(size.width - 220) / 2, picture->frame().origin.y + 97 + 10, 220, 40});
    text->setText(kErrorText);
    text->setFont(platform::Font::system(14));
    text->setTextColor(Color::white(135.0 / 255));
    text->setNumberOfLines(0);
    text->setTextAlignment(platform::TextAlignment::Center);
    error->addSubview(picture);
    error->addSubview(text);
    view()->addSubview(error);
    errorView_ = error;
}

void OVHotViewController::showTable(int32_t side) {
    latestTableView_->setHidden(side == 1);
    hotTableView_->setHidden(side != 1);
}

// Reloads the shown side from its first page. The success callback goes by the answer's isHot and
// the side shown by then, while the error callback uses the side captured here, so it ends the
// pull this request belongs to.
void OVHotViewController::loadMore() {
    firstLatestLoad_ = false;
    currentHotPage_ = 0;
    currentLatestPage_ = 0;
    const int32_t side = chooseTap_;
    std::weak_ptr<OVHotViewController> weak = sharedAs<OVHotViewController>();
    manager().getPublicDeviceWithCategory(
        0, 0, side,
        [weak](const std::shared_ptr<Devices>& list, int32_t, bool isHot) {
            auto self = weak.lock();
            // By the time of the answer the page may be gone or its views not loaded, and the
            // table pointers are usable only with loaded views.
            if (!self || !self->isViewLoaded()) return;
            self->errorView_->setHidden(true);
            self->errorState_ = false;
            TableView* table = nullptr;
            if (isHot && self->chooseTap_ == 1) {
                self->showTable(1);
                self->hotList_ = list;
                table = self->hotTableView_.get();
            } else if (!isHot && self->chooseTap_ == 0) {
                // The list is taken over by pointer, so the edits made to it below show up in the
                // table as well.
                self->latestList_ = list;
                if (self->publicState_ && self->deviceInfo_) {
                    // Removing before inserting lists the camera once even if the answer already
                    // holds it: with B published, A B C becomes B A C.
                    removeFirstWithSn(*list, self->deviceInfo_->sn());
                    list->insert(list->begin(), self->deviceInfo_);
                    self->showTable(0);
                    if (auto c = self->cover_.lock()) c->setHidden(false);
                    // A further answer restarts the wait, so the timer of an earlier one cannot
                    // take the cover down too soon.
                    self->coverRemoval_.cancel();
                    self->coverRemoval_ = platform::mainQueue().after(2, [weak] {
                        if (auto s = weak.lock()) s->removeCover();
                    });
                }
                table = self->latestTableView_.get();
            } else {
                // The answer of the side no longer shown: its list stays, but its pull ends,
                // or the latest table would count as refreshing and refuse every row tap.
                self->tableOf(isHot ? 1 : 0)->refreshHeader()->endRefreshing();
                return;
            }
            table->reloadData();
            table->refreshHeader()->endRefreshing();
            // loadMoreOld drops the footer when no further page exists. A fresh first page makes
            // paging possible again, so the footer is put back.
            if (!table->refreshFooter()) {
                table->setRefreshFooter(OVRefreshFooter::withAction([weak] {
                    if (auto s = weak.lock()) s->loadMoreOld();
                }));
            }
        },
        [weak, side](const std::string& message) {
            auto self = weak.lock();
            if (!self || !self->isViewLoaded()) return;
            self->showToast(2, message);
            self->showTable(side);
            self->tableOf(side)->refreshHeader()->endRefreshing();
            self->reloadData();
        });
}

void OVHotViewController::loadMoreOld() {
    const int32_t side = chooseTap_;
    // The page number is worked out here but counted up only in the success callback, so a failed
    // request is repeated for the same page. Page 0 belongs to loadMore; the first call after a
    // refresh asks for page 1.
    const int32_t page = side == 0 ? currentLatestPage_ + 1 : side == 1 ? currentHotPage_ + 1 : 0;
    // Sizes at the time of the request, compared with the answer to notice a list that has become
    // shorter meanwhile.
    const size_t latestBefore = latestList()->size();
    const size_t hotBefore = hotList()->size();
    std::weak_ptr<OVHotViewController> weak = sharedAs<OVHotViewController>();
    manager().getPublicDeviceWithCategory(
        0, page, side,
        [weak, latestBefore, hotBefore](const std::shared_ptr<Devices>& list, int32_t newCount,
                                        bool isHot) {
            auto self = weak.lock();
            if (!self || !self->isViewLoaded()) return;
            const int32_t side = self->chooseTap_;
            // An answer for a side no longer shown is dropped and its page number left alone.
            if ((side == 1) != isHot || (side != 0 && side != 1)) return;
            self->showTable(side);
            self->listOf(side) = list;
            TableView* table = self->tableOf(side);
            table->reloadData();
            if (auto* footer = table->refreshFooter()) footer->endRefreshing();
            if (newCount > 0) {
                // The answer stands for the whole list, not just the new page. Growing from 20 to
                // 30 rows moves the page on; a list shorter than at the time of the request, as
                // after a refresh in between, leaves the page number as it is.
                const size_t before = side == 1 ? hotBefore : latestBefore;
                if (list->size() >= before)
                    ++(side == 1 ? self->currentHotPage_ : self->currentLatestPage_);
            } else {
                const double offset = platform::Screen::bounds().size.height == 480 ? 150 : 180;
                showHUDAddedTo(self->view(), kNoMoreText, offset);
                // Without a footer nothing more can be pulled in until loadMore puts one back.
                table->setRefreshFooter(nullptr);
            }
        },
        [weak, side](const std::string& message) {
            auto self = weak.lock();
            if (!self || !self->isViewLoaded()) return;
            if (side == 0 || side == 1) {
                self->showTable(side);
                if (auto* footer = self->tableOf(side)->refreshFooter()) footer->endRefreshing();
            }
            self->showToast(2, message);
        });
}

void OVHotViewController::ChooseView(OVChooseView&, int32_t side) {
    // Set before any refresh starts, since loadMore and the row methods read it.
    chooseTap_ = side;
    if (!isViewLoaded()) return;
    if (OVBaseManager::isReachable()) {
        // Covers the first visit to the hot side. While a published camera is waiting this branch
        // is passed over, and an empty hot list is loaded by the general path below.
        if (side == 1 && hotList()->empty() && firstHotLoad_ && !publicState_) {
            showTable(1);
            firstHotLoad_ = false;
            hotTableView_->refreshHeader()->beginRefreshing();
            return;
        }
        if (side != 0 && side != 1) return;
        showTable(side);
        TableView* table = tableOf(side);
        // An empty side is loaded. A filled one is shown as it stands, after ending any pull still
        // marked as running from before the switch.
        if (listOf(side)->empty()) {
            table->refreshHeader()->beginRefreshing();
            return;
        }
        if (table->refreshHeader()->isRefreshing()) table->refreshHeader()->endRefreshing();
        if (auto* footer = table->refreshFooter(); footer && footer->isRefreshing()) {
            footer->endRefreshing();
        }
        table->reloadData();
        return;
    }
    if (side != 0 && side != 1) return;
    // Offline, nothing is asked for. The error view comes up when the side has no cameras, and the
    // next successful loadMore hides it.
    if (listOf(side)->empty()) errorView_->setHidden(false);
    showTable(side);
    tableOf(side)->reloadData();
}

// Acts only when the network is reachable, and then refreshes the shown side even if it already
// holds cameras. Losing the network leaves the page as it is.
void OVHotViewController::whenNetChanges(const platform::Notification&) {
    if (!isViewLoaded() || !OVBaseManager::isReachable()) return;
    if (chooseTap_ != 0 && chooseTap_ != 1) return;
    showTable(chooseTap_);
    tableOf(chooseTap_)->refreshHeader()->beginRefreshing();
}

// Does nothing before a published camera has been set, since its only edit to the list concerns
// deviceInfo_. The error callback of loadMore calls it too.
void OVHotViewController::reloadData() {
    if (!isViewLoaded() || !deviceInfo_) return;
    if (chooseTap_ != 0 && chooseTap_ != 1) return;
    auto& list = listOf(chooseTap_);
    if (list->empty()) return;
    // Snapshots, camera edits and shares post this notice too: the camera just published
    // stays listed until its publication is stopped.
    if (!deviceInfo_->common()) removeFirstWithSn(*list, deviceInfo_->sn());
    showTable(chooseTap_);
    tableOf(chooseTap_)->reloadData();
}

void OVHotViewController::viewWillAppear(bool animated) {
    OVBaseViewController::viewWillAppear(animated);
    // This flag is cleared only by removeCover, which a successful latest answer schedules. After
    // a failed request it is therefore still set, and the next appearance tries again.
    if (publicState_) {
        if (OVBaseManager::isReachable()) {
            // The hand-over is there to show the published camera: the latest side is asked
            // for again even when it holds cameras, and the answer puts the camera on top and
            // shows the tips. A latest refresh already under way is that one request.
            chooseTap_ = 0;
            showTable(0);
            auto* footer = latestTableView_->refreshFooter();
            if (footer && footer->isRefreshing()) footer->endRefreshing();
            latestTableView_->reloadData();
            latestTableView_->refreshHeader()->beginRefreshing();
        } else {
            ChooseView(*chooseView(), 0);
        }
        // The chooser says what the tables show: the latest side.
        chooseView()->showSide(0, false);
        // The cover is created hidden; the answer to the latest request reveals it and starts the
        // timer that removes it.
        addCover();
    }
}

void OVHotViewController::addCover() {
    // One tips cover at a time, however often the tab appears while the hand-over waits.
    if (auto old = cover_.lock()) old->removeFromSuperview();
    auto* tabs = tabBarController();
    auto cover = std::make_shared<platform::View>(platform::Screen::bounds());
    cover->setBackgroundColor(Color::clear());
    cover->setHidden(true);
    // Placed on the tab bar controller's view, the cover lies over the tab bar too. That view then
    // owns it. Without such a view the cover is destroyed when this function returns, and cover_,
    // being weak, simply locks to null.
    if (tabs && tabs->view()) tabs->view()->addSubview(cover);
    cover_ = cover;
    // loadMore inserts this very record as the top row, so the time, nickname and picture are
    // filled in from the user's own data rather than awaited from the server.
    if (deviceInfo_) {
        deviceInfo_->setPubCreateTime(
            platform::formatDate(platform::wallNow(), "yyyy-MM-dd HH:mm:ss"));
        OVUserInfo& user = OVUserInfo::sharedUser();
        deviceInfo_->setNickName(user.nickname());
        deviceInfo_->setUserIcon(user.head_img());
    }
    auto tips = std::make_shared<platform::ImageView>(platform::Image::named("find_tips"));
    // Without the picture a size of 120 x 30 is assumed, which on a 320-point screen starts at x
    // 100.
    const platform::Size size = tips->image() ? tips->image()->size() : platform::Size{120, 30};
    tips->setFrame(
        Rect{(cover->bounds().size.width - size.width) / 2, 230, size.width, size.height});
    cover->addSubview(tips);
}

// Ends the special treatment of the published camera: later refreshes no longer move it to the top
// and later appearances add no cover. deviceInfo_ is kept because reloadData still needs it.
void OVHotViewController::removeCover() {
    publicState_ = false;
    if (auto c = cover_.lock()) c->removeFromSuperview();
}

// Goes by the shown side, not by the table that asks, so the hidden table is told the same count.
// tableViewCellForRow then gives that table empty records.
int OVHotViewController::tableViewNumberOfRows(TableView&, int) {
    return int(chooseTap_ != 0 ? hotList()->size() : latestList()->size());
}

std::shared_ptr<platform::TableViewCell> OVHotViewController::tableViewCellForRow(TableView& table,
                                                                                  IndexPath path) {
    const bool tall = tallScreen();
    const std::string identifier =
        tall ? OVHotPlusCell::kReuseIdentifier : OVHotCell::kReuseIdentifier;
    // When there is no cell to reuse, one is built here and its maker registered under the same
    // identifier for later requests.
    auto cell = std::dynamic_pointer_cast<OVHotCell>(table.dequeueReusableCell(identifier));
    if (!cell) {
        if (tall) {
            cell = OVHotPlusCell::make();
            table.registerCell(identifier, [] { return OVHotPlusCell::make(); });
        } else {
            cell = OVHotCell::make();
            table.registerCell(identifier, [] { return OVHotCell::make(); });
        }
        cell->setBackgroundColor(Color::clear());
    }
    const auto& list = chooseTap_ != 0 ? hotList() : latestList();
    const bool sideTable = &table == tableOf(chooseTap_);
    // Rows are asked for by index; the list may have changed under the table.
    if (sideTable && path.row >= 0 && size_t(path.row) < list->size() && (*list)[path.row]) {
        cell->setDeviceInfo((*list)[path.row]);
    } else {
        // An empty record instead of null, because setDeviceInfo returns early on null and a
        // reused cell would keep the texts of its previous camera.
        cell->setDeviceInfo(OVDeviceInfo::init());
    }
    return cell;
}

// Must match OVHotCell::layoutSubviews, which derives its frames from the same width and extra
// height. A 320-point short screen gives 180 + 110 = 290, and a 375-point tall one 210.9375 + 119
// = 329.9375.
double OVHotViewController::tableViewHeightForRow(TableView&, IndexPath) {
    return platform::Screen::bounds().size.width * 9 / 16 +
           (tallScreen() ? OVHotPlusCell::kExtraHeight : OVHotCell::kExtraHeight);
}

void OVHotViewController::tableViewDidSelectRow(TableView& table, IndexPath path) {
    const auto& list = chooseTap_ != 0 ? hotList() : latestList();
    if (list->empty()) return;
    table.deselectRow(path, true);
    if (path.row < 0 || size_t(path.row) >= list->size()) return;
    auto device = (*list)[path.row];
    if (!device) return;
    // The answer to a running refresh replaces the list, so taps are refused until it ends. The
    // latest table is tested on the hot side as well.
    if (latestTableView_->refreshHeader()->isRefreshing()) return;

    // The opened screen may keep the block longer than the table or the record lives, so it holds
    // both weakly. The picture it receives becomes the record's thumbnail, which the row then
    // shows without a download.
    std::weak_ptr<TableView> weakTable = std::dynamic_pointer_cast<TableView>(table.sharedView());
    std::weak_ptr<OVDeviceInfo> weakDevice = device;
    auto backBlock = [weakTable, weakDevice, path](platform::ImagePtr picture) {
        auto d = weakDevice.lock();
        if (!d) return;
        d->setThumbnail(picture);
        // The row is reloaded by its position at the time of the tap. The list may have become
        // shorter since, hence the isValid test.
        platform::dispatchMain([weakTable, path] {
            auto t = weakTable.lock();
            if (t && t->isValid(path))
                t->reloadRows({path}, platform::TableViewRowAnimation::Automatic);
        });
    };
    LiveViewOpener opener = liveViewOpener().get();
    auto screen = opener ? opener(device, backBlock) : standInLiveView(device);
    if (!screen || !navigationController()) return;
    screen->setHidesBottomBarWhenPushed(true);
    navigationController()->pushViewController(screen, true);
}
