#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/comn/Clock.h"
#include "engine/relay/relay_core.h"
#include "engine/relay/xnet/xnet.h"
#include "loopback_peer.h"

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

namespace {

struct Event {
    std::string kind;  // connecting, connected, error, destroyed, message
    int code = 0;
    uint32_t left = 0;
    int port = 0;
    uint64_t atMs = 0;
};

// One task under test: its parameters, and everything its callbacks saw.
class Probe {
  public:
    Probe() {
        param.tag = ".T";
        param.user = this;
        auto& cb = param.callbacks;
        cb.connecting = [this](uint32_t, const std::string&, void*, const std::string&, int port) {
            add({"connecting", 0, 0, port});
        };
        cb.connected = [this](uint32_t, const std::string&, void*, const std::string&, int port) {
            add({"connected", 0, 0, port});
        };
        cb.error = [this](uint32_t, const std::string&, void*, const XNET_ERROR& e, uint32_t left) {
            add({"error", e.code, left});
        };
        cb.destroyed = [this](uint32_t, const std::string&, void*) { add({"destroyed"}); };
        cb.sent = [this](uint32_t, const std::string&, void*, size_t n) {
            std::lock_guard<std::mutex> lock(mutex_);
            sentBytes += n;
        };
    }

    ~Probe() {
        if (id != 0 && id != XNET_INVALID_ID && count("destroyed") == 0) {
            xnet_close(id);
            waitFor("destroyed", 1);
        }
    }

    uint32_t start() {
        id = xnet_create(param);
        return id;
    }

    void add(Event e) {
        e.atMs = comn::monotonicMs();
        std::lock_guard<std::mutex> lock(mutex_);
        events.push_back(std::move(e));
        cond_.notify_all();
    }

    int count(const std::string& kind) {
        std::lock_guard<std::mutex> lock(mutex_);
        int n = 0;
        for (const Event& e : events) n += e.kind == kind;
        return n;
    }

    bool waitFor(const std::string& kind, int n, std::chrono::milliseconds limit = 10s) {
        std::unique_lock<std::mutex> lock(mutex_);
        return cond_.wait_for(lock, limit, [&] {
            int seen = 0;
            for (const Event& e : events) seen += e.kind == kind;
            return seen >= n;
        });
    }

    std::vector<Event> of(const std::string& kind) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<Event> out;
        for (const Event& e : events) {
            if (e.kind == kind) out.push_back(e);
        }
        return out;
    }

    XNET_PARAM param;
    uint32_t id = 0;
    size_t sentBytes = 0;
    std::vector<Event> events;

  private:
    std::mutex mutex_;
    std::condition_variable cond_;
};

void useRelayFraming(XNET_PARAM& param) {
    param.callbacks.framing = [](uint32_t, const std::string&, void*, const uint8_t* bytes,
                                 size_t n) { return relay_core::frameLength(bytes, n); };
}

Bytes relayMessage(uint16_t type, const std::string& body) {
    return relay_core::buildMessage(type, reinterpret_cast<const uint8_t*>(body.data()),
                                    body.size());
}

}  // namespace

TEST(Xnet, RotatesHostsAndSpacesReconnections) {
    LoopbackPeer a(LoopbackPeer::Mode::kCloseAtOnce), b(LoopbackPeer::Mode::kCloseAtOnce);
    Probe probe;
    probe.param.hosts = {{"127.0.0.1", a.port()}, {"127.0.0.1", b.port()}};
    probe.param.reconnections = 4;
    // The long delay is far above the short one: on a busy machine a short reconnection
    // also waits for the connection and its close, which can take some hundred ms.
    probe.param.shortDelay = 20ms;
    probe.param.longDelay = 1500ms;
    probe.param.shortCount = 3;  // reconnections 1 and 2 short, 3 and 4 long
    const uint64_t started = comn::monotonicMs();
    ASSERT_NE(probe.start(), XNET_INVALID_ID);
    ASSERT_TRUE(probe.waitFor("destroyed", 1, 30s));

    const auto attempts = probe.of("connecting");
    ASSERT_EQ(attempts.size(), 5u);
    const int expectedPorts[] = {a.port(), b.port(), a.port(), b.port(), a.port()};
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(attempts[i].port, expectedPorts[i]) << i;
    const auto errors = probe.of("error");
    ASSERT_EQ(errors.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(errors[i].code, relay_core::kErrPeerDisconnect);
        EXPECT_EQ(errors[i].left, 4 - i);
    }
    for (size_t i = 1; i < 5; ++i) {
        // The layer times a wait from its own stamp of the previous attempt, taken before it
        // calls us: on a loaded machine our stamp of that call may come any time later. What we
        // surely saw before that stamp is the start, or the failure of the attempt before the
        // previous one, so the wait bounds the time from there whatever the scheduling.
        const uint64_t before = i == 1 ? started : errors[i - 2].atMs;
        const uint64_t wait = i <= 2 ? 20 : 1500;
        EXPECT_GE(attempts[i].atMs - before, wait) << "reconnection " << i;
        if (i <= 2) {
            EXPECT_LT(attempts[i].atMs - attempts[i - 1].atMs, 1500u)
                << "reconnection " << i << " waits the short delay";
        }
    }
    EXPECT_EQ(probe.count("destroyed"), 1);
}

