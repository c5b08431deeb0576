#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Format checks of what a user types on the account screens. Lengths count UTF-16 units.
// An empty text and no text are treated alike.
class FormatterCheck {
  public:
    // 0 valid; 1 empty or length outside 6..20; 3 holds a Chinese character; 4 only spaces.
    static int validatePassword(std::string_view password);
    // The message key for validatePassword's code, or no value for a valid password.
    static std::optional<std::string> validatePwd(std::string_view password);
    // 0 valid; 1 length outside 6..20; 2 not pure ASCII (or holds NUL); 3 holds a space,
    // a control character or DEL.
    static int VaildPassword(std::string_view password);
    static bool isVaildPassword(std::string_view password) { return VaildPassword(password) == 0; }
    // 0 valid; 1 empty or weighted length outside 2..14; 2 only digits; 3 begins with the
    // brand prefix "TesselU" (any case); 4 holds a character that is neither a nickname
    // character [a-zA-Z0-9_.] nor a Chinese one.
    static int validUserName(std::string_view name);
    // 1 per nickname character, 2 per Chinese character, 0 for anything else.
    static size_t lengthOfUcUserName(std::string_view name);
    // 11 ASCII characters: "1", then one of "3458", then nine digits.
    static bool PhoneNumberCheck(std::string_view number);
};
