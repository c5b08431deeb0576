/*
 * Builds two table screens over a camera's settings record: a page of three switches and a page of
 * read-only rows. Both constructors register the layouts, so the names are known before a view is
 * loaded; viewDidLoad then finishes the table and fills the title list, whose positions are the
 * row numbers. A flipped switch goes out through the device manager, and only a success answer
 * writes the record, saves it and redraws the row with the new value. The details page redraws as
 * a whole when its named notification arrives. Callbacks hold their screen weakly, so an answer
 * that outlives the screen does nothing.
 */
#include "app/cameras/ov_seting_camera_info_screens.h"

#include <mutex>

#include "app/model/ov_device_info.h"
#include "app/model/ov_device_setting.h"
#include "app/cameras/ov_my_device_manager.h"
#include "platform/ui/interface.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/screen.h"

using platform::Color;
using platform::IndexPath;
using platform::Rect;

namespace {

// Used both to ask the table for a reusable cell and to register the cell layout, so the two calls
// must keep sharing this one id.
constexpr const char* kDetailReuseId = "setCameraDetail";
// Shared by the tables and the details spacer row, which is how row 0 blends into the background.
const Color kBackground = Color::rgb255(236, 236, 236);

// A screen whose layout file is a full-size table; `connect` hands the table to the screen.
template <class Screen>
void registerTableScreen(const char* name,
                         void (*connect)(Screen&, const std::shared_ptr<platform::TableView>&)) {
    // The builder runs when the layout is loaded, not here. `connect` is a plain function pointer
    // captured by value, so it is still valid after this function has returned.
    platform::registerInterface(name, [connect](platform::Object* owner) {
        const Rect bounds = platform::Screen::bounds();
        auto view = std::make_shared<platform::View>(bounds);
        auto table = std::make_shared<platform::TableView>(bounds, platform::TableViewStyle::Plain);
        // The table starts at full screen size; the flexible mask lets it follow its parent view
        // when that is resized.
        table->setAutoresizingMask(platform::AutoresizingFlexibleWidth |
                                   platform::AutoresizingFlexibleHeight);
        view->addSubview(table);
        // An owner of another type, or none, fails the cast: the view is still returned, but no
        // screen receives the table.
        if (auto* screen = dynamic_cast<Screen*>(owner)) {
            screen->setView(view);
            connect(*screen, table);
        }
        return std::vector<std::shared_ptr<platform::Object>>{view};
    });
}

void registerInfoScreenInterfaces() {
    static std::once_flag once;
    // Each screen constructor comes through here, and call_once lets only the first do the work,
    // even if two run at the same time. The cell layouts are registered in the same block, ahead
    // of the screens that show them.
    std::call_once(once, [] {
        registerSettingCameraInterfaces();
        registerTableScreen<OVSetingCameraLightViewController>(
            "OVSetingCameraLightViewController",
            [](OVSetingCameraLightViewController& s,
               const std::shared_ptr<platform::TableView>& t) { s.setMyTableView(t); });
        // The details table is wired to its screen here; the screen's code never does it.
        registerTableScreen<OVSetingCameraDetailViewController>(
            "OVSetingCameraDetailViewController",
            [](OVSetingCameraDetailViewController& s,
               const std::shared_ptr<platform::TableView>& t) {
                s.setDetailShowTableView(t);
                t->setDataSource(s.weakAs<platform::TableViewDataSource>());
                t->setDelegate(s.weakAs<platform::TableViewDelegate>());
            });
    });
}

}  // namespace

// ---- voice reminders ---------------------------------------------------------------------

std::shared_ptr<OVSetingCameraLightViewController>
OVSetingCameraLightViewController::initWithNibName(const std::string& nibName,
                                                   std::shared_ptr<OVDeviceInfo> device,
                                                   std::shared_ptr<OVDeviceSetting> seting) {
    auto screen = std::make_shared<OVSetingCameraLightViewController>(nibName);
    screen->deviceInfo_ = std::move(device);
    screen->deviceSeting_ = std::move(seting);
    return screen;
}

OVSetingCameraLightViewController::OVSetingCameraLightViewController(std::string nibName)
    : OVBaseViewController(std::move(nibName)) {
    registerInfoScreenInterfaces();
}

