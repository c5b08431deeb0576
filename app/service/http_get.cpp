#include "app/service/http_get.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

#include <curl/curl.h>

#include "app/service/url_error.h"
#include "platform/device/http_client.h"

namespace {

bool equalsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n'))
        --e;
    return std::string(s.substr(b, e - b));
}

// Replies here are small; anything near this size is not one of them.
constexpr size_t kMaxBody = 8 * 1024 * 1024;

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* response = static_cast<HttpGetResponse*>(user);
    if (response->body.size() + size * count > kMaxBody) return 0;  // aborts the transfer
    response->body.append(data, size * count);
    return size * count;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* response = static_cast<HttpGetResponse*>(user);
    std::string_view line(data, size * count);
    // A new status line (after an interim 1xx answer) starts a new set of fields.
    if (line.rfind("HTTP/", 0) == 0) {
        response->headers.clear();
        return size * count;
    }
    auto colon = line.find(':');
    if (colon != std::string_view::npos && colon > 0) {
        response->headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
    }
    return size * count;
}

void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

std::optional<std::string> HttpGetResponse::header(std::string_view name) const {
    std::optional<std::string> found;
    for (const auto& [k, v] : headers) {
        if (equalsNoCase(k, name)) found = v;
    }
    return found;
}

std::vector<std::string> HttpGetResponse::headerValues(std::string_view name) const {
    std::vector<std::string> out;
    for (const auto& [k, v] : headers) {
        if (equalsNoCase(k, name)) out.push_back(v);
    }
    return out;
}

std::optional<HttpGetResponse> httpGetSync(const HttpGetRequest& request, URLError* error) {
    initCurlOnce();
    auto fail = [&](URLError e) -> std::optional<HttpGetResponse> {
        if (error) *error = std::move(e);
        return std::nullopt;
    };
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) return fail({url_error::kUnknown, "could not start a request"});
    std::unique_ptr<curl_slist, SlistDeleter> headers;
    for (const auto& h : request.headers) {
        curl_slist* next = curl_slist_append(headers.get(), h.c_str());
        if (!next) return fail({url_error::kUnknown, "could not start a request"});
        headers.release();
        headers.reset(next);
    }
    HttpGetResponse response;
    char errorText[CURL_ERROR_SIZE] = {0};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS,
                     static_cast<long>(std::max(1.0, request.timeoutSeconds * 1000.0)));
    if (!platform::useSharedTrustStore(c, request.caFile)) {
        return fail({url_error::kSecureConnectionFailed,
                     "the trust store could not be loaded (CA file \"" + request.caFile + "\")"});
    }
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &response);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &response);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
    CURLcode rc = curl_easy_perform(c);
    if (rc != CURLE_OK) return fail(url_error::fromCurl(rc, errorText));
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
    return response;
}
