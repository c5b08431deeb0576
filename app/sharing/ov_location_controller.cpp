/*
 * Runs the picker from one position fix to a posted choice. Loading the view starts the updater;
 * its first position triggers a search for page 1 and stops the updater, and an answer with places
 * adds rows to the list and shows the table. Pulling up asks for the next page, and a tap
 * broadcasts the row and closes the picker. The picker hands out weak pointers to itself as
 * delegate, so a shared pointer has to own it.
 */
#include "app/sharing/ov_location_controller.h"

#include <algorithm>
#include <mutex>

#include "app/cameras/ov_location_permission.h"
#include "app/foundation/ov_alert_view.h"
#include "app/foundation/ov_app_kits.h"
#include "app/foundation/ov_refresh.h"
#include "app/service/ov_base_manager.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notifications.h"
#include "platform/foundation/runloop.h"
#include "platform/ui/interface.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/screen.h"

using platform::IndexPath;
using platform::TableView;
using platform::Value;

namespace {

constexpr const char* kReuseId = "location";

// The layout: one table filling the page.
void registerLayout() {
    static std::once_flag once;
    std::call_once(once, [] {
        platform::registerInterface("OVLocationController", [](platform::Object* owner) {
            auto view = std::make_shared<platform::View>(platform::Screen::bounds());
            auto table =
                std::make_shared<TableView>(view->bounds(), platform::TableViewStyle::Plain);
            table->setAutoresizingMask(platform::AutoresizingFlexibleWidth |
                                       platform::AutoresizingFlexibleHeight);
            view->addSubview(table);
            // The screen keeps just a weak pointer to the table; the view owns it as a subview,
            // which is why both are handed over together. An owner of another type gets the view
            // without a data source or delegate.
            if (auto* screen = dynamic_cast<OVLocationController*>(owner)) {
                screen->setView(view);
                screen->setTableView(table);
                table->setDataSource(screen->weakAs<platform::TableViewDataSource>());
                table->setDelegate(screen->weakAs<platform::TableViewDelegate>());
            }
            return std::vector<std::shared_ptr<platform::Object>>{view};
        });
    });
}

}  // namespace

std::shared_ptr<OVLocationController> OVLocationController::initWithNibName(
    const std::string& nibName) {
    return std::make_shared<OVLocationController>(nibName);
}

OVLocationController::OVLocationController(std::string nibName)
    : OVBaseViewController(std::move(nibName)) {
    registerLayout();
}

OVLocationController::~OVLocationController() {
    // The map view and the search clients are shared objects, so tracking is switched off and each
    // one is detached here, the earlier clients included. The field is tested directly because
    // mapView() would create a map.
    if (mapView_) {
        mapView_->setUserTrackingMode(platform::UserTrackingMode::None);
        mapView_->setShowsUserLocation(false);
        mapView_->setDelegate({});
    }
    if (search_) search_->setDelegate({});
    for (auto& s : pendingSearches_) s->setDelegate({});
}

const std::vector<Value>& OVLocationController::locationLists() {
    // The flag, not an empty list, decides whether the first row is still to be made. Code that
    // appends has to call this beforehand, or a found place would take row 0.
    if (!listMade_) {
        listMade_ = true;
        locationLists_.push_back(Value{{"name", kNoLocationName}});
    }
    return locationLists_;
}

platform::MapView& OVLocationController::mapView() {
    // Made on first use with no size, and nothing in this class adds it to a view: it is there to
    // follow the user, and viewDidLoad takes its user location object for the searches.
    if (!mapView_) {
        mapView_ = std::make_shared<platform::MapView>(platform::Rect{});
        mapView_->setUserTrackingMode(platform::UserTrackingMode::Follow);
        mapView_->setShowsUserLocation(true);
    }
    return *mapView_;
}

OVLocationUpdater& OVLocationController::locManager() {
    if (!locManager_) {
        locManager_ = std::make_shared<OVLocationUpdater>();
        locManager_->setDelegate(weakAs<OVLocationUpdaterDelegate>());
        if (platform::Screen::systemVersionAtLeast(8))
            OVLocationManager().requestWhenInUseAuthorization();
    }
    return *locManager_;
}

void OVLocationController::viewDidLoad() {
    OVBaseViewController::viewDidLoad();
    addFooterView();
    setTitle("选择地址");
    auto table = tableView_.lock();
    if (table) table->setHidden(true);
    ueserLocation_ = mapView().userLocationPtr();
    const bool locating = OVLocationManager::locationServicesEnabled();
    if (locating) {
        locManager().startUpdatingLocation();
    } else {
        dismissToast();
        showToast(1, "请开启定位功能");
        if (table) {
            table->setHidden(false);
            table->reloadData();
        }
    }
    std::weak_ptr<OVLocationController> weak = sharedAs<OVLocationController>();
    setBackBarWithImage(nullptr, [weak] {
        if (auto self = weak.lock()) self->closeBtn();
    });
    if (OVBaseManager::isReachable()) {
        // Without location no search runs to take the spinner away; the hint and the
        // "no location" row stay usable instead.
        if (locating) showToast(0, "正在加载", false);
    } else {
        showToast(1, "网络不给力，请稍候重试");
        platform::mainQueue().after(1, [weak] {
            if (auto self = weak.lock()) self->closeBtn();
        });
    }
}

