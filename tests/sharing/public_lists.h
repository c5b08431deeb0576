#pragma once

// Public cameras as the sharing suites seed and read them.

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/model/ov_device_info.h"
#include "app/sharing/ov_public_device_manager.h"
#include "sim/service/service_server.h"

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

// Seeds `count` public cameras of three owners, published one day apart, with view counts
// a shuffle of 1..count, so both orders are strict and differ from the listing order.
// `adjust` may change each record before it is added.
inline void seedPublicCameras(sim::ServiceServer& service, int count,
                              const std::function<void(int, nlohmann::json&)>& adjust = {}) {
    for (int i = 0; i < count; ++i) {
        char created[32];
        std::snprintf(created, sizeof created, "2015-06-%02d 10:00:00", i + 1);
        nlohmann::json camera{{"sn", pubSn(i)},
                              {"title", "cam"},
                              {"state", 1},
                              {"public", 1},
                              {"titlePub", "公开" + std::to_string(i)},
                              {"locationPub", "北京"},
                              {"createTime", created},
                              {"viewNum", (i * 7) % count + 1},
                              {"nickName", "owner"}};
        if (adjust) adjust(i, camera);
        service.addCamera("owner-" + std::to_string(i % 3), std::move(camera));
    }
}

// The serial numbers of `count` seeded cameras in the order the service lists them for
// `sortType` (1: most viewed first, else newest first), then `last`, a camera with neither
// a time nor viewers.
inline std::vector<std::string> seededOrder(int count, int sortType, const std::string& last) {
    std::vector<int> idx(count);
    for (int i = 0; i < count; ++i) idx[i] = i;
    std::sort(idx.begin(), idx.end(), [&](int a, int b) {
        return sortType == 1 ? (a * 7) % count > (b * 7) % count : a > b;
    });
    std::vector<std::string> out;
    for (int i : idx) out.push_back(pubSn(i));
    out.push_back(last);
    return out;
}

}  // namespace publictest
