/*
 * Lists the saved snapshots and clips in titled groups, opens a tapped one in the photo pager or a
 * movie player, and deletes marked ones. A pull on the table's header counts the whole album and
 * then loads the first page; the footer asks for a longer list. Both go through one numbered load,
 * so a late answer cannot replace a newer one. Marks made in the cells collect in a list of ids
 * that drives the bottom strip and the delete. Counting and deleting run on a background queue,
 * and their results come back to the main queue before any member changes. The table and header
 * exist from viewDidLoad on, so several methods return early without them.
 */
#include "app/album/ov_pub_camera_view_controller.h"

#include <algorithm>
#include <cmath>

#include "app/album/ov_pic_view_controller.h"
#include "app/foundation/ov_hook.h"
#include "app/foundation/ov_layout_rules.h"
#include "app/foundation/ov_refresh.h"
#include "platform/foundation/dates.h"
#include "platform/foundation/runloop.h"
#include "platform/media/movie_player.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/refresh.h"
#include "platform/ui/screen.h"
#include "platform/ui/tab_bar_controller.h"
#include "platform/ui/text.h"

using platform::Color;
using platform::IndexPath;
using platform::LayoutAttribute;
using platform::Rect;

namespace {

using ovlayout::fixed;
using ovlayout::rule;

// Points the list must move away from its rest point, contentOffY_, before the header changes
// height. The comparison is strict: a move of 44 changes nothing, 45 does.
constexpr double kCollapseDistance = 44;
constexpr double kExpandedHeight = 197;

// One hook for the whole program, built on first use, so it can be set before any list exists and
// holds for each instance.
OVHook<OVPubCameraViewController::MoviePlayerOpener>& moviePlayerOpener() {
    static OVHook<OVPubCameraViewController::MoviePlayerOpener> opener;
    return opener;
}

}  // namespace

std::shared_ptr<OVPubCameraViewController> OVPubCameraViewController::init() {
    return std::make_shared<OVPubCameraViewController>();
}

OVPubCameraViewController::OVPubCameraViewController() {
    setTitle("保存的截屏");
}

// With no opener set, or an empty one, tableViewDidSelectRow falls back to defaultMoviePlayer.
void OVPubCameraViewController::setMoviePlayerOpener(MoviePlayerOpener opener) {
    moviePlayerOpener().set(std::move(opener));
}

std::shared_ptr<platform::ViewController> OVPubCameraViewController::defaultMoviePlayer(
    const std::string& url) {
    // The player reads files: the clip's own file in the album folder.
    const auto file = ALAssetsLibrary::fileForURL(url);
    auto movie =
        std::make_shared<platform::MoviePlayerViewController>(file ? "file://" + *file : url);
    movie->moviePlayer().setControlStyle(platform::MovieControlStyle::Fullscreen);
    return movie;
}

// Drops the year when the day lies in the year of `now`: 5 March of this year gives "03月05日",
// while an earlier year keeps the full yyyy-MM-dd form. Text that does not parse as a date is
// returned as it came, so the group still gets a title.
std::string OVPubCameraViewController::dayTitle(const std::string& day, double now) {
    const auto date = platform::parseDate(day, "yyyy-MM-dd");
    if (!date) return day;
    if (platform::formatDate(*date, "yyyy") == platform::formatDate(now, "yyyy"))
        return platform::formatDate(*date, "MM月dd日");
    return platform::formatDate(*date, "yyyy-MM-dd");
}

