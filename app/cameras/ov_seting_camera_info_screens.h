/*
 * Declares two table screens that act as their own data source and delegate. Each is made through
 * initWithNibName, gets its table from the layout or makes one in viewDidLoad, and then answers
 * the table's questions from its title list and the shared settings record. The switch screen also
 * receives its cells' changes and sends them on through the device manager; the details screen
 * only reads.
 */
#pragma once

// Two screens the camera settings open, both on the settings record the settings screen
// holds (the very object, so changes show on both sides): the voice reminders (three
// switches, one command each) and the read-only camera details.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/cameras/ov_setting_camera_cells.h"
#include "app/foundation/ov_base_view_controller.h"
#include "platform/foundation/notifications.h"
#include "platform/ui/table_view.h"

// Forward declarations are enough here because the classes are only used through pointers; the
// source file includes the full types.
class OVDeviceInfo;
class OVDeviceSetting;
class OVMyDeviceManager;

class OVSetingCameraLightViewController : public OVBaseViewController,
                                          public platform::TableViewDataSource,
                                          public platform::TableViewDelegate,
                                          public setingCellDelegate {
  public:
    static std::shared_ptr<OVSetingCameraLightViewController> initWithNibName(
        const std::string& nibName, std::shared_ptr<OVDeviceInfo> device,
        std::shared_ptr<OVDeviceSetting> seting);
    // Public because std::make_shared must reach it. A screen built directly has neither device
    // nor record, and its switches then send nothing.
    explicit OVSetingCameraLightViewController(std::string nibName);

    void viewDidLoad() override;
    void backView() override;
    void settingCellSwitchStateChanged(OVSetingCameraCell& cell, bool on) override;

    int tableViewNumberOfRows(platform::TableView& table, int section) override;
    std::shared_ptr<platform::TableViewCell> tableViewCellForRow(platform::TableView& table,
                                                                 platform::IndexPath path) override;
    // The spacer is 24 high and each switch row 44, so the four rows take 24 + 3 * 44 = 156.
    double tableViewHeightForRow(platform::TableView& table, platform::IndexPath path) override {
        return path.row <= 0 ? 24 : 44;
    }

    const std::shared_ptr<OVDeviceInfo>& deviceInfo() const { return deviceInfo_; }
    const std::shared_ptr<OVDeviceSetting>& deviceSeting() const { return deviceSeting_; }
    // The screen keeps ownership; the pointer is null until a table has been set or made.
    platform::TableView* myTableView() const { return myTableView_.get(); }
    void setMyTableView(std::shared_ptr<platform::TableView> t) { myTableView_ = std::move(t); }
    const std::vector<std::string>& dataArray() const { return dataArray_; }

  private:
    std::shared_ptr<OVDeviceInfo> deviceInfo_;
    // May be null: the switches then show off, and a successful command has no record to update.
    std::shared_ptr<OVDeviceSetting> deviceSeting_;
    // Not owned: it points at the shared manager, which lives until the process ends. Null until
    // viewDidLoad, so switch changes are ignored before that.
    OVMyDeviceManager* deviceManager_ = nullptr;
    std::shared_ptr<platform::TableView> myTableView_;
    std::vector<std::string> dataArray_;
};

class OVSetingCameraDetailViewController : public OVBaseViewController,
                                           public platform::TableViewDataSource,
                                           public platform::TableViewDelegate {
  public:
    // Shown for every camera; it is not read from the settings record.
    static constexpr const char* kModel = "Mirelo";

    // freshRead: the notification that the record was read again (none: never reloads).
    static std::shared_ptr<OVSetingCameraDetailViewController> initWithNibName(
        const std::string& nibName, std::shared_ptr<OVDeviceSetting> setting,
        std::string freshRead = {});
    explicit OVSetingCameraDetailViewController(std::string nibName);

    void viewDidLoad() override;
    // Both the data-changed hook and the observer of a fresh settings read.
    void reloadData() override;

    int tableViewNumberOfRows(platform::TableView& table, int section) override;
    std::shared_ptr<platform::TableViewCell> tableViewCellForRow(platform::TableView& table,
                                                                 platform::IndexPath path) override;
    // A 22 high spacer and seven rows of 44 make 330 in all.
    double tableViewHeightForRow(platform::TableView& table, platform::IndexPath path) override {
        return path.row == 0 ? 22 : 44;
    }

    // The text row `row` shows.
    std::string valueForRow(int row) const;

    const std::shared_ptr<OVDeviceSetting>& deviceinfoSetting() const { return deviceinfoSetting_; }
    platform::TableView* detailShowTableView() const { return detailShowTableView_.get(); }
    // Called while the layout is being loaded, before viewDidLoad checks whether it still has to
    // make a table.
    void setDetailShowTableView(std::shared_ptr<platform::TableView> t) {
        detailShowTableView_ = std::move(t);
    }
    const std::vector<std::string>& titleArray() const { return titleArray_; }

  private:
    std::shared_ptr<OVDeviceSetting> deviceinfoSetting_;
    std::shared_ptr<platform::TableView> detailShowTableView_;
    std::vector<std::string> titleArray_;
    // Read once, in viewDidLoad, so it has to be in place before the view loads.
    std::string freshRead_;
    platform::ObserverToken settingObserver_;
};
