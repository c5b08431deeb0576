/*
 * Puts security events on screen in two tables: one lists the events of a single camera, the other
 * the messages gathered by the shared message manager. A pull on the header asks for the first
 * page and a pull on the footer for a further one; the answers come back through callbacks that
 * hold the screen weakly, update its list, reload the table and stop the control. The camera
 * screen talks to the master server itself and keeps its own rows, row count and a generation
 * number that marks late answers. The message screen shows a list shared with the manager, and a
 * tap on a camera's name there pushes the camera screen. Both pick the row's cell and height from
 * the event's type, and both open a cached picture in a photo browser.
 */
#include "app/messages/ov_event_screens.h"

#include <mutex>

#include "app/model/ov_device_info.h"
#include "app/foundation/ov_refresh.h"
#include "app/messages/ov_msg_cells.h"
#include "app/model/ov_event_info.h"
#include "app/service/ov_master_server_manager.h"
#include "app/model/ov_user_info.h"
#include "platform/foundation/log.h"
#include "platform/foundation/runloop.h"
#include "platform/ui/interface.h"
#include "platform/ui/layout_constraint.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/photo_browser.h"
#include "platform/ui/resources.h"
#include "platform/ui/screen.h"

using platform::Color;
using platform::IndexPath;
using platform::Rect;

