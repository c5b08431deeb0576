/*
 * Runs a fixed table of settings for one camera, where the row number decides what is drawn, what
 * a tap opens and which command a control sends. Setting values come from one record,
 * deviceSetting_: it starts from the phone's kept copy, refresh() fills it when the camera
 * answers, and sendSetting() changes it only after the camera accepts a command. Cells are built
 * from that record and from deviceInfo_, so reloading a row is how both a success and a failure
 * reach the screen. Callbacks hold the screen weakly and do nothing once it is gone.
 */
#include "app/foundation/ov_screen_hook.h"
#include "app/cameras/ov_setting_camera_view_controller.h"

#include "app/cameras/ov_delete_camera_view_controller.h"
#include "app/model/ov_device_firmware.h"
#include "app/model/ov_device_info.h"
#include "app/model/ov_device_setting.h"
#include "app/cameras/ov_my_device_manager.h"
#include "app/cameras/ov_seting_camera_info_screens.h"
#include "app/cameras/ov_seting_camera_name_view_controller.h"
#include "app/model/ov_notifications.h"
#include "app/service/ov_master_server_manager.h"
#include "platform/foundation/runloop.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/layout_constraint.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/resources.h"
#include "platform/ui/screen.h"

using platform::Color;
using platform::IndexPath;
using platform::TableView;

namespace {

// One table row as data: title and icon go to setCellTitle(), and kind picks the cell's look in
// cellFromXibWithDeviceInfo(). An empty icon name means no icon.
struct Row {
    const char* title;
    const char* icon;
    int32_t kind;
    // In points on a screen 320 points wide; tableViewHeightForRow() scales it to the real width.
    double height;
};

// Row 1's title is the camera's name, worked out when the row shows.
constexpr Row kRows[OVSettingCameraViewController::kRowCount] = {
    {"", "", 0, 24},
    {"", "set_my_cam", 1, 44},
    {"", "", 0, 24},
    {"语音温馨提醒", "set_ring", 1, 44},
    {"摄像机画面", "set_upside_down", 4, 44},
    {"摄像机状态灯", "set_light_icon", 3, 44},
    {"摄像机内置麦克风", "set_mic", 3, 44},
    {"", "", 0, 24},
    {"通过摄像机说话时的音量", "set_sound", 5, 90},
    {"", "", 0, 24},
    {"摄像机系统升级", "set_update", 4, 44},
    {"摄像机信息", "set_about", 1, 44},
    {"让摄像机连接到其他WiFi", "set_wifi", 1, 44},
    {"不再使用这台摄像机", "set_quite", 6, 44},
    {"", "", 0, 24},
};

// Positions in kRows. Cell building, taps and commands all go by these numbers, so inserting or
// moving a row in kRows means changing them too, or a row would show one setting and send another.
constexpr int kNameRow = 1, kRemindersRow = 3, kOrientationRow = 4, kLightRow = 5, kMicRow = 6,
              kVolumeRow = 8, kFirmwareRow = 10, kDetailsRow = 11, kWifiRow = 12, kRemoveRow = 13;

// One hook shared by setAddCameraOpener() and the Wi-Fi row. As a function-local static it is
// built at the first call, so an opener can be installed whatever the order in which the program's
// other statics are built.
OVScreenHook<>& addCameraHook() {
    static OVScreenHook<> hook("OVAddCameraStartViewController");
    return hook;
}

}  // namespace

void OVSettingCameraViewController::setAddCameraOpener(std::function<Screen()> opener) {
    addCameraHook().set(std::move(opener));
}

