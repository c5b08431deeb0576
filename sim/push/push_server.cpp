#include "sim/push/push_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "sim/common/httplib.h"

namespace sim {

namespace {

constexpr uint16_t kVersion = 5;

void put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

void put32(std::string& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(v >> shift));
}

bool readExactly(int fd, uint8_t* out, size_t n) {
    size_t got = 0;
    while (got < n) {
        ssize_t r = ::recv(fd, out + got, n - got, 0);
        if (r > 0) {
            got += static_cast<size_t>(r);
            continue;
        }
        if (r < 0 && errno == EINTR) continue;
        return false;
    }
    return true;
}

uint16_t localPort(int fd) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return 0;
    return ntohs(sa.sin_port);
}

int listenLoopback(int backlog) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
        ::listen(fd, backlog) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// "<sid>@60002" names a session the check knows.
bool knownIdentifier(const std::string& u, const std::function<bool(const std::string&)>& known) {
    static const std::string suffix = "@60002";
    if (u.size() <= suffix.size() || u.compare(u.size() - suffix.size(), suffix.size(), suffix))
        return false;
    return known(u.substr(0, u.size() - suffix.size()));
}

struct Connection {
    int fd = -1;
    std::mutex writeLock;
    std::thread thread;
    std::atomic<bool> done{false};
    std::atomic<bool> reset{false};
    std::string u;  // guarded by the server's lock
};

}  // namespace

struct PushServer::Impl {
    mutable std::mutex lock;
    mutable std::condition_variable changed;

    // list service
    httplib::Server http;
    std::thread httpThread;
    uint16_t listPort = 0;
    std::string listBody;
    bool listBodySet = false;
    int failListFetches = 0;
    int failStatus = 503;
    bool stall = false;
    bool stopping = false;
    int listFetches = 0;
    std::vector<PushListRequest> listRequests;

    // push server
    int listener = -1;
    uint16_t port = 0;
    std::thread acceptThread;
    std::vector<std::shared_ptr<Connection>> connections;
    int accepted = 0;
    BindReply bindReply = BindReply::Accept;
    std::function<bool(const std::string&)> sessionKnown;
    bool answerPings = true;
    std::atomic<bool> splitWrites{false};
    int dropAfterBind = 0;
    std::vector<PushBindRecord> binds;
    int pings = 0;
    std::vector<std::string> acks;
    uint64_t nextMessageId = 1;
    bool started = false;

    uint64_t changes = 0;  // counts notify() calls, so a waiter never misses one

    void notify() {
        {
            std::lock_guard l(lock);
            ++changes;
        }
        changed.notify_all();
    }

