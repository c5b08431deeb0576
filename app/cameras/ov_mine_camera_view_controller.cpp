/*
 * Runs the user's camera list: it fetches the cameras, shows them as table rows, and opens the
 * screens their buttons and taps lead to. refresh() empties the list and starts the refresh
 * header, whose action is refreshNetData; the answer replaces myCameraList_, and a failure may
 * fall back to stored cameras. The table, the title and the error view are all derived from
 * myCameraList_, firstLoad_ and serviceUnanswered_, so these must be updated before the table
 * reloads. Other screens come from the factories given to setScreens, with fallbacks where none is
 * installed.
 */
#include "app/cameras/ov_mine_camera_view_controller.h"

#include <mutex>

#include "app/cameras/ov_camera_cell.h"
#include "app/model/ov_device_firmware.h"
#include "app/model/ov_device_info.h"
#include "app/cameras/ov_my_device_manager.h"
#include "app/cameras/ov_setting_camera_view_controller.h"
#include "app/foundation/ov_app_windows.h"
#include "app/store/ov_db_tool.h"
#include "app/foundation/ov_refresh.h"
#include "app/model/ov_notifications.h"
#include "app/service/ov_master_server_manager.h"
#include "app/model/ov_user_info.h"
#include "platform/device/image_downloader.h"
#include "platform/foundation/runloop.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/resources.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"

using platform::Color;
using platform::IndexPath;
using platform::Rect;
using platform::TableView;

namespace {

constexpr const char* kDemoRefusal = "这是个演示摄像机，此功能无法使用。如果喜欢，赶紧购买一个吧！";
constexpr int kFirmwarePromptTag = 1000;
constexpr int kDropSharedTag = 1001;

std::mutex& screensMutex() {
    static std::mutex m;
    return m;
}
// Guarded by screensMutex(); setScreens and screens() are the two places that touch it, both under
// the lock.
OVMineCameraViewController::Screens& installedScreens() {
    static OVMineCameraViewController::Screens s;
    return s;
}

// Until the screen a row opens exists, a plain screen with its layout name stands in.
OVMineCameraViewController::Screen standIn(const std::string& layout,
                                           const std::shared_ptr<OVDeviceInfo>& device) {
    // The title is set just for a device; a device without one gives an empty title.
    auto screen = std::make_shared<OVBaseViewController>(layout);
    if (device) screen->setTitle(device->title().value_or(""));
    return screen;
}

// The success overlay's stand-in: a full-window view whose one button runs the callback and
// takes the overlay away; an earlier overlay goes first.
void showAddSuccessStandIn(std::function<void()> buttonBlock) {
    static constexpr int kOverlayTag = 0x0AD5;
    platform::Window* window = OVAppMainWindow();
    if (!window) window = platform::Application::shared().keyWindow();
    // With neither a main nor a key window the overlay cannot be shown, and buttonBlock is never
    // run.
    if (!window) return;
    if (auto* old = window->viewWithTag(kOverlayTag)) old->removeFromSuperview();
    auto overlay = std::make_shared<platform::View>(window->bounds());
    overlay->setTag(kOverlayTag);
    overlay->setBackgroundColor(Color::white(0, 0.6));
    auto button = std::make_shared<platform::Button>(platform::ButtonType::Custom);
    const platform::Size size = window->bounds().size;
    // Centres a 200 by 44 button: a 320 by 480 window puts it at x 60, y 218.
    button->setFrame(Rect{(size.width - 200) / 2, size.height / 2 - 22, 200, 44});
    button->setTitle("添加成功");
    button->setTitleColor(Color::white());
    // The overlay owns the button, which owns this action, so a strong capture would keep the
    // overlay alive after its removal.
    std::weak_ptr<platform::View> weakOverlay = overlay;
    button->addAction(platform::ControlEventTouchUpInside, [weakOverlay, buttonBlock] {
        if (buttonBlock) buttonBlock();
        if (auto o = weakOverlay.lock()) o->removeFromSuperview();
    });
    overlay->addSubview(button);
    window->addSubview(overlay);
}

// The picture host is not the service: the shared downloader sends it no session.
void defaultHeadPicture(const std::string& url, std::function<void(platform::ImagePtr)> done) {
    // The downloader's error text is dropped; the receiver learns of a failure from a null
    // picture.
    platform::ImageDownloader::shared().load(
        url, [done](platform::ImagePtr picture, const std::string&) { done(picture); });
}

OVMyDeviceManager& manager() {
    return OVMyDeviceManager::sharedMyDeviceManager();
}

}  // namespace

