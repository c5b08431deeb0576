#include "platform/device/curl_support.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "platform/foundation/url_error_codes.h"

namespace platform {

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
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS,
                     static_cast<long>(std::max(1.0, timeoutSeconds * 1000.0)));
}

void followCurlRedirects(CURL* c, long maxRedirects) {
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, maxRedirects);
}

namespace {

// One trust store per CA file: the system's anchors plus the file's. Loading the system
// bundle for every connection is slow and, with many connections at once, contended, so
// each store is built once and shared by every connection (OpenSSL stores are safe to share
// for verification).
X509_STORE* trustStore(const std::string& caFile) {
    static std::mutex mutex;
    static std::map<std::string, X509_STORE*>* stores = new std::map<std::string, X509_STORE*>();
    std::lock_guard lock(mutex);
    auto it = stores->find(caFile);
    if (it != stores->end()) return it->second;
    X509_STORE* store = X509_STORE_new();
    if (!store) return nullptr;
    // The system's trusted certificates are all loaded now, from the bundle file: a store
    // that looked them up in the hashed folder would add certificates while connections on
    // other threads read it.
    const char* bundle = std::getenv(X509_get_default_cert_file_env());
    if (!bundle || !*bundle) bundle = X509_get_default_cert_file();
    if (X509_STORE_load_file(store, bundle) != 1) ERR_clear_error();  // then only the CA file
    if (!caFile.empty() && X509_STORE_load_file(store, caFile.c_str()) != 1) {
        // A named file that cannot be read trusts nothing extra; not cached, so a file
        // written later is picked up.
        X509_STORE_free(store);
        return nullptr;
    }
    // Each certificate caches its parsed extensions on first use; done here, so that
    // verifications on several threads only read the shared certificates.
    STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store);
    for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
        if (X509* cert = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i))) {
            X509_check_purpose(cert, -1, 0);
        }
    }
    (*stores)[caFile] = store;
    return store;
}

CURLcode useTrustStore(CURL*, void* sslCtx, void* user) {
    const auto* caFile = static_cast<const std::string*>(user);
    X509_STORE* store = trustStore(*caFile);
    if (!store) return CURLE_SSL_CACERT_BADFILE;
    SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(sslCtx), store);
    return CURLE_OK;
}

}  // namespace

void configureVerification(CURL* c, const std::string& caFile) {
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    // The shared store replaces the bundle curl would load for each connection.
    curl_easy_setopt(c, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, useTrustStore);
    curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, &caFile);
}

void configureSystemVerification(CURL* c) {
    static const std::string kNoCaFile;
    configureVerification(c, kNoCaFile);
}

bool useSharedTrustStore(CURL* c, const std::string& caFile) {
    if (!trustStore(caFile)) return false;
    configureVerification(c, caFile);
    return true;
}

int urlErrorCodeForCurl(int curlCode) {
    using namespace url_error_codes;
    switch (static_cast<CURLcode>(curlCode)) {
        case CURLE_OPERATION_TIMEDOUT:
            return kTimedOut;
        case CURLE_URL_MALFORMAT:
            return kBadURL;
        case CURLE_UNSUPPORTED_PROTOCOL:
            return kUnsupportedURL;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return kCannotFindHost;
        case CURLE_COULDNT_CONNECT:
            return kCannotConnectToHost;
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
            return kNetworkConnectionLost;
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
            return kServerCertificateUntrusted;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_USE_SSL_FAILED:
            return kSecureConnectionFailed;
        case CURLE_FILESIZE_EXCEEDED:
            return kDataLengthExceedsMaximum;
        case CURLE_ABORTED_BY_CALLBACK:
            return kCancelled;
        default:
            return kUnknown;
    }
}

namespace {

struct CurlUrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

struct Origin {
    std::string scheme, host, port;
    bool operator==(const Origin&) const = default;
};

// Read by libcurl's own parser, so the host compared is the host a transfer would reach
// (an address with a user part, odd case or a default port spelled out included).
std::optional<Origin> originOf(const std::string& url) {
    std::unique_ptr<CURLU, CurlUrlDeleter> u(curl_url());
    if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
        return std::nullopt;
    }
    auto part = [&](CURLUPart which, unsigned flags) -> std::optional<std::string> {
        char* text = nullptr;
        if (curl_url_get(u.get(), which, &text, flags) != CURLUE_OK || !text) return std::nullopt;
        std::string out = lowerCased(text);
        curl_free(text);
        return out;
    };
    auto scheme = part(CURLUPART_SCHEME, 0);
    auto host = part(CURLUPART_HOST, 0);
    auto port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (!scheme || !host || !port || host->empty()) return std::nullopt;
    return Origin{*scheme, *host, *port};
}

}  // namespace

bool sameOrigin(const std::string& a, const std::string& b) {
    const auto x = originOf(a);
    const auto y = originOf(b);
    return x && y && *x == *y;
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
