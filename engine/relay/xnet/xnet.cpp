#include "engine/relay/xnet/xnet.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "engine/comn/Clock.h"

namespace {

constexpr size_t kReadChunk = 8192;
constexpr int kIdlePollMs = 600 * 1000;
constexpr int kBusyPollMs = 1000;
constexpr int kKeepAliveSeconds = 5;
constexpr int kKeepAliveProbes = 3;
constexpr int kErrPeerDisconnect = 90002;
constexpr int kErrFormat = 90003;

struct ReceiveBuffer {
    uint8_t* bytes = nullptr;
    size_t capacity = 0;
    size_t length = 0;

    ~ReceiveBuffer() { std::free(bytes); }
    void clear() {
        std::free(bytes);
        bytes = nullptr;
        capacity = length = 0;
    }
    // Twice the needed size, rounded down to whole KiB, at least 4 KiB.
    bool reserve(size_t needed) {
        if (needed <= capacity) return true;
        size_t grown = (needed * 2) / 1024 * 1024;
        if (grown < 4096) grown = 4096;
        auto* fresh = static_cast<uint8_t*>(std::realloc(bytes, grown));
        if (fresh == nullptr) return false;
        bytes = fresh;
        capacity = grown;
        return true;
    }
};

// XNET_CONTEXT: one task, owned by the socket thread.
struct Task {
    uint32_t id = 0;
    int fd = -1;
    bool connected = false;
    XNET_SENDQUEUE sendQueue;
    uint64_t timerStart = 0;  // start of an attempt or of a send stall; 0 idle
    uint64_t lastHeard = 0;   // the connection, or the last bytes received
    ReceiveBuffer receive;
    uint32_t reconnectCount = 0;
    uint64_t lastAttempt = 0;
    XNET_PARAM param;
    std::string peerAddress;
    int peerPort = 0;
    XNetSpeed speed;
    XNET_STATS stats{};
    bool gone = false;  // closed; erased at the end of the loop pass
};

struct Command {
    uint32_t command;
    uint32_t id;
    void* ptr;
    uint32_t length;
    uint64_t serial = 0;  // tells a queued command apart when it is taken back
};

std::atomic<bool> failWakeUps{false};

class Layer {
  public:
    XNET_ERROR start();
    XNET_ERROR post(const Command& c);
    void setResolver(XNET_RESOLVER r) {
        std::lock_guard<std::mutex> lock(resolverMutex_);
        resolver_ = std::move(r);
    }
    uint64_t sendRate() const { return sendRate_.load(); }

  private:
    void loop();
    int pollTimeout(uint64_t now) const;
    void runCommands();
    void onAdd(Task* task);
    void onSend(uint32_t id, uint8_t* bytes, uint32_t length);
    void onClose(uint32_t id);
    Task* find(uint32_t id);

    XNET_ERROR startTask(Task& t);
    XNET_ERROR startListen(Task& t);
    XNET_ERROR startConnect(Task& t);
    int resolve(const std::string& host, in_addr& out);
    void completeConnection(Task& t);
    void acceptOne(Task& listener);
    void readTask(Task& t);
    void writeTask(Task& t);
    void fail(Task& t, const XNET_ERROR& e);
    void clearBuffers(Task& t);
    void closeSocket(Task& t);
    void reconnectStep(Task& t, uint64_t now);
    void timerStep(Task& t, uint64_t now);
    uint32_t reconnectionsLeft(const Task& t) const {
        return t.param.reconnections > t.reconnectCount ? t.param.reconnections - t.reconnectCount
                                                        : 0;
    }
    uint64_t reconnectWait(const Task& t) const {
        const auto wait =
            t.reconnectCount + 1 < t.param.shortCount ? t.param.shortDelay : t.param.longDelay;
        return static_cast<uint64_t>(std::max<int64_t>(0, wait.count()));
    }

    std::mutex startMutex_;
    bool started_ = false;
    int eventFd_ = -1;

    std::mutex commandMutex_;
    std::deque<Command> commands_;
    uint64_t nextSerial_ = 0;

    std::mutex resolverMutex_;
    XNET_RESOLVER resolver_;