// A peer that never takes the connection fails the task once the connect limit has passed
// since the attempt; a peer that takes it and then says nothing, once the silence limit has
// passed since the connection. The peer's name takes a while to look up, so the attempt
// and the connection lie well apart: a silence timed from the attempt would end at once.
TEST(Xnet, ALimitOnTheWayOrOnSilenceFailsTheTaskCountedFromItsOwnStart) {
    BlackholeListener hole;
    ASSERT_TRUE(hole.ready()) << "could not fill the accept queue";
    LoopbackPeer echo(LoopbackPeer::Mode::kEcho);
    static constexpr auto kLookUp = 400ms;
    static constexpr auto kLimit = 300ms;
    std::atomic<uint64_t> lookedUpAt{0};
    xnet_set_resolver([&lookedUpAt](const std::string&, in_addr& out) {
        std::this_thread::sleep_for(kLookUp);
        out.s_addr = htonl(INADDR_LOOPBACK);
        lookedUpAt = comn::monotonicMs();
        return 0;
    });
    struct ResolverBack {
        ~ResolverBack() { xnet_set_resolver(nullptr); }
    } resolverBack;

    struct Case {
        const char* name;
        int port;
        std::chrono::milliseconds XNET_PARAM::*limit;
        int connections;
    };
    const Case cases[] = {
        {"connect", hole.port(), &XNET_PARAM::connectTimeout, 0},
        {"silence", echo.port(), &XNET_PARAM::silenceTimeout, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Probe probe;
        probe.param.hosts = {{"peer.test", c.port}};
        probe.param.*c.limit = kLimit;
        ASSERT_NE(probe.start(), XNET_INVALID_ID);
        ASSERT_TRUE(probe.waitFor("destroyed", 1));
        const auto errors = probe.of("error");
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].code, ETIMEDOUT);
        EXPECT_EQ(errors[0].left, 0u);
        ASSERT_EQ(probe.count("connected"), c.connections);
        // The connection came after the look-up ended: the silence counts from there at the
        // earliest. The connect limit counts from the attempt.
        const uint64_t start =
            c.connections == 0 ? probe.of("connecting")[0].atMs : lookedUpAt.load();
        EXPECT_GE(errors[0].atMs - start, static_cast<uint64_t>(kLimit.count()));
    }
}

