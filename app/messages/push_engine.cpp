/*
 * Keeps one push connection alive for the process: it fetches a server list, connects to the first
 * entry, binds, reads packages and starts over after a loss. ipc_push_handler_thread is the
 * blocking loop behind all this, and its results leave through the callback as codes 0 (bind
 * sent), 1 (connection lost) and 2 (decrypted payload). Other threads steer it through the shared
 * Engine: setters change its values under locks, and push_request_stop raises a mark and then
 * wakes the loop. Runs are numbered with push_register_run before they start, so a stop also
 * covers runs that are still queued.
 */
#include "app/messages/push_engine.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>

#include "app/messages/push_payload.h"
#include "app/messages/push_wire.h"
#include "app/messages/web_client.h"

namespace push {

namespace {

// State shared by the run and its controllers. Each mutex guards its own group of fields, and
// values are copied out under it, so no lock is held during a callback, a wait or network traffic.
struct Engine {
    // Guards key, identifier and callback: they are set from the main thread while a
    // run reads them.
    std::mutex push_key_lock;
    // Can hold any length, but push_handle_payload decrypts only with exactly 16 bytes.
    std::string key;
    std::string identifier = "usid1";
    push_event_fn callback = nullptr;
    void* context = nullptr;

    // Guards options, including the functions inside; users copy a function out and call it after
    // unlocking.
    std::mutex optionsLock;
    PushOptions options;

    std::mutex runLock;
    // Number of the latest registered run, guarded by runLock. The first run gets 1.
    uint64_t lastQueued = 0;
    // Every run numbered up to this value is stopped. If runs 1 to 3 are registered and a stop
    // comes, this becomes 3; run 4, registered later, is not affected.
    std::atomic<uint64_t> stoppedUpTo{0};
    // Stays 0 until a run starts, and 0 counts as stopped because 0 <= stoppedUpTo holds from the
    // beginning.
    std::atomic<uint64_t> currentRun{0};
    // Wakes a run out of any wait when a stop comes in.
    int wakeFd = -1;

    // Touched by the run only; runs never overlap.
    std::deque<std::string> servers;
    // Seconds to wait before the next round, from 3 up to 15.
    std::atomic<int> backoff{3};
    // Counts connection attempts across runs; only the testing reset sets it back.
    std::atomic<int> attempts{0};