void OVPubCameraViewController::viewDidLoad() {
    OVBaseViewController::viewDidLoad();
    hideNavigationBar();
    auto page = viewPtr();
    page->setBackgroundColor(Color::rgb255(242, 243, 248));
    auto backdrop = std::make_shared<platform::ImageView>(platform::Image::named("log_bcg"));
    // The rule below needs a height even when the picture cannot be found, hence the fallback of
    // 150.
    const double backdropHeight = backdrop->image() ? backdrop->image()->size().height : 150;
    page->addSubview(backdrop);
    rule(backdrop, LayoutAttribute::Left, page, LayoutAttribute::Left);
    rule(backdrop, LayoutAttribute::Right, page, LayoutAttribute::Right);
    rule(backdrop, LayoutAttribute::Top, page, LayoutAttribute::Top);
    fixed(backdrop, LayoutAttribute::Height, backdropHeight);

    tableView_ =
        std::make_shared<platform::TableView>(page->bounds(), platform::TableViewStyle::Plain);
    tableView_->setDataSource(weakAs<platform::TableViewDataSource>());
    tableView_->setDelegate(weakAs<platform::TableViewDelegate>());
    tableView_->setBackgroundColor(page->backgroundColor());
    tableView_->setSeparatorInset({});
    tableView_->setSeparatorStyle(platform::TableViewCellSeparatorStyle::None);
    page->addSubview(tableView_);

    // This controller owns the header view, which keeps the two blocks. A strong reference in them
    // would form a cycle, and neither would be freed.
    std::weak_ptr<OVPubCameraViewController> weak = weakAs<OVPubCameraViewController>();
    topView_ = OVUserDataTopView::viewFromXib();
    topView_->setDeleteBlock(
        [weak](bool deleting) {
            if (auto self = weak.lock()) self->setDeleting(deleting);
        },
        [weak](int tag) {
            auto self = weak.lock();
            if (!self) return;
            // Tag 1 shows snapshots, tag 2 clips, and any other tag the whole album.
            const int32_t type = tag == 1   ? OVUserDataModel::kSnapshot
                                 : tag == 2 ? OVUserDataModel::kClip
                                            : OVUserDataModel::kAll;
            self->refreshLoaclDataWithDataType(type);
        });
    page->addSubview(topView_);
    const double width = page->bounds().width();
    rule(topView_, LayoutAttribute::Left, page, LayoutAttribute::Left);
    rule(topView_, LayoutAttribute::Top, page, LayoutAttribute::Top);
    fixed(topView_, LayoutAttribute::Width, width);
    // Kept in a member because scrollViewDidScroll changes this constant to collapse and expand
    // the header. The list's top hangs on the header's bottom, so it moves along without a rule of
    // its own.
    topLayout_ = fixed(topView_, LayoutAttribute::Height,
                       platform::Screen::bounds().width() <= 320 ? 197 : 200);
    // The menu strip is the header's bottom edge, so the list starts right under it.
    rule(tableView_, LayoutAttribute::Top, topView_, LayoutAttribute::Bottom);
    rule(tableView_, LayoutAttribute::Left, page, LayoutAttribute::Left);
    rule(tableView_, LayoutAttribute::Right, page, LayoutAttribute::Right);
    rule(tableView_, LayoutAttribute::Bottom, page, LayoutAttribute::Bottom);

    addHeaderView();
    addFooterView();
    std::weak_ptr<platform::TableView> table = tableView_;
    // Redraws the rows already loaded and asks the store for nothing, so the list and its page
    // count stay as they are.
    netObserver_ = platform::NotificationCenter::shared().observe(
        kNotificationNetworkChanged, [table](const platform::Notification&) {
            if (auto t = table.lock()) t->reloadData();
        });
    // A list that could not be read (read again at once, after the repair it caused) loads
    // when a repair made elsewhere is done; a list that reads waits for no repair.
    repairObserver_ = platform::NotificationCenter::shared().observe(
        kNotificationStoreRepaired, [weak](const platform::Notification&) {
            auto self = weak.lock();
            if (self && self->readFailed_) self->reloadData();
        });
}

void OVPubCameraViewController::hideNavigationBar() {
    if (auto* nav = navigationController()) nav->setNavigationBarHidden(true, false);
}

void OVPubCameraViewController::viewWillAppear(bool animated) {
    OVBaseViewController::viewWillAppear(animated);
    hideNavigationBar();
}

void OVPubCameraViewController::viewDidAppear(bool animated) {
    OVBaseViewController::viewDidAppear(animated);
    // The first appearance comes before the tab is in its stack.
    hideNavigationBar();
    if (topView_) topView_->updateTime();
}

