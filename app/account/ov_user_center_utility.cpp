#include "app/account/ov_user_center_utility.h"

#include <algorithm>
#include <array>

#include "app/service/formatter_check.h"
#include "app/service/ov_monster_error.h"

namespace {

// Passwords that appear at the top of every leaked-password list.
constexpr std::array<std::string_view, 79> kWeak = {
    "123456",   "1234567",   "12345678",   "123456789",  "1234567890", "12345678910", "654321",
    "7654321",  "87654321",  "987654321",  "0123456789", "111111",     "222222",      "333333",
    "444444",   "555555",    "666666",     "777777",     "888888",     "999999",      "000000",
    "1111111",  "11111111",  "00000000",   "88888888",   "66666666",   "112233",      "121212",
    "123123",   "123321",    "123654",     "147258",     "147258369",  "159357",      "168168",
    "520520",   "5201314",   "1314520",    "110110",     "123qwe",     "qwe123",      "abc123",
    "123abc",   "a123456",   "aa123456",   "a12345678",  "abcd1234",   "1234abcd",    "abcdef",
    "abcabc",   "abc123456", "qwerty",     "qwertyuiop", "qwe123456",  "asdfgh",      "asdasd",
    "zxcvbn",   "zxcvbnm",   "1qaz2wsx",   "qazwsx",     "password",   "password1",   "passw0rd",
    "iloveyou", "woaini",    "woaini1314", "admin123",   "admin888",   "root123",     "letmein",
    "welcome",  "monkey",    "dragon",     "football",   "sunshine",   "princess",    "master",
    "shadow",   "superman",
};

constexpr bool allGiven() {
    for (auto w : kWeak) {
        if (w.empty()) return false;
    }
    return true;
}
static_assert(allGiven());

}  // namespace

bool OVUserCenterUtility::isWeakPassword(std::string_view password) {
    return std::find(kWeak.begin(), kWeak.end(), password) != kWeak.end();
}

std::optional<std::string> OVUserCenterUtility::checkPswValid(std::string_view password) {
    switch (FormatterCheck::validatePassword(password)) {
        case 1:
            return OVLocalized("password length cann't fit");
        case 3:
            return OVLocalized("password can not include chinese");
        case 4:
            return OVLocalized("all chars of password can not be whitespace");
        default:
            break;
    }
    // The login trims what it sends, so such a password could never log in.
    if (password.front() == ' ' || password.back() == ' ')
        return OVLocalized("password can not begin or end with space");
    if (isWeakPassword(password)) return OVLocalized("password is weak");
    return std::nullopt;
}

std::optional<std::string> OVUserCenterUtility::checkNickNameValid(std::string_view nickname) {
    switch (FormatterCheck::validUserName(nickname)) {
        case 1:
            return OVLocalized("nick name length should be 2-14");
        case 2:
            return OVLocalized("nick name cann't be all digits");
        case 3:
            return OVLocalized("nick name cann't not begin with TesselU");
        case 4:
            return OVLocalized("nick name should be in valid characters");
        default:
            return std::nullopt;
    }
}
