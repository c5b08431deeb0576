#include "app/service/url_error.h"

#include <curl/curl.h>

#include "platform/device/http_client.h"

std::string URLError::describe() const {
    std::string out = std::to_string(code) + " " + message;
    if (!reason.empty()) out += " (" + reason + ")";
    return out;
}

namespace url_error {

URLError fromCurl(int curlCode, const std::string& detail) {
    platform::HttpError e =
        platform::httpErrorFromCurl(curlCode, detail.empty() ? nullptr : detail.c_str());
    URLError out{e.code, std::move(e.description)};
    out.reason = std::move(e.reason);
    return out;
}

URLError tooLarge(size_t limit) {
    platform::HttpError e = platform::replyTooLargeError(limit);
    URLError out{e.code, std::move(e.description), true};
    out.reason = std::move(e.reason);
    return out;
}

}  // namespace url_error