// The table owns the refresh header and the header its action, so the action holds the controller
// weakly. It runs reloadData while the header is already refreshing, which is the state reloadData
// needs to do its work.
void OVPubCameraViewController::addHeaderView() {
    std::weak_ptr<OVPubCameraViewController> weak = weakAs<OVPubCameraViewController>();
    tableView_->setRefreshHeader(OVRefreshHeader::withAction([weak] {
        if (auto self = weak.lock()) self->reloadData();
    }));
}

void OVPubCameraViewController::addFooterView() {
    std::weak_ptr<OVPubCameraViewController> weak = weakAs<OVPubCameraViewController>();
    tableView_->setRefreshFooter(OVRefreshFooter::withAction([weak] {
        if (auto self = weak.lock()) self->loadNextPageData();
    }));
}

// Only sets the header spinning; the loading follows from the header's action. Does nothing before
// the view is loaded or while a refresh is running.
void OVPubCameraViewController::refresh() {
    if (!tableView_) return;
    auto* header = tableView_->refreshHeader();
    if (header && !header->isRefreshing()) header->beginRefreshing();
}

// Starts a numbered load for the header or the footer. Say the header starts load 5 and the footer
// then load 6: answer 5 is not shown, but it is still the header's latest, so it stops the
// header's spinner. Had the header meanwhile started load 7, answer 5 would do nothing at all.
void OVPubCameraViewController::load(Trigger trigger, int32_t pageSize,
                                     std::function<void(const Groups&)> success,
                                     std::function<void(const std::string&)> failure) {
    // Both numbers are stored before the loader is called, so even an answer given during the call
    // finds itself the newest.
    const uint64_t generation = ++loadGeneration_;
    triggerLoad_[trigger] = generation;
    std::weak_ptr<OVPubCameraViewController> weak = weakAs<OVPubCameraViewController>();
    // Only the newest load shows its answer, but every load ends the trigger that started
    // it unless that trigger has started a newer one: an overtaken pull never spins on.
    auto deliver = [weak, generation, trigger](const auto& show) {
        auto self = weak.lock();
        if (!self) return;
        if (self->loadGeneration_ == generation)
            show();
        else if (self->triggerLoad_[trigger] == generation && self->tableView_)
            self->endRefreshing(trigger == kHeader ? static_cast<platform::RefreshComponent*>(
                                                         self->tableView_->refreshHeader())
                                                   : self->tableView_->refreshFooter());
    };
    // Asks from 0 for everything up to the wanted page, not for the next page alone. An answer
    // therefore replaces dataArray_ as a whole and is not appended to it.
    OVUserDataLoader::getLocalDataArrayWithDataType(
        dataType_, 0, pageSize,
        [deliver, success](const Groups& groups) { deliver([&] { success(groups); }); },
        [deliver, failure](const std::string& error) { deliver([&] { failure(error); }); });
}

// Counts off the main thread, then shows the total and runs `then` on it. `then` gets false when
// the count failed, and is not called if the controller has gone in the meantime.
void OVPubCameraViewController::updateTotal(std::function<void(bool counted)> then) {
    std::weak_ptr<OVPubCameraViewController> weak = weakAs<OVPubCameraViewController>();
    // The background block carries the controller only weakly and does not lock it; that happens
    // on the main queue, where the views may be touched.
    platform::dispatchGlobal([weak, then = std::move(then)] {
        const std::optional<int64_t> total = OVUserDataLoader::countRecordsWithFiles();
        platform::dispatchMain([weak, then, total] {
            auto self = weak.lock();
            if (!self) return;
            self->showTotal(total);
            if (then) then(total.has_value());
        });
    });
}

void OVPubCameraViewController::showTotal(std::optional<int64_t> total) {
    if (!topView_) return;
    // A count that could not be made is no number to show.
    if (total)
        topView_->setTotalNum(*total);
    else
        topView_->outlets().totalLabel->setText("--");
}

void OVPubCameraViewController::tellReadFailure() {
    // The list keeps what it showed; with nothing shown, no "nothing saved" either.
    readFailed_ = true;
    showToast(2, OVUserDataLoader::kReadFailedText);
}

