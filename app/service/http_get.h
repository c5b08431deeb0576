#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/service/url_error.h"
#include "platform/device/http_client.h"

// One blocking GET over libcurl. Certificates are always verified against the system's trust
// store plus the optional CA file. Cookies are left to the caller: libcurl's cookie engine
// stays off and the Set-Cookie lines come back with the other header fields.
struct HttpGetRequest {
    std::string url;
    std::vector<std::string> headers;  // "Name: value"
    double timeoutSeconds = 15.0;
    std::string caFile;
};

struct HttpGetResponse {
    long status = 0;
    platform::HttpHeaders headers;  // in arrival order
    std::string body;

    // The last value of a header field, names compared without case.
    std::optional<std::string> header(std::string_view name) const;
    std::vector<std::string> headerValues(std::string_view name) const;
};

// The response, or no value with the transport error in `error`.
std::optional<HttpGetResponse> httpGetSync(const HttpGetRequest& request, URLError* error);
