#pragma once

// Picks a place name for a camera: the places the map service finds around the phone, page
// by page, after a first row for showing no place. A tap posts the row as
// kNotificationLocationDidSelectedName and closes the picker; whoever wants the choice observes it.
// Always shown modally as the root of its own navigation stack.

#include <cstdint>
#include <memory>
#include <vector>

#include "app/foundation/ov_base_view_controller.h"
#include "app/model/ov_notifications.h"
#include "app/sharing/ov_location_updater.h"
#include "platform/device/map_view.h"
#include "platform/foundation/value.h"
#include "platform/ui/table_view.h"

// The first row's name: no place shown.
inline constexpr const char* kNoLocationName = "不显示位置";

class OVLocationController : public OVBaseViewController,
                             public platform::TableViewDataSource,
                             public platform::TableViewDelegate,
                             public platform::MapSearchDelegate,
                             public OVLocationUpdaterDelegate {
  public:
    static std::shared_ptr<OVLocationController> initWithNibName(
        const std::string& nibName = "OVLocationController");
    explicit OVLocationController(std::string nibName = "OVLocationController");
    ~OVLocationController() override;

    void viewDidLoad() override;
    void closeBtn();
    void placeSearch();
    void addFooterView();
    void loadNextPageData();

    int32_t currentPage() const { return currentPage_; }
    platform::TableView* tableView() const { return tableView_.lock().get(); }
    void setTableView(std::weak_ptr<platform::TableView> t) { tableView_ = std::move(t); }
    const std::vector<platform::Value>& locationLists();
    platform::MapView& mapView();
    OVLocationUpdater& locManager();

    // Tables.
    int tableViewNumberOfRows(platform::TableView& table, int section) override;
    std::shared_ptr<platform::TableViewCell> tableViewCellForRow(platform::TableView& table,
                                                                 platform::IndexPath path) override;
    void tableViewDidSelectRow(platform::TableView& table, platform::IndexPath path) override;
    // Location and search answers.
    void locationManagerDidUpdateLocations(OVLocationUpdater& manager,
                                           const std::vector<platform::Coordinate>& l) override;
    void locationManagerDidFail(OVLocationUpdater& manager, int code) override;
    void onPlaceSearchDone(platform::MapSearch& search, const platform::PlaceAroundRequest& request,
                           const platform::PlaceSearchResponse& response) override;
    void searchRequestDidFail(platform::MapSearch& search, const platform::MapError& e) override;

  private:
    void forgetSearch(platform::MapSearch& search);

    int32_t currentPage_ = 0;
    std::weak_ptr<platform::TableView> tableView_;
    // The newest search client; earlier ones stay until they answered, so a page asked
    // for before the previous one arrived does not lose it.
    std::shared_ptr<platform::MapSearch> search_;
    std::vector<std::shared_ptr<platform::MapSearch>> pendingSearches_;
    std::shared_ptr<platform::MapView> mapView_;
    std::shared_ptr<OVLocationUpdater> locManager_;
    std::vector<platform::Value> locationLists_;
    bool listMade_ = false;
    std::shared_ptr<platform::UserLocation> ueserLocation_;
};