namespace {

// The camera's event list reads no "errorCode" as success; only a code that says no is
// a refusal.
bool refused(const platform::Dict& record) {
    return record.contains("errorCode") && !OVBaseManager::answerSucceeded(record);
}

constexpr const char* kNoMessage = "没有任何消息";

void fillView(const std::shared_ptr<platform::View>& view,
              const std::shared_ptr<platform::View>& parent) {
    platform::layout::pinEdges(view, parent);
}

// Starts hidden, so the notice appears only once an answer has shown that the list is empty.
// Callers place the label themselves.
std::shared_ptr<platform::Label> makeNoMessageLabel() {
    auto label = std::make_shared<platform::Label>(Rect(0, 0, 133, 21));
    label->setText(kNoMessage);
    label->setFont(platform::Font::system(21));
    label->setTextColor(Color::gray());
    label->setBackgroundColor(Color::clear());
    label->setHidden(true);
    return label;
}

// Rows take their height from the event's type; other types take no space.
double rowHeight(const OVEventInfo& event, double pictureRow) {
    // Types 1 and 2 are the short text rows, type 3 the row with a picture, whose height differs
    // per screen: 90 in the camera's list, 118 in the message list. An event of another type still
    // counts as a row, so indexes into the list and table rows stay equal.
    switch (event.type()) {
        case 1:
        case 2:
            return 59;
        case 3:
            return pictureRow;
        default:
            return 0;
    }
}

// A row whose data is gone by the time the table asks (the list changed under it).
std::shared_ptr<platform::TableViewCell> emptyRow(platform::TableView& table) {
    if (auto cell = table.dequeueReusableCell("EmptyEventRow")) return cell;
    return std::make_shared<platform::TableViewCell>(platform::TableViewCellStyle::Default,
                                                     "EmptyEventRow");
}

// Takes a waiting cell from the table if it has the wanted class, otherwise builds one from the
// named interface. With registerAfter the interface is also registered with the table under the
// reuse id. The result can be null when the interface yields no such cell, so callers fall back to
// emptyRow().
template <class Cell>
std::shared_ptr<Cell> dequeueOrLoad(platform::TableView& table, const std::string& reuseId,
                                    const std::string& interfaceName, bool registerAfter) {
    if (auto cell = std::dynamic_pointer_cast<Cell>(table.dequeueReusableCell(reuseId)))
        return cell;
    auto cell = platform::loadLastFromInterface<Cell>(interfaceName, nullptr);
    if (registerAfter) table.registerCellInterface(reuseId, interfaceName);
    return cell;
}

// Registers the builder that makes the message screen's view in code. The once_flag lets each new
// screen call this from its constructor while the registration itself happens a single time per
// process.
void registerMsgScreenInterface() {
    static std::once_flag once;
    std::call_once(once, [] {
        platform::registerInterface("OVMsgViewController", [](platform::Object* owner) {
            const Rect bounds = platform::Screen::bounds();
            auto view = std::make_shared<platform::View>(bounds);
            // The screen hides the navigation bar, so its own top bar carries the title
            // and the way back.
            constexpr double kBar = 64;
            auto bar = std::make_shared<platform::View>(Rect(0, 0, bounds.width(), kBar));
            bar->setBackgroundColor(Color::rgb255(0, 174, 255));
            bar->setAutoresizingMask(platform::AutoresizingFlexibleWidth);
            auto title = std::make_shared<platform::Label>(Rect(60, 20, bounds.width() - 120, 44));
            title->setText("家庭安全保护");
            title->setTextColor(Color::white());
            title->setFont(platform::Font::boldSystem(17));
            title->setTextAlignment(platform::TextAlignment::Center);
            bar->addSubview(title);
            auto back = std::make_shared<platform::Button>(platform::ButtonType::Custom,
                                                           Rect(10, 27, 30, 30));
            back->setImage(platform::Image::named("back_bar"));
            bar->addSubview(back);
            view->addSubview(bar);
            // The table begins where the bar ends: on a screen 568 points high it starts at 64 and
            // is 504 high.
            const Rect below(0, kBar, bounds.width(), bounds.height() - kBar);
            auto table =
                std::make_shared<platform::TableView>(below, platform::TableViewStyle::Plain);
            table->setAutoresizingMask(platform::AutoresizingFlexibleWidth |
                                       platform::AutoresizingFlexibleHeight);
            // Clear, so that the picture viewDidLoad() puts at the bottom of the view shows
            // between and behind the rows.
            table->setBackgroundColor(Color::clear());
            table->setSeparatorStyle(platform::TableViewCellSeparatorStyle::None);
            view->addSubview(table);
            // Lies over the table's first 30 points, from 64 to 94. tableViewHeightForHeader()
            // shows it and reserves the same 30 points, so it covers no row while the list is
            // scrolled to the top.
            auto tips = std::make_shared<platform::Label>(Rect(0, kBar, bounds.width(), 30));
            tips->setText("网络不给力，请检查网络设置");
            tips->setTextAlignment(platform::TextAlignment::Center);
            tips->setBackgroundColor(Color::rgb255(255, 236, 180));
            tips->setHidden(true);
            view->addSubview(tips);
            auto noMessage = makeNoMessageLabel();
            noMessage->setCenter({bounds.width() / 2, bounds.height() / 2});
            view->addSubview(noMessage);
            // Outlets can be set only on a screen of this class. For another owner the view is
            // still returned, but nothing is connected and the back button has no action.
            if (auto* screen = dynamic_cast<OVMsgViewController*>(owner)) {
                screen->setView(view);
                screen->setOutlets(table, noMessage, tips);
                // The screen owns the view and the view owns the button, so a strong pointer in
                // the button's action would close a cycle and keep the screen alive.
                std::weak_ptr<platform::Object> weak = screen->weak_from_this();
                back->addTarget(platform::ControlEventTouchUpInside, [weak](platform::Control&) {
                    if (auto s = std::dynamic_pointer_cast<OVMsgViewController>(weak.lock()))
                        s->backView();
                });
            }
            return std::vector<std::shared_ptr<platform::Object>>{view};
        });
    });
}

}  // namespace

// ---- OVWarningViewController

OVWarningViewController::OVWarningViewController() {
    registerEventCellInterfaces();
}

// The serial and title are copied out before the pointer is moved into the screen. A missing
// serial or title becomes an empty string, and a null camera leaves both members as they were
// constructed.
std::shared_ptr<OVWarningViewController> OVWarningViewController::initWithDeviceInfo(
    std::shared_ptr<OVDeviceInfo> deviceInfo) {
    auto vc = std::make_shared<OVWarningViewController>();
    if (deviceInfo) {
        vc->deviceSn_ = deviceInfo->sn().value_or("");
        vc->deviceTitle_ = deviceInfo->title().value_or("");
    }
    vc->deviceInfo_ = std::move(deviceInfo);
    return vc;
}

