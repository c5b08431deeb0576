#pragma once

// The phone's location permission, as the naming screens ask for it. This machine has no
// location services, so the state is ours to set (tests, the demo) and every request for
// permission is only recorded.

#include <mutex>
#include <string>
#include <vector>

class OVLocationManager {
  public:
    // The platform's authorisation statuses; below kAuthorizedAlways the app may not locate.
    enum Status {
        kNotDetermined = 0,
        kRestricted = 1,
        kDenied = 2,
        kAuthorizedAlways = 3,
        kAuthorizedWhenInUse = 4,
    };

    static bool locationServicesEnabled();
    static int authorizationStatus();
    // True when services are off or the app is not yet allowed to locate.
    static bool needsPermission();

    void requestWhenInUseAuthorization();
    void requestAlwaysAuthorization();

    // The stand-in's state: services on, nothing decided, nothing asked.
    static void setState(bool servicesEnabled, int status);
    // "whenInUse" or "always", in the order asked.
    static std::vector<std::string> requests();
    static void resetForTesting();
};