// The trigger's inset going away moves the list by its own height; that is no scroll of
// the user's, so the header stays as it is and the rest point is where the list ends up.
void OVPubCameraViewController::endRefreshing(platform::RefreshComponent* trigger) {
    if (!trigger) return;
    // Scroll callbacks that arrive inside the call below return early in scrollViewDidScroll
    // because of this flag. Without it the vanishing inset could count as a scroll long enough to
    // collapse or expand the header.
    settling_ = true;
    trigger->endRefreshing();
    settling_ = false;
    contentOffY_ = tableView_->contentOffset().y;
}

// Works in two passes. With the header idle it only sets it spinning and returns; the header's
// action then calls it again, and that second pass counts and loads. Called during a refresh it
// goes straight to the second pass, and the newer load overtakes the older.
void OVPubCameraViewController::reloadData() {
    if (!tableView_) return;
    auto* header = tableView_->refreshHeader();
    if (header && !header->isRefreshing()) {
        // The header's action comes back here while it refreshes.
        header->beginRefreshing();
        return;
    }
    // After a reload the list is back to its first page, however far the footer had extended it.
    currentPage_ = 1;
    // Holds a plain `this`, so it may run only where the controller has just been locked: in the
    // count's callback below or through `deliver`. The table is reloaded first, so that the rest
    // point taken by endRefreshing belongs to the new rows.
    auto end = [this] {
        tableView_->reloadData();
        endRefreshing(tableView_->refreshHeader());
    };
    // The total first, over the whole album; the page after it.
    std::weak_ptr<OVPubCameraViewController> weak = weakAs<OVPubCameraViewController>();
    updateTotal([weak, end](bool counted) {
        auto self = weak.lock();
        if (!self || !self->tableView_) return;
        // Raising loadGeneration_ without starting a load makes any answer still on its way
        // outdated. It can then end its own spinner but not replace the list the failure leaves
        // standing.
        if (!counted) {
            // The store could not count the records: it is not asked for them either.
            ++self->loadGeneration_;
            self->tellReadFailure();
            end();
            return;
        }
        // The callbacks take a raw pointer so that a pending load does not keep a closed
        // controller alive.
        self->load(
            kHeader, self->currentPage_ * kPageSize,
            [self = self.get(), end](const Groups& groups) {
                self->readFailed_ = false;
                self->dataArray_ = groups;
                end();
            },
            [self = self.get(), end](const std::string& error) {
                // The error text is what tells the two failures apart, so this comparison depends
                // on the loader passing kReadFailedText unchanged.
                if (error == OVUserDataLoader::kReadFailedText) {
                    self->tellReadFailure();
                } else {
                    // The library refused: an empty list, without a message.
                    self->readFailed_ = false;
                    self->dataArray_ = Groups{};
                }
                end();
            });
    });
}

// Raises the page first, because the load size and the last-page test both use it, and takes it
// back on failure. The list stays in place until the answer comes.
void OVPubCameraViewController::loadNextPageData() {
    if (!tableView_) return;
    ++currentPage_;
    auto end = [this] {
        tableView_->reloadData();
        endRefreshing(tableView_->refreshFooter());
    };
    // Multiplied in 64 bits and capped, since the loader takes a 32-bit size and a plain int32_t
    // product could overflow.
    load(
        kFooter, int32_t(std::min<int64_t>(int64_t(currentPage_) * kPageSize, INT32_MAX)),
        [this, end](const Groups& groups) {
            readFailed_ = false;
            dataArray_ = groups;
            // The records are spread over the groups, so their sizes are added up. Fewer than
            // asked for means the album has ended: on page 3, anything below 3 * kPageSize brings
            // the message. An answer without groups brings none.
            size_t sum = 0;
            for (const auto& g : groups) sum += g.size();
            if (sum < size_t(currentPage_) * kPageSize && !groups.empty())
                showToast(2, kLastPageText);
            end();
        },
        [this, end](const std::string& error) {
            // Otherwise the next pull would skip ahead and ask for one page more than the user has
            // reached.
            --currentPage_;
            // Unlike reloadData, another refusal leaves the rows in place here, since the earlier
            // pages are still good to show.
            if (error == OVUserDataLoader::kReadFailedText) tellReadFailure();
            end();
        });
}