void OVMineCameraViewController::setScreens(Screens s) {
    std::lock_guard lock(screensMutex());
    installedScreens() = std::move(s);
}

// Returns a copy, so callers run the factories after the lock is released and a factory may itself
// call setScreens or screens().
OVMineCameraViewController::Screens OVMineCameraViewController::screens() {
    std::lock_guard lock(screensMutex());
    return installedScreens();
}

// Starts with an empty list, not a null one, because the table methods and resetTitle dereference
// myCameraList_ without a check.
OVMineCameraViewController::OVMineCameraViewController()
    : myCameraList_(std::make_shared<Devices>()) {}

void OVMineCameraViewController::loadView() {
    setView(std::make_shared<platform::View>(platform::Screen::bounds()));
    // Needs the view set above for its bounds. Being added before the table, the error view lies
    // beneath it and shows through the table's clear background.
    addErrorView();

    tableView_ = std::make_shared<TableView>(view()->bounds(), platform::TableViewStyle::Plain);
    tableView_->setAutoresizingMask(platform::AutoresizingFlexibleWidth |
                                    platform::AutoresizingFlexibleHeight);
    tableView_->setDataSource(weakAs<platform::TableViewDataSource>());
    tableView_->setDelegate(weakAs<platform::TableViewDelegate>());
    tableView_->setBackgroundColor(Color::clear());
    if (platform::Screen::systemVersionAtLeast(7.0)) tableView_->setSeparatorInset({});
    tableView_->setSeparatorStyle(platform::TableViewCellSeparatorStyle::None);
    view()->addSubview(tableView_);

    leftBtn_ = std::make_shared<platform::Button>(platform::ButtonType::Custom, Rect{0, 0, 32, 32});
    leftBtn_->layer().cornerRadius = 16;
    leftBtn_->setClipsToBounds(true);
    leftBtn_->layer().borderWidth = 1;
    leftBtn_->layer().borderColor = Color::white();
    std::weak_ptr<OVMineCameraViewController> weak = weakAs<OVMineCameraViewController>();
    leftBtn_->addAction(platform::ControlEventTouchUpInside, [weak] {
        if (auto self = weak.lock()) self->userButtonPressed();
    });
    auto item = platform::BarButtonItem::withCustomView(leftBtn_);
    if (platform::Screen::systemVersionAtLeast(7.0)) {
        navigationItem().setLeftBarButtonItem(item);
    } else {
        navigationItem().setLeftBarButtonItems({platform::BarButtonItem::fixedSpace(10), item});
    }
    setRightBarWithImage(platform::Image::named("add"), [weak] {
        if (auto self = weak.lock()) self->rightBarButtonDidSelected();
    });

    // Must follow the creation of tableView_, which receives the header.
    addHeaderView();
    auto& center = platform::NotificationCenter::shared();
    statusObserver_ =
        center.observe(kNotificationRefreshCameraStatus, [weak](const platform::Notification& n) {
            // Posted on the push queue; the list is the main thread's.
            platform::dispatchMain([weak, payload = n.userInfo] {
                if (auto self = weak.lock()) self->refreshCammeraStatus(payload);
            });
        });
    // This only records the flag; viewDidAppear shows the overlay once the list is on screen
    // again.
    successObserver_ =
        center.observe(kNotificationAddCameraSuccess, [weak](const platform::Notification& n) {
            if (auto self = weak.lock()) self->setAddCameraSuccess(n.userInfo);
        });
    exchangeObserver_ =
        center.observe(kNotificationExchangeUser, [weak](const platform::Notification&) {
            if (auto self = weak.lock()) self->notificationExchangeUser();
        });
}