std::shared_ptr<OVWarningViewController> OVWarningViewController::initWithDeviceInfo(
    const std::string& sn, const std::string& titel) {
    auto vc = std::make_shared<OVWarningViewController>();
    vc->deviceSn_ = sn;
    vc->deviceTitle_ = titel;
    return vc;
}

void OVWarningViewController::refreshWarmingMessages(const std::string& sn,
                                                     const std::string& titel) {
    setTitle(titel);
    deviceTitle_ = titel;
    // Must compare before deviceSn_ is overwritten. The made camera carries the old serial, and
    // dropping it lets rowCamera() build one for the new serial. deviceInfo_ needs no reset,
    // because rowCamera() uses it only while its serial matches.
    if (sn != deviceSn_) madeCamera_.reset();
    deviceSn_ = sn;
    firstPage();
}

std::shared_ptr<OVDeviceInfo> OVWarningViewController::rowCamera() {
    // A camera known only by serial and title still names its pictures.
    if (deviceInfo_ && deviceInfo_->sn().value_or("") == deviceSn_) return deviceInfo_;
    // Built on first need and then shared by the rows until refreshWarmingMessages() switches to
    // another serial.
    if (!madeCamera_) {
        madeCamera_ = OVDeviceInfo::init();
        madeCamera_->setSn(deviceSn_);
        madeCamera_->setTitle(deviceTitle_);
    }
    return madeCamera_;
}

void OVWarningViewController::viewDidLoad() {
    OVBaseViewController::viewDidLoad();
    currentCount_ = 0;
    // nextPage() divides by this, so it is set before the header and footer exist to ask for a
    // page.
    pageSize_ = kPageSize;
    auto root = view()->sharedAs<platform::View>();
    root->setBackgroundColor(Color::rgb255(240, 240, 240));
    setTitle(deviceTitle_);
    setBackBarWithImage(nullptr);

    table_ = std::make_shared<platform::TableView>(root->bounds(), platform::TableViewStyle::Plain);
    root->addSubview(table_);
    fillView(table_, root);
    table_->setBackgroundColor(Color::clear());
    table_->setSeparatorStyle(platform::TableViewCellSeparatorStyle::None);
    table_->setDelegate(weakAs<platform::TableViewDelegate>());
    table_->setDataSource(weakAs<platform::TableViewDataSource>());
    // The screen holds the table and the table holds the header and footer, so their actions
    // capture the screen weakly. An action that fires after the screen is gone does nothing.
    std::weak_ptr<OVWarningViewController> weak = sharedAs<OVWarningViewController>();
    table_->setRefreshHeader(OVRefreshHeader::withAction([weak] {
        if (auto self = weak.lock()) self->firstPage();
    }));
    table_->setRefreshFooter(OVRefreshFooter::withAction([weak] {
        if (auto self = weak.lock()) self->oneMorePage();
    }));

    noMessageLabel_ = makeNoMessageLabel();
    // The older systems' layout puts the notice 64 points above the middle.
    const double lift = platform::Screen::systemVersionAtLeast(7) ? 0 : 64;
    // In a root view 480 points high the centre lands at 240, or at 176 with the lift of 64.
    noMessageLabel_->setCenter({root->bounds().width() / 2, root->bounds().height() / 2 - lift});
    noMessageLabel_->setAutoresizingMask(platform::AutoresizingFlexibleTopMargin);
    root->addSubview(noMessageLabel_);
}

void OVWarningViewController::viewWillAppear(bool animated) {
    // The message screen hides the navigation bar before pushing this one, so it has to be brought
    // back at each appearance for the title and the way back.
    if (auto* nav = navigationController()) nav->setNavigationBarHidden(false, animated);
    OVBaseViewController::viewWillAppear(animated);
}