// Choosing the current type again loads nothing. A change during a refresh starts a second load
// with the new type, and its higher number keeps the old type's answer off the screen.
void OVPubCameraViewController::refreshLoaclDataWithDataType(int32_t type) {
    if (type == dataType_) return;
    dataType_ = type;
    reloadData();
}

// ---- table

std::shared_ptr<OVUserDataModel> OVPubCameraViewController::recordAt(IndexPath path) const {
    // A path outside the loaded groups gives null. Callers rely on that: the cell method then
    // shows the placeholder cell, and a tap is ignored.
    if (!hasGroups() || path.section < 0 || size_t(path.section) >= dataArray_->size())
        return nullptr;
    const auto& group = (*dataArray_)[size_t(path.section)];
    if (path.row < 0 || size_t(path.row) >= group.size()) return nullptr;
    return group[size_t(path.row)];
}

// Without groups, the single section for the placeholder appears only when the whole album is
// chosen; a list filtered to snapshots or clips stays blank.
int OVPubCameraViewController::numberOfSectionsInTableView(platform::TableView&) {
    if (hasGroups()) return int(dataArray_->size());
    // The placeholder says nothing was saved, which a failed read does not know.
    if (readFailed_) return 0;
    return dataType_ == OVUserDataModel::kAll ? 1 : 0;
}

// Without groups the one row is the placeholder, for which recordAt gives null.
int OVPubCameraViewController::tableViewNumberOfRows(platform::TableView&, int section) {
    if (!hasGroups()) return 1;
    if (section < 0 || size_t(section) >= dataArray_->size()) return 0;
    return int((*dataArray_)[size_t(section)].size());
}

// Heights scale with the screen from a width of 320: a record row is 135 high there and about 158
// at a width of 375. The placeholder is taller, 380 at 320.
double OVPubCameraViewController::tableViewHeightForRow(platform::TableView&, IndexPath) {
    const double width = platform::Screen::bounds().width();
    return hasGroups() ? width * 135 / 320 : width * 380 / 320;
}

double OVPubCameraViewController::tableViewHeightForHeader(platform::TableView&, int) {
    return hasGroups() ? 40 : 0;
}

std::shared_ptr<platform::View> OVPubCameraViewController::tableViewViewForHeader(
    platform::TableView&, int section) {
    if (!hasGroups() || section < 0 || size_t(section) >= dataArray_->size()) return nullptr;
    std::weak_ptr<platform::TableView> table = tableView_;
    // The block runs at a later tap, when a reload may have left fewer groups. It therefore checks
    // the section and its rows again before scrolling, as the row it aims at may no longer exist.
    auto header = OVUserDataSection::sectionFromXibAtIndexSection(section, [table](int64_t index) {
        if (auto t = table.lock();
            t && index < t->numberOfSections() && t->numberOfRows(int(index)) > 0)
            t->scrollToRow({int(index), 0}, platform::TableViewScrollPosition::Top, true);
    });
    if (!header) return nullptr;
    // The group's title is the day of its first record, so a group must hold at least one; front()
    // has no meaning on an empty one.
    const auto& first = (*dataArray_)[size_t(section)].front();
    header->setTime(dayTitle(first->createDate().value_or(""), platform::wallNow()));
    header->setFirstSection(section == 0);
    return header;
}

std::shared_ptr<platform::TableViewCell> OVPubCameraViewController::tableViewCellForRow(
    platform::TableView& table, IndexPath path) {
    auto record = recordAt(path);
    if (!record) return OVUserDataCell::cellFromDemoCell();
    // A reused cell still carries the state of its former row, so the record, the block and the
    // mark are all set again below.
    auto cell = std::dynamic_pointer_cast<OVUserDataCell>(
        table.dequeueReusableCell(OVUserDataCell::kReuseIdentifier));
    if (!cell) cell = OVUserDataCell::cellFromXibWithWithTableView(&table);
    cell->setUserData(record, editing_, photoLibrary_);
    std::weak_ptr<OVPubCameraViewController> weak = weakAs<OVPubCameraViewController>();
    const int64_t id = record->modelID();
    // The id and address are copied into the block, so it does not depend on the list, which a
    // reload may replace. Unmarking leaves the address in markedAddresses_; that has no effect, as
    // the delete looks up only ids still in deleteIdArray_.
    cell->setDeleteBlock([weak, id, address = record->filePath().value_or("")](bool deleted) {
        auto self = weak.lock();
        if (!self) return;
        if (deleted) self->markedAddresses_[id] = address;
        self->reloadDeletingDataWithUserDataId(id, deleted);
    });
    // deleteIdArray_ is the source of the marks, so a marked row scrolled away and back shows its
    // mark again.
    cell->setDeleted(std::find(deleteIdArray_.begin(), deleteIdArray_.end(), id) !=
                     deleteIdArray_.end());
    cell->setSelectionStyle(platform::TableViewCellSelectionStyle::Default);
    return cell;
}

