#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/device/map_service.h"
#include "platform/foundation/notifications.h"
#include "platform/ui/view.h"

namespace platform {

// Something placed on the map.
class MapAnnotation : public Object {
  public:
    MapAnnotation() = default;
    MapAnnotation(Coordinate c, std::string title, std::string subtitle = {})
        : coordinate_(c), title_(std::move(title)), subtitle_(std::move(subtitle)) {}
    static std::shared_ptr<MapAnnotation> make(Coordinate c, std::string title,
                                               std::string subtitle = {}) {
        return std::make_shared<MapAnnotation>(c, std::move(title), std::move(subtitle));
    }
    Coordinate coordinate() const { return coordinate_; }
    void setCoordinate(Coordinate c) { coordinate_ = c; }
    const std::string& title() const { return title_; }
    void setTitle(std::string t) { title_ = std::move(t); }
    const std::string& subtitle() const { return subtitle_; }
    void setSubtitle(std::string s) { subtitle_ = std::move(s); }

  private:
    Coordinate coordinate_;
    std::string title_, subtitle_;
};

// The user's own position on the map.
class UserLocation : public MapAnnotation {
  public:
    UserLocation() { setTitle("当前位置"); }
    // None until the first fix.
    const std::optional<Coordinate>& location() const { return location_; }
    bool isUpdating() const { return updating_; }

  private:
    friend class MapView;
    std::optional<Coordinate> location_;
    bool updating_ = false;
};

enum class UserTrackingMode { None = 0, Follow = 1, FollowWithHeading = 2 };

class MapView;

class MapViewDelegate {
  public:
    virtual ~MapViewDelegate() = default;
    // updatingLocation: the position changed (not only the heading).
    virtual void mapViewDidUpdateUserLocation(MapView& map, UserLocation& location,
                                              bool updatingLocation) {}
    virtual void mapViewDidFailToLocateUser(MapView& map, const MapError& error) {}
    virtual void mapViewRegionDidChange(MapView& map, bool animated) {}
    virtual void mapViewDidSelectAnnotation(MapView& map, MapAnnotation& annotation) {}
    virtual void mapViewDidDeselectAnnotation(MapView& map, MapAnnotation& annotation) {}
};

// The map service's map view: a region, annotations, and the user's position found
// through the map service while showsUserLocation is on. Updates come on the main loop;
// with the tracking mode on, the region follows the user.
class MapView : public View {
  public:
    MapView();
    explicit MapView(const Rect& frame);
    ~MapView() override;

    void setDelegate(std::weak_ptr<MapViewDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<MapViewDelegate> delegate() const { return delegate_.lock(); }

    bool showsUserLocation() const { return showsUser_; }
    // On: locating starts (the first update or failure follows on the main loop); off:
    // it stops and no more updates come.
    void setShowsUserLocation(bool shows);
    UserLocation& userLocation() { return *user_; }
    std::shared_ptr<UserLocation> userLocationPtr() const { return user_; }
    UserTrackingMode userTrackingMode() const { return tracking_; }
    void setUserTrackingMode(UserTrackingMode mode, bool animated = false);

    CoordinateRegion region() const { return region_; }
    void setRegion(const CoordinateRegion& region, bool animated = false);
    Coordinate centerCoordinate() const { return region_.center; }
    void setCenterCoordinate(Coordinate c, bool animated = false);
    double zoomLevel() const;

    void addAnnotation(std::shared_ptr<MapAnnotation> annotation);
    void addAnnotations(const std::vector<std::shared_ptr<MapAnnotation>>& annotations);
    void removeAnnotation(const MapAnnotation* annotation);
    void removeAnnotations();
    const std::vector<std::shared_ptr<MapAnnotation>>& annotations() const { return annotations_; }
    void selectAnnotation(const std::shared_ptr<MapAnnotation>& annotation, bool animated = false);
    void deselectAnnotation(const MapAnnotation* annotation, bool animated = false);
    const std::vector<std::shared_ptr<MapAnnotation>>& selectedAnnotations() const {
        return selected_;
    }

    // Where a coordinate falls in the view (points), for the current region.
    Point convertCoordinate(Coordinate c) const;
    Coordinate convertPoint(Point p) const;

    void drawRect(const Rect& rect) override;
    std::string describe() const override;

  private:
    void locate();
    void deliverLocation();

    std::weak_ptr<MapViewDelegate> delegate_;
    bool showsUser_ = false;
    std::shared_ptr<UserLocation> user_ = std::make_shared<UserLocation>();
    UserTrackingMode tracking_ = UserTrackingMode::None;
    CoordinateRegion region_{MapService::defaultPosition(), {0.05, 0.05}};
    std::vector<std::shared_ptr<MapAnnotation>> annotations_, selected_;
    ObserverToken positionObserver_;
    uint64_t locateGeneration_ = 0;
};

}  // namespace platform
