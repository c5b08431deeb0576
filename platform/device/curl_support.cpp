#include "platform/device/curl_support.h"

#include <algorithm>
#include <mutex>

namespace platform {

std::string trimHeaderText(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n'))
        --e;
    return std::string(s.substr(b, e - b));
}

void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool appendCurlHeader(CurlHeaderList& list, const std::string& line) {
    curl_slist* next = curl_slist_append(list.get(), line.c_str());
    if (!next) return false;
    list.release();
    list.reset(next);
    return true;
}

void setCurlTransferOptions(CURL* c, const std::string& url, double timeoutSeconds) {
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS,
                     static_cast<long>(std::max(1.0, timeoutSeconds * 1000.0)));
}

void addCurlHeaderLine(HttpHeaders& headers, std::string_view line) {
    if (line.rfind("HTTP/", 0) == 0) {
        headers.clear();
        return;
    }
    auto colon = line.find(':');
    if (colon != std::string_view::npos && colon > 0) {
        headers.add(trimHeaderText(line.substr(0, colon)), trimHeaderText(line.substr(colon + 1)));
    }
}

bool CurlReplySink::refused(int curlCode) const {
    return tooLarge || curlCode == CURLE_FILESIZE_EXCEEDED;
}

void collectCurlBody(CURL* c, CurlReplySink* sink) {
    curl_write_callback onBody = [](char* data, size_t size, size_t count, void* user) -> size_t {
        auto* to = static_cast<CurlReplySink*>(user);
        const size_t n = size * count;
        if (n > to->maxBody - std::min(to->maxBody, to->body->size())) {
            to->tooLarge = true;
            return 0;
        }
        to->body->append(data, n);
        return n;
    };
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, sink);
    if (sink->maxBody < SIZE_MAX) {
        curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(sink->maxBody));
    }
}

void collectCurlReply(CURL* c, curl_slist* requestHeaders, CurlReplySink* sink, char* errorText) {
    collectCurlBody(c, sink);
    if (sink->headers) {
        curl_write_callback onHeader = [](char* data, size_t size, size_t count, void* user) {
            addCurlHeaderLine(*static_cast<CurlReplySink*>(user)->headers, {data, size * count});
            return size * count;
        };
        curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
        curl_easy_setopt(c, CURLOPT_HEADERDATA, sink);
    }
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, requestHeaders);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
}

}  // namespace platform