std::optional<IndexPath> OVPubCameraViewController::tableViewWillSelectRow(platform::TableView&,
                                                                           IndexPath path) {
    // In delete mode the rows are marks; the placeholder row is never chosen.
    if (editing_ || !hasGroups()) return std::nullopt;
    return path;
}

void OVPubCameraViewController::tableViewDidSelectRow(platform::TableView& table, IndexPath path) {
    table.deselectRow(path, true);
    // The rows are about to be replaced during a refresh, so a tap then opens nothing.
    if (auto* header = table.refreshHeader(); header && header->isRefreshing()) return;
    auto record = recordAt(path);
    if (!record) return;
    if (record->dataType() == OVUserDataModel::kSnapshot) {
        // Its place among the pictures of the list, newest first.
        int64_t index = 0;
        // Counts the snapshots before the tapped row, which gives a position from 0. With a first
        // group of snapshot, clip, snapshot and a second of clip, snapshot, a tap on the last row
        // counts 2 in the first group and 0 before it in the second: index 2. Clips must be left
        // out, because the pager holds pictures only.
        for (int s = 0; s <= path.section; ++s) {
            const auto& group = (*dataArray_)[size_t(s)];
            const size_t rows = s < path.section ? group.size() : size_t(path.row);
            for (size_t r = 0; r < rows; ++r)
                if (group[r]->dataType() == OVUserDataModel::kSnapshot) ++index;
        }
        auto pager = OVPicViewController::initWithImageSelectedAtIndex(index);
        std::weak_ptr<OVPubCameraViewController> weak = weakAs<OVPubCameraViewController>();
        // A deletion in the pager changes both the total and the groups, so the list is counted
        // and loaded anew.
        pager->setDeleteBlock([weak](bool) {
            if (auto self = weak.lock()) self->reloadData();
        });
        presentViewController(pager, true);
    } else if (record->dataType() == OVUserDataModel::kClip) {
        const std::string url = record->filePath().value_or("");
        std::shared_ptr<platform::ViewController> player;
        // An installed opener decides alone: if it returns null, nothing is presented and the
        // default player is not tried.
        if (MoviePlayerOpener opener = moviePlayerOpener().get())
            player = opener(url);
        else
            player = defaultMoviePlayer(url);
        if (player) presentViewController(player, true);
    }
}

// ---- collapsing header

void OVPubCameraViewController::scrollViewDidScroll(platform::ScrollView& scrollView) {
    // Compares the list's offset with its rest point and changes the header once the distance is
    // large enough. Other scroll views and calls before the header is laid out are ignored.
    if (&scrollView != tableView_.get() || !topView_ || !topLayout_) return;
    const double y = scrollView.contentOffset().y;
    if (settling_) return;
    // While the header spins, the rest point follows the list, so the pull itself does not add up
    // to a collapse.
    if (auto* header = tableView_->refreshHeader(); header && header->isRefreshing()) {
        contentOffY_ = y;
        return;
    }
    std::weak_ptr<OVPubCameraViewController> weak = weakAs<OVPubCameraViewController>();
    // Builds the completion for either animation. The rest point is read again at the end because
    // the header's new height has moved the list, and the next distance must be counted from
    // there.
    auto settle = [weak](bool hidden) {
        return [weak, hidden](bool) {
            auto self = weak.lock();
            if (!self) return;
            self->topViewHidden_ = hidden;
            self->contentOffY_ = self->tableView_->contentOffset().y;
        };
    };
    // With the rest point at 0, an offset of 45 collapses the header. If the list then rests at
    // 300, it has to come back below 256 to expand it. topViewHidden_ keeps a long scroll in one
    // direction from repeating the change.
    if (y - contentOffY_ > kCollapseDistance && !topViewHidden_) {
        // The collapsed header keeps the menu strip and 64 points more. The strip's laid-out
        // height is used where there is one, the constant otherwise.
        const double menu = topView_->outlets().menuView
                                ? topView_->outlets().menuView->frame().height()
                                : OVUserDataTopView::kMenuHeight;
        platform::View::animate(
            0.3,
            [this, menu] {
                topLayout_->setConstant(menu + 44 + 20);
                topView_->setHide(true);
                // Laying out inside the animation block makes the new height, and the list's top
                // that hangs on it, move gradually; left to a later layout they would jump.
                view()->layoutIfNeeded();
            },
            settle(true));
    } else if (contentOffY_ - y > kCollapseDistance && topViewHidden_) {
        platform::View::animate(
            0.3,
            [this] {
                topLayout_->setConstant(kExpandedHeight);
                topView_->setHide(false);
                view()->layoutIfNeeded();
            },
            settle(false));
    }
}