TEST(Xnet, StallTimeOutWhenThePeerStopsReading) {
    LoopbackPeer silent(LoopbackPeer::Mode::kSilent);
    Probe probe;
    probe.param.hosts = {{"127.0.0.1", silent.port()}};
    probe.param.stallTimeout = 200ms;
    ASSERT_NE(probe.start(), XNET_INVALID_ID);
    ASSERT_TRUE(probe.waitFor("connected", 1));
    const Bytes chunk(1 << 20, 0x42);
    for (int i = 0; i < 16; ++i) ASSERT_EQ(xnet_send(probe.id, chunk.data(), chunk.size()), 1);
    ASSERT_TRUE(probe.waitFor("destroyed", 1));
    const auto errors = probe.of("error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].code, ETIMEDOUT);
}

TEST(Xnet, AnIdleConnectionNeverStalls) {
    LoopbackPeer echo(LoopbackPeer::Mode::kEcho);
    Probe probe;
    probe.param.hosts = {{"127.0.0.1", echo.port()}};
    probe.param.stallTimeout = 50ms;
    useRelayFraming(probe.param);
    probe.param.callbacks.message = [&probe](uint32_t, const std::string&, void*, uint8_t*,
                                             size_t) {
        probe.add({"message"});
        return XNET_ERROR{};
    };
    ASSERT_NE(probe.start(), XNET_INVALID_ID);
    ASSERT_TRUE(probe.waitFor("connected", 1));
    std::this_thread::sleep_for(300ms);
    const Bytes ping = relayMessage(relay_core::kTypeSpeedProbe, "ping");
    xnet_send(probe.id, ping.data(), ping.size());
    ASSERT_TRUE(probe.waitFor("message", 1));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(probe.count("error"), 0);
    xnet_close(probe.id);
    ASSERT_TRUE(probe.waitFor("destroyed", 1));
    EXPECT_EQ(probe.count("error"), 0) << "a close is no failure";
}

TEST(Xnet, AFirstAttemptThatFailsAtOnceIsDroppedWithoutRetry) {
    xnet_set_resolver([](const std::string& host, in_addr&) {
        return host == "camera.invalid" ? EAI_NONAME : EAI_AGAIN;
    });
    Probe probe;
    probe.param.hosts = {{"camera.invalid", 80}};
    probe.param.reconnections = 5;
    probe.param.shortDelay = 10ms;
    ASSERT_NE(probe.start(), XNET_INVALID_ID);
    ASSERT_TRUE(probe.waitFor("destroyed", 1));
    std::this_thread::sleep_for(100ms);
    xnet_set_resolver(nullptr);

    EXPECT_EQ(probe.count("connecting"), 1);
    const auto errors = probe.of("error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].code, EAI_NONAME);
    EXPECT_EQ(errors[0].left, 0u) << "the owner must not wait for a reconnection";
    EXPECT_EQ(probe.count("destroyed"), 1);
}

TEST(Xnet, MessageResultsDecideOnReconnection) {
    struct Case {
        int code;
        uint8_t flag;
        int messages;     // delivered before the end
        int connections;  // accepted by the peer
        std::vector<uint32_t> left;
    };
    const Case cases[] = {
        {0, 0, 2, 1, {}},  // code 0 is success whatever the flag
        {0, 1, 2, 1, {}},
        {20003, 0, 1, 1, {0}},     // flag 0 forbids reconnection
        {20003, 1, 2, 2, {1, 0}},  // flag 1 lets the task reconnect
    };
    Bytes greeting = relayMessage(relay_core::kTypeSpeedProbe, "one");
    const Bytes second = relayMessage(relay_core::kTypeSpeedProbe, "two");
    greeting.insert(greeting.end(), second.begin(), second.end());

    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + "/" + std::to_string(c.flag));
        LoopbackPeer peer(LoopbackPeer::Mode::kGreet, greeting);
        Probe probe;
        probe.param.hosts = {{"127.0.0.1", peer.port()}};
        probe.param.reconnections = 1;
        probe.param.shortDelay = 10ms;
        useRelayFraming(probe.param);
        probe.param.callbacks.message = [&probe, &c](uint32_t, const std::string&, void*, uint8_t*,
                                                     size_t) {
            probe.add({"message"});
            return XNET_ERROR{c.code, "test", 1, c.flag};
        };
        ASSERT_NE(probe.start(), XNET_INVALID_ID);
        if (c.left.empty()) {
            ASSERT_TRUE(probe.waitFor("message", c.messages));
            std::this_thread::sleep_for(50ms);
            EXPECT_EQ(probe.count("error"), 0);
        } else {
            ASSERT_TRUE(probe.waitFor("destroyed", 1));
            std::vector<uint32_t> left;
            for (const Event& e : probe.of("error")) {
                EXPECT_EQ(e.code, c.code);
                left.push_back(e.left);
            }
            EXPECT_EQ(left, c.left);
        }
        EXPECT_EQ(probe.count("message"), c.messages);
        EXPECT_EQ(peer.accepted(), c.connections);
    }
}

TEST(Xnet, AFramingErrorFailsTheTaskButAllowsReconnection) {
    LoopbackPeer peer(LoopbackPeer::Mode::kGreet,
                      Bytes{'H', 'T', 'T', 'P', '/', '1', '.', '1', ' ', '4', '0', '0'});
    Probe probe;
    probe.param.hosts = {{"127.0.0.1", peer.port()}};
    probe.param.reconnections = 1;
    probe.param.shortDelay = 10ms;
    useRelayFraming(probe.param);
    ASSERT_NE(probe.start(), XNET_INVALID_ID);
    ASSERT_TRUE(probe.waitFor("destroyed", 1));
    const auto errors = probe.of("error");
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].code, relay_core::kErrFormat);
    EXPECT_EQ(errors[0].left, 1u);
    EXPECT_EQ(errors[1].left, 0u);
}

