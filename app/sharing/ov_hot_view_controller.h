#pragma once

// The discover tab: the latest and the hot public cameras, each in its own table, chosen
// with the two-sided chooser in the navigation bar. Pulling down refreshes the shown list
// from its first page, pulling up adds the next page; a tap opens the camera's live view.
// After a publish the publish screen hands the camera over: it goes on top of the latest
// list and a tips picture covers the window for two seconds.

#include <cstdint>
#include <functional>
#include <memory>

#include "app/foundation/ov_base_view_controller.h"
#include "app/sharing/ov_choose_view.h"
#include "platform/foundation/runloop.h"
#include "platform/ui/table_view.h"

class OVDeviceInfo;

class OVHotViewController : public OVBaseViewController,
                            public platform::TableViewDataSource,
                            public platform::TableViewDelegate,
                            public OVChooseViewDelegate {
  public:
    using Devices = std::vector<std::shared_ptr<OVDeviceInfo>>;
    // What opens a public camera's live view: gets the camera and the callback that takes
    // the picture shown when the live view is left. Without one, a plain stand-in screen
    // titled with the camera's public name is pushed.
    using LiveViewOpener = std::function<std::shared_ptr<platform::ViewController>(
        const std::shared_ptr<OVDeviceInfo>& device,
        std::function<void(platform::ImagePtr)> backBlock)>;

    static std::shared_ptr<OVHotViewController> init();
    OVHotViewController();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void reloadData() override;
    void whenNetChanges(const platform::Notification& notification) override;

    // The publish hand-over.
    void setPublicState(bool v) { publicState_ = v; }
    bool publicState() const { return publicState_; }
    void setDeviceInfo(std::shared_ptr<OVDeviceInfo> d) { deviceInfo_ = std::move(d); }
    const std::shared_ptr<OVDeviceInfo>& deviceInfo() const { return deviceInfo_; }

    int32_t chooseTap() const { return chooseTap_; }
    const std::shared_ptr<Devices>& latestList();
    const std::shared_ptr<Devices>& hotList();
    int32_t currentLatestPage() const { return currentLatestPage_; }
    int32_t currentHotPage() const { return currentHotPage_; }
    bool firstLatestLoad() const { return firstLatestLoad_; }
    bool firstHotLoad() const { return firstHotLoad_; }
    bool errorState() const { return errorState_; }
    platform::TableView* latestTableView() const { return latestTableView_.get(); }
    platform::TableView* hotTableView() const { return hotTableView_.get(); }
    const std::shared_ptr<OVChooseView>& chooseView();
    platform::View* errorView() const { return errorView_.get(); }
    platform::View* cover() const { return cover_.lock().get(); }

    void loadMore();
    void loadMoreOld();
    void addCover();
    void removeCover();
    void addTableView();
    void addErrorView();

    // Installed by OVAppScreens::wire() at launch.
    static void setLiveViewOpener(LiveViewOpener opener);

    // Tables.
    int tableViewNumberOfRows(platform::TableView& table, int section) override;
    std::shared_ptr<platform::TableViewCell> tableViewCellForRow(platform::TableView& table,
                                                                 platform::IndexPath path) override;
    double tableViewHeightForRow(platform::TableView& table, platform::IndexPath path) override;
    void tableViewDidSelectRow(platform::TableView& table, platform::IndexPath path) override;
    // Chooser.
    void ChooseView(OVChooseView& view, int32_t side) override;

  private:
    void showTable(int32_t side);
    platform::TableView* tableOf(int32_t side) const;
    std::shared_ptr<Devices>& listOf(int32_t side);
    static bool tallScreen();

    int32_t chooseTap_ = 0;
    std::shared_ptr<Devices> latestList_, hotList_;
    int32_t currentLatestPage_ = 0;
    int32_t currentHotPage_ = 0;
    bool firstLatestLoad_ = false;
    bool firstHotLoad_ = false;
    bool publicState_ = false;
    std::shared_ptr<OVDeviceInfo> deviceInfo_;
    std::shared_ptr<platform::TableView> latestTableView_, hotTableView_;
    std::shared_ptr<OVChooseView> chooseView_;
    std::shared_ptr<platform::View> errorView_;
    std::weak_ptr<platform::View> cover_;
    bool errorState_ = false;
    platform::Cancellable coverRemoval_;
};
