#include "app/service/url_error.h"

#include <curl/curl.h>

#include "platform/device/http_client.h"

std::string URLError::describe() const {
    std::string out = std::to_string(code) + " " + message;
    if (!reason.empty()) out += " (" + reason + ")";
    return out;
}

namespace url_error {

namespace {

URLError fromHttpError(platform::HttpError e) {
    return URLError{e.code, std::move(e.description), std::move(e.reason)};
}

}  // namespace

URLError fromCurl(int curlCode, const std::string& detail) {
    return fromHttpError(
        platform::httpErrorFromCurl(curlCode, detail.empty() ? nullptr : detail.c_str()));
}

URLError fromCode(int code, std::string reason) {
    return fromHttpError(platform::urlError(code, std::move(reason)));
}

URLError tooLarge(size_t limit) {
    return fromHttpError(platform::replyTooLargeError(limit));
}

}  // namespace url_error
