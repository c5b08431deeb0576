#pragma once

// The settings menu of one of the user's own cameras: name, voice reminders, picture
// orientation, status light, microphone, talk-back volume, firmware, details, moving the
// camera to another Wi-Fi network and removing it. The settings kept on the phone show at
// once; the camera is asked for its current ones when the screen first shows, and every
// change is one command to the camera, kept on the phone once the camera took it.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/cameras/ov_setting_camera_cells.h"
#include "app/foundation/ov_alert_view.h"
#include "app/foundation/ov_base_view_controller.h"
#include "app/model/ov_notifications.h"
#include "platform/foundation/notifications.h"
#include "platform/ui/table_view.h"

class OVDeviceInfo;
class OVDeviceSetting;
class OVDeviceFirmware;
class OVMyDeviceManager;

class OVSettingCameraViewController : public OVBaseViewController,
                                      public platform::TableViewDataSource,
                                      public platform::TableViewDelegate,
                                      public setingCellDelegate,
                                      public OVAlertViewDelegate {
  public:
    using Screen = std::shared_ptr<platform::ViewController>;
    static constexpr int kRowCount = 15;
    static constexpr int kFirmwareAlertTag = 1000;
    static constexpr int kRemoveAlertTag = 1002;
    // What the spinner says while the camera is asked for settings the phone's copy of which
    // could not be read.
    static constexpr const char* kStoredSettingFailedText = "摄像机设置读取失败，正在向摄像机获取";

    // The first screen of the flow that moves a camera to another Wi-Fi network lives with
    // pairing; without an opener a plain screen named "OVAddCameraStartViewController"
    // stands in.
    // Installed by OVAppScreens::wire() at launch.
    static void setAddCameraOpener(std::function<Screen()> opener);

    static std::shared_ptr<OVSettingCameraViewController> initWithDeviceInfo(
        std::shared_ptr<OVDeviceInfo> deviceInfo);
    OVSettingCameraViewController();
    ~OVSettingCameraViewController() override;

    void loadView() override;
    void viewDidLoad() override;
    // Reads the camera's settings (the first appearance; a network change without any).
    void refresh() override;
    // A name changed elsewhere shows in its row.
    void reloadData() override;
    void backView() override;
    void whenNetChanges(const platform::Notification& notification) override;
    void whenNetChange(const platform::Notification& notification);
    // A firmware result from the push channel (main thread).
    void refreshCammeraStatus(const platform::Value& payload);

    // Cells.
    void settingCellSwitchStateChanged(OVSetingCameraCell& cell, bool on) override;
    void settingCellSoudValueChanged(OVSetingCameraCell& cell, int32_t volume) override;
    // Alerts: only the confirm button (1) acts.
    void alertViewClickedButtonAtIndex(OVAlertView& alert, int buttonIndex) override;

    // Table.
    int tableViewNumberOfRows(platform::TableView& table, int section) override;
    std::shared_ptr<platform::TableViewCell> tableViewCellForRow(platform::TableView& table,
                                                                 platform::IndexPath path) override;
    double tableViewHeightForRow(platform::TableView& table, platform::IndexPath path) override;
    void tableViewDidSelectRow(platform::TableView& table, platform::IndexPath path) override;

    // The name row's text: the title when there is one, else the serial number.
    std::string cameraName() const;
    // Row 10's badge: a picture name, "升级中" or "".
    std::string firmwareBadge() const;

    const std::shared_ptr<OVDeviceInfo>& deviceInfo() const { return deviceInfo_; }
    const std::shared_ptr<OVDeviceSetting>& deviceSetting() const { return deviceSetting_; }
    const std::shared_ptr<OVDeviceFirmware>& firmware() const { return firmware_; }
    platform::TableView* meunTableView() const { return meunTableView_.get(); }
    const std::vector<std::string>& dataArray() const { return dataArray_; }
    const std::vector<std::string>& imageNameArray() const { return imageNameArray_; }

  private:
    // A setting command; on success `apply` updates the record, which is then kept.
    void sendSetting(int row, const std::string& key, int32_t value,
                     std::function<void(OVDeviceSetting&)> apply);
    void chooseOrientation();
    void checkFirmware();
    void startUpgrade();
    void removeCamera();
    void reloadRow(int row);
    void open(Screen screen);

    std::shared_ptr<OVDeviceInfo> deviceInfo_;
    std::shared_ptr<OVDeviceSetting> deviceSetting_;
    // The stored copy could not be read: until the camera answers, the rows show no value.
    bool storedSettingUnread_ = false;
    std::shared_ptr<OVDeviceFirmware> firmware_;
    OVMyDeviceManager* deviceManager_ = nullptr;
    std::shared_ptr<platform::TableView> meunTableView_;
    std::vector<std::string> dataArray_;
    std::vector<std::string> imageNameArray_;
    platform::ObserverToken statusObserver_;
};