void OVMineCameraViewController::addErrorView() {
    errorView_ = std::make_shared<platform::View>(view()->bounds());
    errorView_->setHidden(true);
    errorView_->setAutoresizingMask(platform::AutoresizingFlexibleWidth |
                                    platform::AutoresizingFlexibleHeight);
    const platform::Size size = view()->bounds().size;
    auto picture = std::make_shared<platform::ImageView>(platform::Image::named("find_error"));
    // Centred by hand: a 320 by 480 view gives x 126.25 and y 191.5, and the text below then
    // starts at 191.5 + 97 + 10 = 298.5.
    picture->setFrame(Rect{(size.width - 67.5) / 2, (size.height - 97) / 2, 67.5, 97});
    picture->setAutoresizingMask(
        platform::AutoresizingFlexibleLeftMargin | platform::AutoresizingFlexibleRightMargin |
        platform::AutoresizingFlexibleTopMargin | platform::AutoresizingFlexibleBottomMargin);
    auto text = std::make_shared<platform::Label>();
    text->setFrame(Rect{(size.width - 220) / 2, picture->frame().origin.y + 97 + 10, 220, 40});
    text->setAutoresizingMask(picture->autoresizingMask());
    text->setBackgroundColor(Color::clear());
    text->setTextAlignment(platform::TextAlignment::Center);
    text->setNumberOfLines(0);
    text->setText(kErrorText);
    text->setFont(platform::Font::system(14));
    text->setTextColor(Color::rgb255(135, 135, 135));
    errorView_->addSubview(picture);
    errorView_->addSubview(text);
    view()->addSubview(errorView_);
}

// The action holds the screen weakly, since the screen owns the table and the table holds the
// header.
void OVMineCameraViewController::addHeaderView() {
    std::weak_ptr<OVMineCameraViewController> weak = weakAs<OVMineCameraViewController>();
    tableView_->setRefreshHeader(OVRefreshHeader::withAction([weak] {
        if (auto self = weak.lock()) self->refreshNetData();
    }));
}

void OVMineCameraViewController::viewDidLoad() {
    OVBaseViewController::viewDidLoad();
    view()->setBackgroundColor(Color::rgb255(223, 226, 231));
}

void OVMineCameraViewController::viewWillAppear(bool animated) {
    OVBaseViewController::viewWillAppear(animated);
    if (auto* nav = navigationController()) nav->setNavigationBarHidden(false, false);
    const std::string sid = OVUserInfo::sharedUser().sid();
    // refresh() records the session it loaded for, so coming back under the same sid keeps the
    // list, while a new login empties and reloads it. An empty sid, with nobody signed in, starts
    // nothing.
    if (!sid.empty() && sid != listSession_) refresh();
}

void OVMineCameraViewController::viewDidAppear(bool animated) {
    OVBaseViewController::viewDidAppear(animated);
    // firstLoad_ is set by refresh() and cleared when an answer or a failure arrives. While it is
    // set a load is already under way, so an empty list is not a reason to ask again.
    if (myCameraList_->empty() && !firstLoad_) refreshNetData();
    checkHeadPicture();
    if (showAddCameraSuccess_) {
        // Cleared before the overlay is shown, so the next appearance does not show it a second
        // time.
        showAddCameraSuccess_ = false;
        auto self = sharedAs<OVMineCameraViewController>();
        // Holds the screen strongly, so it stays alive for as long as the overlay keeps this
        // block.
        auto block = [self] { self->refresh(); };
        auto installed = screens();
        if (installed.addSuccess) {
            installed.addSuccess(block);
        } else {
            showAddSuccessStandIn(block);
        }
    }
}

