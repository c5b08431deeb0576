#pragma once

// The push engine: process-wide values (push key, identifier, event callback, server
// list, back-off, attempt counter) and the connect-read-reconnect loop that runs on
// TLPushService's serial queue. Plain functions over those values; TLPushService is
// the only class in front of them.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace push {

// code 0: connected (BIND sent), 1: connection lost, 2: a decrypted message (NUL-ended
// text, length without the NUL). The text is only valid during the call.
using push_event_fn = void (*)(int code, const char* text, size_t length, void* context);

struct PushOptions {
    // Scheme and host of the server-list service; the program configures it. Until then
    // every fetch fails at once and nothing goes out on the network.
    std::string listServer;
    // Quiet time after which the connection is checked and a PING sent.
    double keepAliveSeconds = 5.0;
    double listTimeoutSeconds = 10.0;
    // The wait between attempts. Empty: wait that many seconds, cut short by a stop.
    std::function<void(int seconds)> sleeper;
    // Where the loop's console texts go. Empty: standard output.
    std::function<void(const std::string& text)> console;
    // Microseconds since 1970 for the BIND. Empty: the system clock.
    std::function<int64_t()> clockMicros;
};

void push_configure(PushOptions options);
PushOptions push_options();

void push_set_key(std::string_view key);
// A missing identifier leaves the held one unchanged.
void push_set_identifier(std::optional<std::string_view> identifier);
void push_set_callback(push_event_fn fn, void* context);
// True when a start with this key and identifier would change what the engine holds (and
// so what a running link bound): another key, or an identifier given that is another one.
bool push_session_differs(std::string_view key, std::optional<std::string_view> identifier);

// Runs are numbered when they are queued. A stop ends the run in progress and every run
// queued before it; runs queued after it are not touched.
uint64_t push_register_run();
void push_request_stop();
// True when the run with this number has been stopped.
bool push_run_stopped(uint64_t run);

// One run of the loop; returns 0 when it ends, which only a stop makes it do.
int ipc_push_handler_thread(uint64_t run);

// Waits up to `seconds`, returning early when the current run is stopped. The default
// sleeper; a test's sleeper may call it too.
void push_wait_for_stop(double seconds);

// Decodes, decrypts and reports one record's payload (code 2) with the held key.
void push_handle_payload(const uint8_t* payload, size_t length);

// Read by tests.
int push_backoff();
int push_attempts();
std::string push_identifier();

// Back to the values of a fresh process. Only while no run is active.
void push_engine_reset_for_testing();

}  // namespace push