// Gives the screen its camera and the settings kept on the phone, so the first table can already
// show values. With a null deviceInfo nothing is read, and the methods that talk to the camera
// return at once on their own null check.
std::shared_ptr<OVSettingCameraViewController> OVSettingCameraViewController::initWithDeviceInfo(
    std::shared_ptr<OVDeviceInfo> deviceInfo) {
    auto screen = std::make_shared<OVSettingCameraViewController>();
    screen->deviceInfo_ = std::move(deviceInfo);
    screen->deviceManager_ = &OVMyDeviceManager::sharedMyDeviceManager();
    if (screen->deviceInfo_) {
        auto stored =
            screen->deviceManager_->getCacheDeviceSettingWithSn(screen->deviceInfo_->sn());
        // Asked before stored is moved from on the next line. The flag tells a failed read from
        // one that succeeded without a record: both leave deviceSetting_ null, but only the failed
        // one makes the rows hide their values.
        screen->storedSettingUnread_ = stored.failed();
        screen->deviceSetting_ = std::move(stored).valueOr(nullptr);
    }
    return screen;
}

// Fills the two lists in step, so index n of each belongs to row n. kRows needs exactly kRowCount
// entries: with fewer, the remaining ones would hold null titles, and building a std::string from
// a null pointer is undefined behaviour.
OVSettingCameraViewController::OVSettingCameraViewController() {
    for (const Row& row : kRows) {
        dataArray_.emplace_back(row.title);
        imageNameArray_.emplace_back(row.icon);
    }
}

OVSettingCameraViewController::~OVSettingCameraViewController() = default;

void OVSettingCameraViewController::loadView() {
    setView(std::make_shared<platform::View>(platform::Screen::bounds()));
    dataArray_[kNameRow] = cameraName();
    meunTableView_ = std::make_shared<TableView>(view()->bounds(), platform::TableViewStyle::Plain);
    view()->addSubview(meunTableView_);
    platform::layout::pinEdges(meunTableView_, view()->sharedView());
    meunTableView_->setBackgroundColor(Color::rgb255(236, 236, 236));
    meunTableView_->setSeparatorStyle(platform::TableViewCellSeparatorStyle::None);
    // Both references are weak because the screen owns the table; strong ones back to the screen
    // would form a cycle, and neither would be freed.
    meunTableView_->setDataSource(weakAs<platform::TableViewDataSource>());
    meunTableView_->setDelegate(weakAs<platform::TableViewDelegate>());
}

void OVSettingCameraViewController::viewDidLoad() {
    OVBaseViewController::viewDidLoad();
    setTitle("摄像机设置");
    setBackBarWithImage(nullptr);
    std::weak_ptr<OVSettingCameraViewController> weak = weakAs<OVSettingCameraViewController>();
    // The payload is copied into the queued task because the notification is only a reference and
    // may be gone when the main queue gets to it. The screen is locked inside the task, not
    // before, so a waiting task does not keep a closed screen alive.
    statusObserver_ = platform::NotificationCenter::shared().observe(
        kNotificationRefreshCameraStatus, [weak](const platform::Notification& n) {
            // Posted on the push client's queue; the record and the table are the main
            // thread's.
            platform::dispatchMain([weak, payload = n.userInfo] {
                if (auto self = weak.lock()) self->refreshCammeraStatus(payload);
            });
        });
}

// An empty title counts as no title. Without a title and a serial number, or without a device
// record, the row's text is blank.
std::string OVSettingCameraViewController::cameraName() const {
    if (!deviceInfo_) return "";
    const auto title = deviceInfo_->title();
    if (title && !title->empty()) return *title;
    return deviceInfo_->sn().value_or("");
}

// The text goes to the firmware row's button, where a name ending in ".png" becomes a picture and
// other text a title. Status 1 or 4 gives the picture, 2 gives the title, and a missing status
// counts as 0 and gives neither.
std::string OVSettingCameraViewController::firmwareBadge() const {
    const int64_t status = deviceInfo_ ? deviceInfo_->status().value_or(0) : 0;
    if (status == 1 || status == 4) return "set_new_icon.png";
    if (status == 2) return "升级中";
    return "";
}

// ---- reading the settings ------------------------------------------------------------

