#include "app/service/url_error.h"

#include <curl/curl.h>

#include "platform/device/http_client.h"

namespace url_error {

URLError fromCurl(int curlCode, const std::string& detail) {
    // The user-centre GET caps its reply size through the write callback.
    if (curlCode == CURLE_WRITE_ERROR) {
        URLError e{kBadServerResponse, "The reply is too large.", true};
        if (!detail.empty()) e.message += " (" + detail + ")";
        return e;
    }
    platform::HttpError e =
        platform::httpErrorFromCurl(curlCode, detail.empty() ? nullptr : detail.c_str());
    return URLError{e.code, std::move(e.description)};
}

}  // namespace url_error
