/*
 * Keeps one process-wide permission state behind a mutex. setState writes it, the queries read it,
 * and the two request methods append to a list without changing the status.
 */
#include "app/cameras/ov_location_permission.h"

namespace {

struct State {
    std::mutex mutex;
    bool enabled = true;
    int status = OVLocationManager::kNotDetermined;
    std::vector<std::string> requests;
};

// A function-local static is built on first use, and C++ makes that construction thread-safe.
State& state() {
    static State s;
    return s;
}

}  // namespace

bool OVLocationManager::locationServicesEnabled() {
    std::lock_guard lock(state().mutex);
    return state().enabled;
}

int OVLocationManager::authorizationStatus() {
    std::lock_guard lock(state().mutex);
    return state().status;
}

bool OVLocationManager::needsPermission() {
    // Takes no lock itself: both getters lock the non-recursive mutex, so holding it here would
    // deadlock. With services on, status 2 gives true and 4 gives false.
    return !locationServicesEnabled() || authorizationStatus() < kAuthorizedAlways;
}

void OVLocationManager::requestWhenInUseAuthorization() {
    std::lock_guard lock(state().mutex);
    state().requests.push_back("whenInUse");
}

void OVLocationManager::requestAlwaysAuthorization() {
    std::lock_guard lock(state().mutex);
    state().requests.push_back("always");
}

void OVLocationManager::setState(bool servicesEnabled, int status) {
    std::lock_guard lock(state().mutex);
    state().enabled = servicesEnabled;
    state().status = status;
}

std::vector<std::string> OVLocationManager::requests() {
    std::lock_guard lock(state().mutex);
    return state().requests;
}

void OVLocationManager::resetForTesting() {
    std::lock_guard lock(state().mutex);
    state().enabled = true;
    state().status = kNotDetermined;
    state().requests.clear();
}