    // Socket thread only.
    std::vector<std::unique_ptr<Task>> tasks_;
    XNetSpeed sendMeter_;
    std::atomic<uint64_t> sendRate_{0};
};

// Never destroyed: the socket thread runs until the process ends.
Layer& layer() {
    static Layer* instance = new Layer;
    return *instance;
}

std::atomic<uint32_t> nextTaskId{1};

uint32_t takeTaskId() {
    uint32_t id = nextTaskId.fetch_add(1);
    // Skip the values that mean "none" and "invalid" when the counter wraps.
    while (id == 0 || id == XNET_INVALID_ID) id = nextTaskId.fetch_add(1);
    return id;
}

uint64_t ms(std::chrono::milliseconds d) {
    return static_cast<uint64_t>(std::max<int64_t>(0, d.count()));
}

bool transient(int err) {
    return err == EINTR || err == EAGAIN || err == EWOULDBLOCK || err == EINPROGRESS;
}

// The socket's pending error, or why it could not be read; 0 when there is none.
int socketError(int fd) {
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return errno;
    return err;
}

// Bytes that arrived after this pass's poll are read in the next one, not
// mistaken for silence.
bool bytesWaiting(int fd) {
    int n = 0;
    return ioctl(fd, FIONREAD, &n) == 0 && n > 0;
}

XNET_ERROR Layer::start() {
    std::lock_guard<std::mutex> lock(startMutex_);
    if (started_) return {};
    eventFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (eventFd_ < 0) return XNET_MAKE_ERROR(errno, 1);
    try {
        std::thread([this] { loop(); }).detach();
    } catch (const std::system_error& e) {
        close(eventFd_);
        eventFd_ = -1;
        return XNET_MAKE_ERROR(e.code().value() != 0 ? e.code().value() : EAGAIN, 1);
    }
    started_ = true;
    return {};
}

XNET_ERROR Layer::post(const Command& c) {
    {
        std::lock_guard<std::mutex> lock(startMutex_);
        if (!started_) return XNET_MAKE_ERROR(EBADF, 1);
    }
    uint64_t serial = 0;
    {
        std::lock_guard<std::mutex> lock(commandMutex_);
        serial = ++nextSerial_;
        commands_.push_back(c);
        commands_.back().serial = serial;
    }
    const uint64_t one = 1;
    int err = 0;
    if (failWakeUps.load()) {
        err = EIO;
    } else if (write(eventFd_, &one, sizeof one) < 0 && errno != EAGAIN) {
        // The counter cannot overflow in practice; a full counter still
        // leaves the socket thread woken.
        err = errno;
    }
    if (err == 0) return {};
    // The caller keeps what it gave only if the command never reaches the
    // socket thread: take it back, unless that thread has it already.
    std::lock_guard<std::mutex> lock(commandMutex_);
    const auto queued = std::find_if(commands_.begin(), commands_.end(),
                                     [&](const Command& q) { return q.serial == serial; });
    if (queued == commands_.end()) return {};
    commands_.erase(queued);
    return XNET_MAKE_ERROR(err, 1);
}

Task* Layer::find(uint32_t id) {
    for (auto& t : tasks_) {
        if (t->id == id && !t->gone) return t.get();
    }
    return nullptr;
}

int Layer::pollTimeout(uint64_t now) const {
    if (tasks_.empty()) return kIdlePollMs;
    uint64_t next = now + kBusyPollMs;
    for (const auto& p : tasks_) {
        const Task& t = *p;
        if (t.gone) continue;
        if (t.fd >= 0 && t.timerStart != 0) {
            const auto limit = t.connected ? t.param.stallTimeout : t.param.connectTimeout;
            if (limit.count() > 0) next = std::min(next, t.timerStart + ms(limit));
        }
        if (t.fd >= 0 && t.connected && !t.param.listen && t.param.silenceTimeout.count() > 0) {
            next = std::min(next, t.lastHeard + ms(t.param.silenceTimeout));
        }
        if (t.fd < 0 && !t.param.listen && t.reconnectCount < t.param.reconnections) {
            next = std::min(next, t.lastAttempt + reconnectWait(t));
        }
    }
    return next <= now ? 0 : static_cast<int>(next - now);
}

void Layer::loop() {
    std::vector<pollfd> fds;
    std::vector<Task*> polled;
    for (;;) {
        fds.clear();
        polled.clear();
        fds.push_back({eventFd_, POLLIN, 0});
        for (auto& p : tasks_) {
            Task& t = *p;
            if (t.gone || t.fd < 0) continue;
            short events = POLLIN;
            if (!t.param.listen && (!t.connected || !t.sendQueue.empty())) events |= POLLOUT;
            fds.push_back({t.fd, events, 0});
            polled.push_back(&t);
        }

        const int rc = poll(fds.data(), fds.size(), pollTimeout(comn::monotonicMs()));
        if (rc < 0 && errno != EINTR) {
            XLOG("poll() return %d err : %d", rc, errno);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } else if (rc > 0) {
            if (fds[0].revents & POLLIN) {
                uint64_t counter = 0;
                while (read(eventFd_, &counter, sizeof counter) > 0) {
                }
                runCommands();
            }
            for (size_t i = 0; i < polled.size(); ++i) {
                Task& t = *polled[i];
                const short ev = fds[i + 1].revents;
                // The command step may have closed the task or its socket.
                if (ev == 0 || t.gone || t.fd != fds[i + 1].fd) continue;
                if (t.param.listen) {
                    if (ev & POLLIN) {
                        acceptOne(t);
                        break;
                    }
                } else if (!t.connected) {
                    completeConnection(t);
                } else {
                    if (ev & (POLLIN | POLLHUP | POLLERR)) readTask(t);
                    if (t.connected && (ev & POLLOUT)) writeTask(t);
                }
            }
        }

        const uint64_t now = comn::monotonicMs();
        for (size_t i = 0; i < tasks_.size(); ++i) {
            Task& t = *tasks_[i];
            if (t.gone) continue;
            reconnectStep(t, now);
            if (!t.gone) timerStep(t, now);
        }
        sendRate_.store(sendMeter_.Update(0));

        tasks_.erase(std::remove_if(tasks_.begin(), tasks_.end(),
                                    [](const std::unique_ptr<Task>& t) { return t->gone; }),
                     tasks_.end());
    }
}

void Layer::runCommands() {
    std::deque<Command> batch;
    {
        std::lock_guard<std::mutex> lock(commandMutex_);
        batch.swap(commands_);
    }
    // In the order sent: a send right after an add finds its task.
    for (const Command& c : batch) {
        switch (c.command) {
            case XNET_CMD_ADD:
                onAdd(static_cast<Task*>(c.ptr));
                break;
            case XNET_CMD_SEND:
                onSend(c.id, static_cast<uint8_t*>(c.ptr), c.length);
                break;
            case XNET_CMD_CLOSE:
                onClose(c.id);
                break;
            default:
                break;
        }
    }
}

void Layer::onAdd(Task* raw) {
    std::unique_ptr<Task> task(raw);
    const XNET_ERROR e = startTask(*task);
    if (!e.ok()) {
        // A task that cannot even start is dropped at once, never retried;
        // its owner learns that no reconnection is left and sees it go.
        closeSocket(*task);
        clearBuffers(*task);
        Task& t = *task;
        if (t.param.callbacks.error) t.param.callbacks.error(t.id, t.param.tag, t.param.user, e, 0);
        if (t.param.callbacks.destroyed)
            t.param.callbacks.destroyed(t.id, t.param.tag, t.param.user);
        return;
    }
    tasks_.push_back(std::move(task));
}

void Layer::onSend(uint32_t id, uint8_t* bytes, uint32_t length) {
    std::unique_ptr<uint8_t[]> owned(bytes);
    Task* t = find(id);
    if (t == nullptr) {
        XLOG("xnet_pipecmd_on_send no task:%u, len:%u", id, length);
        return;
    }
    XNET_BUF buf;
    buf.data = std::move(owned);
    buf.length = length;
    buf.queuedAt = comn::monotonicMs();
    t->sendQueue.push_back(std::move(buf));
    if (t->timerStart == 0) t->timerStart = comn::monotonicMs();
    if (t->param.callbacks.queued) {
        t->param.callbacks.queued(t->id, t->param.tag, t->param.user, t->stats, t->sendQueue);
    }
}

void Layer::onClose(uint32_t id) {
    Task* t = find(id);
    if (t == nullptr) return;
    if (t->param.callbacks.destroyed)
        t->param.callbacks.destroyed(t->id, t->param.tag, t->param.user);
    closeSocket(*t);
    clearBuffers(*t);
    t->gone = true;
}

XNET_ERROR Layer::startTask(Task& t) {
    return t.param.listen ? startListen(t) : startConnect(t);
}

XNET_ERROR Layer::startListen(Task& t) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return XNET_MAKE_ERROR(errno, 1);
    t.fd = fd;
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(t.param.listenPort);
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    if (!t.param.listenAddress.empty() &&
        inet_pton(AF_INET, t.param.listenAddress.c_str(), &addr.sin_addr) != 1) {
        return XNET_MAKE_ERROR(EINVAL, 1);
    }
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        return XNET_MAKE_ERROR(errno, 1);
    if (listen(fd, 10) != 0) return XNET_MAKE_ERROR(errno, 1);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    t.connected = true;
    if (t.param.callbacks.listening) {
        t.param.callbacks.listening(t.id, t.param.tag, t.param.user, ntohs(addr.sin_port));
    }
    return {};
}