// Starts the header, whose action is firstPage(), rather than loading directly. Does nothing
// before viewDidLoad() has made the table, and leaves a header that is already spinning alone.
void OVWarningViewController::refresh() {
    if (!table_ || !table_->refreshHeader()) return;
    if (!table_->refreshHeader()->isRefreshing()) table_->refreshHeader()->beginRefreshing();
}

// Pages count from 1, and a partly filled page counts as a whole one. With a page size of 10, no
// rows give page 1, 7 or 10 rows give (6 or 9) / 10 + 2 = 2, and 11 rows give 10 / 10 + 2 = 3.
// Subtracting one first keeps an exactly full page from skipping the next.
int32_t OVWarningViewController::nextPage() const {
    if (currentCount_ < 1) return 1;
    return (currentCount_ - 1) / pageSize_ + 2;
}

// The checks matter because refreshWarmingMessages() can reach firstPage(), and so this method,
// before the table exists.
void OVWarningViewController::stopHeader() {
    if (table_ && table_->refreshHeader()) table_->refreshHeader()->endRefreshing();
}

void OVWarningViewController::stopFooter() {
    if (table_ && table_->refreshFooter()) table_->refreshFooter()->endRefreshing();
}

// Replaces the whole list with page 1. The old rows stay on screen until a good answer arrives, so
// a refusal or a network failure loses nothing. Without a signed-in user no request is sent and
// the header is simply stopped.
void OVWarningViewController::firstPage() {
    if (!OVUserInfo::sharedUser().logined()) {
        stopHeader();
        return;
    }
    // Makes nextPage() return 1. The rows are still there, so from here to the answer the count
    // disagrees with the list, and each current answer, good or bad, sets it from the list again.
    currentCount_ = 0;
    // Each reload takes a new number. An answer to an earlier first page, or to a further page
    // asked for before this point, then carries an older number and cannot touch the rows.
    const uint64_t generation = ++generation_;
    std::weak_ptr<OVWarningViewController> weak = sharedAs<OVWarningViewController>();
    const std::string sn = deviceSn_;
    OVMasterServerManager::sharedMaster().eventListSN(
        sn, nextPage(), pageSize_,
        [weak, generation](const OVEventListRecord& answer) {
            auto self = weak.lock();
            if (!self) return;
            if (generation != self->generation_) return self->stopHeader();
            // A refusal is no list: the rows stay and the user hears why.
            if (refused(answer.record)) {
                // Undoes the zeroing done when the request went out; otherwise the next pull on
                // the footer would fetch page 1 again and append it to the rows that stayed.
                self->currentCount_ = int32_t(self->warningList_.size());
                self->noMessageLabel_->setHidden(!self->warningList_.empty());
                self->stopHeader();
                OVMessageManager::sharedMessageManager().handleErrorFaileMsgBlock(
                    OVBaseManager::refusalOf(answer.record), [weak](const std::string& message) {
                        // The message comes through a callback, so the screen is looked up afresh
                        // instead of being kept alive by it. An empty message shows no toast.
                        auto s = weak.lock();
                        if (s && !message.empty()) s->showToast(1, message);
                    });
                return;
            }
            // The list changes before reloadData(), because the table reads the row count, heights
            // and cells straight from warningList_.
            self->warningList_ = answer.eventList;
            self->currentCount_ = int32_t(self->warningList_.size());
            self->noMessageLabel_->setHidden(!self->warningList_.empty());
            platform::console("errorMsg=" + answer.record["errorMsg"].describe());
            self->table_->reloadData();
            self->stopHeader();
        },
        [weak, generation, sn](const platform::Dict& error) {
            auto self = weak.lock();
            if (!self) return;
            if (generation != self->generation_) return self->stopHeader();
            // The rows from before stay, and so does their count.
            self->currentCount_ = int32_t(self->warningList_.size());
            self->noMessageLabel_->setHidden(!self->warningList_.empty());
            platform::console("报警通知 sn" + sn + "，" + error.describe());
            self->stopHeader();
            self->reportNetworkSlow();
        });
}