void OVSetingCameraLightViewController::viewDidLoad() {
    OVBaseViewController::viewDidLoad();
    if (!myTableView_) {
        // A layout name without a layout file still gets its table.
        myTableView_ = std::make_shared<platform::TableView>(view()->bounds(),
                                                             platform::TableViewStyle::Plain);
        view()->addSubview(myTableView_);
    }
    // Set here for a table from the layout as well as for the fallback one. The references are
    // weak because the screen owns the table, and strong ones would keep both alive in a cycle.
    myTableView_->setDataSource(weakAs<platform::TableViewDataSource>());
    myTableView_->setDelegate(weakAs<platform::TableViewDelegate>());
    myTableView_->setSeparatorStyle(platform::TableViewCellSeparatorStyle::None);
    myTableView_->setBackgroundColor(kBackground);
    deviceManager_ = &OVMyDeviceManager::sharedMyDeviceManager();
    // The index is the row number: 0 is the untitled spacer, then online, offline and check. Cell
    // values, command keys and the record update all test these same numbers, so reordering the
    // titles means changing those too.
    dataArray_ = {"", "摄像机上线", "摄像机离线", "有人查看摄像机"};
    setTitle("语音温馨提醒");
    setBackBarWithImage(nullptr);
}

void OVSetingCameraLightViewController::backView() {
    if (auto* nav = navigationController()) nav->popViewController(true);
}

// Zero until viewDidLoad has filled the titles, four afterwards.
int OVSetingCameraLightViewController::tableViewNumberOfRows(platform::TableView&, int) {
    return int(dataArray_.size());
}

std::shared_ptr<platform::TableViewCell> OVSetingCameraLightViewController::tableViewCellForRow(
    platform::TableView&, IndexPath path) {
    const int row = path.row;
    auto delegate = weakAs<setingCellDelegate>();
    auto cell =
        OVSetingCameraCell::cellFromXibWithDeviceInfo(deviceInfo_, delegate, row == 0 ? 0 : 3);
    // Stays -1 for the spacer, which has no setting behind it. Row 2, for example, passes on the
    // record's offline() value, or 0 when there is no record.
    int32_t value = -1;
    if (const auto* s = deviceSeting_.get()) {
        if (row == 1) value = s->online();
        if (row == 2) value = s->offline();
        if (row == 3) value = s->check();
    } else if (row >= 1 && row <= 3) {
        value = 0;  // nothing known yet: off
    }
    const std::string title = row >= 0 && size_t(row) < dataArray_.size() ? dataArray_[row] : "";
    cell->setCellTitle(title, "", std::string(), platform::Value(int64_t(value)));
    cell->setDelegate(delegate);
    cell->setSelectionStyle(platform::TableViewCellSelectionStyle::None);
    return cell;
}

// Turns a switch change into one "setDevice" command. The row is found from the cell's place in
// the table, so a cell the table no longer shows sends nothing. Turning row 2 on sends key
// "offline" with value 1.
void OVSetingCameraLightViewController::settingCellSwitchStateChanged(OVSetingCameraCell& cell,
                                                                      bool on) {
    if (!myTableView_ || !deviceInfo_ || !deviceManager_) return;
    const auto path = myTableView_->indexPathForCell(&cell);
    if (!path) return;
    const int row = path->row;
    const char* key = row == 1 ? "online" : row == 2 ? "offline" : row == 3 ? "check" : "";
    const int32_t value = on ? 1 : 0;
    showToast(0, "");
    std::weak_ptr<OVSetingCameraLightViewController> weak =
        weakAs<OVSetingCameraLightViewController>();
    // Redraws just the one row from the record. After a refusal the record is unchanged, so the
    // rebuilt cell goes back to the earlier value. The row is checked first because the answer
    // comes later, when the table may have changed.
    auto reload = [weak, row] {
        auto self = weak.lock();
        const IndexPath p{0, row};
        if (self && self->myTableView_ && self->myTableView_->isValid(p)) {
            self->myTableView_->reloadRows({p}, platform::TableViewRowAnimation::Automatic);
        }
    };
    deviceManager_->setDeviceWithSn(
        deviceInfo_->sn(), std::string(key), value,
        [weak, row, value, reload](const platform::Dict&) {
            auto self = weak.lock();
            if (!self) return;
            self->dismissToast();
            // The record has to be updated before reload() runs, since the rebuilt cell reads its
            // value from there. Without a record there is nothing to update or save, and the row
            // is redrawn as off.
            if (auto& s = self->deviceSeting_) {
                if (row == 1) s->setOnline(value);
                if (row == 2) s->setOffline(value);
                if (row == 3) s->setCheck(value);
                self->deviceManager_->saveDeviceSetttingWith(s);
            }
            reload();
        },
        [weak, reload](const std::string& message) {
            auto self = weak.lock();
            if (!self) return;
            self->showToast(2, message);
            reload();
        });
}

// ---- camera details ----------------------------------------------------------------------

std::shared_ptr<OVSetingCameraDetailViewController>
OVSetingCameraDetailViewController::initWithNibName(const std::string& nibName,
                                                    std::shared_ptr<OVDeviceSetting> setting,
                                                    std::string freshRead) {
    auto screen = std::make_shared<OVSetingCameraDetailViewController>(nibName);
    screen->deviceinfoSetting_ = std::move(setting);
    screen->freshRead_ = std::move(freshRead);
    return screen;
}

