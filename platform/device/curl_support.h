#pragma once

// What every libcurl transfer of the client does alike: the one-time global set-up, handle
// ownership, the shared transfer options, the callbacks that collect a reply and the one
// table that turns libcurl's results into the platform's error codes. The service client,
// the picture downloads, the web view and the push list all go this one road.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <curl/curl.h>

#include "platform/device/http_headers.h"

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

// The URL, http and https only (for redirects too), no redirect followed unless the caller
// asks (followCurlRedirects), no signals (transfers run on worker threads) and a time limit
// for the whole transfer.
void setCurlTransferOptions(CURL* c, const std::string& url, double timeoutSeconds);

// Follows up to `maxRedirects` redirects, each to an http or https address only (the
// protocols setCurlTransferOptions, called first, allows).
void followCurlRedirects(CURL* c, long maxRedirects);

// Certificates always verified: the system's anchors plus those of `caFile` (which must
// outlive the transfer).
void configureVerification(CURL* c, const std::string& caFile);
// The same with the system's anchors alone (pages and lists of hosts the app does not run).
void configureSystemVerification(CURL* c);
// The same, but first builds the store of `caFile` (one per file, then shared): false,
// with nothing set, when the named CA file cannot be loaded; then nothing should be sent.
bool useSharedTrustStore(CURL* c, const std::string& caFile);

// The platform's URL error code (url_error_codes) for a libcurl result code: the one
// table every transfer reads, so that a failure has the same code and the same words for
// a person wherever it happened. A code the table does not know is kUnknown.
int urlErrorCodeForCurl(int curlCode);

// True when both addresses name the same scheme, host and port (a port left out is the
// scheme's own), as libcurl reads them; false when either cannot be read. Whatever belongs
// to one host (a session's cookie, a key) goes only where this holds.
bool sameOrigin(const std::string& a, const std::string& b);

// Files one line of the reply's head: a new status line (after an interim 1xx answer)
// starts a new set of fields, and "Name: value" lines are added trimmed.
void addCurlHeaderLine(HttpHeaders& headers, std::string_view line);

// Where a transfer puts its reply; it must outlive the transfer.
struct CurlReplySink {
    HttpHeaders* headers = nullptr;
    std::string* body = nullptr;
    size_t maxBody = SIZE_MAX;
    // Set when the body would pass `maxBody`: the transfer then ends at once with
    // CURLE_WRITE_ERROR, holding no more than `maxBody` bytes.
    bool tooLarge = false;

    // True when the transfer ended because the reply was larger than allowed, declared so
    // (CURLE_FILESIZE_EXCEEDED, before any of the body is read) or found so.
    bool refused(int curlCode) const;
};

// Collects the reply's body into `sink->body`. A reply whose declared length is over the
// sink's limit is refused before its body is read; one that grows past it is cut off there.
void collectCurlBody(CURL* c, CurlReplySink* sink);

// Sends `requestHeaders` (may be null) and collects the reply into `sink`, its head too
// when `sink->headers` is set, with libcurl's error text in `errorText` (CURL_ERROR_SIZE
// bytes).
void collectCurlReply(CURL* c, curl_slist* requestHeaders, CurlReplySink* sink, char* errorText);

}  // namespace platform