void OVSettingCameraViewController::refresh() {
    // The spinner shown here is ended by whichever callback comes: success dismisses it, failure
    // puts the error message in its place.
    if (!deviceInfo_ || !deviceManager_) return;
    // A stored copy that could not be read is told: the rows show nothing until the camera
    // answers.
    showToast(0, storedSettingUnread_ && !deviceSetting_ ? kStoredSettingFailedText : "");
    std::weak_ptr<OVSettingCameraViewController> weak = weakAs<OVSettingCameraViewController>();
    deviceManager_->fetchDeviceSettingInfoWithSn(
        deviceInfo_->sn(),
        [weak](const std::shared_ptr<OVDeviceSetting>& fresh) {
            auto self = weak.lock();
            if (!self) return;
            self->dismissToast();
            // A null answer ends the spinner but leaves the record and the rows as they were.
            if (!fresh) return;
            // Filled in place, so the reminder and details screens holding it see it.
            if (self->deviceSetting_) {
                self->deviceSetting_->initWithDeviceSetting(*fresh);
            } else {
                self->deviceSetting_ = fresh;
            }
            if (self->meunTableView_) self->meunTableView_->reloadData();
            // Posted last, once the record is filled, so a listener that reads the shared record
            // finds the new values. The details screen is given this notification's name when it
            // opens.
            platform::NotificationCenter::shared().post(kNotificationRefreshDeviceSetting);
        },
        [weak](const std::string& message) {
            if (auto self = weak.lock()) self->showToast(1, message);
        });
}

// Reloading one row is enough for a changed name, because tableViewCellForRow() works the name out
// again whenever it builds that row.
void OVSettingCameraViewController::reloadData() {
    reloadRow(kNameRow);
}

void OVSettingCameraViewController::backView() {
    if (auto* nav = navigationController()) nav->popViewController(true);
}

void OVSettingCameraViewController::whenNetChanges(const platform::Notification& notification) {
    whenNetChange(notification);
}

void OVSettingCameraViewController::whenNetChange(const platform::Notification& notification) {
    // Serves as the retry after a first read that brought nothing. Once there is a record, later
    // network changes send no request, and a value of 0 never does.
    if (notification.userInfo.integerValue() != 0 && !deviceSetting_) refresh();
}

// Acts only on a dictionary whose "command" is the text "firmwareUpgrade"; other payloads are
// dropped silently. It changes the device record and the table, which is why the observer in
// viewDidLoad() moves the call to the main thread first.
void OVSettingCameraViewController::refreshCammeraStatus(const platform::Value& payload) {
    OKAVO_ASSERT_MAIN_THREAD();
    if (!payload.isDict() || !deviceInfo_) return;
    const platform::Value& command = payload["command"];
    if (!command.isText() || command.text() != "firmwareUpgrade") return;
    if (payload["errorCode"].integerValue() != 0 ||
        payload["sn"].describe() != deviceInfo_->sn().value_or("(null)")) {
        showToast(2, payload["errorMsg"].isText() ? payload["errorMsg"].text() : "");
        return;
    }
    // Status 0 makes firmwareBadge() return an empty text, so the reload takes away the "升级中"
    // title that startUpgrade() brought up with status 2.
    deviceInfo_->setStatus(0);
    reloadRow(kFirmwareRow);
}

// Replies from the camera can come when there is no table yet or when the table does not know the
// row, so both are checked before reloading.
void OVSettingCameraViewController::reloadRow(int row) {
    if (!meunTableView_) return;
    const IndexPath path{0, row};
    if (meunTableView_->isValid(path)) {
        meunTableView_->reloadRows({path}, platform::TableViewRowAnimation::Automatic);
    }
}

// ---- changing a setting ----------------------------------------------------------------

