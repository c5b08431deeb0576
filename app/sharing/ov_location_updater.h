#pragma once

// Position reports from the phone's location services while updating. This machine has
// none, so the reports come from the map service's scripted user position and location
// failure (platform::MapService); whether the services are on and allowed is
// OVLocationManager's (app/cameras).

#include <memory>
#include <vector>

#include "platform/device/map_service.h"
#include "platform/foundation/notifications.h"
#include "platform/ui/object.h"

class OVLocationUpdater;

class OVLocationUpdaterDelegate {
  public:
    virtual ~OVLocationUpdaterDelegate() = default;
    virtual void locationManagerDidUpdateLocations(OVLocationUpdater& manager,
                                                   const std::vector<platform::Coordinate>&) {}
    // code: platform::map_error::kLocationUnknown, kLocationDenied or another.
    virtual void locationManagerDidFail(OVLocationUpdater& manager, int code) {}
};

class OVLocationUpdater : public platform::Object {
  public:
    void setDelegate(std::weak_ptr<OVLocationUpdaterDelegate> d) { delegate_ = std::move(d); }
    // Reports come on the main loop after the map service's latency: the position it holds,
    // then each change of it, or its location failure, until stopped.
    void startUpdatingLocation();
    void stopUpdatingLocation();
    bool isUpdating() const { return updating_; }

  private:
    void report();

    std::weak_ptr<OVLocationUpdaterDelegate> delegate_;
    bool updating_ = false;
    uint64_t generation_ = 0;
    platform::ObserverToken positionObserver_;
};