// Counts the call even when no view is loaded. In that case listSession_ stays as it was, so a
// later viewWillAppear still sees a new session and loads the list.
void OVMineCameraViewController::refresh() {
    ++refreshes_;
    if (!isViewLoaded()) return;
    listSession_ = OVUserInfo::sharedUser().sid();
    // Set before reloadData: the row count reads it and keeps the error view hidden while the
    // emptied list waits for its answer.
    firstLoad_ = true;
    // Empties the shared object itself, so any other holder of the same pointer sees the list
    // empty too.
    myCameraList_->clear();
    tableView_->reloadData();
    if (auto* header = tableView_->refreshHeader(); header && !header->isRefreshing()) {
        header->beginRefreshing();
    }
    OVUserInfo& session = OVUserInfo::sharedUser();
    session.setHead_img(platform::Image::named("user"));
    // Clearing the flag makes the next checkHeadPicture download again, even when the address has
    // not changed.
    session.setIsLoadHeaderSuc(false);
    const auto headPic = session.head_pic();
    // With the same address as the last successful download, the button keeps its picture for now,
    // and no download starts from here.
    if (userHeaderUrl_ != headPic.value_or("")) {
        leftBtn_->setImage(platform::Image::named("user"));
        if (OVMasterServerManager::reachable()) downloadHeadPicture();
    }
}

// Asks the manager for the list. Either outcome ends the header's refreshing, clears firstLoad_,
// reloads the table and rebuilds the title; callbacks that find the screen gone or its view not
// loaded change nothing.
void OVMineCameraViewController::refreshNetData() {
    std::weak_ptr<OVMineCameraViewController> weak = weakAs<OVMineCameraViewController>();
    manager().fetchMyDeviceList(
        [weak](const std::shared_ptr<Devices>& list) {
            auto self = weak.lock();
            if (!self || !self->isViewLoaded()) return;
            // The flags and the list change before reloadData, because the row count and the cells
            // read them. An empty answer then shows the error view, as firstLoad_ is already
            // false.
            self->firstLoad_ = false;
            self->serviceUnanswered_ = false;
            // A null answer is replaced by an empty list to keep myCameraList_ non-null.
            self->myCameraList_ = list ? list : std::make_shared<Devices>();
            self->tableView_->reloadData();
            self->tableView_->refreshHeader()->endRefreshing();
            self->resetTitle();
        },
        [weak](const std::string& message) {
            auto self = weak.lock();
            if (!self || !self->isViewLoaded()) return;
            self->showToast(1, message);
            self->tableView_->refreshHeader()->endRefreshing();
            self->firstLoad_ = false;
            // Stays set until a fetch succeeds. It makes resetTitle leave out the online count and
            // is handed to every cell, so rows kept from an earlier fetch are drawn as unanswered.
            self->serviceUnanswered_ = true;
            // A refresh emptied the list: show the stored cameras, as offline, or the error
            // view, and a title either way.
            if (self->myCameraList_->empty()) self->showStoredList(true);
            self->tableView_->reloadData();
            self->resetTitle();
        });
}

// Redraws what is already in memory without a request; the counter goes up even when there is no
// view to redraw.
void OVMineCameraViewController::reloadData() {
    ++reloads_;
    if (!isViewLoaded()) return;
    tableView_->reloadData();
    resetTitle();
}

void OVMineCameraViewController::whenNetChanges(const platform::Notification&) {
    if (!isViewLoaded()) return;
    tableView_->reloadData();
    resetTitle();
    // Retries a head picture that was skipped while the network was down.
    checkHeadPicture();
}

// Builds a new title label from the current list. The later cases override the earlier ones, so
// their order matters.
void OVMineCameraViewController::resetTitle() {
    auto label = std::make_shared<platform::Label>(Rect{0, 0, view()->bounds().size.width, 44});
    label->setFont(platform::Font::system(17));
    label->setTextColor(Color::white());
    label->setBackgroundColor(Color::clear());
    label->setTextAlignment(platform::TextAlignment::Center);
    label->setBaselineAdjustment(platform::BaselineAdjustment::AlignCenters);
    navigationItem().setTitleView(label);

    const Devices& list = *myCameraList_;
    std::string text = "我的智能摄像机";
    // With three cameras of which two have state 1, the title counts 2 online; with none online it
    // counts all 3. An empty list keeps the plain title.
    if (!serviceUnanswered_ && OVMasterServerManager::reachable()) {
        size_t online = 0;
        // Adds 1 for a camera in state 1 and 0 otherwise; null entries are skipped.
        for (const auto& d : list) online += d && d->state() == 1;
        if (online > 0) {
            text = "我的" + std::to_string(online) + "台智能摄像机在线";
        } else if (!list.empty()) {
            text = "我的" + std::to_string(list.size()) + "台智能摄像机";
        }
    } else if (!list.empty()) {
        text = "我的" + std::to_string(list.size()) + "台智能摄像机";
    }
    // A lone demo camera gets a title without a number, whatever the branches above chose.
    if (list.size() == 1 && list[0] && list[0]->isDemo()) {
        text = list[0]->state() == 1 ? "我的智能摄像机在线" : "我的智能摄像机";
    }
    label->setText(text);
}