// Ten thousand enciphered media messages go out, come back from an echoing
// peer and arrive whole and in order.
TEST(Xnet, TenThousandMessagesInOrder) {
    constexpr uint64_t kCount = 10000;
    LoopbackPeer echo(LoopbackPeer::Mode::kEcho);
    const relay_core::MediaKey key = relay_core::makeMediaKey("session-key");
    Probe probe;
    probe.param.hosts = {{"127.0.0.1", echo.port()}};
    probe.param.noDelay = true;
    useRelayFraming(probe.param);
    std::vector<uint64_t> order;
    std::string failure;
    probe.param.callbacks.message = [&](uint32_t id, const std::string& tag, void*, uint8_t* msg,
                                        size_t n) {
        const relay_core::ReadResult r =
            relay_core::readMessage(msg, n, key, static_cast<int>(id), tag.c_str());
        const uint64_t seq = r.media.sequence;
        bool intact = r.kind == relay_core::ReadResult::kMedia && r.payloadLength == seq % 1500;
        for (size_t i = 0; intact && i < r.payloadLength; ++i) {
            intact = r.payload[i] == static_cast<uint8_t>(seq + i);
        }
        if (!intact && failure.empty()) failure = "message " + std::to_string(seq) + " damaged";
        order.push_back(seq);
        if (order.size() == kCount) probe.add({"all"});
        return XNET_ERROR{};
    };
    ASSERT_NE(probe.start(), XNET_INVALID_ID);
    ASSERT_TRUE(probe.waitFor("connected", 1));

    size_t total = 0;
    Bytes payload, message(54 + 1500);
    for (uint64_t seq = 0; seq < kCount; ++seq) {
        payload.resize(seq % 1500);
        for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(seq + i);
        const size_t n = relay_core::buildMediaMessage(message.data(), message.size(), seq, 1, 2, 0,
                                                       payload.data(), payload.size(), &key);
        ASSERT_EQ(xnet_send(probe.id, message.data(), static_cast<int>(n)), 1);
        total += n;
    }
    ASSERT_TRUE(probe.waitFor("all", 1, 60s));
    xnet_close(probe.id);
    ASSERT_TRUE(probe.waitFor("destroyed", 1));

    EXPECT_EQ(failure, "");
    ASSERT_EQ(order.size(), kCount);
    for (uint64_t i = 0; i < kCount; ++i) ASSERT_EQ(order[i], i);
    EXPECT_EQ(probe.sentBytes, total);
    EXPECT_EQ(probe.count("error"), 0);
}

TEST(Xnet, ListeningTaskAcceptsConnections) {
    Probe server;
    server.param.listen = true;
    server.param.listenAddress = "127.0.0.1";
    int listenPort = 0;
    uint32_t acceptedId = 0;
    server.param.callbacks.listening = [&](uint32_t, const std::string&, void*, int port) {
        listenPort = port;
        server.add({"listening"});
    };
    server.param.callbacks.accepted = [&](uint32_t, const std::string&, void*, uint32_t newId,
                                          XNET_PARAM& p, const std::string& peer, int) {
        acceptedId = newId;
        p.tag = ".S";
        server.add({"accepted", peer == "127.0.0.1" ? 0 : 1});
    };
    useRelayFraming(server.param);
    server.param.callbacks.message = [&](uint32_t id, const std::string& tag, void*, uint8_t*,
                                         size_t n) {
        server.add({"message", static_cast<int>(n), id == acceptedId && tag == ".S" ? 0u : 1u});
        return XNET_ERROR{};
    };
    ASSERT_NE(server.start(), XNET_INVALID_ID);
    ASSERT_TRUE(server.waitFor("listening", 1));
    ASSERT_GT(listenPort, 0);

    Probe client;
    client.param.hosts = {{"127.0.0.1", listenPort}};
    ASSERT_NE(client.start(), XNET_INVALID_ID);
    ASSERT_TRUE(client.waitFor("connected", 1));
    const Bytes hello = relayMessage(relay_core::kTypeAuth, "hello");
    xnet_send(client.id, hello.data(), hello.size());
    ASSERT_TRUE(server.waitFor("message", 1));
    const auto messages = server.of("message");
    EXPECT_EQ(messages[0].code, static_cast<int>(hello.size()));
    EXPECT_EQ(messages[0].left, 0u) << "the accepted task runs with its own id and tag";
    EXPECT_EQ(server.of("accepted")[0].code, 0);

    xnet_close(client.id);
    ASSERT_TRUE(client.waitFor("destroyed", 1));
    xnet_close(acceptedId);
    ASSERT_TRUE(server.waitFor("destroyed", 1));
}