// Fetches the page after the rows held and appends it. An empty page leaves list and count alone,
// so the next pull asks for the same page again and picks up rows that have appeared since.
void OVWarningViewController::oneMorePage() {
    if (!OVUserInfo::sharedUser().logined()) {
        stopFooter();
        return;
    }
    // Read but not raised: a further page must not invalidate a reload, while a reload started
    // later does invalidate this page.
    const uint64_t generation = generation_;
    std::weak_ptr<OVWarningViewController> weak = sharedAs<OVWarningViewController>();
    OVMasterServerManager::sharedMaster().eventListSN(
        deviceSn_, nextPage(), pageSize_,
        [weak, generation](const OVEventListRecord& answer) {
            auto self = weak.lock();
            if (!self) return;
            // A page of a list that was replaced meanwhile belongs to no row.
            if (generation == self->generation_) {
                if (refused(answer.record)) {
                    OVMessageManager::sharedMessageManager().handleErrorFaileMsgBlock(
                        OVBaseManager::refusalOf(answer.record),
                        [weak](const std::string& message) {
                            auto s = weak.lock();
                            if (s && !message.empty()) s->showToast(1, message);
                        });
                } else if (!answer.eventList.empty()) {
                    self->warningList_.insert(self->warningList_.end(), answer.eventList.begin(),
                                              answer.eventList.end());
                    // Taken from the list after the append, so the next request moves on: with
                    // pages of 10, 10 rows plus 10 new ones make 20, and nextPage() goes from 2 to
                    // 3.
                    self->currentCount_ = int32_t(self->warningList_.size());
                } else if (answer.record["errorMsg"].exists()) {
                    platform::console("errorMsg=" + answer.record["errorMsg"].describe());
                }
                self->table_->reloadData();
            }
            // Outside the generation check, since the footer that asked has to stop even when its
            // page is dropped.
            self->stopFooter();
        },
        [weak](const platform::Dict& error) {
            auto self = weak.lock();
            if (!self) return;
            platform::console(error.describe());
            // There is no count to restore here, because oneMorePage() leaves currentCount_ alone
            // until rows have arrived.
            self->stopFooter();
            self->reportNetworkSlow();
        });
}

void OVWarningViewController::reportNetworkSlow() {
    showToast(1, platform::Resources::localizedString("Network is weak, please try again"));
}

int OVWarningViewController::tableViewNumberOfRows(platform::TableView&, int) {
    return int(warningList_.size());
}

std::shared_ptr<platform::TableViewCell> OVWarningViewController::tableViewCellForRow(
    platform::TableView& table, IndexPath p) {
    if (p.row < 0 || size_t(p.row) >= warningList_.size()) return emptyRow(table);
    const auto& event = warningList_[size_t(p.row)];
    // Events in this list get their camera here, before the cell is filled. A tap on the row later
    // looks up the cached picture through the same event, which by then carries the camera.
    event->setCamera(rowCamera());
    if (event->type() == 3) {
        auto cell = dequeueOrLoad<OVMsgCell>(table, OVMsgCell::kReuseIdentifier, "OVMsgCell", true);
        if (!cell) return emptyRow(table);
        // No callback for the camera's name: the message screen uses it to push this very screen,
        // which is already showing.
        cell->setCellWithEventInfo(event, nullptr, p);
        return cell;
    }
    auto cell = dequeueOrLoad<OVShortWarningCell>(table, OVShortWarningCell::kReuseIdentifier,
                                                  "OVShortWarningCell", false);
    if (!cell) return emptyRow(table);
    // An event of an unlisted type also gets this cell and keeps whatever text a reused one had;
    // rowHeight() gives such a row no space.
    if (event->type() == 1) cell->warningTypeL()->setText("摄像机上线");
    if (event->type() == 2) cell->warningTypeL()->setText("摄像机离线");
    cell->dateLabel()->setText(eventTimeText(event->createtime()));
    cell->dateLabel()->setTextColor(eventTimeColor());
    return cell;
}