void OVSettingCameraViewController::sendSetting(int row, const std::string& key, int32_t value,
                                                std::function<void(OVDeviceSetting&)> apply) {
    // Sends one key and value, and touches the record only in the success callback. Turning the
    // light on sends "light" with 1; on success setLight(1) runs, the record is saved on the phone
    // and row 5 is rebuilt from it. If the command fails, the record still says 0 and the rebuilt
    // switch goes back to off.
    if (!deviceInfo_ || !deviceManager_) return;
    showToast(0, "");
    std::weak_ptr<OVSettingCameraViewController> weak = weakAs<OVSettingCameraViewController>();
    deviceManager_->setDeviceWithSn(
        deviceInfo_->sn(), key, value,
        [weak, row, apply](const platform::Dict&) {
            auto self = weak.lock();
            if (!self) return;
            self->dismissToast();
            // Without a record (a camera never read) nothing is kept.
            if (self->deviceSetting_) {
                if (apply) apply(*self->deviceSetting_);
                self->deviceManager_->saveDeviceSetttingWith(self->deviceSetting_);
            }
            // Comes after apply, since the rebuilt cell takes its value from the record; an
            // earlier reload could draw the old value.
            self->reloadRow(row);
        },
        [weak, row](const std::string& message) {
            auto self = weak.lock();
            if (!self) return;
            self->showToast(2, message);
            // The control shows the kept state again.
            self->reloadRow(row);
        });
}

void OVSettingCameraViewController::settingCellSwitchStateChanged(OVSetingCameraCell& cell,
                                                                  bool on) {
    if (!meunTableView_) return;
    // The cell does not say which row it is, so the table is asked. A cell that has left the table
    // has no path, and its event is dropped.
    const auto path = meunTableView_->indexPathForCell(&cell);
    if (!path) return;
    const int row = path->row;
    if (row == kLightRow) {
        const int32_t value = on ? 1 : 0;
        sendSetting(row, "light", value, [value](OVDeviceSetting& s) { s.setLight(value); });
    } else if (row == kMicRow) {
        // The camera's "mute" is the opposite of the microphone being on.
        sendSetting(row, "mute", on ? 0 : 1, [on](OVDeviceSetting& s) { s.setMute(on); });
    } else {
        sendSetting(row, "", on ? 1 : 0, nullptr);
    }
}

// Works like the switches: the record takes the new volume only once the command succeeds, so
// after a failure the reloaded slider returns to the kept volume.
void OVSettingCameraViewController::settingCellSoudValueChanged(OVSetingCameraCell& cell,
                                                                int32_t volume) {
    if (!meunTableView_) return;
    const auto path = meunTableView_->indexPathForCell(&cell);
    if (!path) return;
    const bool volumeRow = path->row == kVolumeRow;
    sendSetting(path->row, volumeRow ? "sound" : "", volume,
                [volume, volumeRow](OVDeviceSetting& s) {
                    if (volumeRow) s.setSound(volume);
                });
}

void OVSettingCameraViewController::chooseOrientation() {
    // Any nonzero inversion counts as upside down, and without a record the chooser opens on the
    // normal choice. The chosen index is reduced to 0 or 1 before it is sent.
    const bool upside = deviceSetting_ && deviceSetting_->inversion() != 0;
    std::weak_ptr<OVSettingCameraViewController> weak = weakAs<OVSettingCameraViewController>();
    OVGuidView::showGuidViewWithUpside(upside, [weak](int index) {
        auto self = weak.lock();
        if (!self) return;
        // Sent also when the choice is the current orientation.
        const int32_t value = index != 0 ? 1 : 0;
        self->sendSetting(kOrientationRow, "inversion", value,
                          [value](OVDeviceSetting& s) { s.setInversion(value); });
    });
}

// ---- firmware --------------------------------------------------------------------------

