#pragma once

#include <string>

#include "platform/device/http_client.h"

// A transport error in the platform's numbering (negative URL error codes), with a message.
struct URLError {
    int code = 0;
    std::string message;
    // The reply came but was over the size cap.
    bool replyTooLarge = false;
};

namespace url_error {
// The platform's numbering, shared with the HTTP client component.
using namespace platform::http_error;
inline constexpr int kCannotParseResponse = -1017;
inline constexpr int kPropertyListReadCorrupt = platform::http_error::kJsonReadCorrupt;

// The error for a libcurl result code (a CURLcode value).
URLError fromCurl(int curlCode, const std::string& detail = {});
}  // namespace url_error
