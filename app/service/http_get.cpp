#include "app/service/http_get.h"

#include <curl/curl.h>

#include "app/service/url_error.h"
#include "platform/device/curl_support.h"
#include "platform/device/http_client.h"

std::optional<std::string> HttpGetResponse::header(std::string_view name) const {
    return headers.get(name);
}

std::vector<std::string> HttpGetResponse::headerValues(std::string_view name) const {
    return headers.values(name);
}

std::optional<HttpGetResponse> httpGetSync(const HttpGetRequest& request, URLError* error) {
    platform::initCurlOnce();
    auto fail = [&](URLError e) -> std::optional<HttpGetResponse> {
        if (error) *error = std::move(e);
        return std::nullopt;
    };
    platform::CurlEasy curl(curl_easy_init());
    if (!curl) return fail(url_error::fromCode(url_error::kUnknown, "could not start a request"));
    platform::CurlHeaderList headers;
    for (const auto& h : request.headers) {
        if (!platform::appendCurlHeader(headers, h)) {
            return fail(url_error::fromCode(url_error::kUnknown, "could not start a request"));
        }
    }
    HttpGetResponse response;
    char errorText[CURL_ERROR_SIZE] = {0};
    CURL* c = curl.get();
    platform::setCurlTransferOptions(c, request.url, request.timeoutSeconds);
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    if (!platform::useSharedTrustStore(c, request.caFile)) {
        return fail(url_error::fromCode(
            url_error::kSecureConnectionFailed,
            "the trust store could not be loaded (CA file \"" + request.caFile + "\")"));
    }
    // Replies here are small; anything near the client's own cap is not one of them.
    constexpr size_t kMaxBody = platform::HttpRequest::kDefaultMaxResponseBytes;
    platform::CurlReplySink sink{&response.headers, &response.body, kMaxBody};
    platform::collectCurlReply(c, headers.get(), &sink, errorText);
    CURLcode rc = curl_easy_perform(c);
    if (sink.refused(rc)) return fail(url_error::tooLarge(kMaxBody));
    if (rc != CURLE_OK) return fail(url_error::fromCurl(rc, errorText));
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
    return response;
}
