#pragma once

// Renaming one of the user's cameras: the current name in an editable field, a hint on the
// allowed length, and a save button that checks the name, sends it with the rename request
// and closes the screen once the service took it.

#include <memory>
#include <string>
#include <string_view>

#include "app/foundation/ov_base_view_controller.h"
#include "app/model/ov_notifications.h"
#include "platform/foundation/notifications.h"
#include "platform/ui/basic_views.h"
#include "platform/ui/table_view.h"
#include "platform/ui/text_input.h"

class OVDeviceInfo;
class OVLocationManager;
class OVSetingCameraNameCell;

class OVSetingCameraNameViewController : public OVBaseViewController,
                                         public platform::TableViewDataSource,
                                         public platform::TableViewDelegate {
  public:
    static constexpr int kMaxWeightedLength = 16;
    static constexpr const char* kHint = "摄像机名称最长为8个汉字，或16个数字、字母、符号";

    static std::shared_ptr<OVSetingCameraNameViewController> initWithNibName(
        const std::string& nibName, std::shared_ptr<OVDeviceInfo> deviceInfo, bool isFromAddCamera);
    explicit OVSetingCameraNameViewController(std::string nibName);
    ~OVSetingCameraNameViewController() override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    int tableViewNumberOfRows(platform::TableView& table, int section) override { return 2; }
    std::shared_ptr<platform::TableViewCell> tableViewCellForRow(platform::TableView& table,
                                                                 platform::IndexPath path) override;
    double tableViewHeightForRow(platform::TableView& table, platform::IndexPath path) override {
        return path.row == 0 ? 25 : 45;
    }
    void tableViewDidSelectRow(platform::TableView& table, platform::IndexPath path) override {}

    void submit();
    // The length rule (a character from U+4E00 to U+9FFF counts twice); a name too long
    // is told in a toast.
    bool checkStr(const std::string& text);
    static size_t weightedLength(std::string_view text);
    void setLocationName(const platform::Notification& notification);

    bool isFromAddDevicePage() const { return isFromAddDevicePage_; }
    platform::TableView* setCameraNameTableView() const { return setCameraNameTableView_.get(); }
    void setSetCameraNameTableView(std::shared_ptr<platform::TableView> t) {
        setCameraNameTableView_ = std::move(t);
    }
    const std::shared_ptr<OVDeviceInfo>& deviceInfo() const { return deviceInfo_; }
    const std::shared_ptr<OVLocationManager>& locationManager() const { return locationManager_; }
    platform::Label* hintLabel() const { return hintLabel_.get(); }
    // Row 1's field, once the row has shown.
    platform::TextField* nameField() const;

  private:
    bool isFromAddDevicePage_ = false;
    std::shared_ptr<platform::TableView> setCameraNameTableView_;
    std::shared_ptr<OVDeviceInfo> deviceInfo_;
    std::shared_ptr<OVLocationManager> locationManager_;
    std::shared_ptr<platform::Label> hintLabel_;
    std::weak_ptr<OVSetingCameraNameCell> nameCell_;
    platform::ObserverToken locationObserver_;
};