    // Non-blocking matters: drainWake reads until a read fails, and would otherwise hang on the
    // empty counter.
    Engine() { wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }
};

Engine& engine() {
    // Never destroyed: a run may still be winding down while the process exits.
    static Engine* e = new Engine;
    return *e;
}

// The sink is called without the lock, so it may itself call push_configure or push_options. It
// gets the text unchanged; only the output to stdout adds a missing newline.
void say(const std::string& text) {
    std::function<void(const std::string&)> sink;
    {
        std::lock_guard lock(engine().optionsLock);
        sink = engine().options.console;
    }
    if (sink) {
        sink(text);
        return;
    }
    std::fputs(text.c_str(), stdout);
    if (text.empty() || text.back() != '\n') std::fputc('\n', stdout);
    std::fflush(stdout);
}

// One read takes the whole eventfd counter and sets it to zero, so several stops collapse into one
// wake; the next read fails and ends the loop.
void drainWake() {
    uint64_t value;
    while (::read(engine().wakeFd, &value, sizeof value) > 0) {
    }
}

bool stopped() {
    return push_run_stopped(engine().currentRun.load());
}

// Clears a pending wake and tells whether the current run must end.
bool wokenToStop() {
    // Draining must come before the check. push_request_stop raises the mark before it writes, so
    // a wake consumed here has its mark visible already, and a later one leaves the descriptor
    // readable.
    drainWake();
    return stopped();
}

// Function and context are copied together so they belong to the same registration. The call
// happens after unlocking, which lets the callback use the setters or ask for a stop.
void report(int code, const char* text, size_t length) {
    push_event_fn fn;
    void* context;
    {
        std::lock_guard lock(engine().push_key_lock);
        fn = engine().callback;
        context = engine().context;
    }
    if (fn) fn(code, text, length, context);
}

int64_t nowMicros() {
    std::function<int64_t()> clock;
    {
        std::lock_guard lock(engine().optionsLock);
        clock = engine().options.clockMicros;
    }
    if (clock) return clock();
    timeval tv{};
    gettimeofday(&tv, nullptr);
    return static_cast<int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec;
}

enum class Outcome { Ok, Failed, Stopped };

// Waits for `events` on fd or for a stop. timeoutMs < 0 waits without limit.
// Ok: fd is ready; Failed: poll failed (errno set) or the time ran out (errno 0).
Outcome waitFor(int fd, short events, int timeoutMs, short* revents = nullptr) {
    // For a negative timeout this deadline is meaningless, and the code below consults it only
    // when timeoutMs >= 0.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        int wait = timeoutMs;
        if (timeoutMs >= 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            // Clamped because poll takes a negative number as no limit; a deadline just passed
            // would otherwise turn into an endless wait.
            wait = static_cast<int>(std::max<int64_t>(0, left.count()));
        }
        pollfd fds[2] = {{fd, events, 0}, {engine().wakeFd, POLLIN, 0}};
        int r = ::poll(fds, 2, wait);
        if (r < 0) {
            if (errno == EINTR) continue;
            return Outcome::Failed;
        }
        // A wake may belong to a stop that does not cover this run. It is then drained, and the
        // loop goes on with the time that is left.
        if (fds[1].revents & POLLIN) {
            if (wokenToStop()) return Outcome::Stopped;
        }
        // Errors and hang-ups count as ready too, since poll reports them unasked; the caller's
        // next socket call brings out the actual error.
        if (fds[0].revents) {
            if (revents) *revents = fds[0].revents;
            return Outcome::Ok;
        }
        if (r == 0 || (timeoutMs >= 0 && std::chrono::steady_clock::now() >= deadline)) {
            // Tells a timeout apart from a failed poll; readLoop depends on it to choose between
            // sending a PING and giving up.
            errno = 0;
            return Outcome::Failed;
        }
    }
}

// Expects a non-blocking socket, so connect usually returns EINPROGRESS and the wait can be cut
// short by a stop. The caller keeps ownership of fd in every outcome.
Outcome connectTo(int fd, const ServerAddress& address, int& error) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(address.port);
    // Dotted IPv4 only; nothing else is ever tried (no lookup, no broadcast fallback).
    if (inet_pton(AF_INET, address.host.c_str(), &sa.sin_addr) != 1) {
        error = EINVAL;
        return Outcome::Failed;
    }
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) return Outcome::Ok;
    if (errno != EINPROGRESS) {
        error = errno;
        return Outcome::Failed;
    }
    // No time limit of our own: the system gives up on an unanswered connect.
    Outcome o = waitFor(fd, POLLOUT, -1);
    if (o != Outcome::Ok) {
        error = errno;
        return o;
    }
    // A socket also becomes writable when the connect has failed, so SO_ERROR has to be read to
    // learn the real result.
    int soError = 0;
    socklen_t len = sizeof soError;
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len);
    if (soError != 0) {
        error = soError;
        return Outcome::Failed;
    }
    return Outcome::Ok;
}

// Loops because send may take only part of the bytes. An empty buffer counts as a failure, so a
// package that could not be built is not mistaken for one that was sent.
Outcome sendAll(int fd, const std::vector<uint8_t>& bytes) {
    if (bytes.empty()) return Outcome::Failed;
    size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL makes a connection closed by the peer an ordinary error instead of a
        // SIGPIPE, which would end the process by default.
        ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            Outcome o = waitFor(fd, POLLOUT, -1);
            if (o != Outcome::Ok) return o;
            continue;
        }
        return Outcome::Failed;
    }
    return Outcome::Ok;
}

// Builds and sends one PING.
Outcome push_send_ping(int fd) {
    return sendAll(fd, push_build_ping());
}

// Rounded to milliseconds with a minimum of 1: 0.0004 seconds is 0.4 ms, rounds to 0 and becomes
// 1.
int keepAliveMs() {
    std::lock_guard lock(engine().optionsLock);
    return std::max(1, static_cast<int>(std::lround(engine().options.keepAliveSeconds * 1000.0)));
}

enum class Ended { Lost, Stopped };