// Does nothing once a picture has been loaded for this session. Until then each call puts back the
// default picture and, if the network allows, tries the download.
void OVMineCameraViewController::checkHeadPicture() {
    if (!isViewLoaded() || OVUserInfo::sharedUser().isLoadHeaderSuc()) return;
    leftBtn_->setImage(platform::Image::named("user"));
    if (OVMasterServerManager::reachable()) downloadHeadPicture();
}

void OVMineCameraViewController::downloadHeadPicture() {
    const auto url = OVUserInfo::sharedUser().head_pic();
    // Without an address there is nothing to read.
    if (!url || url->empty()) return;
    auto installed = screens();
    // An installed loader replaces the shared downloader; both report a failure as a null picture.
    auto loader = installed.headPicture ? installed.headPicture : defaultHeadPicture;
    std::weak_ptr<OVMineCameraViewController> weak = weakAs<OVMineCameraViewController>();
    loader(*url, [weak, asked = *url](platform::ImagePtr picture) {
        auto self = weak.lock();
        // A null picture leaves the loaded flag false, so a later checkHeadPicture tries again.
        if (!picture || !self) return;
        OVUserInfo& session = OVUserInfo::sharedUser();
        // The account changed while the picture came (another login, a new head picture):
        // it is the previous face, and the new address has its own download.
        if (session.head_pic().value_or("") != asked) return;
        session.setHead_img(picture);
        self->leftBtn_->setImage(picture);
        session.setIsLoadHeaderSuc(true);
        self->userHeaderUrl_ = asked;
    });
}

// Applies one pushed message to the camera whose sn matches. A payload with "type" changes the
// online state; one without it may report the end of a firmware upgrade. An unknown sn changes
// nothing.
void OVMineCameraViewController::refreshCammeraStatus(const platform::Value& payload) {
    OKAVO_ASSERT_MAIN_THREAD();
    if (!payload.isDict()) return;
    const std::string key = payload["sn"].describe();
    Devices& list = *myCameraList_;
    if (payload.contains("type")) {
        const platform::Value& type = payload["type"];
        // Kind 1 sets state 1, kind 2 sets 0 and kind 3 sets 3. Any other kind, including a null
        // type read as 0, keeps the state but still reloads the row.
        const int64_t kind = type.isNull() ? 0 : type.integerValue();
        for (size_t i = 0; i < list.size(); ++i) {
            const auto& d = list[i];
            if (!d || d->sn() != key) continue;
            if (kind == 1) d->setState(1);
            if (kind == 2) d->setState(0);
            if (kind == 3) d->setState(3);
            reloadRowLater({0, int(i)});
            break;
        }
        return;
    }
    if (payload["command"].isText() && payload["command"].text() == "firmwareUpgrade") {
        const int64_t code = payload["errorCode"].integerValue();
        for (const auto& d : list) {
            if (!d || d->sn() != key) continue;
            // An errorCode of 0 gives status 0 and any other gives 1. Both replace a status of 2,
            // so the next tap opens the camera instead of showing the upgrade notice.
            d->setStatus(code == 0 ? 0 : 1);
            break;
        }
    }
}

// Puts the reload off to a later turn of the main queue. The list may have shrunk or the table may
// be gone by then, so both are checked when the block runs, not here.
void OVMineCameraViewController::reloadRowLater(IndexPath path) {
    std::weak_ptr<TableView> weakTable = tableView_;
    platform::dispatchMain([weakTable, path] {
        auto table = weakTable.lock();
        if (table && table->isValid(path)) {
            table->reloadRows({path}, platform::TableViewRowAnimation::Automatic);
        }
    });
}

