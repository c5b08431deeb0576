#pragma once

// Public cameras as the sharing suites seed and read them.

#include <cstdio>
#include <string>
#include <vector>

#include "app/cameras/ov_device_info.h"
#include "app/sharing/ov_public_device_manager.h"

namespace publictest {

// The serial number of the i-th seeded public camera.
inline std::string pubSn(int i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "PUB%02d", i);
    return buf;
}

inline std::vector<std::string> sns(const OVPublicDeviceManager::Devices& list) {
    std::vector<std::string> out;
    for (const auto& d : list) out.push_back(d->sn().value_or("<none>"));
    return out;
}

}  // namespace publictest
