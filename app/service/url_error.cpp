#include "app/service/url_error.h"

#include <curl/curl.h>

namespace url_error {

URLError fromCurl(int curlCode, const std::string& detail) {
    auto make = [&](int code, const char* message) {
        URLError e{code, message};
        if (!detail.empty()) e.message += " (" + detail + ")";
        return e;
    };
    switch (static_cast<CURLcode>(curlCode)) {
        case CURLE_OPERATION_TIMEDOUT:
            return make(kTimedOut, "The request timed out.");
        case CURLE_URL_MALFORMAT:
            return make(kBadURL, "bad URL");
        case CURLE_UNSUPPORTED_PROTOCOL:
            return make(kUnsupportedURL, "unsupported URL");
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return make(kCannotFindHost,
                        "A server with the specified hostname could not be found.");
        case CURLE_COULDNT_CONNECT:
            return make(kCannotConnectToHost, "Could not connect to the server.");
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
            return make(kNetworkConnectionLost, "The network connection was lost.");
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
            return make(kServerCertificateUntrusted, "The certificate for this server is invalid.");
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_USE_SSL_FAILED:
            return make(kSecureConnectionFailed,
                        "An SSL error has occurred and a secure connection to the server cannot "
                        "be made.");
        case CURLE_WRITE_ERROR:
            return make(kBadServerResponse, "The reply is too large.");
        case CURLE_ABORTED_BY_CALLBACK:
            return make(kCancelled, "cancelled");
        default:
            break;
    }
    return make(kUnknown, curl_easy_strerror(static_cast<CURLcode>(curlCode)));
}

}  // namespace url_error