int Layer::resolve(const std::string& host, in_addr& out) {
    if (inet_pton(AF_INET, host.c_str(), &out) == 1) return 0;
    XNET_RESOLVER resolver;
    {
        std::lock_guard<std::mutex> lock(resolverMutex_);
        resolver = resolver_;
    }
    if (resolver) return resolver(host, out);
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (rc != 0) return rc == EAI_SYSTEM ? errno : rc;
    out = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return 0;
}

XNET_ERROR Layer::startConnect(Task& t) {
    t.lastAttempt = comn::monotonicMs();
    if (t.param.hosts.empty()) return XNET_MAKE_ERROR(EDESTADDRREQ, 1);
    const XNET_HOST& host = t.param.hosts[t.reconnectCount % t.param.hosts.size()];
    if (t.param.callbacks.connecting) {
        t.param.callbacks.connecting(t.id, t.param.tag, t.param.user, host.host, host.port);
    }
    if (t.timerStart == 0) t.timerStart = comn::monotonicMs();

    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return XNET_MAKE_ERROR(errno, 1);
    t.fd = fd;
    const int on = 1;
    if (t.param.noDelay) setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (t.param.keepalive) {
        const int idle = kKeepAliveSeconds;
        const int interval = kKeepAliveSeconds;
        const int probes = kKeepAliveProbes;
        setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
        setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
        setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
        setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
    }

    if (host.port <= 0 || host.port > 0xFFFF) return XNET_MAKE_ERROR(EINVAL, 1);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(host.port));
    const int lookup = resolve(host.host, addr.sin_addr);
    if (lookup != 0) return XNET_MAKE_ERROR(lookup, 1);

    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
    t.peerAddress = text;
    t.peerPort = host.port;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 && !transient(errno)) {
        return XNET_MAKE_ERROR(errno, 1);
    }
    return {};
}

