#pragma once

#include <string>

#include "platform/device/http_client.h"

// A transport error in the platform's numbering (negative URL error codes), with a message.
struct URLError {
    URLError() = default;
    URLError(int code, std::string message, std::string reason = {})
        : code(code), message(std::move(message)), reason(std::move(reason)) {}

    int code = 0;
    // The phone's description, as a screen may show it.
    std::string message;
    // What the library or the reply said of it, for the log only.
    std::string reason;

    // "<code> <message> (<reason>)", for logs.
    std::string describe() const;
};

namespace url_error {
// The platform's numbering, shared with the HTTP client component.
using namespace platform::http_error;
inline constexpr int kCannotParseResponse = -1017;
inline constexpr int kPropertyListReadCorrupt = platform::http_error::kJsonReadCorrupt;

// The error for a libcurl result code (a CURLcode value), libcurl's text as the reason.
URLError fromCurl(int curlCode, const std::string& detail = {});
// The phone's description of `code`, `reason` for the log.
URLError fromCode(int code, std::string reason);
// A reply refused for being larger than `limit` bytes (code kDataLengthExceedsMaximum).
URLError tooLarge(size_t limit);
}  // namespace url_error
