#pragma once

// The album tab: the signed-in user's saved snapshots and clips, newest first, in day
// sections under a header with the day count, the number of saved items, an
// all/pictures/clips menu and a trash button. Pulling down reloads the first five records,
// pulling up asks for five more; a picture opens the photo pager, a clip the movie player;
// in delete mode the rows become marks and a bar over the tab bar deletes the marked ones.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/album/ov_assets_library.h"
#include "app/album/ov_user_data_loader.h"
#include "app/album/ov_user_data_views.h"
#include "app/foundation/ov_base_view_controller.h"
#include "platform/foundation/notifications.h"
#include "platform/ui/refresh.h"
#include "platform/ui/table_view.h"

class OVPubCameraViewController : public OVBaseViewController,
                                  public platform::TableViewDataSource,
                                  public platform::TableViewDelegate {
  public:
    // The records one page of the list holds.
    static constexpr int32_t kPageSize = 5;

    using Groups = OVUserDataLoader::Groups;
    // What plays a clip: gets the clip's address and returns the screen to present.
    // Without one, defaultMoviePlayer.
    using MoviePlayerOpener =
        std::function<std::shared_ptr<platform::ViewController>(const std::string& url)>;
    static constexpr const char* kLastPageText = "已经是最后一页了";

    static std::shared_ptr<OVPubCameraViewController> init();
    OVPubCameraViewController();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void refresh() override;
    void reloadData() override;
    void loadNextPageData();
    void refreshLoaclDataWithDataType(int32_t type);
    void reloadDeletingDataWithUserDataId(int64_t modelID, bool deleting);
    void showToolView(bool show, int64_t selectedNum);
    void toolViewdeleteButtonPressed();
    void goBack();

    // Set only by tests; the app plays clips with defaultMoviePlayer.
    static void setMoviePlayerOpener(MoviePlayerOpener opener);
    // The platform's player for a clip's address, in full-screen control style.
    static std::shared_ptr<platform::ViewController> defaultMoviePlayer(const std::string& url);

    int32_t dataType() const { return dataType_; }
    int32_t currentPage() const { return currentPage_; }
    const std::optional<Groups>& dataArray() const { return dataArray_; }
    const std::vector<int64_t>& deleteIdArray() const { return deleteIdArray_; }
    bool editing() const { return editing_; }
    bool topViewHidden() const { return topViewHidden_; }
    double contentOffY() const { return contentOffY_; }
    platform::TableView* tableView() const { return tableView_.get(); }
    OVUserDataTopView* topView() const { return topView_.get(); }
    platform::LayoutConstraint* topLayout() const { return topLayout_.get(); }
    platform::View* toolView() const { return toolView_.get(); }
    platform::Label* selectLabel() const { return selectLabel_.get(); }
    platform::Button* deleteButton() const { return deleteButton_.get(); }

    // Table.
    int numberOfSectionsInTableView(platform::TableView& table) override;
    int tableViewNumberOfRows(platform::TableView& table, int section) override;
    std::shared_ptr<platform::TableViewCell> tableViewCellForRow(platform::TableView& table,
                                                                 platform::IndexPath path) override;
    double tableViewHeightForRow(platform::TableView& table, platform::IndexPath path) override;
    double tableViewHeightForHeader(platform::TableView& table, int section) override;
    std::shared_ptr<platform::View> tableViewViewForHeader(platform::TableView& table,
                                                           int section) override;
    std::optional<platform::IndexPath> tableViewWillSelectRow(platform::TableView& table,
                                                              platform::IndexPath path) override;
    void tableViewDidSelectRow(platform::TableView& table, platform::IndexPath path) override;
    void scrollViewDidScroll(platform::ScrollView& scrollView) override;
    void scrollViewDidEndDecelerating(platform::ScrollView& scrollView) override;

    // The day header's text for a "yyyy-MM-dd" day: "MM月dd日" in the current year, else
    // the day itself.
    static std::string dayTitle(const std::string& day, double now);

  private:
    void addHeaderView();
    void addFooterView();
    enum Trigger { kHeader, kFooter };
    void load(Trigger trigger, int32_t pageSize, std::function<void(const Groups&)> success,
              std::function<void(const std::string&)> failure);
    bool hasGroups() const { return dataArray_ && !dataArray_->empty(); }
    std::shared_ptr<OVUserDataModel> recordAt(platform::IndexPath path) const;
    void setDeleting(bool deleting);
    // Counts the records whose file is there, off the main thread, and shows the number
    // (or "--" when the store could not count them); `then` gets whether it could.
    void updateTotal(std::function<void(bool counted)> then = {});
    void showTotal(std::optional<int64_t> total);
    void tellReadFailure();
    void hideNavigationBar();
    void endRefreshing(platform::RefreshComponent* trigger);

    int32_t dataType_ = OVUserDataModel::kAll;
    int32_t currentPage_ = 1;
    std::optional<Groups> dataArray_;
    std::vector<int64_t> deleteIdArray_;
    // The file addresses of the marked records, which the deletion notes.
    std::map<int64_t, std::string> markedAddresses_;
    ALAssetsLibrary photoLibrary_;
    bool editing_ = false;
    bool topViewHidden_ = false;
    double contentOffY_ = 0;
    bool settling_ = false;
    // The last load could not read the store.
    bool readFailed_ = false;
    // Answers of a load that a later one replaced are dropped.
    uint64_t loadGeneration_ = 0;
    // The newest load each trigger started.
    uint64_t triggerLoad_[2] = {0, 0};
    std::shared_ptr<platform::TableView> tableView_;
    std::shared_ptr<OVUserDataTopView> topView_;
    std::shared_ptr<platform::LayoutConstraint> topLayout_;
    std::shared_ptr<platform::View> toolView_;
    std::shared_ptr<platform::Label> selectLabel_;
    std::shared_ptr<platform::Button> deleteButton_;
    platform::ObserverToken netObserver_;
    platform::ObserverToken repairObserver_;
};