TEST(Xnet, SendAndCloseArguments) {
    ASSERT_TRUE(xnet_auto_init().ok());
    const uint8_t byte = 1;
    EXPECT_EQ(xnet_send(12345678, &byte, -1), 0);
    EXPECT_EQ(xnet_send(12345678, nullptr, 0), 1);
    EXPECT_EQ(xnet_send(12345678, &byte, 1), 1) << "queued; the socket thread frees it";
    xnet_close(0);
    xnet_close(12345678);

    Probe probe;  // no hosts: the first attempt fails at once
    ASSERT_NE(probe.start(), XNET_INVALID_ID);
    ASSERT_TRUE(probe.waitFor("destroyed", 1));
    EXPECT_EQ(probe.of("error")[0].code, EDESTADDRREQ);
}

// A command whose wake-up fails is not queued: the caller's task or bytes,
// which it frees on the failure, never reach the socket thread.
TEST(Xnet, AFailedWakeUpQueuesNothing) {
    LoopbackPeer echo(LoopbackPeer::Mode::kEcho);
    Probe probe;
    probe.param.hosts = {{"127.0.0.1", echo.port()}};
    useRelayFraming(probe.param);
    std::mutex mutex;
    std::vector<Bytes> echoed;
    probe.param.callbacks.message = [&](uint32_t, const std::string&, void*, uint8_t* bytes,
                                        size_t n) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            echoed.emplace_back(bytes, bytes + n);
        }
        probe.add({"message"});
        return XNET_ERROR{};
    };
    ASSERT_NE(probe.start(), XNET_INVALID_ID);
    ASSERT_TRUE(probe.waitFor("connected", 1));
    const Bytes first = relayMessage(relay_core::kTypeSpeedProbe, "first");
    ASSERT_EQ(xnet_send(probe.id, first.data(), static_cast<int>(first.size())), 1);
    // Echoed: the socket thread has taken every command so far.
    ASSERT_TRUE(probe.waitFor("message", 1));

    Probe refused;
    refused.param.hosts = {{"127.0.0.1", echo.port()}};
    const Bytes lost = relayMessage(relay_core::kTypeSpeedProbe, "refused");
    xnet_fail_wakeups_for_testing(true);
    EXPECT_EQ(refused.start(), XNET_INVALID_ID);
    EXPECT_EQ(xnet_send(probe.id, lost.data(), static_cast<int>(lost.size())), 0);
    xnet_fail_wakeups_for_testing(false);

    const Bytes later = relayMessage(relay_core::kTypeSpeedProbe, "later");
    ASSERT_EQ(xnet_send(probe.id, later.data(), static_cast<int>(later.size())), 1);
    ASSERT_TRUE(probe.waitFor("message", 2));
    {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(echoed, (std::vector<Bytes>{first, later}));
    }
    EXPECT_EQ(refused.count("connecting"), 0);
    EXPECT_EQ(echo.accepted(), 1);
}

TEST(XNetSpeed, RateOverTheLastTenSeconds) {
    XNetSpeed speed;
    struct Step {
        uint64_t atMs;
        uint64_t bytes;
        uint64_t rate;
    };
    const Step steps[] = {
        {100000, 100, 0},    // nothing elapsed yet
        {101000, 100, 100},  // 100 bytes over 1 s; this call's bytes not counted
        {102500, 0, 100},    // 200 bytes over 2 s
        {105000, 600, 40},   // 200 over 5 s
        {114000, 0, 60},     // the first two seconds fell out: 600 over 10 s
        {130000, 0, 0},
    };
    for (const Step& s : steps) EXPECT_EQ(speed.UpdateAt(s.atMs, s.bytes), s.rate) << s.atMs;
}