void OVSettingCameraViewController::checkFirmware() {
    // First half of an upgrade: it asks whether there is an offer and puts the question to the
    // user. The second half, startUpgrade(), runs only from the alert's confirm button.
    if (!deviceInfo_ || !deviceManager_) return;
    showToast(0, "");
    std::weak_ptr<OVSettingCameraViewController> weak = weakAs<OVSettingCameraViewController>();
    deviceManager_->firmwareCheckUpdateWithSn(
        deviceInfo_->sn(),
        [weak](const std::shared_ptr<OVDeviceFirmware>& offer) {
            auto self = weak.lock();
            if (!self) return;
            self->dismissToast();
            if (!offer) return;
            switch (offer->status()) {
                case 2:
                    self->showToast(2, "摄像机正在升级", true);
                    break;
                case 1:
                    // Kept before the alert opens, because the alert hands back only its tag and
                    // button, while startUpgrade() needs the offer itself.
                    self->firmware_ = offer;
                    OVAlertView::alertViewWithTitle(
                        "摄像机固件版本" + offer->latestVersion().value_or("(null)"), offer->desc(),
                        self->weakAs<platform::Object>(), 0, self.get(), "取消", "升级",
                        std::nullopt, kFirmwareAlertTag);
                    break;
                case 0:
                    self->showToast(2, "当前固件已是最新版本", true);
                    break;
                default:
                    break;
            }
        },
        [weak](const std::string& message) {
            if (auto self = weak.lock()) self->showToast(2, message, true);
        });
}

void OVSettingCameraViewController::startUpgrade() {
    if (!deviceInfo_ || !deviceManager_) return;
    std::weak_ptr<OVSettingCameraViewController> weak = weakAs<OVSettingCameraViewController>();
    auto device = deviceInfo_;
    deviceManager_->firmwareUpgradeDeviceSN(
        deviceInfo_->sn(), firmware_,
        [weak, device](const std::string&) {
            auto self = weak.lock();
            if (!self) return;
            self->showToast(1, "开始升级");
            // This is the record firmwareBadge() reads, so the reload shows "升级中" without asking
            // the camera again.
            device->setStatus(2);
            self->reloadRow(kFirmwareRow);
            // Leaves the message up for a second before going back. The task holds the screen
            // weakly, so nothing happens if the user has already left and the screen is gone.
            platform::mainQueue().after(1.0, [weak] {
                if (auto s = weak.lock()) s->backView();
            });
            // The offer is dropped after success and failure alike, so another try goes through
            // checkFirmware() and gets a fresh one.
            self->firmware_ = nullptr;
        },
        [weak](const std::string& message) {
            auto self = weak.lock();
            if (!self) return;
            self->showToast(2, message);
            self->firmware_ = nullptr;
        });
}

// ---- removal ---------------------------------------------------------------------------

void OVSettingCameraViewController::removeCamera() {
    // Reached only from the confirm button of the removal alert, so the user has agreed before the
    // unbinding starts.
    if (!deviceInfo_ || !deviceManager_) return;
    unbindCameraFromScreen(*this, *deviceManager_, deviceInfo_->sn(), 1.0);
}

// Both alerts of this screen answer here, and the tag says which question was asked. The two tags
// must stay different, or one confirmation would start an upgrade and remove the camera as well.
void OVSettingCameraViewController::alertViewClickedButtonAtIndex(OVAlertView& alert,
                                                                  int buttonIndex) {
    if (buttonIndex != 1) return;
    if (alert.alertTag() == kFirmwareAlertTag) startUpgrade();
    if (alert.alertTag() == kRemoveAlertTag) removeCamera();
}

// ---- table -----------------------------------------------------------------------------

int OVSettingCameraViewController::tableViewNumberOfRows(TableView&, int) {
    return int(dataArray_.size());
}

double OVSettingCameraViewController::tableViewHeightForRow(TableView&, IndexPath path) {
    if (path.row < 0 || path.row >= kRowCount) return 0;
    // On a screen 375 points wide, a row of 44 becomes 44 * 375 / 320 = 51.5625 points.
    return kRows[path.row].height * platform::Screen::bounds().size.width / 320;
}

