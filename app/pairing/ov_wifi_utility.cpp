#include "app/pairing/ov_wifi_utility.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstring>

#include "platform/device/captive_network.h"

platform::Value OVWIFIUtility::fetchSSIDInfo() {
    platform::Value found = platform::Value::dict();
    for (const auto& [name, info] : platform::CaptiveNetwork::supportedInterfaces()) {
        if (info.isDict() && !info.empty()) {
            for (const auto& [key, value] : info.members()) found.set(key, value);
            break;
        }
    }
    return found;
}

std::optional<std::string> OVWIFIUtility::fetchSSIDName() {
    const platform::Value info = fetchSSIDInfo();
    const platform::Value& ssid = info["SSID"];
    if (!ssid.isText()) return std::nullopt;
    return ssid.text();
}

std::optional<std::string> OVWIFIUtility::hostname() {
    char name[255] = {};
    if (gethostname(name, sizeof name) != 0) return std::nullopt;
    name[sizeof name - 1] = '\0';
    return std::string(name) + ".local";
}

std::optional<std::map<std::string, std::string>> OVWIFIUtility::getIPAddresses() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return std::nullopt;
    std::map<std::string, std::string> out;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || !(a->ifa_flags & IFF_UP) || (a->ifa_flags & IFF_LOOPBACK)) continue;
        char text[INET6_ADDRSTRLEN] = {};
        const int family = a->ifa_addr->sa_family;
        const char* kind = nullptr;
        if (family == AF_INET) {
            auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
            if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) kind = "ipv4";
        } else if (family == AF_INET6) {
            auto* in6 = reinterpret_cast<const sockaddr_in6*>(a->ifa_addr);
            if (inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text)) kind = "ipv6";
        }
        if (kind) out[std::string(a->ifa_name) + "/" + kind] = text;
    }
    freeifaddrs(list);
    if (out.empty()) return std::nullopt;
    return out;
}

std::string OVWIFIUtility::pickIPAddress(const std::map<std::string, std::string>& addresses,
                                         bool preferIPv4) {
    static const char* const v4First[] = {"en0/ipv4", "en0/ipv6", "pdp_ip0/ipv4", "pdp_ip0/ipv6"};
    static const char* const v6First[] = {"en0/ipv6", "en0/ipv4", "pdp_ip0/ipv6", "pdp_ip0/ipv4"};
    for (const char* key : preferIPv4 ? v4First : v6First) {
        if (auto it = addresses.find(key); it != addresses.end()) return it->second;
    }
    return "0.0.0.0";
}

std::string OVWIFIUtility::getIPAddress(bool preferIPv4) {
    return pickIPAddress(getIPAddresses().value_or(std::map<std::string, std::string>{}),
                         preferIPv4);
}

std::optional<std::string> OVWIFIUtility::localIPAddress() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return std::nullopt;
    std::optional<std::string> found;
    for (ifaddrs* a = list; a && !found; a = a->ifa_next) {
        if (!a->ifa_addr || !(a->ifa_flags & IFF_UP) || !(a->ifa_flags & IFF_RUNNING) ||
            (a->ifa_flags & IFF_LOOPBACK)) {
            continue;
        }
        const int family = a->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6) continue;
        const socklen_t size = family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
        char host[1025] = {};
        if (getnameinfo(a->ifa_addr, size, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0) {
            continue;
        }
        if (std::strncmp(host, "192.168.", 8) == 0) found = host;
    }
    freeifaddrs(list);
    return found;
}