// A send that did not go through ends the read loop: stopped, or the link is lost.
std::optional<Ended> failedSend(Outcome sent) {
    if (sent == Outcome::Stopped) return Ended::Stopped;
    if (sent != Outcome::Ok) {
        say("send fail");
        return Ended::Lost;
    }
    return std::nullopt;
}

// Reads packages until the connection is lost or the run is stopped.
Ended readLoop(int fd) {
    PackageReader reader(say);
    // Both counts start afresh with each connection. They are equal when every PING so far has
    // been answered.
    int pings = 0;
    int pongs = 0;
    // Read once per connection, so a changed keep-alive time takes effect after the next connect.
    const int periodMs = keepAliveMs();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(periodMs);
    while (true) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        short revents = 0;
        Outcome o =
            waitFor(fd, POLLIN, static_cast<int>(std::max<int64_t>(0, left.count())), &revents);
        if (o == Outcome::Stopped) return Ended::Stopped;
        if (o == Outcome::Failed && errno != 0) {
            say("select fail");
            return Ended::Lost;
        }
        if (o == Outcome::Failed) {
            // Quiet for a whole period: the last PING must have been answered by now.
            say(formatText("%d seconds not recv from server\n",
                           static_cast<int>(std::lround(periodMs / 1000.0))));
            // On a link that falls silent with equal counts, the first quiet period sends a PING,
            // say the second against one PONG. After another quiet period 2 differs from 1 and the
            // link is given up, about two periods after the last data.
            if (pings != pongs) {
                say(formatText("ping %d pong %d\n", pings, pongs));
                return Ended::Lost;
            }
            say("send PING package");
            if (auto end = failedSend(push_send_ping(fd))) return *end;
            ++pings;
            deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(periodMs);
        } else {
            // The reader supplies both the place and the number of bytes it wants next. A result
            // of 0 means the peer closed the connection, and is treated like an error.
            ssize_t n = ::recv(fd, reader.writePtr(), reader.wanted(), 0);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
            if (n <= 0) {
                say("recv error");
                return Ended::Lost;
            }
            // Any received bytes restart the quiet period, even part of a package, so PINGs go out
            // only on an idle link.
            deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(periodMs);
            if (reader.commit(static_cast<size_t>(n))) {
                const Package& p = reader.result();
                switch (p.kind) {
                    case Package::Kind::Error:
                        return Ended::Lost;
                    case Package::Kind::Pong:
                        ++pongs;
                        break;
                    case Package::Kind::BindResult: {
                        if (!p.bindOk) {
                            say(formatText("bind error,recv=%s ok=%s\n", p.bindBody.c_str(),
                                           expectedBindResult().c_str()));
                            return Ended::Lost;
                        }
                        if (auto end = failedSend(push_send_ping(fd))) return *end;
                        // Counted, so the PONG it brings balances it.
                        ++pings;
                        break;
                    }
                    case Package::Kind::Message: {
                        // The payloads are handed on before the ACK is sent. The ACK follows even
                        // if a payload was dropped, because push_handle_payload gives no result.
                        for (const std::string& payload : p.payloads) {
                            push_handle_payload(reinterpret_cast<const uint8_t*>(payload.data()),
                                                payload.size());
                        }
                        say(formatText("send ack: %s\n", p.messageId.c_str()));
                        if (auto end = failedSend(sendAll(fd, push_build_ack(p.messageId))))
                            return *end;
                        break;
                    }
                }
            }
        }
        // Catches a stop requested from the payload callback before another wait begins.
        if (stopped()) return Ended::Stopped;
    }
}

