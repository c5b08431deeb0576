/*
 * Turns the map service's state into delegate calls on the main loop. Starting schedules one
 * report, and each position change another; the state is read when the report runs, not when it
 * was scheduled.
 */
#include "app/sharing/ov_location_updater.h"

#include "platform/foundation/runloop.h"

void OVLocationUpdater::startUpdatingLocation() {
    if (updating_) return;
    updating_ = true;
    // Outdates reports still queued from an earlier run: start gives 1, stop 2, a restart 3, so a
    // delivery holding 1 is dropped although updating_ is true again.
    const uint64_t generation = ++generation_;
    std::weak_ptr<Object> weak = weak_from_this();
    auto deliver = [weak, generation] {
        auto self = std::dynamic_pointer_cast<OVLocationUpdater>(weak.lock());
        if (self && self->updating_ && self->generation_ == generation) self->report();
    };
    // Locating takes as long as the map service takes to answer, as for its map view.
    auto later = [deliver] {
        const double latency = platform::MapService::shared().latency();
        if (latency > 0) {
            platform::mainQueue().after(latency, deliver);
        } else {
            platform::mainQueue().async(deliver);
        }
    };
    positionObserver_ = platform::NotificationCenter::shared().observe(
        platform::kMapServiceUserPositionDidChangeNotification,
        [later](const platform::Notification&) { later(); });
    later();
}

void OVLocationUpdater::stopUpdatingLocation() {
    updating_ = false;
    ++generation_;
    positionObserver_ = {};
}

void OVLocationUpdater::report() {
    auto delegate = delegate_.lock();
    if (!delegate) return;
    auto& service = platform::MapService::shared();
    // A failure wins over a position; with neither, the delegate hears nothing.
    if (auto code = service.locationFailure()) {
        delegate->locationManagerDidFail(*this, *code);
    } else if (auto position = service.userPosition()) {
        delegate->locationManagerDidUpdateLocations(*this, {*position});
    }
}
