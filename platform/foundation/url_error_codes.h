#pragma once

// The platform's URL loading error codes ("NSURLErrorDomain"): one list for every stand-in
// that loads a URL, so an HTTP request and a web page fail with the same numbers.

namespace platform::url_error_codes {

inline constexpr int kUnknown = -1;
inline constexpr int kCancelled = -999;
inline constexpr int kBadURL = -1000;
inline constexpr int kTimedOut = -1001;
inline constexpr int kUnsupportedURL = -1002;
inline constexpr int kCannotFindHost = -1003;
inline constexpr int kCannotConnectToHost = -1004;
inline constexpr int kNetworkConnectionLost = -1005;
inline constexpr int kResourceUnavailable = -1008;
inline constexpr int kNotConnectedToInternet = -1009;
inline constexpr int kBadServerResponse = -1011;
inline constexpr int kUserAuthenticationRequired = -1013;
inline constexpr int kZeroByteResource = -1014;
inline constexpr int kCannotDecodeContentData = -1016;
inline constexpr int kFileDoesNotExist = -1100;
inline constexpr int kDataLengthExceedsMaximum = -1103;
inline constexpr int kSecureConnectionFailed = -1200;
inline constexpr int kServerCertificateUntrusted = -1202;

}  // namespace platform::url_error_codes
