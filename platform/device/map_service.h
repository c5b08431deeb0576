#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/object.h"

namespace platform {

struct Coordinate {
    double latitude = 0;
    double longitude = 0;
    bool operator==(const Coordinate&) const = default;
};

struct CoordinateSpan {
    double latitudeDelta = 0.05;
    double longitudeDelta = 0.05;
    bool operator==(const CoordinateSpan&) const = default;
};

struct CoordinateRegion {
    Coordinate center;
    CoordinateSpan span;
    bool operator==(const CoordinateRegion&) const = default;
};

// Metres between two points on the earth (haversine).
double distanceBetween(Coordinate a, Coordinate b);

// A named place the service knows.
struct MapPlace {
    std::string name;
    std::string address;
    Coordinate location;
    std::string city;
    std::string district;
};

// A search for places around a point, page by page.
struct PlaceAroundRequest {
    Coordinate location;
    std::string keywords;  // empty: any place
    int radius = 3000;     // metres
    int sortrule = 0;      // 0: nearest first; 1: the service's own order
    bool requireExtension = false;
    int page = 1;     // from 1
    int offset = 20;  // places per page
    int searchType = 3;
};

struct PlaceSearchResponse {
    int count = 0;  // every match, on all pages
    std::vector<MapPlace> pois;
};

struct ReGeocodeRequest {
    Coordinate location;
    int radius = 1000;
    bool requireExtension = false;
};

struct ReGeocodeResponse {
    std::string formattedAddress;
    std::string city;
    std::string district;
};

struct MapError {
    int code = 0;
    std::string message;
};

namespace map_error {
inline constexpr int kInvalidKey = 1002;
inline constexpr int kNoConnection = 1806;
inline constexpr int kLocationUnknown = 0;  // no position to be had
inline constexpr int kLocationDenied = 1;   // the user refused location services
}  // namespace map_error

// The map service the app talks to, played by a local service that tests and `okavo`
// script: the phone's position, the places it knows, how it turns points into addresses
// and whether it fails. Answers come on the main loop after `latency` seconds of the
// loop's clock (next turn when 0). It starts with a few places around a position in
// Beijing, so a plain run shows a list.
class MapService {
  public:
    static MapService& shared();

    // The key searches must carry; an empty required key accepts any non-empty key.
    void setRequiredKey(std::string key);
    const std::string& requiredKey() const { return requiredKey_; }

    // The phone's position as location services find it; none: no fix yet. A change
    // reaches the map views that show the user's position.
    void setUserPosition(std::optional<Coordinate> position);
    std::optional<Coordinate> userPosition() const { return position_; }
    // Locating fails with this code (map_error::kLocationDenied...) until cleared.
    void setLocationFailure(std::optional<int> code);
    std::optional<int> locationFailure() const { return locationFailure_; }

    void setPlaces(std::vector<MapPlace> places) { places_ = std::move(places); }
    void addPlace(MapPlace place) { places_.push_back(std::move(place)); }
    const std::vector<MapPlace>& places() const { return places_; }
    // Replaces the default reverse geocoding (the address of the nearest place within
    // the request's radius).
    void setReverseGeocoder(std::function<std::optional<ReGeocodeResponse>(Coordinate)> fn) {
        geocoder_ = std::move(fn);
    }
    // Every search fails with this error until cleared.
    void setFailure(std::optional<MapError> error) { failure_ = std::move(error); }
    void setLatency(double seconds) { latency_ = seconds; }
    double latency() const { return latency_; }

    // What was asked, oldest first.
    const std::vector<PlaceAroundRequest>& placeRequests() const { return placeRequests_; }
    const std::vector<ReGeocodeRequest>& reGeocodeRequests() const { return geoRequests_; }

    // Answers (main loop only). Exactly one of the results is set.
    void answer(const std::string& key, const PlaceAroundRequest& request,
                std::optional<PlaceSearchResponse>& response, std::optional<MapError>& error);
    void answer(const std::string& key, const ReGeocodeRequest& request,
                std::optional<ReGeocodeResponse>& response, std::optional<MapError>& error);

    // Back to the starting places and position, no failures, nothing recorded.
    static void resetForTesting();
    static std::vector<MapPlace> defaultPlaces();
    static Coordinate defaultPosition() { return {39.9087, 116.3975}; }

  private:
    MapService();
    bool keyAccepted(const std::string& key) const;

    std::string requiredKey_;
    std::optional<Coordinate> position_;
    std::optional<int> locationFailure_;
    std::vector<MapPlace> places_;
    std::function<std::optional<ReGeocodeResponse>(Coordinate)> geocoder_;
    std::optional<MapError> failure_;
    double latency_ = 0;
    std::vector<PlaceAroundRequest> placeRequests_;
    std::vector<ReGeocodeRequest> geoRequests_;
};

// Posted on the default centre when the service's user position or location failure
// changes.
inline constexpr const char* kMapServiceUserPositionDidChangeNotification =
    "MapServiceUserPositionDidChangeNotification";

class MapSearch;

class MapSearchDelegate {
  public:
    virtual ~MapSearchDelegate() = default;
    virtual void onPlaceSearchDone(MapSearch& search, const PlaceAroundRequest& request,
                                   const PlaceSearchResponse& response) {}
    virtual void onReGeocodeSearchDone(MapSearch& search, const ReGeocodeRequest& request,
                                       const ReGeocodeResponse& response) {}
    virtual void searchRequestDidFail(MapSearch& search, const MapError& error) {}
};

// The search client: place search around a point and reverse geocoding, answered on the
// main loop to its delegate (exactly one answer per request). A client that is gone by
// then, or whose delegate is gone, hears nothing.
class MapSearch : public Object {
  public:
    explicit MapSearch(std::string key = {}) : key_(std::move(key)) {}
    void setDelegate(std::weak_ptr<MapSearchDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<MapSearchDelegate> delegate() const { return delegate_.lock(); }
    const std::string& key() const { return key_; }

    void placeAroundSearch(const PlaceAroundRequest& request);
    void reGeocodeSearch(const ReGeocodeRequest& request);

  private:
    std::string key_;
    std::weak_ptr<MapSearchDelegate> delegate_;
};

}  // namespace platform
