#pragma once

// A simulated relay serving the online camera over the Internet path, with the service
// handing out its play parameters, so a play request of that camera reaches it.

#include <memory>

#include <nlohmann/json.hpp>

#include "relay_support.h"
#include "sim/relay/relay_server.h"
#include "sim/service/service_server.h"

namespace livetest {

inline std::unique_ptr<sim::RelaySim> startLiveRelay(sim::ServiceServer& service,
                                                     const char* serial) {
    sim::RelaySim::Options options;
    options.serial = serial;
    options.lanCamera = false;
    auto relay = relaytest::startRelay(options);
    if (!relay) return relay;
    const auto& o = relay->options();
    service.model().setPlayParameters({{"sig", o.signature},
                                       {"playKey", o.playKey},
                                       {"relay", nlohmann::json::array({"127.0.0.1"})},
                                       {"relayId", o.relayId}});
    return relay;
}

}  // namespace livetest