OVSetingCameraDetailViewController::OVSetingCameraDetailViewController(std::string nibName)
    : OVBaseViewController(std::move(nibName)) {
    registerInfoScreenInterfaces();
}

void OVSetingCameraDetailViewController::viewDidLoad() {
    OVBaseViewController::viewDidLoad();
    // Only the fallback table needs its data source and delegate set here; a table from the layout
    // was wired when the layout was loaded.
    if (!detailShowTableView_) {
        detailShowTableView_ = std::make_shared<platform::TableView>(
            view()->bounds(), platform::TableViewStyle::Plain);
        view()->addSubview(detailShowTableView_);
        detailShowTableView_->setDataSource(weakAs<platform::TableViewDataSource>());
        detailShowTableView_->setDelegate(weakAs<platform::TableViewDelegate>());
    }
    detailShowTableView_->setSeparatorStyle(platform::TableViewCellSeparatorStyle::None);
    detailShowTableView_->setBackgroundColor(kBackground);
    // The positions must match the cases in valueForRow: 0 is the spacer, and 1 to 7 run from the
    // model to the signal strength.
    titleArray_ = {"",       "摄像机型号", "系统版本",   "摄像机编号",
                   "IP地址", "MAC地址",    "连接的WiFi", "WiFi信号强度"};
    setTitle("摄像机信息");
    setBackBarWithImage(nullptr);
    // Without a notification name there is nothing to observe, so this must stay the last step of
    // the setup: anything placed after it would be skipped for such screens.
    if (freshRead_.empty()) return;
    std::weak_ptr<OVSetingCameraDetailViewController> weak =
        weakAs<OVSetingCameraDetailViewController>();
    settingObserver_ = platform::NotificationCenter::shared().observe(
        freshRead_, [weak](const platform::Notification&) {
            if (auto self = weak.lock()) self->reloadData();
        });
}

// May be called before the view is loaded, when there is no table yet.
void OVSetingCameraDetailViewController::reloadData() {
    if (detailShowTableView_) detailShowTableView_->reloadData();
}

int OVSetingCameraDetailViewController::tableViewNumberOfRows(platform::TableView&, int) {
    return int(titleArray_.size());
}

// An absent text in the record, or no record at all, gives an empty string, so the row keeps its
// title with a blank value. The model is a constant and shows even without a record.
std::string OVSetingCameraDetailViewController::valueForRow(int row) const {
    const OVDeviceSetting* s = deviceinfoSetting_.get();
    switch (row) {
        case 1:
            return kModel;
        case 2:
            return s ? s->versionName().value_or("") : "";
        case 3:
            return s ? s->sn().value_or("") : "";
        case 4:
            return s ? s->ip().value_or("") : "";
        case 5:
            return s ? s->mac().value_or("") : "";
        case 6:
            return s ? s->ssid().value_or("") : "";
        case 7:
            // A signal of 63 shows as "63%"; without a record the row reads "0%" and not blank.
            return std::to_string(s ? s->signal() : 0) + "%";
        default:
            return "";
    }
}

std::shared_ptr<platform::TableViewCell> OVSetingCameraDetailViewController::tableViewCellForRow(
    platform::TableView& table, IndexPath path) {
    auto cell = std::dynamic_pointer_cast<OVSetingCameraDetailCell>(
        table.dequeueReusableCell(kDetailReuseId));
    if (!cell) {
        // Reached when the table has no cell of the right type to offer. The layout's first object
        // must be the cell; an empty layout or another type falls through to a plainly constructed
        // one.
        auto objects = platform::loadInterface("OVSetingCameraDetailCell", this);
        if (!objects.empty())
            cell = std::dynamic_pointer_cast<OVSetingCameraDetailCell>(objects[0]);
        if (!cell) cell = std::make_shared<OVSetingCameraDetailCell>();
        // Registered after the first miss, so that later dequeues can get their cells from the
        // table.
        table.registerCellInterface(kDetailReuseId, "OVSetingCameraDetailCell");
    }
    const int row = path.row;
    cell->setSelectionStyle(platform::TableViewCellSelectionStyle::None);
    cell->titleLab()->setText(row >= 0 && size_t(row) < titleArray_.size() ? titleArray_[row] : "");
    cell->contentLab()->setText(valueForRow(row));
    // A reused spacer gets its look back.
    cell->contentView()->setBackgroundColor(row == 0 ? kBackground : Color::white());
    // Set for every row, not just the spacer, because a reused cell keeps the state of the row it
    // showed before.
    cell->lineViwe()->setHidden(row == 0);
    return cell;
}
