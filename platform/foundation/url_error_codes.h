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

// What the phone, set to Chinese, says for each code: the text a person may read. A
// library's own words for the same failure go to the log only.
inline const char* localizedDescription(int code) {
    switch (code) {
        case kCancelled:
            return "已取消";
        case kBadURL:
            return "URL 错误。";
        case kTimedOut:
            return "请求超时。";
        case kUnsupportedURL:
            return "不支持的 URL。";
        case kCannotFindHost:
            return "未能找到使用指定主机名的服务器。";
        case kCannotConnectToHost:
            return "未能连接到服务器。";
        case kNetworkConnectionLost:
            return "网络连接已中断。";
        case kResourceUnavailable:
            return "资源不可用。";
        case kNotConnectedToInternet:
            return "似乎已断开与互联网的连接。";
        case kBadServerResponse:
            return "服务器响应错误。";
        case kUserAuthenticationRequired:
            return "需要用户认证。";
        case kZeroByteResource:
            return "资源为零字节。";
        case kCannotDecodeContentData:
            return "无法解码原始数据。";
        case kFileDoesNotExist:
            return "在此服务器上找不到所请求的 URL。";
        case kDataLengthExceedsMaximum:
            return "资源超过了最大大小。";
        case kSecureConnectionFailed:
            return "发生了 SSL 错误，无法建立与该服务器的安全连接。";
        case kServerCertificateUntrusted:
            return "此服务器的证书无效。";
        default:
            return "发生了未知错误。";
    }
}

}  // namespace platform::url_error_codes