void OVMineCameraViewController::setAddCameraSuccess(const platform::Value& object) {
    // A payload that is not a number leaves the flag as it was.
    if (object.isNumber()) showAddCameraSuccess_ = object.boolValue();
}

void OVMineCameraViewController::notificationExchangeUser() {
    ++reloads_;
    // Swaps in the stored cameras of the account now signed in, without a request; viewWillAppear
    // fetches when the sid differs from listSession_.
    showStoredList(false);
    if (isViewLoaded()) tableView_->reloadData();
}

// Fills myCameraList_ from storage. True takes the manager's own list, shared with it; false reads
// a separate copy for the signed-up name. Reloading the table is left to the caller.
void OVMineCameraViewController::showStoredList(bool asTheList) {
    bool failed = false;
    if (asTheList) {
        // As the offline branch shows it: the manager's own list, which the More page counts.
        myCameraList_ = OVMyDeviceManager::sharedMyDeviceManager().useStoredList(&failed);
    } else {
        auto cached =
            OVDBTool::findCamerasListWithUserName(OVUserInfo::sharedUser().signedUpName(), 0, 100);
        // Read before the move below, which may leave cached without its result. A failed read
        // gives an empty list plus the toast.
        failed = cached.failed();
        myCameraList_ = std::make_shared<Devices>(std::move(cached).valueOr({}));
    }
    // An unread copy is not an empty one.
    if (failed && isViewLoaded()) showToast(1, OVMyDeviceManager::kStoredListFailedText);
}

void OVMineCameraViewController::push(Screen screen) {
    auto* nav = navigationController();
    // A factory may return null, and the screen may be outside a navigation stack; either way
    // nothing opens.
    if (!screen || !nav) return;
    // The screen layer reads the flag of every screen in the stack, so the pushed one
    // carries it: the tab bar goes with it and comes back when the user returns.
    screen->setHidesBottomBarWhenPushed(true);
    nav->pushViewController(std::move(screen), true);
}

void OVMineCameraViewController::userButtonPressed() {
    auto installed = screens();
    push(installed.more ? installed.more() : standIn("OVMoreViewController", nullptr));
}

void OVMineCameraViewController::rightBarButtonDidSelected() {
    // Written before the add screen is built, so that screen finds it already false.
    platform::UserDefaults::standard().setBool(false, "isFromExchangeWiFi");
    auto installed = screens();
    push(installed.addCamera ? installed.addCamera()
                             : standIn("OVAddCameraStartViewController", nullptr));
}

// Routes a press on a cell's button by its btnType. Null devices are ignored, and a demo camera is
// refused before any screen is made.
void OVMineCameraViewController::btnActionWithDevice(const std::shared_ptr<OVDeviceInfo>& device,
                                                     ButtonInCell& clicked) {
    if (!device) return;
    if (device->isDemo()) {
        showToast(1, kDemoRefusal);
        return;
    }
    auto installed = screens();
    // Captures by reference, which is sound because it is used only within this call.
    auto open = [&](const DeviceScreen& made, const char* layout) {
        return made ? made(device) : standIn(layout, device);
    };
    switch (clicked.btnType()) {
        case OVCameraCell::kSettings:
            push(installed.settings ? installed.settings(device)
                                    : OVSettingCameraViewController::initWithDeviceInfo(device));
            break;
        case OVCameraCell::kShare:
            push(open(installed.share, "OVShareMyCameraViewController"));
            break;
        case OVCameraCell::kPublish:
            // A camera with common() set has its management screen pushed. Otherwise the publish
            // screen is presented modally, bypassing push(), so the null check is made here.
            if (device->common()) {
                push(open(installed.managePublic, "OVManagepubController"));
            } else if (auto screen = open(installed.publish, "OVSetShowController")) {
                presentViewController(screen, true);
            }
            break;
        case OVCameraCell::kDropShared:
            // The alert hands back only itself and a button index, so the camera is kept here for
            // alertViewClickedButtonAtIndex.
            toCancleShareDevice_ = device;
            OVAlertView::alertViewWithTitle(
                "删除摄像机", "是否删除摄像机“" + device->title().value_or("") + "”？",
                weakAs<platform::Object>(), 0, this, "取消", "确定", std::nullopt, kDropSharedTag);
            break;
        default:
            break;
    }
}

