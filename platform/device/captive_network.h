#pragma once

// The phone's list of Wi-Fi interfaces and the network each is on. This machine has no
// Wi-Fi radio to ask, so it is a small stand-in that the program or a test sets: the
// supported Wi-Fi interfaces, each with the information of the network it is on (empty when
// none).

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/value.h"

namespace platform {

class CaptiveNetwork {
  public:
    using Interfaces = std::vector<std::pair<std::string, Value>>;
    // By default there is no supported interface, so no current network.
    static void setSupportedInterfaces(Interfaces interfaces);
    // One interface "en0" on the network of this name, or none for no value.
    static void setCurrentSSID(const std::optional<std::string>& ssid);
    static Interfaces supportedInterfaces();
    static void resetForTesting();
};

}  // namespace platform
