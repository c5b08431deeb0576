// xnet: the engine's event-driven TCP layer. One socket thread owns every
// socket; other threads create connections ("tasks"), queue bytes for them
// and close them through an in-process command queue. Every callback runs on
// the socket thread.
#pragma once

#include <netinet/in.h>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "engine/relay/xnet/XNetSpeed.h"
#include "engine/relay/xnet/xnet_error.h"

constexpr uint32_t XNET_INVALID_ID = 0xFFFFFFFFu;

struct XNET_HOST {
    std::string host;  // host name or dotted IPv4 address
    int port = 0;
};

// One queued send; the queue owns the bytes.
struct XNET_BUF {
    uint32_t sent = 0;
    std::unique_ptr<uint8_t[]> data;
    uint32_t length = 0;
    uint64_t queuedAt = 0;  // monotonic milliseconds

    bool sending() const { return sent > 0; }
};
using XNET_SENDQUEUE = std::list<XNET_BUF>;

// 512 bytes that belong to the queued callback's owner; zeroed whenever the
// task's buffers are cleared.
struct XNET_STATS {
    alignas(8) unsigned char data[512];

    template <class T>
    T* as() {
        static_assert(sizeof(T) <= sizeof data, "statistics block is 512 bytes");
        return reinterpret_cast<T*>(data);
    }
};

struct XNET_PARAM;

// Any callback may be empty. Each gets the task id, the tag and the user
// pointer first.
struct XNET_CALLBACKS {
    using Id = uint32_t;
    using Tag = const std::string&;
    std::function<void(Id, Tag, void*, const std::string& host, int port)> connecting;
    std::function<void(Id, Tag, void*, const std::string& peer, int port)> connected;
    std::function<void(Id, Tag, void*, int port)> listening;
    std::function<void(Id, Tag, void*, Id newId, XNET_PARAM& newParam, const std::string& peer,
                       int port)>
        accepted;
    std::function<void(Id, Tag, void*, const XNET_ERROR& error, uint32_t reconnectionsLeft)> error;
    std::function<void(Id, Tag, void*, const uint8_t* bytes, size_t length)> received;
    std::function<void(Id, Tag, void*, size_t bytes)> sent;
    std::function<void(Id, Tag, void*, uint64_t bytesPerSecond)> sendRate;
    std::function<void(Id, Tag, void*)> destroyed;
    // Length of the complete message at the front, 0 when more bytes are
    // needed, negative for a format error.
    std::function<int64_t(Id, Tag, void*, const uint8_t* bytes, size_t length)> framing;
    // After a buffer joined the send queue; may drop entries not yet sending.
    std::function<void(Id, Tag, void*, XNET_STATS& stats, XNET_SENDQUEUE& queue)> queued;
    // Once per complete message. A non-zero code fails the task; with flag 0
    // it also forbids any further reconnection.
    std::function<XNET_ERROR(Id, Tag, void*, uint8_t* message, size_t length)> message;
};

struct XNET_PARAM {
    bool listen = false;
    uint16_t listenPort = 0;
    std::string listenAddress;  // empty: any address
    // Attempt k (0 the first) goes to host k modulo the count.
    std::vector<XNET_HOST> hosts;
    bool keepalive = false;  // idle 5 s, probes every 5 s, 3 probes
    bool noDelay = false;
    // Fails a connected task with ETIMEDOUT when queued bytes have made no
    // progress this long (0: never).
    std::chrono::milliseconds stallTimeout{20000};
    // Fails a connected task with ETIMEDOUT when its peer has sent no byte this
    // long since the connection or since the last bytes (0: never). A peer that
    // accepts and then stays quiet is as lost as one that went away.
    std::chrono::milliseconds silenceTimeout{0};
    // Fails an attempt that has not connected in this long (0: never).
    std::chrono::milliseconds connectTimeout{11000};
    // Reconnections allowed over the task's whole life.
    uint32_t reconnections = 0;
    std::chrono::milliseconds longDelay{5000};
    std::chrono::milliseconds shortDelay{1000};
    // Reconnection k (from 1) waits the short delay while k < shortCount.
    uint32_t shortCount = 5;
    void* user = nullptr;
    std::string tag;
    XNET_CALLBACKS callbacks;
};

// Starts the layer once (command queue and socket thread).
XNET_ERROR xnet_auto_init();
// Returns the new task's id, or XNET_INVALID_ID.
uint32_t xnet_create(const XNET_PARAM& param);
// 1 queued (or nothing to send), 0 failed. The bytes are copied.
int xnet_send(uint32_t id, const void* bytes, int length);
void xnet_close(uint32_t id);

enum : uint32_t { XNET_CMD_ADD = 1, XNET_CMD_SEND = 3, XNET_CMD_CLOSE = 4 };
// Hands a command to the socket thread; ownership of ptr passes with it.
// An error means the command was not queued and the caller still owns ptr.
XNET_ERROR xnet_pipecmd_send(uint32_t command, uint32_t id, void* ptr, uint32_t length);
// Tests: every wake-up of the socket thread fails while set.
void xnet_fail_wakeups_for_testing(bool fail);

// The layer's send rate in bytes per second, as of the last loop pass.
uint64_t xnet_send_rate();

// Name lookup used for hosts that are not dotted addresses: 0 and the
// address, or a lookup error code (negative). Replaceable for tests; an empty
// function restores the system's lookup.
using XNET_RESOLVER = std::function<int(const std::string& host, in_addr& out)>;
void xnet_set_resolver(XNET_RESOLVER resolver);

// Prints "xnet <text>" on standard output; longer text than 2047 bytes is cut.
void XLOG(const char* format, ...) __attribute__((format(printf, 1, 2)));