    bool write(Connection& c, const std::vector<uint8_t>& bytes) {
        std::lock_guard w(c.writeLock);
        if (c.fd < 0) return false;
        if (splitWrites) {
            for (uint8_t b : bytes) {
                if (::send(c.fd, &b, 1, MSG_NOSIGNAL) != 1) return false;
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
            return true;
        }
        size_t sent = 0;
        while (sent < bytes.size()) {
            ssize_t n = ::send(c.fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            sent += static_cast<size_t>(n);
        }
        return true;
    }

    void serve(const std::shared_ptr<Connection>& c) {
        uint8_t head[4];
        while (readExactly(c->fd, head, 4)) {
            uint16_t version = static_cast<uint16_t>((head[0] << 8) | head[1]);
            uint16_t op = static_cast<uint16_t>((head[2] << 8) | head[3]);
            if (version != kVersion) break;
            if (op == 0) {  // PING
                bool answer;
                {
                    std::lock_guard l(lock);
                    ++pings;
                    answer = answerPings;
                }
                notify();
                if (answer) write(*c, encodePong());
            } else if (op == 2 || op == 4) {  // BIND, ACK
                uint8_t len[2];
                if (!readExactly(c->fd, len, 2)) break;
                uint16_t n = static_cast<uint16_t>((len[0] << 8) | len[1]);
                std::string body(n, '\0');
                if (n > 0 && !readExactly(c->fd, reinterpret_cast<uint8_t*>(body.data()), n)) break;
                if (op == 4) {
                    {
                        std::lock_guard l(lock);
                        acks.push_back(body);
                    }
                    notify();
                    continue;
                }
                PushBindRecord record;
                record.body = body;
                record.length = n;
                size_t pos = 0;
                while (pos <= body.size()) {
                    size_t lf = body.find('\n', pos);
                    std::string line =
                        body.substr(pos, lf == std::string::npos ? std::string::npos : lf - pos);
                    auto colon = line.find(':');
                    if (colon != std::string::npos) {
                        std::string key = line.substr(0, colon);
                        if (key == "u") record.u = line.substr(colon + 1);
                        if (key == "ts") record.ts = line.substr(colon + 1);
                    }
                    if (lf == std::string::npos) break;
                    pos = lf + 1;
                }
                std::function<bool(const std::string&)> known;
                {
                    std::lock_guard l(lock);
                    known = sessionKnown;
                }
                // Checked outside the lock: the check asks the service's own state.
                const bool knownSession = !known || knownIdentifier(record.u, known);
                BindReply reply;
                bool drop = false;
                {
                    std::lock_guard l(lock);
                    reply = knownSession ? bindReply : BindReply::Refuse;
                    record.bound = reply == BindReply::Accept ||
                                   reply == BindReply::AcceptWithSuffix ||
                                   reply == BindReply::Silent;
                    binds.push_back(record);
                    // Messages for a session go only to connections bound to it.
                    c->u = record.bound ? record.u : std::string();
                    if (dropAfterBind > 0) {
                        --dropAfterBind;
                        drop = true;
                    }
                }
                notify();
                if (reply == BindReply::Accept) write(*c, encodeBindResult("id:60002\nr:0"));
                if (reply == BindReply::AcceptWithSuffix) {
                    write(*c, encodeBindResult("id:60002\nr:0\nextra=1"));
                }
                if (reply == BindReply::Refuse) write(*c, encodeBindResult("id:60002\nr:1"));
                if (drop) break;
            } else {
                break;
            }
        }
        {
            // Only this thread closes the socket, so its number is never reused under it.
            std::lock_guard w(c->writeLock);
            if (c->reset) {
                linger lg{1, 0};  // close with a reset
                setsockopt(c->fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
            } else {
                ::shutdown(c->fd, SHUT_RDWR);
            }
            ::close(c->fd);
            c->fd = -1;
        }
        c->done = true;
        notify();
    }

    void acceptLoop() {
        while (true) {
            int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                return;
            }
            int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            auto c = std::make_shared<Connection>();
            c->fd = fd;
            std::vector<std::shared_ptr<Connection>> finished;
            {
                std::lock_guard l(lock);
                if (stopping) {
                    ::close(fd);
                    return;
                }
                ++accepted;
                // Reap the connections that ended, so a long test does not pile them up.
                for (auto it = connections.begin(); it != connections.end();) {
                    if ((*it)->done) {
                        finished.push_back(*it);
                        it = connections.erase(it);
                    } else {
                        ++it;
                    }
                }
                connections.push_back(c);
                c->thread = std::thread([this, c] { serve(c); });
            }
            for (auto& f : finished) closeConnection(*f);
            notify();
        }
    }

    static void closeConnection(Connection& c) {
        if (c.thread.joinable()) c.thread.join();
    }

    std::shared_ptr<Connection> newest() {
        std::lock_guard l(lock);
        for (auto it = connections.rbegin(); it != connections.rend(); ++it) {
            if (!(*it)->done) return *it;
        }
        return nullptr;
    }
};

PushServer::PushServer() : impl_(std::make_unique<Impl>()) {}

PushServer::~PushServer() {
    stop();
}

bool PushServer::start() {
    Impl& d = *impl_;
    if (d.started) return true;
    d.listener = listenLoopback(64);
    if (d.listener < 0) return false;
    d.port = localPort(d.listener);

    d.http.Get("/list/get", [&d](const httplib::Request& req, httplib::Response& res) {
        std::unique_lock l(d.lock);
        ++d.listFetches;
        d.listRequests.push_back({req.get_param_value("product"), req.get_param_value("version")});
        ++d.changes;
        d.changed.notify_all();
        d.changed.wait(l, [&d] { return !d.stall || d.stopping; });
        if (d.failListFetches != 0) {
            if (d.failListFetches > 0) --d.failListFetches;
            res.status = d.failStatus;
            res.set_content("unavailable", "text/plain");
            return;
        }
        std::string body = d.listBodySet ? d.listBody : "127.0.0.1:" + std::to_string(d.port);
        res.set_content(body, "text/plain");
    });
    int listPort = d.http.bind_to_any_port("127.0.0.1");
    if (listPort <= 0) {
        stop();
        return false;
    }
    d.listPort = static_cast<uint16_t>(listPort);
    d.httpThread = std::thread([&d] { d.http.listen_after_bind(); });
    while (!d.http.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    d.acceptThread = std::thread([&d] { d.acceptLoop(); });
    d.started = true;
    return true;
}

void PushServer::stop() {
    Impl& d = *impl_;
    {
        std::lock_guard l(d.lock);
        d.stopping = true;
    }
    d.notify();
    d.http.stop();
    if (d.httpThread.joinable()) d.httpThread.join();
    if (d.listener >= 0) ::shutdown(d.listener, SHUT_RDWR);
    if (d.acceptThread.joinable()) d.acceptThread.join();
    if (d.listener >= 0) ::close(d.listener);
    d.listener = -1;
    std::vector<std::shared_ptr<Connection>> all;
    {
        std::lock_guard l(d.lock);
        all.swap(d.connections);
    }
    for (auto& c : all) {
        {
            std::lock_guard w(c->writeLock);
            if (c->fd >= 0) ::shutdown(c->fd, SHUT_RDWR);
        }
        Impl::closeConnection(*c);
    }
    d.started = false;
}

uint16_t PushServer::port() const {
    return impl_->port;
}

uint16_t PushServer::listPort() const {
    return impl_->listPort;
}

std::string PushServer::listBase() const {
    return "http://127.0.0.1:" + std::to_string(impl_->listPort);
}

void PushServer::setListBody(std::string body) {
    std::lock_guard l(impl_->lock);
    impl_->listBody = std::move(body);
    impl_->listBodySet = true;
}

void PushServer::failNextListFetches(int k, int status) {
    std::lock_guard l(impl_->lock);
    impl_->failListFetches = k;
    impl_->failStatus = status;
}

void PushServer::setListStall(bool stall) {
    {
        std::lock_guard l(impl_->lock);
        impl_->stall = stall;
    }
    impl_->notify();
}

int PushServer::listFetchCount() const {
    std::lock_guard l(impl_->lock);
    return impl_->listFetches;
}

std::vector<PushListRequest> PushServer::listRequests() const {
    std::lock_guard l(impl_->lock);
    return impl_->listRequests;
}

void PushServer::setBindReply(BindReply reply) {
    std::lock_guard l(impl_->lock);
    impl_->bindReply = reply;
}

void PushServer::setSessionCheck(std::function<bool(const std::string& sid)> known) {
    std::lock_guard l(impl_->lock);
    impl_->sessionKnown = std::move(known);
}

void PushServer::setAnswerPings(bool answer) {
    std::lock_guard l(impl_->lock);
    impl_->answerPings = answer;
}

void PushServer::setSplitWrites(bool split) {
    impl_->splitWrites = split;
}

void PushServer::dropNextAfterBind(int k) {
    std::lock_guard l(impl_->lock);
    impl_->dropAfterBind = k;
}

int PushServer::acceptedCount() const {
    std::lock_guard l(impl_->lock);
    return impl_->accepted;
}

int PushServer::openConnections() const {
    std::lock_guard l(impl_->lock);
    int n = 0;
    for (const auto& c : impl_->connections) n += c->done ? 0 : 1;
    return n;
}

std::vector<PushBindRecord> PushServer::binds() const {
    std::lock_guard l(impl_->lock);
    return impl_->binds;
}

int PushServer::pingCount() const {
    std::lock_guard l(impl_->lock);
    return impl_->pings;
}

std::vector<std::string> PushServer::acks() const {
    std::lock_guard l(impl_->lock);
    return impl_->acks;
}

bool PushServer::waitFor(const std::function<bool()>& pred, double timeoutSeconds) const {
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::milliseconds(static_cast<int64_t>(timeoutSeconds * 1000));
    while (true) {
        uint64_t seen;
        {
            std::lock_guard l(impl_->lock);
            seen = impl_->changes;
        }
        // The predicate takes the lock itself, so it runs outside it; a change in
        // between moves the counter and the wait below returns at once.
        if (pred()) return true;
        // Also look again every few milliseconds: the predicate may watch the client too.
        std::unique_lock l(impl_->lock);
        auto until =
            std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(5));
        impl_->changed.wait_until(l, until, [&] { return impl_->changes != seen; });
        if (std::chrono::steady_clock::now() >= deadline) {
            l.unlock();
            return pred();
        }
    }
}

bool PushServer::sendRaw(const std::vector<uint8_t>& bytes) {
    auto c = impl_->newest();
    return c && impl_->write(*c, bytes);
}

bool PushServer::sendMessage(const std::string& id, const std::vector<std::string>& payloads) {
    std::string records;
    for (const auto& p : payloads) records += encodeRecord(p);
    return sendRaw(encodeMessage(id, records));
}

std::optional<std::string> PushServer::pushMessage(const std::string& identifier,
                                                   const nlohmann::json& message,
                                                   const std::string& key) {
    std::vector<std::shared_ptr<Connection>> targets;
    std::string id;
    {
        std::lock_guard l(impl_->lock);
        for (auto& c : impl_->connections) {
            if (!c->done && c->u == identifier + "@60002") targets.push_back(c);
        }
        id = "msg-" + std::to_string(impl_->nextMessageId++);
    }
    if (targets.empty()) return std::nullopt;
    auto bytes = encodeMessage(id, encodeRecord(encryptPayload(message.dump(), key)));
    bool any = false;
    for (auto& c : targets) any = impl_->write(*c, bytes) || any;
    if (!any) return std::nullopt;
    return id;
}

void PushServer::dropConnections() {
    std::lock_guard l(impl_->lock);
    for (auto& c : impl_->connections) {
        std::lock_guard w(c->writeLock);
        if (c->fd >= 0) ::shutdown(c->fd, SHUT_RDWR);
    }
}

void PushServer::resetConnections() {
    std::lock_guard l(impl_->lock);
    for (auto& c : impl_->connections) {
        std::lock_guard w(c->writeLock);
        if (c->fd < 0) continue;
        c->reset = true;
        // Wakes the reader thread, which then closes with a reset.
        ::shutdown(c->fd, SHUT_RD);
    }
}

std::string PushServer::encryptPayload(const std::string& text, const std::string& key) {
    if (key.size() != 16) return {};
    auto* key16 = reinterpret_cast<const unsigned char*>(key.data());
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    std::vector<unsigned char> out(text.size() + 32);
    int n1 = 0, n2 = 0;
    bool ok =
        ctx && EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key16, key16) == 1 &&
        EVP_EncryptUpdate(ctx, out.data(), &n1, reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<int>(text.size())) == 1 &&
        EVP_EncryptFinal_ex(ctx, out.data() + n1, &n2) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) return {};
    size_t cipherLength = static_cast<size_t>(n1 + n2);
    std::string b64(4 * ((cipherLength + 2) / 3) + 1, '\0');
    int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), out.data(),
                                  static_cast<int>(cipherLength));
    b64.resize(static_cast<size_t>(written));
    return b64;
}