double OVWarningViewController::tableViewHeightForRow(platform::TableView&, IndexPath p) {
    if (p.row < 0 || size_t(p.row) >= warningList_.size()) return 0;
    return rowHeight(*warningList_[size_t(p.row)], 90);
}

void OVWarningViewController::tableViewDidSelectRow(platform::TableView& table, IndexPath p) {
    table.deselectRow(p, true);
    // While either control spins, an answer is due that may replace or extend the list, so the tap
    // only clears the highlight.
    if (table.refreshHeader() && table.refreshHeader()->isRefreshing()) return;
    if (table.refreshFooter() && table.refreshFooter()->isRefreshing()) return;
    // Doubles as the filter for picture rows: the short cells are of another class, and a row
    // without a cell gives null, so both end in a null pointer and the tap stops here.
    auto* cell = dynamic_cast<OVMsgCell*>(table.cellForRow(p));
    if (!cell || p.row < 0 || size_t(p.row) >= warningList_.size()) return;
    const auto& event = warningList_[size_t(p.row)];
    if (!OVMessageManager::isExistCacheImageOfEventInfo(*event)) return;
    // The stored picture is read before the browser is made, so it opens with the full picture at
    // once, unlike the message screen, which starts from the small one.
    auto photo =
        platform::BrowserPhoto::make(OVMessageManager::getLocalEventImageWithEventInfo(*event));
    photo->setSourceView(cell->myCameraCachImageView());
    browser_ = std::make_shared<platform::PhotoBrowser>(
        std::vector<std::shared_ptr<platform::BrowserPhoto>>{photo});
    browser_->setDisplaysDeleteButton(false);
    presentViewController(browser_, true);
}

// ---- OVMsgViewController

OVMsgViewController::OVMsgViewController() : OVBaseViewController("OVMsgViewController") {
    registerEventCellInterfaces();
    // The base constructor is given this interface's name. The builder registered here makes the
    // view and calls setOutlets(), which viewDidLoad() relies on.
    registerMsgScreenInterface();
}

std::shared_ptr<OVMsgViewController> OVMsgViewController::init() {
    return std::make_shared<OVMsgViewController>();
}

// Called by the interface's builder while it makes the view. Until then all three pointers are
// null, which is why the methods below check them before use.
void OVMsgViewController::setOutlets(std::shared_ptr<platform::TableView> table,
                                     std::shared_ptr<platform::Label> noMessage,
                                     std::shared_ptr<platform::View> tips) {
    table_ = std::move(table);
    noMessageLabel_ = std::move(noMessage);
    networktTips_ = std::move(tips);
}

void OVMsgViewController::viewDidLoad() {
    OVBaseViewController::viewDidLoad();
    setTitle("家庭安全保护");
    if (auto* nav = navigationController()) nav->setNavigationBarHidden(true, false);
    auto root = view()->sharedAs<platform::View>();
    // The picture sits behind the rows.
    auto tempImg = std::make_shared<platform::ImageView>(platform::Image::named("home.png"));
    tempImg->setFrame(root->bounds());
    root->insertSubview(tempImg, 0);
    fillView(tempImg, root);
    // Without a table from the interface the screen shows just its background picture, with no
    // delegate, data source or refresh controls to set up.
    if (!table_) return;
    table_->setDelegate(weakAs<platform::TableViewDelegate>());
    table_->setDataSource(weakAs<platform::TableViewDataSource>());
    addHeaderView();
    addFooterView();
}

void OVMsgViewController::viewWillAppear(bool animated) {
    // Repeated at each appearance, because a camera screen pushed from here turns the bar on and
    // it would still be showing on return.
    if (auto* nav = navigationController()) nav->setNavigationBarHidden(true, animated);
    OVBaseViewController::viewWillAppear(animated);
}

