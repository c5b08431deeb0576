#include "platform/device/captive_network.h"

#include <mutex>

#include "platform/foundation/reset.h"

namespace platform {

namespace {

std::mutex& captiveMutex() {
    static std::mutex m;
    return m;
}

CaptiveNetwork::Interfaces& captiveInterfaces() {
    static CaptiveNetwork::Interfaces* list = [] {
        registerResetHook("CaptiveNetwork", [] { CaptiveNetwork::resetForTesting(); });
        return new CaptiveNetwork::Interfaces();
    }();
    return *list;
}

}  // namespace

void CaptiveNetwork::setSupportedInterfaces(Interfaces list) {
    std::lock_guard lock(captiveMutex());
    captiveInterfaces() = std::move(list);
}

void CaptiveNetwork::setCurrentSSID(const std::optional<std::string>& ssid) {
    Value info = Value::dict();
    if (ssid) {
        info.set("SSID", Value(*ssid));
        info.set("BSSID", Value("0:11:22:33:44:55"));
    }
    setSupportedInterfaces({{"en0", info}});
}

CaptiveNetwork::Interfaces CaptiveNetwork::supportedInterfaces() {
    std::lock_guard lock(captiveMutex());
    return captiveInterfaces();
}

void CaptiveNetwork::resetForTesting() {
    std::lock_guard lock(captiveMutex());
    captiveInterfaces().clear();
}

}  // namespace platform