int OVMineCameraViewController::tableViewNumberOfRows(TableView&, int) {
    // Asking for the row count also settles the error view: it shows for an empty list once the
    // first load has ended. Each change to the list or firstLoad_ therefore needs a reload
    // afterwards.
    errorView_->setHidden(!(myCameraList_->empty() && !firstLoad_));
    return int(myCameraList_->size());
}

std::shared_ptr<platform::TableViewCell> OVMineCameraViewController::tableViewCellForRow(
    TableView& table, IndexPath path) {
    auto cell = std::dynamic_pointer_cast<OVCameraCell>(
        table.dequeueReusableCell(OVCameraCell::kReuseIdentifier));
    // Nothing to reuse yet: makes this cell directly and registers the factory for later dequeues.
    if (!cell) {
        cell = OVCameraCell::make();
        table.registerCell(OVCameraCell::kReuseIdentifier, [] { return OVCameraCell::make(); });
    }
    // Stays null for a row outside the list; the cell is then filled with null, and
    // btnActionWithDevice ignores its presses.
    std::shared_ptr<OVDeviceInfo> device;
    if (path.row >= 0 && size_t(path.row) < myCameraList_->size())
        device = (*myCameraList_)[path.row];
    std::weak_ptr<OVMineCameraViewController> weak = weakAs<OVMineCameraViewController>();
    cell->setServiceUnanswered(serviceUnanswered_);
    // Captures the camera, not the row number, so a press acts on the camera the cell shows even
    // if the list has been replaced since.
    cell->setCellWithdDeviceInfo(device, [weak, device](ButtonInCell& pressed) {
        if (auto self = weak.lock()) self->btnActionWithDevice(device, pressed);
    });
    cell->setSelectionStyle(platform::TableViewCellSelectionStyle::None);
    return cell;
}

double OVMineCameraViewController::tableViewHeightForRow(TableView&, IndexPath) {
    // A 16:9 area 16 points narrower than the screen, plus 65 points: a width of 320 gives 304 * 9
    // / 16 + 65 = 236.
    return (platform::Screen::bounds().size.width - 16) * 9 / 16 + 65;
}

std::shared_ptr<platform::View> OVMineCameraViewController::tableViewViewForHeader(TableView&,
                                                                                   int) {
    auto header = std::make_shared<platform::View>();
    header->setBackgroundColor(Color::clear());
    return header;
}

void OVMineCameraViewController::tableViewDidSelectRow(TableView& table, IndexPath path) {
    // Done before the early returns, so a row whose tap is ignored does not stay selected.
    table.deselectRow(path, true);
    // The list may be replaced at any moment while a fetch runs, so taps wait until it ends.
    if (tableView_->refreshHeader()->isRefreshing()) return;
    if (path.row < 0 || size_t(path.row) >= myCameraList_->size()) return;
    auto device = (*myCameraList_)[path.row];
    if (!device) return;
    // A missing status counts as 0 and opens the camera. Status 4 asks for an upgrade first, and 2
    // only shows a notice.
    const int64_t status = device->status().value_or(0);
    if (status == 4) {
        OVAlertView::alertViewWithTitle("发现新固件", "摄像机需要升级到最新固件才能正常使用",
                                        weakAs<platform::Object>(), 0, this, "取消", "确定",
                                        std::nullopt, kFirmwarePromptTag);
        // Kept for the alert's answer, which carries no camera.
        deviceInfo_ = device;
        return;
    }
    if (status == 2) {
        // Passes no delegate, and its tag 0 matches neither prompt, so closing this notice has no
        // further effect.
        OVAlertView::alertViewWithTitle(
            "", "升级摄像机固件中，暂时无法操作。如果您确认固件已经升级完毕，请手动刷新下列表", {},
            0, this, platform::Resources::localizedString("OK", "TesselOkavo", ""), std::nullopt,
            std::nullopt, 0);
        return;
    }
    std::weak_ptr<TableView> weakTable = tableView_;
    // Given to the live view to hand back a picture. The thumbnail is stored at once, while the
    // row reload goes to the main queue and checks that the row still exists.
    auto backBlock = [device, weakTable, path](platform::ImagePtr picture) {
        device->setThumbnail(std::move(picture));
        platform::dispatchMain([weakTable, path] {
            auto t = weakTable.lock();
            if (t && t->isValid(path))
                t->reloadRows({path}, platform::TableViewRowAnimation::Automatic);
        });
    };
    std::weak_ptr<OVMineCameraViewController> weak = weakAs<OVMineCameraViewController>();
    // Lets the live view ask for a fresh list; the fetch is started on the main queue.
    auto firmwareCallBack = [weak] {
        platform::dispatchMain([weak] {
            if (auto self = weak.lock()) self->refreshNetData();
        });
    };
    auto installed = screens();
    push(installed.liveView ? installed.liveView(device, backBlock, firmwareCallBack)
                            : standIn("OVPlayVideoViewController", device));
}

