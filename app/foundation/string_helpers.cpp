#include "app/foundation/string_helpers.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <nlohmann/json.hpp>

#include "platform/foundation/log.h"
#include "platform/ui/text.h"

namespace {

constexpr char32_t kBad = 0xFFFFFFFF;

// Decodes the sequence at s[i] and sets len to the bytes it takes. A bad
// sequence takes its longest valid-looking prefix (at least one byte), so a
// truncated character counts once and the byte after it is not swallowed.
char32_t decodeOne(std::string_view s, size_t i, size_t& len) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    len = 1;
    if (b0 < 0x80) return b0;
    size_t n;
    char32_t cp;
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        n = 2, cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        n = 3, cp = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;  // overlong
        if (b0 == 0xED) hi = 0x9F;  // surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        n = 4, cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;  // overlong
        if (b0 == 0xF4) hi = 0x8F;  // past U+10FFFF
    } else {
        return kBad;
    }
    for (size_t k = 1; k < n; ++k) {
        if (i + k >= s.size()) {
            len = k;
            return kBad;
        }
        const auto b = static_cast<unsigned char>(s[i + k]);
        if (b < lo || b > hi) {
            len = k;
            return kBad;
        }
        lo = 0x80, hi = 0xBF;
        cp = (cp << 6) | (b & 0x3F);
    }
    len = n;
    return cp;
}