void Layer::completeConnection(Task& t) {
    if (const int err = socketError(t.fd); err != 0) {
        fail(t, XNET_MAKE_ERROR(err, 1));
        return;
    }
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    if (getpeername(t.fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0) {
        // Not connected yet (woken early); the next pass tries again.
        if (errno == ENOTCONN) return;
        fail(t, XNET_MAKE_ERROR(errno, 1));
        return;
    }
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
    t.peerAddress = text;
    t.peerPort = ntohs(peer.sin_port);
    t.connected = true;
    t.timerStart = 0;
    t.lastHeard = comn::monotonicMs();
    clearBuffers(t);
    if (t.param.callbacks.connected) {
        t.param.callbacks.connected(t.id, t.param.tag, t.param.user, t.peerAddress, t.peerPort);
    }
}

void Layer::acceptOne(Task& listener) {
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    const int fd = accept4(listener.fd, reinterpret_cast<sockaddr*>(&peer), &len,
                           SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
        if (!transient(errno)) XLOG("accept() err : %d\n", errno);
        return;
    }
    auto task = std::make_unique<Task>();
    task->id = takeTaskId();
    task->fd = fd;
    task->connected = true;
    task->lastHeard = comn::monotonicMs();
    task->param = listener.param;
    task->param.listen = false;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
    task->peerAddress = text;
    task->peerPort = ntohs(peer.sin_port);
    if (listener.param.callbacks.accepted) {
        listener.param.callbacks.accepted(listener.id, listener.param.tag, listener.param.user,
                                          task->id, task->param, task->peerAddress, task->peerPort);
    }
    tasks_.push_back(std::move(task));
}

void Layer::readTask(Task& t) {
    uint8_t chunk[kReadChunk];
    const XNET_CALLBACKS& cb = t.param.callbacks;
    for (;;) {
        const ssize_t n = recv(t.fd, chunk, sizeof chunk, 0);
        if (n == 0) {
            fail(t, XNET_MAKE_ERROR(kErrPeerDisconnect, 1));
            return;
        }
        if (n < 0) {
            if (transient(errno)) return;
            fail(t, XNET_MAKE_ERROR(errno, 1));
            return;
        }
        t.lastHeard = comn::monotonicMs();
        if (cb.received)
            cb.received(t.id, t.param.tag, t.param.user, chunk, static_cast<size_t>(n));
        if (!cb.framing) continue;

        ReceiveBuffer& rb = t.receive;
        if (!rb.reserve(rb.length + static_cast<size_t>(n))) {
            fail(t, XNET_MAKE_ERROR(ENOMEM, 1));
            return;
        }
        std::memcpy(rb.bytes + rb.length, chunk, static_cast<size_t>(n));
        rb.length += static_cast<size_t>(n);

        size_t at = 0;
        while (at < rb.length) {
            const int64_t size =
                cb.framing(t.id, t.param.tag, t.param.user, rb.bytes + at, rb.length - at);
            if (size < 0) {
                fail(t, XNET_MAKE_ERROR(kErrFormat, 1));
                return;
            }
            if (size == 0 || static_cast<uint64_t>(size) > rb.length - at) break;
            if (cb.message) {
                const XNET_ERROR result = cb.message(t.id, t.param.tag, t.param.user, rb.bytes + at,
                                                     static_cast<size_t>(size));
                if (!result.ok()) {
                    if (result.flag == 0) {
                        t.reconnectCount = 0;
                        t.param.reconnections = 0;
                    }
                    fail(t, result);
                    return;
                }
            }
            at += static_cast<size_t>(size);
        }
        if (at > 0) {
            std::memmove(rb.bytes, rb.bytes + at, rb.length - at);
            rb.length -= at;
        }
    }
}

void Layer::writeTask(Task& t) {
    const XNET_CALLBACKS& cb = t.param.callbacks;
    while (!t.sendQueue.empty() && t.fd >= 0) {
        XNET_BUF& buf = t.sendQueue.front();
        const ssize_t n =
            send(t.fd, buf.data.get() + buf.sent, buf.length - buf.sent, MSG_NOSIGNAL);
        if (n < 0) {
            if (transient(errno)) return;
            fail(t, XNET_MAKE_ERROR(errno, 1));
            return;
        }
        buf.sent += static_cast<uint32_t>(n);
        const bool done = buf.sent >= buf.length;
        if (done) t.sendQueue.pop_front();
        // Progress restarts the stall clock while bytes are still waiting.
        t.timerStart = t.sendQueue.empty() ? 0 : comn::monotonicMs();
        if (cb.sent) cb.sent(t.id, t.param.tag, t.param.user, static_cast<size_t>(n));
        sendMeter_.Update(static_cast<uint64_t>(n));
        const uint64_t rate = t.speed.Update(static_cast<uint64_t>(n));
        if (cb.sendRate) cb.sendRate(t.id, t.param.tag, t.param.user, rate);
    }
}

void Layer::closeSocket(Task& t) {
    if (t.fd >= 0) close(t.fd);
    t.fd = -1;
    t.connected = false;
}

void Layer::clearBuffers(Task& t) {
    t.receive.clear();
    t.sendQueue.clear();
    std::memset(t.stats.data, 0, sizeof t.stats.data);
    t.timerStart = 0;
}

void Layer::fail(Task& t, const XNET_ERROR& e) {
    closeSocket(t);
    clearBuffers(t);
    const uint32_t left = reconnectionsLeft(t);
    if (t.param.callbacks.error) t.param.callbacks.error(t.id, t.param.tag, t.param.user, e, left);
    if (left == 0) xnet_pipecmd_send(XNET_CMD_CLOSE, t.id, nullptr, 0);
}

void Layer::reconnectStep(Task& t, uint64_t now) {
    if (t.fd >= 0 || t.param.listen || t.reconnectCount >= t.param.reconnections) return;
    if (now < t.lastAttempt + reconnectWait(t)) return;
    ++t.reconnectCount;
    const XNET_ERROR e = startConnect(t);
    if (!e.ok()) fail(t, e);
}

void Layer::timerStep(Task& t, uint64_t now) {
    if (t.fd < 0) return;
    if (const int err = socketError(t.fd); err != 0) {
        fail(t, XNET_MAKE_ERROR(err, 1));
        return;
    }
    if (t.param.listen) return;
    if (t.connected && t.param.silenceTimeout.count() > 0 &&
        now >= t.lastHeard + ms(t.param.silenceTimeout) && !bytesWaiting(t.fd)) {
        fail(t, XNET_MAKE_ERROR(ETIMEDOUT, 1));
        return;
    }
    if (t.timerStart == 0) return;
    if (t.connected) {
        const uint64_t limit = ms(t.param.stallTimeout);
        if (limit == 0) return;
        t.speed.Update(0);
        if (now >= t.timerStart + limit) fail(t, XNET_MAKE_ERROR(ETIMEDOUT, 1));
    } else {
        const uint64_t limit = ms(t.param.connectTimeout);
        if (limit != 0 && now >= t.timerStart + limit) fail(t, XNET_MAKE_ERROR(ETIMEDOUT, 1));
    }
}

}  // namespace

