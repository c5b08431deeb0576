#pragma once

// A small HTTP layer over libcurl for the push channel's server list. Requests can be
// cut short from another thread: the client watches `wakeFd` while it waits and asks
// `cancelled` whenever that fd turns readable.

#include <functional>
#include <optional>
#include <string>

namespace push {

struct WebClient;

// Initialises libcurl once per process, then makes a transfer handle (null on failure).
WebClient* web_client_create();
void web_client_destroy(WebClient* client);
// -1 for none.
void web_client_set_wake(WebClient* client, int wakeFd, std::function<bool()> cancelled);
void web_client_set_timeout(WebClient* client, double seconds);

// method: "get", "post", "put" or "delete"; any other returns 400 without a request.
// 0 when the reply status is 200, else that status; a transfer error returns libcurl's
// code and writes its error text into `out`.
int web_client_request(WebClient* client, const std::string& address, const std::string& body,
                       const std::string& method, std::string& out);
int web_client_get(WebClient* client, const std::string& address, std::string& out);
// A reply body larger than this is refused before it is held: a server list is a few lines.
constexpr size_t kWebClientMaxBody = 1u << 20;

// The value libcurl uses for a transfer we ended ourselves.
constexpr int kWebClientAborted = 42;

// The server-list GET: 400 for no address; 0 and the body for status 200; otherwise the
// status or transfer error, and no body.
int push_list_fetch(const char* address, std::optional<std::string>& body, double timeoutSeconds,
                    int wakeFd = -1, std::function<bool()> cancelled = {});

}  // namespace push