void OVMineCameraViewController::alertViewClickedButtonAtIndex(OVAlertView& alert,
                                                               int buttonIndex) {
    // Index 1 is the confirm button. Cancelling leaves the remembered camera in place, and the
    // next prompt of that kind overwrites it.
    if (buttonIndex != 1) return;
    std::weak_ptr<OVMineCameraViewController> weak = weakAs<OVMineCameraViewController>();
    if (alert.alertTag() == kFirmwarePromptTag) {
        // A local copy for the callbacks, since deviceInfo_ can be cleared or replaced before they
        // run.
        auto device = deviceInfo_;
        if (!device) return;
        showToast(0, "");
        manager().firmwareCheckUpdateWithSn(
            device->sn(),
            [weak, device](const std::shared_ptr<OVDeviceFirmware>& firmware) {
                auto self = weak.lock();
                if (!self) return;
                self->dismissToast();
                // A missing firmware object becomes -1, which matches no branch below: the spinner
                // goes away and nothing else happens.
                const int32_t status = firmware ? firmware->status() : -1;
                if (status == 0) {
                    self->showToast(2, "当前固件已是最新版本", true);
                    // Without a status the camera counts as 0 in tableViewDidSelectRow, so the
                    // next tap opens it instead of asking again.
                    device->setStatus(std::nullopt);
                } else if (status == 2) {
                    self->showToast(2, "摄像机正在升级", true);
                    self->deviceInfo_ = nullptr;
                } else if (status == 1 || status == 3) {
                    // Statuses 1 and 3 both start the upgrade, passing on the firmware object the
                    // check returned.
                    manager().firmwareUpgradeDeviceSN(
                        device->sn(), firmware,
                        [weak, device](const std::string&) {
                            auto s = weak.lock();
                            if (!s) return;
                            s->showToast(1, "摄像机开始升级固件");
                            // Set once the upgrade request succeeds, so a tap now gets the
                            // upgrading notice until a push message or a new list changes it.
                            device->setStatus(2);
                            s->deviceInfo_ = nullptr;
                        },
                        [weak](const std::string& message) {
                            auto s = weak.lock();
                            if (!s) return;
                            s->showToast(2, message);
                            s->deviceInfo_ = nullptr;
                        });
                }
            },
            [weak](const std::string& message) {
                auto self = weak.lock();
                if (!self) return;
                self->showToast(2, message, true);
                self->deviceInfo_ = nullptr;
            });
        return;
    }
    if (alert.alertTag() == kDropSharedTag) {
        auto device = toCancleShareDevice_;
        if (!device) return;
        manager().cancelShareCameraWithSn(
            device->sn(), OVUserInfo::sharedUser().qid(),
            [weak](const platform::Dict&) {
                auto self = weak.lock();
                if (!self) return;
                self->showToast(1, "删除共享成功");
                // Fetches the list again instead of removing the row here, so the rows follow the
                // service's answer.
                self->refreshNetData();
            },
            [weak](const std::string& message) {
                // The list stays as it is, and the user can press the cell's button again.
                if (auto self = weak.lock()) self->showToast(1, "删除共享失败：" + message);
            });
    }
}
