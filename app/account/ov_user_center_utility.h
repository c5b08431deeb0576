#pragma once

// The account screens' format checks as messages for the user: each answers no value when
// the text is acceptable, otherwise the (localized) message to show.

#include <optional>
#include <string>
#include <string_view>

class OVUserCenterUtility {
  public:
    static std::optional<std::string> checkPswValid(std::string_view password);
    static std::optional<std::string> checkNickNameValid(std::string_view nickname);
    // A password too common to be safe (compared exactly).
    static bool isWeakPassword(std::string_view password);
};