void OVMsgViewController::addHeaderView() {
    if (!table_) return;
    std::weak_ptr<OVMsgViewController> weak = sharedAs<OVMsgViewController>();
    auto header = OVRefreshHeader::withAction([weak] {
        if (auto self = weak.lock()) self->fetchMessages(false);
    });
    table_->setRefreshHeader(header);
}

void OVMsgViewController::addFooterView() {
    if (!table_) return;
    std::weak_ptr<OVMsgViewController> weak = sharedAs<OVMsgViewController>();
    table_->setRefreshFooter(OVRefreshFooter::withAction([weak] {
        if (auto self = weak.lock()) self->getOnePageMoreMsg();
    }));
}

void OVMsgViewController::refresh() {
    if (!table_ || !table_->refreshHeader()) return;
    if (!table_->refreshHeader()->isRefreshing()) table_->refreshHeader()->beginRefreshing();
}

// Keeps the manager's pointer, not a copy of the events, so the list can change between two calls
// of the table. The row methods therefore check the index each time. A null list counts as empty.
void OVMsgViewController::showHeldList(const std::shared_ptr<OVMessageManager::Events>& list) {
    msgList_ = list;
    const bool empty = !msgList_ || msgList_->empty();
    if (noMessageLabel_) noMessageLabel_->setHidden(!empty);
    if (table_) table_->reloadData();
}

void OVMsgViewController::getOnePageMoreMsg() {
    fetchMessages(true);
}

// Serves both controls: false asks the manager for the first page, true for more. Either way the
// list handed back becomes the one shown, so nothing is appended here, unlike in the camera
// screen's oneMorePage().
void OVMsgViewController::fetchMessages(bool nextPage) {
    std::weak_ptr<OVMsgViewController> weak = sharedAs<OVMsgViewController>();
    // Whatever the answer, the control that asked stops spinning.
    auto stop = [weak, nextPage] {
        auto s = weak.lock();
        if (!s || !s->table_) return;
        if (nextPage) {
            if (s->table_->refreshFooter()) s->table_->refreshFooter()->endRefreshing();
        } else if (s->table_->refreshHeader()) {
            s->table_->refreshHeader()->endRefreshing();
        }
    };
    // The rows are updated before the control stops. If the screen has gone in the meantime, both
    // steps do nothing.
    auto shown = [weak, stop](const std::shared_ptr<OVMessageManager::Events>& list) {
        if (auto s = weak.lock()) s->showHeldList(list);
        stop();
    };
    // Leaves msgList_ as it was, so the rows already shown survive a failed request.
    auto failed = [weak, stop](const std::string& message) {
        if (auto s = weak.lock()) s->showToast(1, message);
        stop();
    };
    auto& manager = OVMessageManager::sharedMessageManager();
    if (nextPage) {
        manager.loadMoreMessages(shown, failed);
    } else {
        manager.fetchMessageList(shown, failed);
    }
}

void OVMsgViewController::whenNetChanges(const platform::Notification&) {
    // Nothing in the list has changed; the reload is there so that tableViewHeightForHeader() is
    // asked again and the network notice follows the new state.
    if (table_) table_->reloadData();
}

void OVMsgViewController::nameBtnAction(IndexPath indexPath) {
    // The path was stored when the cell was filled and the list may have shrunk since, so it is
    // checked again before the lookup.
    if (!msgList_ || indexPath.row < 0 || size_t(indexPath.row) >= msgList_->size()) return;
    auto camera = (*msgList_)[size_t(indexPath.row)]->camera();
    if (!camera) return;
    auto* nav = navigationController();
    if (!nav) return;
    // Set for the length of the push alone and cleared right after, so this screen does not stay
    // marked as one that hides the bottom bar.
    setHidesBottomBarWhenPushed(true);
    nav->pushViewController(OVWarningViewController::initWithDeviceInfo(camera), true);
    setHidesBottomBarWhenPushed(false);
}

int OVMsgViewController::tableViewNumberOfRows(platform::TableView&, int) {
    return msgList_ ? int(msgList_->size()) : 0;
}