std::shared_ptr<platform::TableViewCell> OVSettingCameraViewController::tableViewCellForRow(
    TableView&, IndexPath path) {
    const int row = path.row;
    // A row outside the tables still gets a cell, a spacer without a delegate, and the indexing
    // below stays within bounds.
    if (row < 0 || row >= kRowCount || size_t(row) >= dataArray_.size()) {
        return OVSetingCameraCell::cellFromXibWithDeviceInfo(deviceInfo_, {}, 0);
    }
    if (row == kNameRow) dataArray_[kNameRow] = cameraName();
    platform::Value value;
    const auto* s = deviceSetting_.get();
    // Settings whose stored copy could not be read show no value until the camera tells
    // them: initial values would pass for the camera's.
    const bool unknown = !s && storedSettingUnread_;
    // Rows without a case pass an empty value. With no record and no failed read, the settings
    // show 0 or off; after a failed read their value stays empty, which hides the control.
    switch (row) {
        case kOrientationRow:
            if (!unknown) value = platform::Value(int64_t(s ? s->inversion() : 0));
            break;
        case kLightRow:
            if (!unknown) value = platform::Value(int64_t(s ? s->light() : 0));
            break;
        case kMicRow:
            if (!unknown) value = platform::Value(s ? s->mute() : false);
            break;
        case kVolumeRow:
            if (!unknown) value = platform::Value(int64_t(s ? s->sound() : 0));
            break;
        case kFirmwareRow:
            value = platform::Value(firmwareBadge());
            break;
        default:
            break;
    }
    auto delegate = weakAs<setingCellDelegate>();
    auto cell =
        OVSetingCameraCell::cellFromXibWithDeviceInfo(deviceInfo_, delegate, kRows[row].kind);
    cell->setSelectionStyle(platform::TableViewCellSelectionStyle::None);
    cell->setCellTitle(dataArray_[row], imageNameArray_[row], std::nullopt, value);
    cell->setDelegate(delegate);
    return cell;
}

// A null screen or a missing navigation controller makes the tap do nothing.
void OVSettingCameraViewController::open(Screen screen) {
    auto* nav = navigationController();
    if (!screen || !nav) return;
    setHidesBottomBarWhenPushed(true);
    nav->pushViewController(std::move(screen), true);
}

// Spacers and the light, microphone and volume rows fall to the default. Their controls report
// through the cell delegate instead, so tapping such a row beside its control changes nothing.
void OVSettingCameraViewController::tableViewDidSelectRow(TableView& table, IndexPath path) {
    switch (path.row) {
        case kNameRow:
            open(OVSetingCameraNameViewController::initWithNibName(
                "OVSetingCameraNameViewController", deviceInfo_, false));
            break;
        case kRemindersRow:
            open(OVSetingCameraLightViewController::initWithNibName(
                "OVSetingCameraLightViewController", deviceInfo_, deviceSetting_));
            break;
        case kOrientationRow:
            chooseOrientation();
            break;
        case kFirmwareRow:
            checkFirmware();
            break;
        case kDetailsRow:
            open(OVSetingCameraDetailViewController::initWithNibName(
                "OVSetingCameraDetailViewController", deviceSetting_,
                kNotificationRefreshDeviceSetting));
            break;
        case kWifiRow: {
            // Set before the opener runs, so the flow's first screen can already read it while it
            // is being built.
            platform::UserDefaults::standard().setBool(true, "isFromExchangeWiFi");
            open(addCameraHook().open());
            break;
        }
        case kRemoveRow:
            // Only asks; the removal starts in alertViewClickedButtonAtIndex() when button 1 comes
            // back with kRemoveAlertTag. A camera without a title leaves the quotes in the
            // question empty.
            OVAlertView::alertViewWithTitle(
                "删除摄像机",
                "是否删除摄像机“" + (deviceInfo_ ? deviceInfo_->title().value_or("") : "") + "”？",
                weakAs<platform::Object>(), 0, this, "取消", "确定", std::nullopt, kRemoveAlertTag);
            break;
        default:
            break;
    }
}