void OVPubCameraViewController::scrollViewDidEndDecelerating(platform::ScrollView& scrollView) {
    // Where the list comes to rest becomes the new starting point, so separate short scrolls do
    // not add up to a collapse.
    if (&scrollView == tableView_.get()) contentOffY_ = scrollView.contentOffset().y;
}

// ---- delete mode

void OVPubCameraViewController::setDeleting(bool deleting) {
    // Reached through the top view's block. The table is reloaded because the cells receive
    // editing_ only when they are configured.
    editing_ = deleting;
    if (tableView_) tableView_->reloadData();
    if (deleting) {
        showToolView(true, int64_t(deleteIdArray_.size()));
    } else {
        showToolView(false, 0);
    }
}

// Keeps an id at most once, however often a cell reports it, so the number in the strip matches
// the records to be deleted.
void OVPubCameraViewController::reloadDeletingDataWithUserDataId(int64_t modelID, bool deleting) {
    auto it = std::find(deleteIdArray_.begin(), deleteIdArray_.end(), modelID);
    if (deleting) {
        if (it == deleteIdArray_.end()) deleteIdArray_.push_back(modelID);
    } else if (it != deleteIdArray_.end()) {
        deleteIdArray_.erase(it);
    }
    showToolView(true, int64_t(deleteIdArray_.size()));
}

