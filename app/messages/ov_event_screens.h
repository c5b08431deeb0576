#pragma once

// The alarm-event screens: the account's list of all cameras' events (held by the event
// manager, paged 20 at a time) and one camera's list (50 to a page, its own rows). Rows with
// a cached picture open it full screen; a camera name in the account's list opens that
// camera's list.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/foundation/ov_base_view_controller.h"
#include "app/messages/ov_message_manager.h"
#include "platform/ui/basic_views.h"
#include "platform/ui/refresh.h"
#include "platform/ui/table_view.h"

class OVDeviceInfo;
class OVEventInfo;

namespace platform {
class PhotoBrowser;
}

// One camera's events.
class OVWarningViewController : public OVBaseViewController,
                                public platform::TableViewDataSource,
                                public platform::TableViewDelegate {
  public:
    using Events = std::vector<std::shared_ptr<OVEventInfo>>;
    static constexpr int32_t kPageSize = 50;

    static std::shared_ptr<OVWarningViewController> initWithDeviceInfo(
        std::shared_ptr<OVDeviceInfo> deviceInfo);
    // Only the serial number and the title are known.
    static std::shared_ptr<OVWarningViewController> initWithDeviceInfo(const std::string& sn,
                                                                       const std::string& titel);
    OVWarningViewController();

    // Shows another camera's events: its title, then the first page.
    void refreshWarmingMessages(const std::string& sn, const std::string& titel);

    void viewDidLoad() override;
    // The account's list hides the navigation bar; this screen needs its back button.
    void viewWillAppear(bool animated) override;
    void refresh() override;
    int32_t nextPage() const;
    void firstPage();
    void oneMorePage();
    void reportNetworkSlow();

    // The table.
    int tableViewNumberOfRows(platform::TableView& table, int section) override;
    std::shared_ptr<platform::TableViewCell> tableViewCellForRow(platform::TableView& table,
                                                                 platform::IndexPath p) override;
    double tableViewHeightForRow(platform::TableView& table, platform::IndexPath p) override;
    void tableViewDidSelectRow(platform::TableView& table, platform::IndexPath p) override;

    const std::shared_ptr<OVDeviceInfo>& deviceInfo() const { return deviceInfo_; }
    const std::string& deviceSn() const { return deviceSn_; }
    const std::string& deviceTitle() const { return deviceTitle_; }
    const std::shared_ptr<platform::TableView>& warningTableView() const { return table_; }
    const Events& warningList() const { return warningList_; }
    int32_t currentCount() const { return currentCount_; }
    int32_t pageSize() const { return pageSize_; }
    const std::shared_ptr<platform::Label>& noMessageLabel() const { return noMessageLabel_; }
    const std::shared_ptr<platform::PhotoBrowser>& photoBrowser() const { return browser_; }

  private:
    void stopHeader();
    void stopFooter();
    // The camera the rows name: the screen's camera, or one made of its serial and title.
    std::shared_ptr<OVDeviceInfo> rowCamera();

    std::shared_ptr<OVDeviceInfo> deviceInfo_;
    std::shared_ptr<OVDeviceInfo> madeCamera_;
    std::string deviceSn_, deviceTitle_;
    std::shared_ptr<platform::TableView> table_;
    Events warningList_;
    int32_t currentCount_ = 0;
    int32_t pageSize_ = kPageSize;
    std::shared_ptr<platform::Label> noMessageLabel_;
    std::shared_ptr<platform::PhotoBrowser> browser_;
    // A first page starts a new list; answers to requests made for an older list are dropped.
    uint64_t generation_ = 0;
};

// The account's events of all cameras.
class OVMsgViewController : public OVBaseViewController,
                            public platform::TableViewDataSource,
                            public platform::TableViewDelegate {
  public:
    static std::shared_ptr<OVMsgViewController> init();
    OVMsgViewController();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    // The first appearance and a pull-down fetch the newest page.
    void refresh() override;
    void whenNetChanges(const platform::Notification& notification) override;
    void getOnePageMoreMsg();
    void addHeaderView();
    void addFooterView();
    // Opens the list of the camera of the row's event.
    void nameBtnAction(platform::IndexPath indexPath);

    int tableViewNumberOfRows(platform::TableView& table, int section) override;
    std::shared_ptr<platform::TableViewCell> tableViewCellForRow(platform::TableView& table,
                                                                 platform::IndexPath p) override;
    double tableViewHeightForRow(platform::TableView& table, platform::IndexPath p) override;
    double tableViewHeightForHeader(platform::TableView& table, int section) override;
    std::shared_ptr<platform::View> tableViewViewForHeader(platform::TableView& table,
                                                           int section) override;
    void tableViewDidSelectRow(platform::TableView& table, platform::IndexPath p) override;

    const std::shared_ptr<platform::TableView>& msgTableView() const { return table_; }
    const std::shared_ptr<OVMessageManager::Events>& msgList() const { return msgList_; }
    const std::shared_ptr<platform::Label>& noMessageLabel() const { return noMessageLabel_; }
    const std::shared_ptr<platform::View>& networktTips() const { return networktTips_; }
    const std::shared_ptr<platform::PhotoBrowser>& photoBrowser() const { return browser_; }

    // Outlets of the interface file.
    void setOutlets(std::shared_ptr<platform::TableView> table,
                    std::shared_ptr<platform::Label> noMessage,
                    std::shared_ptr<platform::View> tips);

  private:
    // What a load that ended does to the list, whichever control started it.
    void showHeldList(const std::shared_ptr<OVMessageManager::Events>& list);
    // The first page (the header's pull) or the next one (the footer's).
    void fetchMessages(bool nextPage);

    std::shared_ptr<platform::TableView> table_;
    std::shared_ptr<OVMessageManager::Events> msgList_;
    std::shared_ptr<platform::Label> noMessageLabel_;
    std::shared_ptr<platform::View> networktTips_;
    std::shared_ptr<platform::PhotoBrowser> browser_;
};
