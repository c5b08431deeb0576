#include "platform/device/map_service.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "platform/foundation/notifications.h"
#include "platform/foundation/reset.h"
#include "platform/foundation/runloop.h"

namespace platform {

double distanceBetween(Coordinate a, Coordinate b) {
    constexpr double kEarthRadius = 6371000;
    auto rad = [](double d) { return d * M_PI / 180; };
    double dLat = rad(b.latitude - a.latitude), dLon = rad(b.longitude - a.longitude);
    double h = std::sin(dLat / 2) * std::sin(dLat / 2) +
               std::cos(rad(a.latitude)) * std::cos(rad(b.latitude)) * std::sin(dLon / 2) *
                   std::sin(dLon / 2);
    return 2 * kEarthRadius * std::asin(std::min(1.0, std::sqrt(h)));
}

namespace {
bool valid(Coordinate c) {
    return std::isfinite(c.latitude) && std::isfinite(c.longitude) && std::abs(c.latitude) <= 90 &&
           std::abs(c.longitude) <= 180;
}

// Why a search is refused before it is looked at, in the order the service checks: a
// failure set by the caller, then the key, then the place.
std::optional<MapError> refusal(const std::optional<MapError>& failure, bool keyAccepted,
                                Coordinate location) {
    if (failure) return failure;
    if (!keyAccepted) return MapError{map_error::kInvalidKey, "INVALID_USER_KEY"};
    if (!valid(location)) return MapError{20, "INVALID_PARAMS: location"};
    return std::nullopt;
}
}  // namespace

std::vector<MapPlace> MapService::defaultPlaces() {
    return {
        {"天安门广场", "北京市东城区东长安街", {39.9055, 116.3976}, "北京市", "东城区"},
        {"故宫博物院", "北京市东城区景山前街4号", {39.9163, 116.3972}, "北京市", "东城区"},
        {"中山公园", "北京市东城区中华路4号", {39.9100, 116.3918}, "北京市", "东城区"},
        {"国家大剧院", "北京市西城区西长安街2号", {39.9036, 116.3889}, "北京市", "西城区"},
        {"王府井步行街", "北京市东城区王府井大街", {39.9125, 116.4104}, "北京市", "东城区"},
    };
}

MapService::MapService() {
    places_ = defaultPlaces();
    position_ = defaultPosition();
}

MapService& MapService::shared() {
    static MapService* service = [] {
        auto* s = new MapService();
        registerResetHook("platform.device.map", &MapService::resetForTesting);
        return s;
    }();
    return *service;
}

void MapService::resetForTesting() {
    MapService& s = shared();
    s.requiredKey_.clear();
    s.position_ = defaultPosition();
    s.locationFailure_.reset();
    s.places_ = defaultPlaces();
    s.geocoder_ = nullptr;
    s.failure_.reset();
    s.latency_ = 0;
    s.placeRequests_.clear();
    s.geoRequests_.clear();
}

void MapService::setRequiredKey(std::string key) {
    requiredKey_ = std::move(key);
}

void MapService::setUserPosition(std::optional<Coordinate> position) {
    OKAVO_ASSERT_MAIN_THREAD();
    position_ = position;
    NotificationCenter::shared().post(kMapServiceUserPositionDidChangeNotification, this);
}

void MapService::setLocationFailure(std::optional<int> code) {
    OKAVO_ASSERT_MAIN_THREAD();
    locationFailure_ = code;
    NotificationCenter::shared().post(kMapServiceUserPositionDidChangeNotification, this);
}

bool MapService::keyAccepted(const std::string& key) const {
    return requiredKey_.empty() ? !key.empty() : key == requiredKey_;
}

void MapService::answer(const std::string& key, const PlaceAroundRequest& request,
                        std::optional<PlaceSearchResponse>& response,
                        std::optional<MapError>& error) {
    placeRequests_.push_back(request);
    if (auto refused = refusal(failure_, keyAccepted(key), request.location)) {
        error = std::move(refused);
        return;
    }
    struct Hit {
        const MapPlace* place;
        double distance;
    };
    std::vector<Hit> hits;
    double radius = request.radius > 0 ? request.radius : 3000;
    for (const auto& p : places_) {
        double d = distanceBetween(request.location, p.location);
        if (d > radius) continue;
        if (!request.keywords.empty() && p.name.find(request.keywords) == std::string::npos &&
            p.address.find(request.keywords) == std::string::npos) {
            continue;
        }
        hits.push_back({&p, d});
    }
    if (request.sortrule == 0) {
        std::stable_sort(hits.begin(), hits.end(),
                         [](const Hit& a, const Hit& b) { return a.distance < b.distance; });
    }
    PlaceSearchResponse r;
    r.count = int(hits.size());
    // Pages count from 1; out-of-range values take the nearest allowed ones.
    long long page = std::max(1, request.page);
    long long size = std::clamp(request.offset, 1, 50);
    long long first = (page - 1) * size;
    for (long long i = first; i < first + size && i < (long long)hits.size(); ++i) {
        r.pois.push_back(*hits[size_t(i)].place);
    }
    response = std::move(r);
}

void MapService::answer(const std::string& key, const ReGeocodeRequest& request,
                        std::optional<ReGeocodeResponse>& response,
                        std::optional<MapError>& error) {
    geoRequests_.push_back(request);
    if (auto refused = refusal(failure_, keyAccepted(key), request.location)) {
        error = std::move(refused);
        return;
    }
    if (geocoder_) {
        if (auto r = geocoder_(request.location)) {
            response = *r;
        } else {
            error = MapError{1900, "no address for this place"};
        }
        return;
    }
    const MapPlace* nearest = nullptr;
    double best = request.radius > 0 ? request.radius : 1000;
    for (const auto& p : places_) {
        double d = distanceBetween(request.location, p.location);
        if (d <= best) best = d, nearest = &p;
    }
    ReGeocodeResponse r;
    if (nearest) {
        r.formattedAddress = nearest->address;
        r.city = nearest->city;
        r.district = nearest->district;
    }
    response = std::move(r);
}

// ---- MapSearch ------------------------------------------------------------------------

namespace {

template <typename Deliver>
void later(Deliver deliver) {
    double wait = MapService::shared().latency();
    if (wait > 0) {
        mainQueue().after(wait, std::move(deliver));
    } else {
        mainQueue().async(std::move(deliver));
    }
}

// Answers a search of either kind a moment later on the main loop, as a map service does:
// `done` hears the response, the delegate's failure method hears anything else.
template <typename Response, typename Request, typename Done>
void answerLater(const std::shared_ptr<MapSearch>& search, const std::string& key,
                 const Request& request, Done done) {
    std::weak_ptr<MapSearch> weak = search;
    later([weak, key, request, done] {
        auto self = weak.lock();
        if (!self) return;
        std::optional<Response> response;
        std::optional<MapError> error;
        MapService::shared().answer(key, request, response, error);
        auto d = self->delegate();
        if (!d) return;
        if (response) {
            done(*d, *self, request, *response);
        } else {
            d->searchRequestDidFail(*self, error ? *error : MapError{-1, "unknown error"});
        }
    });
}

}  // namespace

void MapSearch::placeAroundSearch(const PlaceAroundRequest& request) {
    OKAVO_ASSERT_MAIN_THREAD();
    answerLater<PlaceSearchResponse>(
        std::static_pointer_cast<MapSearch>(shared_from_this()), key_, request,
        [](MapSearchDelegate& d, MapSearch& self, const PlaceAroundRequest& r,
           const PlaceSearchResponse& response) { d.onPlaceSearchDone(self, r, response); });
}

void MapSearch::reGeocodeSearch(const ReGeocodeRequest& request) {
    OKAVO_ASSERT_MAIN_THREAD();
    answerLater<ReGeocodeResponse>(
        std::static_pointer_cast<MapSearch>(shared_from_this()), key_, request,
        [](MapSearchDelegate& d, MapSearch& self, const ReGeocodeRequest& r,
           const ReGeocodeResponse& response) { d.onReGeocodeSearchDone(self, r, response); });
}

}  // namespace platform