std::shared_ptr<platform::TableViewCell> OVMsgViewController::tableViewCellForRow(
    platform::TableView& table, IndexPath p) {
    if (!msgList_ || p.row < 0 || size_t(p.row) >= msgList_->size()) return emptyRow(table);
    const auto& event = (*msgList_)[size_t(p.row)];
    std::weak_ptr<OVMsgViewController> weak = sharedAs<OVMsgViewController>();
    // The cell keeps this callback, the table keeps the cell and the screen keeps the table, so a
    // strong capture would be a cycle.
    auto callback = [weak](IndexPath path) {
        if (auto self = weak.lock()) self->nameBtnAction(path);
    };
    if (event->type() == 3) {
        auto cell = dequeueOrLoad<OVMsgCell>(table, OVMsgCell::kReuseIdentifier, "OVMsgCell", true);
        if (!cell) return emptyRow(table);
        cell->setCellWithEventInfo(event, callback, p);
        return cell;
    }
    // Takes all events that are not of type 3, including those of unlisted types whose height is
    // 0.
    auto cell = dequeueOrLoad<OVShortMsgCellTableViewCell>(
        table, OVShortMsgCellTableViewCell::kReuseIdentifier, "OVShortMsgCellTableViewCell", true);
    if (!cell) return emptyRow(table);
    cell->setCellWithEventInfo(event, p, callback);
    return cell;
}

double OVMsgViewController::tableViewHeightForRow(platform::TableView&, IndexPath p) {
    if (!msgList_ || p.row < 0 || size_t(p.row) >= msgList_->size()) return 0;
    return rowHeight(*(*msgList_)[size_t(p.row)], 118);
}

// Has a side effect: asking for the height also shows or hides the notice, which keeps the notice
// and the space reserved for it in step. Online the header takes 0 points, offline 30.
double OVMsgViewController::tableViewHeightForHeader(platform::TableView&, int) {
    const bool reachable = OVMasterServerManager::reachable();
    if (networktTips_) networktTips_->setHidden(reachable);
    return reachable ? 0 : 30;
}

// An empty, clear spacer. The notice itself is a separate label above the table in the view, so it
// stays in place while the rows scroll.
std::shared_ptr<platform::View> OVMsgViewController::tableViewViewForHeader(platform::TableView&,
                                                                            int) {
    auto v = std::make_shared<platform::View>(Rect(0, 0, view()->bounds().width(), 30));
    v->setBackgroundColor(Color::clear());
    return v;
}

void OVMsgViewController::tableViewDidSelectRow(platform::TableView& table, IndexPath p) {
    table.deselectRow(p, true);
    if (table.refreshHeader() && table.refreshHeader()->isRefreshing()) return;
    if (!msgList_ || p.row < 0 || size_t(p.row) >= msgList_->size()) return;
    // A copy of the shared pointer, not a reference into the list: the background read below
    // outlives this call, and the list may have been replaced by then.
    auto event = (*msgList_)[size_t(p.row)];
    auto* cell = dynamic_cast<OVMsgCell*>(table.cellForRow(p));
    if (!cell || event->type() != 3 || !OVMessageManager::isExistCacheImageOfEventInfo(*event))
        return;
    // Starts with the picture the row already shows, so the browser opens without waiting for the
    // file to be read.
    auto photo = platform::BrowserPhoto::make(cell->myCameraCachImageView()->image());
    photo->setSourceView(cell->myCameraCachImageView());
    browser_ = std::make_shared<platform::PhotoBrowser>(
        std::vector<std::shared_ptr<platform::BrowserPhoto>>{photo});
    browser_->setDisplaysDeleteButton(false);
    presentViewController(browser_, true);
    // The full picture replaces the row's small one when it has been read.
    platform::dispatchGlobal([photo, event] {
        auto full = OVMessageManager::getLocalEventImageWithEventInfo(*event);
        // The read runs off the main thread, and the result goes back to it because the browser is
        // showing the photo. A read that gives nothing leaves the small picture in place.
        platform::dispatchMain([photo, full] {
            if (full) photo->setImage(full);
        });
    });
}
