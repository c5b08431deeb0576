#include "platform/device/map_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/foundation/runloop.h"
#include "platform/ui/graphics.h"

namespace platform {

MapView::MapView() {
    setBackgroundColor(Color::rgb255(236, 232, 222));
    setClipsToBounds(true);
}

MapView::MapView(const Rect& frame) : MapView() {
    setFrame(frame);
}

MapView::~MapView() = default;

void MapView::setShowsUserLocation(bool shows) {
    OKAVO_ASSERT_MAIN_THREAD();
    if (shows == showsUser_) return;
    showsUser_ = shows;
    ++locateGeneration_;
    if (!shows) {
        user_->updating_ = false;
        positionObserver_.remove();
        return;
    }
    user_->updating_ = true;
    std::weak_ptr<View> weak = sharedView();
    // A new position from location services is one more update.
    positionObserver_ = NotificationCenter::shared().observe(
        kMapServiceUserPositionDidChangeNotification, [weak](const Notification&) {
            if (auto self = std::static_pointer_cast<MapView>(weak.lock())) self->locate();
        });
    locate();
}

void MapView::locate() {
    uint64_t generation = locateGeneration_;
    std::weak_ptr<View> weak = sharedView();
    auto deliver = [weak, generation] {
        auto self = std::static_pointer_cast<MapView>(weak.lock());
        // Switched off (or on again) meanwhile: this answer is stale.
        if (!self || !self->showsUser_ || self->locateGeneration_ != generation) return;
        self->deliverLocation();
    };
    double wait = MapService::shared().latency();
    if (wait > 0) {
        mainQueue().after(wait, deliver);
    } else {
        mainQueue().async(deliver);
    }
}

void MapView::deliverLocation() {
    auto keep = sharedView();
    MapService& service = MapService::shared();
    if (auto code = service.locationFailure()) {
        MapError e{*code, *code == map_error::kLocationDenied ? "location services denied"
                                                              : "location unknown"};
        if (auto d = delegate()) d->mapViewDidFailToLocateUser(*this, e);
        return;
    }
    auto position = service.userPosition();
    if (!position) return;  // no fix yet: an update comes when there is one
    user_->location_ = position;
    user_->setCoordinate(*position);
    if (tracking_ != UserTrackingMode::None) setCenterCoordinate(*position, true);
    setNeedsDisplay();
    if (auto d = delegate()) d->mapViewDidUpdateUserLocation(*this, *user_, true);
}

void MapView::setUserTrackingMode(UserTrackingMode mode, bool animated) {
    tracking_ = mode;
    if (mode != UserTrackingMode::None) {
        // Following the user needs the user's position.
        if (!showsUser_) setShowsUserLocation(true);
        if (user_->location_) setCenterCoordinate(*user_->location_, animated);
    }
}

void MapView::setRegion(const CoordinateRegion& region, bool animated) {
    CoordinateRegion r = region;
    r.center.latitude = std::clamp(r.center.latitude, -85.0, 85.0);
    r.center.longitude = std::clamp(r.center.longitude, -180.0, 180.0);
    r.span.latitudeDelta = std::clamp(r.span.latitudeDelta, 1e-5, 180.0);
    r.span.longitudeDelta = std::clamp(r.span.longitudeDelta, 1e-5, 360.0);
    if (r == region_) return;
    region_ = r;
    setNeedsDisplay();
    if (auto d = delegate()) d->mapViewRegionDidChange(*this, animated);
}

void MapView::setCenterCoordinate(Coordinate c, bool animated) {
    CoordinateRegion r = region_;
    r.center = c;
    setRegion(r, animated);
}

double MapView::zoomLevel() const {
    return std::log2(360.0 / region_.span.longitudeDelta);
}

void MapView::addAnnotation(std::shared_ptr<MapAnnotation> a) {
    if (!a) return;
    if (std::find(annotations_.begin(), annotations_.end(), a) != annotations_.end()) return;
    annotations_.push_back(std::move(a));
    setNeedsDisplay();
}

void MapView::addAnnotations(const std::vector<std::shared_ptr<MapAnnotation>>& list) {
    for (const auto& a : list) addAnnotation(a);
}

void MapView::removeAnnotation(const MapAnnotation* a) {
    std::erase_if(selected_, [&](const auto& s) { return s.get() == a; });
    std::erase_if(annotations_, [&](const auto& s) { return s.get() == a; });
    setNeedsDisplay();
}

void MapView::removeAnnotations() {
    selected_.clear();
    annotations_.clear();
    setNeedsDisplay();
}

void MapView::selectAnnotation(const std::shared_ptr<MapAnnotation>& a, bool) {
    if (!a || std::find(annotations_.begin(), annotations_.end(), a) == annotations_.end()) return;
    if (!selected_.empty() && selected_.front() == a) return;
    if (!selected_.empty()) {
        auto old = selected_.front();
        selected_.clear();
        if (auto d = delegate()) d->mapViewDidDeselectAnnotation(*this, *old);
    }
    selected_.push_back(a);
    if (auto d = delegate()) d->mapViewDidSelectAnnotation(*this, *a);
}

void MapView::deselectAnnotation(const MapAnnotation* a, bool) {
    auto it = std::find_if(selected_.begin(), selected_.end(),
                           [&](const auto& s) { return s.get() == a; });
    if (it == selected_.end()) return;
    auto old = *it;
    selected_.erase(it);
    if (auto d = delegate()) d->mapViewDidDeselectAnnotation(*this, *old);
}

Point MapView::convertCoordinate(Coordinate c) const {
    Rect b = bounds();
    double x = (c.longitude - region_.center.longitude) / region_.span.longitudeDelta;
    double y = (region_.center.latitude - c.latitude) / region_.span.latitudeDelta;
    return {b.midX() + x * b.width(), b.midY() + y * b.height()};
}

Coordinate MapView::convertPoint(Point p) const {
    Rect b = bounds();
    double w = std::max(1e-9, b.width()), h = std::max(1e-9, b.height());
    return {region_.center.latitude - (p.y - b.midY()) / h * region_.span.latitudeDelta,
            region_.center.longitude + (p.x - b.midX()) / w * region_.span.longitudeDelta};
}

void MapView::drawRect(const Rect&) {
    GraphicsContext* gc = currentGraphicsContext();
    if (!gc) return;
    Rect b = bounds();
    // A light street grid, so a picture of the screen reads as a map.
    gc->setStrokeColor(Color::white(1, 0.8));
    gc->setLineWidth(2);
    for (double x = b.x() + 20; x < b.maxX(); x += 60) {
        gc->beginPath();
        gc->moveTo(x, b.y());
        gc->addLineTo(x, b.maxY());
        gc->strokePath();
    }
    for (double y = b.y() + 30; y < b.maxY(); y += 60) {
        gc->beginPath();
        gc->moveTo(b.x(), y);
        gc->addLineTo(b.maxX(), y);
        gc->strokePath();
    }
    for (const auto& a : annotations_) {
        Point p = convertCoordinate(a->coordinate());
        gc->setFillColor(Color::rgb255(235, 70, 94));
        gc->fillEllipseInRect({p.x - 6, p.y - 6, 12, 12});
    }
    if (showsUser_ && user_->location_) {
        Point p = convertCoordinate(*user_->location_);
        gc->setFillColor(Color::white());
        gc->fillEllipseInRect({p.x - 9, p.y - 9, 18, 18});
        gc->setFillColor(Color::systemBlue());
        gc->fillEllipseInRect({p.x - 6, p.y - 6, 12, 12});
    }
}

std::string MapView::describe() const {
    char buf[96];
    std::snprintf(buf, sizeof buf, " center=(%.4f,%.4f) annotations=%zu", region_.center.latitude,
                  region_.center.longitude, annotations_.size());
    return View::describe() + buf;
}

}  // namespace platform
