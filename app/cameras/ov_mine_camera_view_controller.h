#pragma once

// The my-cameras tab: one large row per camera of the signed-in account and per camera
// shared with it, in the camera list manager's order. The bar shows the user's head picture
// (opens the More page), a title counting the cameras and the online ones, and an add button
// (opens pairing). Rows open the live view unless the firmware must first be upgraded or is
// being upgraded; their buttons open settings, sharing or publishing, or drop a shared camera.
// Pulling down fetches the list again; camera state changes and firmware results from the push
// channel update the rows.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/foundation/ov_alert_view.h"
#include "app/foundation/ov_base_view_controller.h"
#include "app/foundation/ov_input_widgets.h"
#include "app/model/ov_notifications.h"
#include "platform/foundation/notifications.h"
#include "platform/ui/control.h"
#include "platform/ui/table_view.h"

class OVDeviceInfo;

class OVMineCameraViewController : public OVBaseViewController,
                                   public platform::TableViewDataSource,
                                   public platform::TableViewDelegate,
                                   public OVAlertViewDelegate {
  public:
    using Devices = std::vector<std::shared_ptr<OVDeviceInfo>>;
    using Screen = std::shared_ptr<platform::ViewController>;
    using DeviceScreen = std::function<Screen(const std::shared_ptr<OVDeviceInfo>&)>;
    // The screens this tab opens that live elsewhere. An empty entry opens a plain stand-in
    // screen (a base screen with the screen's layout name and the camera's title), and the
    // success overlay's stand-in is a full-window view with one button. The settings entry
    // defaults to the camera settings screen.
    struct Screens {
        std::function<Screen(const std::shared_ptr<OVDeviceInfo>& device,
                             std::function<void(platform::ImagePtr)> backBlock,
                             std::function<void()> updateFirmwareCallBack)>
            liveView;
        DeviceScreen settings, share, managePublic, publish;
        std::function<Screen()> more, addCamera;
        std::function<void(std::function<void()> buttonBlock)> addSuccess;
        // Reads the head picture at an address and calls back on the main thread with the
        // picture, or with none when there is none. The default gets it over HTTP.
        std::function<void(const std::string& url, std::function<void(platform::ImagePtr)>)>
            headPicture;
    };
    // Installed by OVAppScreens::wire() at launch (settings and headPicture left default).
    static void setScreens(Screens screens);

    static constexpr const char* kErrorText =
        "可能您当前的网速较慢，暂时没有获取摄像机，请稍后重试";

    static std::shared_ptr<OVMineCameraViewController> init() {
        return std::make_shared<OVMineCameraViewController>();
    }
    OVMineCameraViewController();

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

    void addHeaderView();
    void addErrorView();
    void resetTitle();

    // Hooks.
    void refresh() override;
    void refreshNetData();
    void reloadData() override;
    void whenNetChanges(const platform::Notification& notification) override;

    // Observers.
    void refreshCammeraStatus(const platform::Value& payload);
    void setAddCameraSuccess(const platform::Value& object);
    void notificationExchangeUser();

    // Controls.
    void userButtonPressed();
    void rightBarButtonDidSelected();
    void btnActionWithDevice(const std::shared_ptr<OVDeviceInfo>& device, ButtonInCell& clicked);

    // Tables.
    int numberOfSectionsInTableView(platform::TableView& table) override { return 1; }
    int tableViewNumberOfRows(platform::TableView& table, int section) override;
    std::shared_ptr<platform::TableViewCell> tableViewCellForRow(platform::TableView& table,
                                                                 platform::IndexPath path) override;
    double tableViewHeightForRow(platform::TableView& table, platform::IndexPath path) override;
    double tableViewHeightForHeader(platform::TableView& table, int section) override { return 5; }
    std::shared_ptr<platform::View> tableViewViewForHeader(platform::TableView& table,
                                                           int section) override;
    void tableViewDidSelectRow(platform::TableView& table, platform::IndexPath path) override;

    // Alerts.
    void alertViewClickedButtonAtIndex(OVAlertView& alert, int buttonIndex) override;

    bool firstLoad() const { return firstLoad_; }
    platform::Button* leftBtn() const { return leftBtn_.get(); }
    const std::string& userHeaderUrl() const { return userHeaderUrl_; }
    const std::shared_ptr<OVDeviceInfo>& toCancleShareDevice() const {
        return toCancleShareDevice_;
    }
    bool showAddCameraSuccess() const { return showAddCameraSuccess_; }
    platform::TableView* tableView() const { return tableView_.get(); }
    const std::shared_ptr<Devices>& myCameraList() const { return myCameraList_; }
    platform::View* errorView() const { return errorView_.get(); }
    const std::shared_ptr<OVDeviceInfo>& deviceInfo() const { return deviceInfo_; }
    // How often the signed-in user's change ran `refresh`, and how often the rows were
    // reloaded from the store or by kNotificationReloadData.
    int refreshCount() const { return refreshes_; }
    int reloadCount() const { return reloads_; }

  private:
    void push(Screen screen);
    // The signed-in account's cameras as the store keeps them: as the manager's list (a
    // failed fetch, as the offline branch shows them) or as the tab's own copy (a change of
    // account).
    void showStoredList(bool asTheList);
    void checkHeadPicture();
    void downloadHeadPicture();
    void reloadRowLater(platform::IndexPath path);
    static Screens screens();

    bool firstLoad_ = true;
    // The last fetch failed: the list is not the service's word, so it shows as the offline
    // list does until a fetch succeeds.
    bool serviceUnanswered_ = false;
    // The session the list was last refreshed under. A sign-in of the same account (after a
    // session failure, say) is no change of user for the base screen, but the rows still
    // show what the old session got, or failed to get: the new session fetches them again.
    std::string listSession_;
    std::shared_ptr<platform::Button> leftBtn_;
    std::string userHeaderUrl_;
    std::shared_ptr<OVDeviceInfo> toCancleShareDevice_;
    bool showAddCameraSuccess_ = false;
    std::shared_ptr<platform::TableView> tableView_;
    std::shared_ptr<Devices> myCameraList_;
    std::shared_ptr<platform::View> errorView_;
    std::shared_ptr<OVDeviceInfo> deviceInfo_;
    int refreshes_ = 0;
    int reloads_ = 0;
    platform::ObserverToken statusObserver_, successObserver_, exchangeObserver_;
};
