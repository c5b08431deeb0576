#pragma once

// The phone's current Wi-Fi network and its network addresses. This machine has no Wi-Fi
// radio to ask, so the current network comes from a small stand-in that the program or a
// test sets: the supported Wi-Fi interfaces, each with the information of the network it
// is on (empty when none). The addresses are this machine's own.

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/value.h"

class CaptiveNetwork {
  public:
    using Interfaces = std::vector<std::pair<std::string, platform::Value>>;
    // By default there is no supported interface, so no current network.
    static void setSupportedInterfaces(Interfaces interfaces);
    // One interface "en0" on the network of this name, or none for no value.
    static void setCurrentSSID(const std::optional<std::string>& ssid);
    static Interfaces supportedInterfaces();
    static void resetForTesting();
};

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