// Resetting fd to -1 makes a second call harmless, which the run relies on when it closes again at
// its end.
void closeSocket(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

void push_configure(PushOptions options) {
    std::lock_guard lock(engine().optionsLock);
    engine().options = std::move(options);
}

PushOptions push_options() {
    std::lock_guard lock(engine().optionsLock);
    return engine().options;
}

void push_set_key(std::string_view key) {
    std::lock_guard lock(engine().push_key_lock);
    engine().key.assign(key);
}

// No value keeps the current identifier, while an empty string replaces it. A run picks up the
// change at its next bind.
void push_set_identifier(std::optional<std::string_view> identifier) {
    if (!identifier) return;
    std::lock_guard lock(engine().push_key_lock);
    engine().identifier.assign(*identifier);
}

// A report that has already copied the old pair still calls it after this returns, so the old
// context must stay valid that long.
void push_set_callback(push_event_fn fn, void* context) {
    std::lock_guard lock(engine().push_key_lock);
    engine().callback = fn;
    engine().context = context;
}

// A missing identifier is not compared, matching push_set_identifier, which would leave the stored
// one alone.
bool push_session_differs(std::string_view key, std::optional<std::string_view> identifier) {
    std::lock_guard lock(engine().push_key_lock);
    if (engine().key != key) return true;
    return identifier && engine().identifier != *identifier;
}

// Call this before queueing the run; a stop issued while it waits then covers its number.
uint64_t push_register_run() {
    std::lock_guard lock(engine().runLock);
    return ++engine().lastQueued;
}

void push_request_stop() {
    {
        std::lock_guard lock(engine().runLock);
        // The mark is set before the wake is written. In the other order a run could drain the
        // wake, see no stop and go back to waiting.
        engine().stoppedUpTo.store(engine().lastQueued);
    }
    uint64_t one = 1;
    // The result can be ignored when the counter is too full to add to: the descriptor is then
    // readable already and wakes the run all the same.
    [[maybe_unused]] ssize_t n = ::write(engine().wakeFd, &one, sizeof one);
}

bool push_run_stopped(uint64_t run) {
    return run <= engine().stoppedUpTo.load();
}

// Returns early only for a stop that covers the current run. Fractions below a millisecond are cut
// off, so 0.5 gives 500 ms.
void push_wait_for_stop(double seconds) {
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000.0));
    while (!stopped()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return;
        pollfd fd{engine().wakeFd, POLLIN, 0};
        int r = ::poll(&fd, 1, static_cast<int>(left.count()));
        if (r < 0 && errno != EINTR) return;
        // Without draining, the descriptor would stay readable and poll would return at once,
        // spinning until the deadline.
        if (r > 0) drainWake();
    }
}

// Decodes base64, decrypts and reports code 2. A wrong key length, undecodable text or failed
// decryption drops the payload silently. The key is copied first so that decryption runs without
// the lock.
void push_handle_payload(const uint8_t* payload, size_t length) {
    std::string key;
    {
        std::lock_guard lock(engine().push_key_lock);
        key = engine().key;
    }
    if (key.size() != 16) return;
    std::vector<uint8_t> decoded =
        push_base64_decode(reinterpret_cast<const char*>(payload), length, true);
    if (decoded.empty()) return;
    std::optional<std::string> text = push_payload_decrypt(
        decoded.data(), decoded.size(), reinterpret_cast<const uint8_t*>(key.data()), key.size());
    if (!text) return;
    // The pointer refers to the local string, so the callback must copy the text if it needs it
    // after returning.
    report(2, text->c_str(), text->size());
}

