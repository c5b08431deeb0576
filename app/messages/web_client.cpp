/*
 * Runs HTTP requests over libcurl, driving each through a multi handle so that a wait can end
 * early. A request resets the easy handle, sets its options, hands over to `perform`, and folds
 * the outcome into one int: 0, an HTTP status or a libcurl code. The wake descriptor, cancel
 * callback and timeout stay in the client between requests, so they must be set before the request
 * they should govern. `push_list_fetch` wraps the whole life of a client around one GET.
 */
#include "app/messages/web_client.h"

#include <curl/curl.h>

#include "platform/device/curl_support.h"

namespace push {

struct WebClient {
    platform::CurlEasy easy;
    CURLM* multi = nullptr;
    // Borrowed: destroying the client does not close it.
    int wakeFd = -1;
    std::function<bool()> cancelled;
    double timeoutSeconds = 10;
    char error[CURL_ERROR_SIZE] = {};
};

WebClient* web_client_create() {
    platform::initCurlOnce();
    auto* client = new WebClient;
    client->easy.reset(curl_easy_init());
    client->multi = curl_multi_init();
    // `web_client_destroy` accepts a client with only one of its handles made, so both failures
    // share this path.
    if (!client->easy || !client->multi) {
        web_client_destroy(client);
        return nullptr;
    }
    return client;
}

void web_client_destroy(WebClient* client) {
    if (!client) return;
    if (client->multi) curl_multi_cleanup(client->multi);
    delete client;
}

void web_client_set_wake(WebClient* client, int wakeFd, std::function<bool()> cancelled) {
    client->wakeFd = wakeFd;
    client->cancelled = std::move(cancelled);
}

void web_client_set_timeout(WebClient* client, double seconds) {
    client->timeoutSeconds = seconds;
}

namespace {

// Runs the prepared transfer through the multi handle, so a wait can be cut short.
CURLcode perform(WebClient* c) {
    CURLcode result = CURLE_OK;
    // Nothing was attached yet, so this return may skip the removal at the end.
    if (curl_multi_add_handle(c->multi, c->easy.get()) != CURLM_OK) return CURLE_FAILED_INIT;
    bool finished = false;
    while (!finished) {
        int running = 0;
        if (curl_multi_perform(c->multi, &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        int queued = 0;
        // The transfer's own result arrives only in its DONE message; CURLM_OK above says just
        // that the multi handle worked.
        while (CURLMsg* msg = curl_multi_info_read(c->multi, &queued)) {
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == c->easy.get()) {
                result = msg->data.result;
                finished = true;
            }
        }
        if (finished || running == 0) break;
        curl_waitfd extra{};
        extra.fd = c->wakeFd;
        extra.events = CURL_WAIT_POLLIN;
        int fds = 0;
        // With no descriptor the poll watches only libcurl's sockets. The 1000 ms bounds one wait,
        // not the request: the loop simply goes round again.
        unsigned extraCount = c->wakeFd >= 0 ? 1u : 0u;
        if (curl_multi_poll(c->multi, extraCount ? &extra : nullptr, extraCount, 1000, &fds) !=
            CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        // Both are needed: a readable descriptor whose callback returns false lets the transfer go
        // on, and the callback is not asked until the descriptor is readable.
        if (extraCount && (extra.revents & CURL_WAIT_POLLIN) && c->cancelled && c->cancelled()) {
            // This code is 42, the value callers know as `kWebClientAborted`.
            result = CURLE_ABORTED_BY_CALLBACK;
            snprintf(c->error, sizeof c->error, "request cancelled");
            break;
        }
    }
    // Every exit from the loop passes here, since an easy handle still attached could not be added
    // again for the next request.
    curl_multi_remove_handle(c->multi, c->easy.get());
    return result;
}

}  // namespace

int web_client_request(WebClient* c, const std::string& address, const std::string& body,
                       const std::string& method, std::string& out) {
    if (!c) return 400;
    if (method != "get" && method != "post" && method != "put" && method != "delete") return 400;
    CURL* easy = c->easy.get();
    // Clears the options of the previous request, such as its verb and body, so everything needed
    // must be set after this line.
    curl_easy_reset(easy);
    c->error[0] = '\0';
    // http and https only: a list address of another scheme (a local file) is refused.
    platform::setCurlTransferOptions(easy, address, c->timeoutSeconds);
    platform::configureSystemVerification(easy);
    platform::CurlReplySink sink{nullptr, &out, kWebClientMaxBody};
    platform::collectCurlReply(easy, nullptr, &sink, c->error);
    if (method == "post") {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        // The size goes first because COPYPOSTFIELDS copies at once: without it libcurl would stop
        // at the first zero byte of the body.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
        curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, body.c_str());
    } else if (method == "put" || method == "delete") {
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method == "put" ? "PUT" : "DELETE");
        if (!body.empty()) {
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
            curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, body.c_str());
        }
    }
    CURLcode rc = perform(c);
    if (rc != CURLE_OK) {
        // The error text replaces whatever part of the reply had arrived.
        out = c->error[0] ? c->error : curl_easy_strerror(rc);
        return static_cast<int>(rc);
    }
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    return status == 200 ? 0 : static_cast<int>(status);
}

int web_client_get(WebClient* client, const std::string& address, std::string& out) {
    return web_client_request(client, address, "", "get", out);
}

int push_list_fetch(const char* address, std::optional<std::string>& body, double timeoutSeconds,
                    int wakeFd, std::function<bool()> cancelled) {
    body.reset();
    if (address == nullptr) return 400;
    WebClient* client = web_client_create();
    if (!client) return static_cast<int>(CURLE_FAILED_INIT);
    web_client_set_timeout(client, timeoutSeconds);
    web_client_set_wake(client, wakeFd, std::move(cancelled));
    std::string out;
    int rc = web_client_get(client, address, out);
    web_client_destroy(client);
    // On failure `out` may hold error text, so it is passed on only for 0. An empty 200 reply
    // gives an empty string, not an absent value.
    if (rc == 0) body = std::move(out);
    return rc;
}

}  // namespace push
