#pragma once

// What more than one of the simulated service's routes writes: the answer envelope, the
// error codes they share and the form of the times they give.

#include <ctime>
#include <string>

#include <nlohmann/json.hpp>

namespace sim {

inline constexpr int kBadParameters = 1001;
inline constexpr int kNoSuchCamera = 2001;

inline nlohmann::json reply(int code, const std::string& message) {
    return nlohmann::json{{"errorCode", code}, {"errorMsg", message}};
}

// "yyyy-MM-dd HH:mm:ss" in UTC, the form the service writes publication times in.
inline std::string nowText() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

}  // namespace sim
