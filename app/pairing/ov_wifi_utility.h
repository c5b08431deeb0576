#pragma once

// The phone's current Wi-Fi network and its network addresses. The current network is the
// phone's Wi-Fi interfaces' (platform::CaptiveNetwork); the addresses are this machine's own.

#include <map>
#include <optional>
#include <string>

#include "platform/foundation/value.h"

class OVWIFIUtility {
  public:
    // The information of the first supported interface that is on a network; empty else.
    static platform::Value fetchSSIDInfo();
    static std::optional<std::string> fetchSSIDName();
    // The host name followed by ".local".
    static std::optional<std::string> hostname();
    // "<interface>/ipv4" or "<interface>/ipv6" -> numeric address, for interfaces that are
    // up and not loopback; none when there is none.
    static std::optional<std::map<std::string, std::string>> getIPAddresses();
    static std::string getIPAddress(bool preferIPv4);
    // The first 192.168.x.x address of an interface that is up and running.
    static std::optional<std::string> localIPAddress();

    // The lookup of getIPAddress over a given table (tests).
    static std::string pickIPAddress(const std::map<std::string, std::string>& addresses,
                                     bool preferIPv4);
};
