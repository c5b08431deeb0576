#pragma once

#include <string>

// A transport error in the platform's numbering (negative URL error codes), with a message.
struct URLError {
    int code = 0;
    std::string message;
};

namespace url_error {
inline constexpr int kUnknown = -1;
inline constexpr int kCancelled = -999;
inline constexpr int kBadURL = -1000;
inline constexpr int kTimedOut = -1001;
inline constexpr int kUnsupportedURL = -1002;
inline constexpr int kCannotFindHost = -1003;
inline constexpr int kCannotConnectToHost = -1004;
inline constexpr int kNetworkConnectionLost = -1005;
inline constexpr int kNotConnectedToInternet = -1009;
inline constexpr int kBadServerResponse = -1011;
inline constexpr int kCannotDecodeContentData = -1016;
inline constexpr int kCannotParseResponse = -1017;
inline constexpr int kSecureConnectionFailed = -1200;
inline constexpr int kServerCertificateUntrusted = -1202;
// A body that is not JSON (the platform's JSON reader uses this code).
inline constexpr int kPropertyListReadCorrupt = 3840;

// The error for a libcurl result code (a CURLcode value).
URLError fromCurl(int curlCode, const std::string& detail = {});
}  // namespace url_error