XNET_ERROR xnet_auto_init() {
    return layer().start();
}

uint32_t xnet_create(const XNET_PARAM& param) {
    const XNET_ERROR init = xnet_auto_init();
    if (!init.ok()) {
        XLOG("xnet_auto_init failed %d", init.code);
        return XNET_INVALID_ID;
    }
    auto task = std::make_unique<Task>();
    task->param = param;
    task->id = takeTaskId();
    const uint32_t id = task->id;
    const XNET_ERROR sent = xnet_pipecmd_send(XNET_CMD_ADD, id, task.get(), 0);
    if (!sent.ok()) {
        XLOG("xnet_pipecmd_send err : %d", sent.code);
        return XNET_INVALID_ID;
    }
    task.release();  // now the socket thread's
    return id;
}

int xnet_send(uint32_t id, const void* bytes, int length) {
    if (length < 0 || (length > 0 && bytes == nullptr)) return 0;
    if (length == 0) return 1;
    auto copy = std::make_unique<uint8_t[]>(static_cast<size_t>(length));
    std::memcpy(copy.get(), bytes, static_cast<size_t>(length));
    const XNET_ERROR sent =
        xnet_pipecmd_send(XNET_CMD_SEND, id, copy.get(), static_cast<uint32_t>(length));
    if (!sent.ok()) {
        XLOG("xnet_pipecmd_send err : %d", sent.code);
        return 0;
    }
    copy.release();
    return 1;
}

void xnet_close(uint32_t id) {
    if (id == 0) return;
    const XNET_ERROR sent = xnet_pipecmd_send(XNET_CMD_CLOSE, id, nullptr, 0);
    if (!sent.ok()) XLOG("xnet_pipecmd_send err : %d", sent.code);
}

XNET_ERROR xnet_pipecmd_send(uint32_t command, uint32_t id, void* ptr, uint32_t length) {
    return layer().post(Command{command, id, ptr, length});
}

uint64_t xnet_send_rate() {
    return layer().sendRate();
}

void xnet_fail_wakeups_for_testing(bool fail) {
    failWakeUps.store(fail);
}

void xnet_set_resolver(XNET_RESOLVER resolver) {
    layer().setResolver(std::move(resolver));
}

void XLOG(const char* format, ...) {
    char text[2048];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    printf("xnet %s\n", text);
}
