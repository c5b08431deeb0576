#pragma once

// What every libcurl transfer of the client does alike: the one-time global set-up, handle
// ownership, the shared transfer options and the callbacks that collect a reply.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <curl/curl.h>

#include "platform/device/http_client.h"

namespace platform {

// curl_global_init, once per process; call before the first handle is made.
void initCurlOnce();

struct CurlEasyDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct CurlSlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlHeaderList = std::unique_ptr<curl_slist, CurlSlistDeleter>;

// Appends one "Name: value" line; false, with the list unchanged, when out of memory.
bool appendCurlHeader(CurlHeaderList& list, const std::string& line);

// The URL, http and https only, redirects left to the caller, no signals (transfers run on
// worker threads) and a time limit for the whole transfer.
void setCurlTransferOptions(CURL* c, const std::string& url, double timeoutSeconds);

// Certificates always verified: the system's anchors plus those of `caFile` (which must
// outlive the transfer).
void configureVerification(CURL* c, const std::string& caFile);

// A header field's name or value without the blanks around it and the line end.
std::string trimHeaderText(std::string_view s);

// Appends a piece of the body; false when the body would grow past `maxBody`.
bool appendCurlBody(std::string& body, std::string_view data, size_t maxBody);
// Files one line of the reply's head: a new status line (after an interim 1xx answer)
// starts a new set of fields, and "Name: value" lines are added trimmed.
void addCurlHeaderLine(HttpHeaders& headers, std::string_view line);

// Sends `requestHeaders` and collects the reply into `reply` (anything with
// `HttpHeaders headers` and `std::string body`; it must outlive the transfer), with
// libcurl's error text in `errorText` (CURL_ERROR_SIZE bytes). A body growing past
// `MaxBody` aborts the transfer with CURLE_WRITE_ERROR.
template <size_t MaxBody = SIZE_MAX, class Reply>
void collectCurlReply(CURL* c, curl_slist* requestHeaders, Reply* reply, char* errorText) {
    curl_write_callback onBody = [](char* data, size_t size, size_t count, void* user) {
        const size_t n = size * count;
        return appendCurlBody(static_cast<Reply*>(user)->body, {data, n}, MaxBody) ? n : 0;
    };
    curl_write_callback onHeader = [](char* data, size_t size, size_t count, void* user) {
        addCurlHeaderLine(static_cast<Reply*>(user)->headers, {data, size * count});
        return size * count;
    };
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, requestHeaders);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, reply);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, reply);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
}

}  // namespace platform
