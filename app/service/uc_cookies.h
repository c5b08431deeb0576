#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/value.h"

// One cookie as a Set-Cookie header made it.
struct HTTPCookie {
    std::string name;
    std::string value;
    std::string domain;
    std::string path = "/";
    std::string expires;  // the Expires attribute as sent, or ""
    bool secure = false;
    bool httpOnly = false;
    bool expired = false;  // Max-Age of 0 or less: the server removes the cookie

    // A Set-Cookie header value for a reply to `url`; no value when it makes no cookie.
    static std::optional<HTTPCookie> fromSetCookie(std::string_view header, std::string_view url);
    // The property dictionary kept in the jar, and back; no value for a dictionary that
    // does not make a cookie.
    platform::Value properties() const;
    static std::optional<HTTPCookie> fromProperties(const platform::Value& properties);
    // "name=value; name=value" for a request's Cookie header.
    static std::string requestHeaderValue(const std::vector<HTTPCookie>& cookies);
};

// A small keyed archive: values kept in the user defaults as bytes.
namespace uc {
std::vector<uint8_t> archive(const platform::Value& root);
std::optional<platform::Value> unarchive(const std::vector<uint8_t>& data);
}  // namespace uc
