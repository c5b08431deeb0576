#include "app/service/formatter_check.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "platform/foundation/log.h"

namespace {

// Code points of a UTF-8 text; an invalid byte reads as U+FFFD so nothing is skipped.
std::vector<char32_t> codePoints(std::string_view s) {
    std::vector<char32_t> out;
    size_t i = 0;
    while (i < s.size()) {
        auto b = static_cast<unsigned char>(s[i]);
        size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1f) : len == 3 ? (b & 0x0f) : (b & 0x07);
        bool ok = len != 0 && i + len <= s.size();
        for (size_t k = 1; ok && k < len; ++k) {
            auto c = static_cast<unsigned char>(s[i + k]);
            if ((c >> 6) != 2) ok = false;
            cp = (cp << 6) | (c & 0x3f);
        }
        if (ok) {
            static const char32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
            ok = cp >= minimum[len] && cp <= 0x10ffff && !(cp >= 0xd800 && cp <= 0xdfff);
        }
        if (!ok) {
            out.push_back(0xfffd);
            ++i;
        } else {
            out.push_back(cp);
            i += len;
        }
    }
    return out;
}

size_t utf16Length(const std::vector<char32_t>& cps) {
    size_t n = 0;
    for (char32_t c : cps) n += c > 0xffff ? 2 : 1;
    return n;
}

bool isChinese(char32_t c) {
    return c >= 0x4e00 && c <= 0x9fa5;
}

bool isNicknameChar(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.';
}

bool isDigit(char32_t c) {
    return c >= '0' && c <= '9';
}

}  // namespace

int FormatterCheck::validatePassword(std::string_view password) {
    if (password.empty()) return 1;
    auto cps = codePoints(password);
    // The Chinese test comes before the length test.
    if (std::any_of(cps.begin(), cps.end(), isChinese)) return 3;
    size_t len = utf16Length(cps);
    if (len < 6 || len > 20) return 1;
    if (std::all_of(cps.begin(), cps.end(), [](char32_t c) { return c == ' '; })) {
        // Only the count: the text is a password.
        platform::consolef("arrayRgx (%zu blanks)", cps.size());
        return 4;
    }
    return 0;
}

std::optional<std::string> FormatterCheck::validatePwd(std::string_view password) {
    std::optional<std::string> message;
    switch (validatePassword(password)) {
        case 1:
            message = "password error";
            break;
        case 3:
            message = "password can not include chinese";
            break;
        case 4:
            message = "all chars of password can not be whitespace";
            break;
        default:
            break;
    }
    platform::consolef("err msg of password : %s", message ? message->c_str() : "(null)");
    return message;
}

int FormatterCheck::VaildPassword(std::string_view password) {
    auto cps = codePoints(password);
    size_t len = utf16Length(cps);
    if (len < 6 || len > 20) return 1;
    for (unsigned char c : password) {
        if (c == 0 || c >= 0x80) return 2;
    }
    for (unsigned char c : password) {
        if (c <= 32 || c == 127) return 3;
    }
    return 0;
}

int FormatterCheck::validUserName(std::string_view name) {
    if (name.empty()) return 1;
    auto cps = codePoints(name);
    if (!std::all_of(cps.begin(), cps.end(),
                     [](char32_t c) { return isNicknameChar(c) || isChinese(c); })) {
        return 4;
    }
    static const std::string_view prefix = "tesselu";
    if (name.size() >= prefix.size() &&
        std::equal(prefix.begin(), prefix.end(), name.begin(), [](char p, char c) {
            return p == std::tolower(static_cast<unsigned char>(c));
        })) {
        return 3;
    }
    size_t weighted = lengthOfUcUserName(name);
    if (weighted < 2 || weighted > 14) return 1;
    if (std::all_of(cps.begin(), cps.end(), isDigit)) return 2;
    return 0;
}

size_t FormatterCheck::lengthOfUcUserName(std::string_view name) {
    size_t n = 0;
    for (char32_t c : codePoints(name)) {
        if (isNicknameChar(c))
            n += 1;
        else if (isChinese(c))
            n += 2;
    }
    return n;
}

bool FormatterCheck::PhoneNumberCheck(std::string_view number) {
    if (number.size() != 11) return false;  // also rules out anything that is not 11 ASCII bytes
    for (unsigned char c : number) {
        if (c == 0 || c >= 0x80) return false;
    }
    if (number[0] != '1') return false;
    if (std::string_view("3458").find(number[1]) == std::string_view::npos) return false;
    return std::all_of(number.begin() + 2, number.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}