std::string PushServer::encodeRecord(const std::string& payload) {
    std::string r(12, '\0');
    put32(r, static_cast<uint32_t>(payload.size()));
    r += payload;
    return r;
}

std::vector<uint8_t> PushServer::encodeMessage(const std::string& id, const std::string& records) {
    std::vector<uint8_t> out;
    put16(out, kVersion);
    put16(out, 3);
    put16(out, static_cast<uint16_t>(id.size()));
    out.insert(out.end(), id.begin(), id.end());
    std::string len;
    put32(len, static_cast<uint32_t>(records.size()));
    out.insert(out.end(), len.begin(), len.end());
    out.insert(out.end(), records.begin(), records.end());
    return out;
}

std::vector<uint8_t> PushServer::encodeBindResult(const std::string& body) {
    std::vector<uint8_t> out;
    put16(out, kVersion);
    put16(out, 6);
    put16(out, static_cast<uint16_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

std::vector<uint8_t> PushServer::encodePong() {
    std::vector<uint8_t> out;
    put16(out, kVersion);
    put16(out, 1);
    return out;
}

// ---- BlackHole ----

BlackHole::BlackHole() {
    // A backlog of 0 still queues one connection; fill the queue until a connect stops
    // completing, then every further SYN is dropped.
    listener_ = listenLoopback(0);
    if (listener_ < 0) return;
    uint16_t port = localPort(listener_);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(port);
    for (int i = 0; i < 8; ++i) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) break;
        fillers_.push_back(fd);
        int r = ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        if (r == 0) continue;
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, 200) == 0) {
            // This one hangs: the queue is full.
            port_ = port;
            return;
        }
    }
}

BlackHole::~BlackHole() {
    for (int fd : fillers_) ::close(fd);
    if (listener_ >= 0) ::close(listener_);
}

}  // namespace sim