// Shows the strip with the given count, or removes it and forgets the marks, in which case
// selectedNum is not used. It may be called again for each mark: the views are built once and then
// only updated.
void OVPubCameraViewController::showToolView(bool show, int64_t selectedNum) {
    if (!show) {
        if (toolView_) toolView_->removeFromSuperview();
        deleteIdArray_.clear();
        markedAddresses_.clear();
        return;
    }
    // Inside a tab bar controller the strip goes into that controller's view, so it lies over the
    // bottom edge where the tab bar is.
    platform::View* host = tabBarController() ? tabBarController()->view() : view();
    if (!toolView_) {
        toolView_ = std::make_shared<platform::View>(Rect(0, 0, host->bounds().width(), 49));
        toolView_->setBackgroundColor(Color::white());
        selectLabel_ = std::make_shared<platform::Label>(Rect(10, 0, 200, 49));
        selectLabel_->setTextColor(Color::rgb255(67, 67, 67));
        selectLabel_->setFont(platform::Font::system(12));
        selectLabel_->setBackgroundColor(Color::white());
        toolView_->addSubview(selectLabel_);
        deleteButton_ = std::make_shared<platform::Button>();
        deleteButton_->setImage(platform::Image::named("location_delete_unuse.png"));
        deleteButton_->setImage(platform::Image::named("location_delete.png"),
                                platform::ControlStateHighlighted);
        deleteButton_->setImage(platform::Image::named("location_delete.png"),
                                platform::ControlStateSelected);
        std::weak_ptr<OVPubCameraViewController> weak = weakAs<OVPubCameraViewController>();
        deleteButton_->addTarget(platform::ControlEventTouchUpInside, [weak](platform::Control&) {
            if (auto self = weak.lock()) self->toolViewdeleteButtonPressed();
        });
        toolView_->addSubview(deleteButton_);
        // The strip is named first, so the positive 7 places the button 7 points inside its right
        // and bottom edges. With a height of 35 in a strip of 49, 7 points also remain above it.
        rule(toolView_, LayoutAttribute::Right, deleteButton_, LayoutAttribute::Right, 7);
        rule(toolView_, LayoutAttribute::Bottom, deleteButton_, LayoutAttribute::Bottom, 7);
        fixed(deleteButton_, LayoutAttribute::Width, 90);
        fixed(deleteButton_, LayoutAttribute::Height, 35);
    }
    const std::string count = std::to_string(selectedNum);
    const std::string text = "共选择 " + count + " 张照片、视频";
    platform::AttributedString label(text);
    platform::TextAttributes digits;
    digits.color = Color::rgb255(0, 177, 255);
    digits.font = platform::Font::system(17);
    // The range starts at 4, after the three characters and the space that precede the number; for
    // a count of 12 it covers 2 units. A change to the leading text must change this start too.
    label.addAttributes({4, platform::text::utf16Length(count)}, digits);
    selectLabel_->setAttributedText(label);
    // The rules are added only when the strip enters a host, so repeated calls while it is shown
    // do not pile up duplicates.
    if (toolView_->superview() != host) {
        toolView_->removeFromSuperview();
        auto hostPtr = host->sharedAs<platform::View>();
        hostPtr->addSubview(toolView_);
        rule(toolView_, LayoutAttribute::Left, hostPtr, LayoutAttribute::Left);
        rule(toolView_, LayoutAttribute::Right, hostPtr, LayoutAttribute::Right);
        rule(toolView_, LayoutAttribute::Bottom, hostPtr, LayoutAttribute::Bottom);
        fixed(toolView_, LayoutAttribute::Height, 49);
    }
    // With nothing marked the button takes no touches and shows its unselected picture.
    deleteButton_->setUserInteractionEnabled(selectedNum > 0);
    deleteButton_->setSelected(selectedNum > 0);
}

void OVPubCameraViewController::toolViewdeleteButtonPressed() {
    if (deleteIdArray_.empty()) return;
    // The ids are taken here; the list itself is only changed on the main thread.
    const std::vector<int64_t> ids = deleteIdArray_;
    std::vector<std::string> addresses;
    // An id without a remembered address is left out, so `addresses` may be shorter than `ids` and
    // the two must not be matched by position.
    for (int64_t id : ids)
        if (auto marked = markedAddresses_.find(id); marked != markedAddresses_.end())
            addresses.push_back(marked->second);
    std::weak_ptr<OVPubCameraViewController> weak = weakAs<OVPubCameraViewController>();
    // Works on copies, so marks changed meanwhile do not affect the running delete. The count
    // follows only a delete that succeeded, and so already reflects it.
    platform::dispatchGlobal([weak, ids, addresses] {
        const bool deleted = OVUserDataLoader::deleteRecords(ids, addresses);
        const std::optional<int64_t> total =
            deleted ? OVUserDataLoader::countRecordsWithFiles() : std::nullopt;
        platform::dispatchMain([weak, deleted, total] {
            auto self = weak.lock();
            if (!self) return;
            if (!deleted) {
                // The store holds them all still: the marks and delete mode stay, for
                // another try or "取消".
                self->showToast(1, OVUserDataLoader::kDeleteFailedText);
                return;
            }
            // Marks go first, since their records no longer exist. Leaving delete mode through the
            // top view then calls setDeleting here, which removes the strip, and the refresh at
            // the end fetches the groups without the deleted records.
            self->deleteIdArray_.clear();
            self->markedAddresses_.clear();
            // No count is no number; the refresh below tells the failure.
            self->showTotal(total);
            self->showToolView(true, 0);
            // Leaves delete mode through the header's block, as "取消" does.
            if (self->topView_) self->topView_->setDeleting(false);
            self->refresh();
        });
    });
}

void OVPubCameraViewController::goBack() {
    if (auto* nav = navigationController()) nav->popViewController(true);
}