void OVLocationController::closeBtn() {
    if (auto* nav = navigationController()) {
        nav->dismissViewController(true);
    } else {
        dismissViewController(true);
    }
}

void OVLocationController::addFooterView() {
    auto table = tableView_.lock();
    if (!table) return;
    std::weak_ptr<OVLocationController> weak = sharedAs<OVLocationController>();
    table->setRefreshFooter(OVRefreshFooter::withAction([weak] {
        if (auto self = weak.lock()) self->loadNextPageData();
    }));
}

void OVLocationController::loadNextPageData() {
    // The page moves on before the search reads it, so the first pull after page 1 asks for page
    // 2. The footer stops when the request is sent, not when it is answered, so another pull can
    // start while one is pending.
    ++currentPage_;
    placeSearch();
    if (auto table = tableView_.lock(); table && table->refreshFooter())
        table->refreshFooter()->endRefreshing();
}

void OVLocationController::placeSearch() {
    if (search_) pendingSearches_.push_back(search_);
    search_ = std::make_shared<platform::MapSearch>(MapServiceKit::shared().apiKey());
    search_->setDelegate(weakAs<platform::MapSearchDelegate>());
    platform::PlaceAroundRequest request;
    // Read again for each request from the map view's user location, not from the coordinates the
    // updater reported.
    const auto& position = ueserLocation_ ? ueserLocation_->location() : std::nullopt;
    request.location = position.value_or(platform::Coordinate{0, 0});
    request.keywords = "";
    request.sortrule = 1;
    request.requireExtension = true;
    request.page = currentPage_;
    request.offset = 20;
    request.searchType = 3;
    search_->placeAroundSearch(request);
}

void OVLocationController::forgetSearch(platform::MapSearch& search) {
    // Matches by address. The newest client is held in search_ and not in this list, so its own
    // answer removes nothing.
    std::erase_if(pendingSearches_, [&](const auto& s) { return s.get() == &search; });
}

void OVLocationController::onPlaceSearchDone(platform::MapSearch& search,
                                             const platform::PlaceAroundRequest&,
                                             const platform::PlaceSearchResponse& response) {
    forgetSearch(search);
    if (response.pois.empty()) return;
    // Called for its side effect of making the first row. Three places added to a new list give
    // four rows, the first place at row 1; later pages follow in the order their answers arrive.
    locationLists();
    for (const auto& place : response.pois) {
        locationLists_.push_back(Value{{"name", place.name}, {"address", place.address}});
    }
    if (auto table = tableView_.lock()) {
        table->setHidden(false);
        dismissToast();
        table->reloadData();
    }
}

void OVLocationController::searchRequestDidFail(platform::MapSearch& search,
                                                const platform::MapError&) {
    forgetSearch(search);
}

void OVLocationController::locationManagerDidUpdateLocations(
    OVLocationUpdater& manager, const std::vector<platform::Coordinate>& locations) {
    if (locations.empty()) return;
    // A fix starts paging at 1. One is enough: if the updater kept running, each position change
    // would search page 1 again and append its places a second time.
    currentPage_ = 1;
    placeSearch();
    manager.stopUpdatingLocation();
}

void OVLocationController::locationManagerDidFail(OVLocationUpdater& manager, int code) {
    // Stopping first keeps a later position change from raising a second alert. Codes other than
    // unknown and denied get the general message.
    manager.stopUpdatingLocation();
    platform::consolef("location failed: %d", code);
    dismissToast();
    const char* message = code == platform::map_error::kLocationUnknown ? "位置服务不可用!"
                          : code == platform::map_error::kLocationDenied ? "请打开该app的位置服务!"
                                                                         : "定位发生错误!";
    OVAlertView::alertViewWithTitle("提示：", std::string(message), {}, 0, this, "确定",
                                    std::nullopt, std::nullopt, 0);
}

int OVLocationController::tableViewNumberOfRows(TableView&, int) {
    return int(locationLists().size());
}

std::shared_ptr<platform::TableViewCell> OVLocationController::tableViewCellForRow(TableView& table,
                                                                                   IndexPath path) {
    auto cell = table.dequeueReusableCell(kReuseId);
    if (!cell) {
        cell = std::make_shared<platform::TableViewCell>(platform::TableViewCellStyle::Subtitle,
                                                         kReuseId);
    }
    const auto& rows = locationLists();
    // A row outside the list becomes an empty Value instead of being indexed. Fields that are not
    // text show as empty, as for the first row, which has no address; setting them anyway clears
    // what a reused cell showed before.
    const Value row = path.row >= 0 && size_t(path.row) < rows.size() ? rows[path.row] : Value();
    auto text = [](const Value& v) { return v.isText() ? v.text() : std::string(); };
    cell->textLabel()->setFont(platform::Font::system(14));
    cell->textLabel()->setText(text(row["name"]));
    cell->detailTextLabel()->setFont(platform::Font::system(10));
    cell->detailTextLabel()->setText(text(row["address"]));
    return cell;
}

void OVLocationController::tableViewDidSelectRow(TableView&, IndexPath path) {
    const auto& rows = locationLists();
    if (path.row < 0 || size_t(path.row) >= rows.size()) return;
    // A copy, so the posted data does not depend on the list. Row 0 carries just kNoLocationName
    // as its name, and observers have to recognise it themselves.
    const Value row = rows[path.row];
    platform::NotificationCenter::shared().post(kNotificationLocationDidSelectedName, nullptr, row);
    closeBtn();
}