// Blocks until its run is stopped and then returns 0. The number must come from push_register_run,
// and runs must follow one another, since servers has no lock.
int ipc_push_handler_thread(uint64_t run) {
    Engine& e = engine();
    // Must be set before the first check, because wokenToStop looks at currentRun and would
    // otherwise judge the previous run.
    e.currentRun.store(run);
    // A run queued before a stop never connects. (Drain first: a stop after the check
    // leaves the wake readable.)
    if (wokenToStop()) return 0;

    int fd = -1;
    while (true) {
        // 2. the server list
        if (e.servers.empty()) {
            PushOptions o = push_options();
            std::string address = serverListAddress(o.listServer);
            std::optional<std::string> body;
            // No list service configured: nothing is fetched, the run waits and tries again.
            int rc = o.listServer.empty()
                         ? 400
                         : push_list_fetch(address.c_str(), body, o.listTimeoutSeconds, e.wakeFd,
                                           wokenToStop);
            if (stopped()) break;
            // Only 0 counts as a fetched list; the 400 used without a list service merely has to
            // differ from it.
            if (rc == 0 && body) {
                for (std::string& entry : parseServerList(*body)) {
                    // Only neighbouring duplicates are dropped: A, A, B, A becomes A, B, A.
                    if (!e.servers.empty() && e.servers.back() == entry) continue;
                    e.servers.push_back(std::move(entry));
                }
                for (const std::string& entry : e.servers) {
                    say(formatText("server: %s\n", entry.c_str()));
                }
            }
        }

        bool connected = false;
        if (!e.servers.empty()) {
            // 3. the first entry
            std::string entry = e.servers.front();
            // Only one entry is tried per round; the rest are cleared in step 9.
            e.servers.pop_front();
            say(formatText("root server: %s\n", entry.c_str()));
            ServerAddress address = splitServerEntry(entry);

            // 4. connect
            fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            int attempt = ++e.attempts;
            say(formatText("\n\n||||||||||| Push Channel connect....  [%d times]\n\n", attempt));
            int error = 0;
            Outcome c = fd < 0 ? (error = errno, Outcome::Failed) : connectTo(fd, address, error);
            // Leaving the loop is enough for a stop, as step 10 closes the socket.
            if (c == Outcome::Stopped) break;
            if (c == Outcome::Failed) {
                say(formatText("|||||||||||connect fail errno=%d \n", error));
                closeSocket(fd);
            } else {
                connected = true;
            }
        }

        if (connected) {
            // 5. bind
            say("|||||||||||connect ok");
            // Reset by the connect itself, not by a successful bind, so a server that accepts and
            // then drops the link is tried again after 3 seconds each time.
            e.backoff = 3;
            std::string identifier;
            {
                std::lock_guard lock(e.push_key_lock);
                identifier = e.identifier;
            }
            say(formatText("identifier: %s\n",
                           (identifier + "@" + std::to_string(kProduct)).c_str()));
            Outcome s = sendAll(fd, push_build_bind(identifier, nowMicros()));
            if (s == Outcome::Stopped) break;
            Ended ended = Ended::Lost;
            if (s != Outcome::Ok) {
                say("send fail");
            } else {
                // 6. connected
                report(0, nullptr, 0);
                // Code 0 was reported once the BIND bytes were sent, before the server answered; a
                // refused bind follows as code 1. That callback may have asked for a stop, hence
                // this check.
                if (stopped()) break;
                // 7. read
                ended = readLoop(fd);
            }
            // A stop skips the report below, so the callback hears code 1 only for a lost link,
            // including a failed send of the bind, for which code 0 never came.
            if (ended == Ended::Stopped) break;
            // 8. lost
            closeSocket(fd);
            if (stopped()) break;
            report(1, nullptr, 0);
        }

        // 9. wait, then start over with a fresh list
        e.servers.clear();
        int wait = e.backoff;
        std::function<void(int)> sleeper = push_options().sleeper;
        // A configured sleeper replaces the wait entirely, so a stop is noticed only after it
        // returns.
        if (sleeper) {
            sleeper(wait);
        } else {
            push_wait_for_stop(wait);
        }
        // Rounds without a connection wait 3, 4, 5 and so on up to 15 seconds, and then stay at
        // 15.
        e.backoff = std::min(wait + 1, 15);
        if (stopped()) break;
    }

    // 10. stop
    closeSocket(fd);
    e.servers.clear();
    return 0;
}

int push_backoff() {
    return engine().backoff.load();
}

int push_attempts() {
    return engine().attempts.load();
}

std::string push_identifier() {
    std::lock_guard lock(engine().push_key_lock);
    return engine().identifier;
}

// Must not be called while a run is active, because servers is cleared without a lock.
void push_engine_reset_for_testing() {
    Engine& e = engine();
    {
        std::lock_guard lock(e.push_key_lock);
        e.key.clear();
        e.identifier = "usid1";
        e.callback = nullptr;
        e.context = nullptr;
    }
    push_configure(PushOptions{});
    {
        std::lock_guard lock(e.runLock);
        // lastQueued is kept, so numbers go on rising: after four runs the mark is 4, old runs
        // stay stopped and the next one, 5, can start.
        e.stoppedUpTo.store(e.lastQueued);
    }
    e.currentRun.store(0);
    drainWake();
    e.servers.clear();
    e.backoff = 3;
    e.attempts = 0;
}

}  // namespace push