// The platform's white-space set: Unicode Zs plus the tab.
bool isWhitespace(char32_t c) {
    return c == 0x09 || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

std::optional<std::string> convertToUTF8(std::string_view bytes, const char* from) {
    iconv_t cd = iconv_open("UTF-8", from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string in(bytes);
    std::string out(in.size() * 4 + 4, '\0');
    char* inPtr = in.data();
    size_t inLeft = in.size();
    char* outPtr = out.data();
    size_t outLeft = out.size();
    size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    // A sequence cut short at the end is an error too.
    bool ok = rc != static_cast<size_t>(-1) && inLeft == 0;
    if (ok) ok = iconv(cd, nullptr, nullptr, &outPtr, &outLeft) != static_cast<size_t>(-1);
    iconv_close(cd);
    if (!ok) return std::nullopt;
    out.resize(out.size() - outLeft);
    return out;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> unescape(std::string_view s, const char* encoding) {
    std::string raw;
    raw.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            raw += s[i];
            continue;
        }
        if (i + 2 >= s.size()) return std::nullopt;
        int hi = hexValue(s[i + 1]);
        int lo = hexValue(s[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        raw += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return convertToUTF8(raw, encoding);
}

// Leading white space, a sign and digits, like a C-style integer read; junk is 0.
long long leadingInteger(std::string_view s) {
    std::string tmp(s);
    return std::strtoll(tmp.c_str(), nullptr, 10);
}

}  // namespace

namespace AdditionsFunction {

bool isWhitespaceAndNewlines(std::string_view s) {
    for (size_t i = 0, len = 0; i < s.size(); i += len) {
        const char32_t c = decodeOne(s, i, len);
        if (c == kBad || !(isWhitespace(c) || platform::text::isLineBreak(c))) return false;
    }
    return true;
}

bool isEmptyOrWhitespace(std::string_view s) {
    // Trimmed from both ends is empty exactly when every character is white space.
    for (size_t i = 0, len = 0; i < s.size(); i += len) {
        const char32_t c = decodeOne(s, i, len);
        if (c == kBad || !isWhitespace(c)) return false;
    }
    return true;
}

std::map<std::string, std::string> queryDictionaryUsingEncoding(std::string_view s,
                                                                const char* encoding) {
    std::map<std::string, std::string> result;
    size_t i = 0;
    while (i < s.size()) {
        const size_t start = s.find_first_not_of("&;", i);
        if (start == std::string_view::npos) break;
        size_t stop = s.find_first_of("&;", start);
        if (stop == std::string_view::npos) stop = s.size();
        const std::string_view piece = s.substr(start, stop - start);
        i = stop;

        const size_t eq = piece.find('=');
        if (eq == std::string_view::npos || piece.find('=', eq + 1) != std::string_view::npos) {
            continue;
        }
        auto key = unescape(piece.substr(0, eq), encoding);
        auto value = unescape(piece.substr(eq + 1), encoding);
        if (!key || !value) continue;
        result[*key] = *value;
    }
    return result;
}

std::string stringByAddingQueryDictionary(std::string_view s,
                                          const std::map<std::string, std::string>& query) {
    std::string out(s);
    out += s.find('?') == std::string_view::npos ? '?' : '&';
    bool first = true;
    for (const auto& [key, value] : query) {
        if (!first) out += '&';
        first = false;
        out += key;
        out += '=';
        for (char c : value) {
            if (c == '?') {
                out += "%3F";
            } else if (c == '=') {
                out += "%3D";
            } else {
                out += c;
            }
        }
    }
    return out;
}

int versionStringCompare(std::string_view receiver, std::string_view other) {
    auto split = [](std::string_view v) {
        std::vector<std::string_view> parts;
        size_t start = 0;
        for (;;) {
            const size_t at = v.find('a', start);
            parts.push_back(v.substr(start, at == std::string_view::npos ? v.npos : at - start));
            if (at == std::string_view::npos) break;
            start = at + 1;
        }
        return parts;
    };
    const auto mine = split(receiver);
    const auto theirs = split(other);

    const int first = mine[0].compare(theirs[0]);
    if (first != 0) return first < 0 ? -1 : 1;
    if (mine.size() != theirs.size()) return mine.size() < theirs.size() ? 1 : -1;
    if (mine.size() == 1) return 0;
    const long long a = leadingInteger(mine[1]);
    const long long b = leadingInteger(theirs[1]);
    return a < b ? -1 : (a > b ? 1 : 0);
}

bool checkStringIsValid(std::string_view s) {
    for (char c : s) {
        if (static_cast<unsigned char>(c) > 127) return false;
    }
    return true;
}

std::string URLEncoded(std::string_view s) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size() * 3);
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::optional<std::string> stringWithAppropriateFileName(const char* bytes) {
    if (bytes == nullptr) return std::nullopt;
    const std::string_view raw(bytes, std::strlen(bytes));
    if (platform::isValidUtf8(raw)) return std::string(raw);
    if (auto text = convertToUTF8(raw, "GB18030")) return text;
    return convertToUTF8(raw, "GB2312");
}

std::optional<std::string> trimBeginAndEnd(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    const size_t start = text->find_first_not_of(' ');
    if (start == std::string_view::npos) return std::string();
    const size_t end = text->find_last_not_of(' ');
    return std::string(text->substr(start, end - start + 1));
}

std::optional<std::string> jsonEncodeWithShareCode(std::optional<std::string_view> shareCode,
                                                   std::optional<std::string_view> userName) {
    if (!shareCode || !userName) return std::nullopt;
    const nlohmann::json object = {{"nick", std::string(*userName)},
                                   {"shareCode", std::string(*shareCode)}};
    // Never let a bad byte in a nickname throw out of the writer.
    const std::string compact =
        object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    const std::string text = object.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    platform::console(compact);
    platform::console(text);
    return text;
}

platform::Value jsonDcodeWithString(std::string_view text) {
    nlohmann::json parsed;
    try {
        parsed = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        platform::console(std::string("json解析失败：") + e.what());
        return platform::Value();
    }
    // Parsed but nested deeper than our values go: the caller must hear of it too.
    platform::Value value = platform::Value::fromJsonObject(parsed);
    if (value.isMissing()) platform::console("json解析失败：nested too deeply");
    return value;
}

}  // namespace AdditionsFunction

namespace StringToWords {

std::vector<std::string> words(std::string_view s) {
    std::vector<std::string> out;
    for (size_t i = 0, len = 0; i < s.size(); i += len) {
        if (decodeOne(s, i, len) == kBad) {
            out.emplace_back("\xEF\xBF\xBD");
        } else {
            out.emplace_back(s.substr(i, len));
        }
    }
    return out;
}

}  // namespace StringToWords
