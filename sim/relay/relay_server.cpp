#include "sim/relay/relay_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <iterator>

#include "sim/relay/relay_wire.h"

namespace sim {

namespace wire = relaywire;

namespace {

constexpr size_t kMaxPendingOut = 32u << 20;  // a reader this far behind loses frames
constexpr uint16_t kTagSerial = 1;
constexpr uint16_t kTagSignature = 2;
constexpr uint16_t kTagRelayId = 5;
constexpr uint32_t kAuthError = 20003;
constexpr uint32_t kSysError = 20001;

uint64_t monoNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

// The due time of a probe answer held for releaseProbeAnswers().
constexpr uint64_t kHeldNs = UINT64_MAX;

uint64_t wallMs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count());
}

// Binds a loopback TCP socket; SO_REUSEADDR so a port can be bound again while
// connections accepted on it still linger.
int bindLoopback(const std::string& host, int port, sockaddr_in& addr) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    addr = sockaddr_in{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1 ||
        (ntohl(addr.sin_addr.s_addr) >> 24) != 127 ||
        bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int listenOn(const std::string& host, int port, int* boundPort) {
    sockaddr_in addr{};
    const int fd = bindLoopback(host, port, addr);
    if (fd < 0) return -1;
    if (listen(fd, 64) != 0) {
        close(fd);
        return -1;
    }
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    *boundPort = ntohs(addr.sin_port);
    return fd;
}

}  // namespace

struct RelaySim::Conn {
    int fd = -1;
    RelayPortKind kind = RelayPortKind::kVideo;
    std::string host;  // the local address the phone reached
    int port = 0;
    std::vector<uint8_t> in;
    std::vector<uint8_t> out;
    size_t outAt = 0;
    bool dead = false;

    bool streaming = false;
    bool lanPFirst = false;
    bool alt = false;
    int resolution = 0;
    uint64_t sequence = 0;
    size_t unit = 0;
    size_t audioIndex = 0;
    uint64_t nextVideoNs = 0;
    uint64_t nextAudioNs = 0;
    uint64_t nextTrickleNs = 0;
    bool voiceAuthed = false;

    struct Pending {
        uint64_t dueNs;
        RelayBytes bytes;
    };
    std::vector<Pending> pending;  // delayed probe answers
};

RelaySim::RelaySim() : RelaySim(Options{}) {}

RelaySim::RelaySim(Options options)
    : options_(std::move(options)), fps_(options_.fps), code_(options_.resolutionCode) {}

RelaySim::~RelaySim() {
    stop();
}

bool RelaySim::start(std::string* error) {
    video_ = makeRelayVideo(options_.width, options_.height, options_.fps, options_.gop,
                            options_.frames, error);
    if (video_.units.empty()) return false;
    if (options_.altWidth > 0 && options_.altHeight > 0) {
        alt_ = makeRelayVideo(options_.altWidth, options_.altHeight, options_.fps, options_.gop,
                              options_.gop, error);
        if (alt_.units.empty()) return false;
    }
    if (options_.audio) {
        tone_ = makeRelayTone(options_.toneHz, 1000, options_.audioFrameMs, error);
        if (tone_.empty()) return false;
    }
    key_ = wire::cipherKey(options_.playKey);
    if (!bindAll(error)) return false;
    wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd_ < 0) {
        if (error != nullptr) *error = "no eventfd";
        return false;
    }
    thread_ = std::thread([this] { loop(); });
    return true;
}

void RelaySim::stop() {
    if (thread_.joinable()) {
        stopping_ = true;
        wake();
        thread_.join();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& c : conns_) {
        if (c->fd >= 0) close(c->fd);
    }
    conns_.clear();
    for (Listener& l : listeners_) {
        if (l.fd >= 0) close(l.fd);
    }
    listeners_.clear();
    for (int fd : heldPorts_) close(fd);
    heldPorts_.clear();
    if (wakeFd_ >= 0) close(wakeFd_);
    wakeFd_ = -1;
}

bool RelaySim::bindKind(RelayPortKind kind, int* ports, int count, std::string* error) {
    for (int i = 0; i < count; ++i) {
        bool bound = false;
        // The first host takes a port from the kernel; the others must get
        // the same one, so a clash starts the round again.
        for (int attempt = 0; attempt < 20 && !bound; ++attempt) {
            std::vector<Listener> made;
            int port = 0;
            bool ok = true;
            for (const std::string& host : options_.hosts) {
                int got = 0;
                const int fd = listenOn(host, port, &got);
                if (fd < 0) {
                    ok = false;
                    break;
                }
                port = got;
                made.push_back(Listener{fd, kind, host, got});
            }
            if (ok) {
                ports[i] = port;
                listeners_.insert(listeners_.end(), made.begin(), made.end());
                bound = true;
            } else {
                for (Listener& l : made) close(l.fd);
            }
        }
        if (!bound) {
            if (error != nullptr) *error = "could not listen on the relay hosts";
            return false;
        }
    }
    return true;
}

bool RelaySim::bindAll(std::string* error) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (options_.hosts.empty()) {
        if (error != nullptr) *error = "no hosts";
        return false;
    }
    if (!bindKind(RelayPortKind::kVideo, videoPorts_, 2, error) ||
        !bindKind(RelayPortKind::kVoice, voicePorts_, 2, error)) {
        return false;
    }
    if (options_.lanCamera) {
        const int fd = listenOn("127.0.0.1", 0, &lanPort_);
        if (fd < 0) {
            if (error != nullptr) *error = "could not listen as the camera";
            return false;
        }
        listeners_.push_back(Listener{fd, RelayPortKind::kLan, "127.0.0.1", lanPort_});
    }
    return true;
}

void RelaySim::wake() {
    const uint64_t one = 1;
    if (wakeFd_ >= 0) {
        [[maybe_unused]] ssize_t n = write(wakeFd_, &one, sizeof one);
    }
}

int RelaySim::probeDelay(const std::string& host, int port) const {
    auto it = probeDelays_.find(host + ":" + std::to_string(port));
    if (it != probeDelays_.end()) return it->second;
    it = probeDelays_.find(host + ":0");
    return it != probeDelays_.end() ? it->second : 0;
}

void RelaySim::loop() {
    // Named, so that measurements of the engine can leave the relay out.
    pthread_setname_np(pthread_self(), "sim-relay");
    std::vector<pollfd> fds;
    std::vector<int> owners;  // listener index (>= 0) or -(conn index + 1)
    while (!stopping_) {
        fds.clear();
        owners.clear();
        uint64_t nextDue = monoNs() + 100000000ull;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            fds.push_back({wakeFd_, POLLIN, 0});
            owners.push_back(0);
            for (size_t i = 0; i < listeners_.size(); ++i) {
                fds.push_back({listeners_[i].fd, POLLIN, 0});
                owners.push_back(static_cast<int>(i));
            }
            for (size_t i = 0; i < conns_.size(); ++i) {
                Conn& c = *conns_[i];
                short ev = POLLIN;
                if (c.outAt < c.out.size()) ev |= POLLOUT;
                fds.push_back({c.fd, ev, 0});
                owners.push_back(-static_cast<int>(i) - 1);
                if (c.streaming) nextDue = std::min({nextDue, c.nextVideoNs, c.nextAudioNs});
                for (const Conn::Pending& p : c.pending) nextDue = std::min(nextDue, p.dueNs);
            }
        }
        const uint64_t now0 = monoNs();
        const int timeout =
            nextDue > now0 ? static_cast<int>((nextDue - now0 + 999999) / 1000000) : 0;
        const int rc = poll(fds.data(), fds.size(), timeout);
        if (rc < 0 && errno != EINTR) break;

        std::lock_guard<std::mutex> lock(mutex_);
        if (rc > 0) {
            if (fds[0].revents & POLLIN) {
                uint64_t v;
                while (read(wakeFd_, &v, sizeof v) > 0) {
                }
            }
            // Listeners and connections are only added or removed on this
            // thread, below, so the indexes still hold, except for listeners
            // and connections closed through the scripting calls (fd -1).
            for (size_t i = 1; i < fds.size(); ++i) {
                if (fds[i].revents == 0) continue;
                if (owners[i] >= 0) {
                    const Listener& l = listeners_[static_cast<size_t>(owners[i])];
                    if (l.fd == fds[i].fd) accept(l);
                } else {
                    Conn& c = *conns_[static_cast<size_t>(-owners[i] - 1)];
                    if (c.dead || c.fd != fds[i].fd) continue;
                    if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) readConn(c);
                }
            }
        }
        const uint64_t now = monoNs();
        for (auto& p : conns_) {
            Conn& c = *p;
            if (c.dead) continue;
            for (auto it = c.pending.begin(); it != c.pending.end();) {
                if (it->dueNs <= now) {
                    queue(c, it->bytes);
                    it = c.pending.erase(it);
                } else {
                    ++it;
                }
            }
            streamDue(c, now);
            if (!c.dead) writeConn(c);
        }
        for (auto& p : conns_) {
            if (p->dead && p->fd >= 0) {
                close(p->fd);
                p->fd = -1;
            }
        }
        conns_.erase(std::remove_if(conns_.begin(), conns_.end(),
                                    [](const std::unique_ptr<Conn>& c) { return c->dead; }),
                     conns_.end());
        listeners_.erase(std::remove_if(listeners_.begin(), listeners_.end(),
                                        [](const Listener& l) { return l.fd < 0; }),
                         listeners_.end());
    }
}

void RelaySim::accept(const Listener& l) {
    for (;;) {
        const int fd = accept4(l.fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        auto c = std::make_unique<Conn>();
        c->fd = fd;
        c->kind = l.kind;
        c->host = l.host;
        c->port = l.port;
        ++accepted_[l.kind];
        conns_.push_back(std::move(c));
    }
}

void RelaySim::readConn(Conn& c) {
    uint8_t chunk[16384];
    for (;;) {
        const ssize_t n = recv(c.fd, chunk, sizeof chunk, 0);
        if (n == 0) {
            c.dead = true;
            return;
        }
        if (n < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) c.dead = true;
            break;
        }
        c.in.insert(c.in.end(), chunk, chunk + n);
    }
    size_t at = 0;
    while (!c.dead) {
        const long size = wire::frame(c.in.data() + at, c.in.size() - at);
        if (size < 0) {
            c.dead = true;
            break;
        }
        if (size == 0) break;
        handle(c, c.in.data() + at, static_cast<size_t>(size));
        at += static_cast<size_t>(size);
    }
    c.in.erase(c.in.begin(), c.in.begin() + static_cast<long>(std::min(at, c.in.size())));
}

void RelaySim::handle(Conn& c, const uint8_t* msg, size_t n) {
    const uint16_t type = wire::typeOf(msg);
    if (type == wire::kProbe) {
        RelayProbe probe;
        probe.host = c.host;
        probe.port = c.port;
        for (const wire::Item& item : wire::readItems(msg + wire::kHeader, n - wire::kHeader)) {
            if (item.tag == kTagSerial) probe.serial = item.value;
            if (item.tag == kTagSignature) probe.signature = item.value;
            if (item.tag == kTagRelayId) probe.relayId = item.value;
        }
        probes_.push_back(probe);
        if (probeAnswer_ == RelayProbeAnswer::kSilent) return;
        const RelayBytes answer = probeAnswer_ == RelayProbeAnswer::kError
                                      ? wire::message(wire::kError, wire::errorBody(kSysError, 0))
                                      : wire::message(wire::kError, wire::errorBody(0, -1));
        const int delay = probeDelay(c.host, c.port);
        if (delay == kProbeAnswerHeld) {
            c.pending.push_back({kHeldNs, answer});
        } else if (delay <= 0) {
            queue(c, answer);
        } else {
            c.pending.push_back({monoNs() + static_cast<uint64_t>(delay) * 1000000ull, answer});
        }
        return;
    }
    if (type == wire::kAuth && (c.kind == RelayPortKind::kVideo || c.kind == RelayPortKind::kLan)) {
        onAuth(c, c.kind, msg, n);
        return;
    }
    if (type == wire::kVoiceAuth && c.kind == RelayPortKind::kVoice) {
        onAuth(c, c.kind, msg, n);
        return;
    }
    if ((type == wire::kKeyFrame || type == wire::kFrame || type == wire::kAudio) &&
        c.kind == RelayPortKind::kVoice) {
        RelayTalkPacket talk;
        wire::Media m;
        if (!wire::readMedia(msg, n, key_.data(), m, talk.payload)) return;
        talk.type = m.type;
        talk.sequence = m.sequence;
        talk.time = m.timestamp;
        talk.kind = m.kind;
        talk.key = m.key;
        talk.encryptMagic = m.encryptMagic;
        talk.authenticated = c.voiceAuthed;
        talk_.push_back(std::move(talk));
    }
}

void RelaySim::onAuth(Conn& c, RelayPortKind kind, const uint8_t* msg, size_t n) {
    RelayAuth auth;
    auth.kind = kind;
    auth.host = c.host;
    auth.port = c.port;
    for (const wire::Item& item : wire::readItems(msg + wire::kHeader, n - wire::kHeader)) {
        if (item.tag == kTagSerial) auth.serial = item.value;
        if (item.tag == kTagSignature) auth.signature = item.value;
        if (item.tag == kTagRelayId) {
            auth.relayId = item.value;
            auth.hasRelayId = true;
        }
    }
    const bool lan = kind == RelayPortKind::kLan;
    bool ok = !options_.checkAuth ||
              (auth.serial == options_.serial && auth.signature == options_.signature &&
               (lan ? !auth.hasRelayId : auth.relayId == options_.relayId));
    uint32_t code = kAuthError;
    int retry = 0;
    auto refusal = refusals_.find(kind);
    if (ok && refusal != refusals_.end() && refusal->second.times != 0) {
        ok = false;
        code = refusal->second.code;
        retry = refusal->second.retry;
        if (refusal->second.times > 0) --refusal->second.times;
    }
    auth.accepted = ok;
    auths_.push_back(auth);
    if (!ok) {
        queue(c, wire::message(wire::kError, wire::errorBody(code, retry)));
        return;
    }
    if (kind == RelayPortKind::kVoice) {
        c.voiceAuthed = true;
        return;
    }
    c.streaming = true;
    c.sequence = 0;
    c.unit = 0;
    c.alt = altSize_;
    c.resolution = code_;
    c.lanPFirst = lan;
    c.nextVideoNs = c.nextAudioNs = monoNs();
}

void RelaySim::queue(Conn& c, const RelayBytes& bytes) {
    if (c.out.size() - c.outAt > kMaxPendingOut) return;
    if (c.outAt > 0 && c.outAt == c.out.size()) {
        c.out.clear();
        c.outAt = 0;
    }
    c.out.insert(c.out.end(), bytes.begin(), bytes.end());
}

void RelaySim::writeConn(Conn& c) {
    const auto trickle = trickles_.find(c.kind);
    const bool slow = trickle != trickles_.end() && trickle->second.bytes > 0;
    if (slow) {
        const uint64_t now = monoNs();
        if (c.outAt >= c.out.size() || now < c.nextTrickleNs) return;
        const size_t n = std::min(trickle->second.bytes, c.out.size() - c.outAt);
        const ssize_t sent = send(c.fd, c.out.data() + c.outAt, n, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) c.dead = true;
            return;
        }
        c.outAt += static_cast<size_t>(sent);
        c.nextTrickleNs = now + trickle->second.everyNs;
        ++trickled_;
        return;
    }
    while (c.outAt < c.out.size()) {
        const ssize_t n = send(c.fd, c.out.data() + c.outAt, c.out.size() - c.outAt, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) c.dead = true;
            return;
        }
        c.outAt += static_cast<size_t>(n);
    }
    c.out.clear();
    c.outAt = 0;
}

void RelaySim::streamDue(Conn& c, uint64_t now) {
    if (!c.streaming || c.dead) return;
    if (silent_[c.kind]) {
        // Nothing is owed for the quiet time: streaming picks up where it is then.
        c.nextVideoNs = c.nextAudioNs = now;
        return;
    }
    const uint64_t videoStep = 1000000000ull / static_cast<uint64_t>(std::max(1, fps_));
    // A relay far behind its schedule starts afresh rather than bursting.
    if (now > c.nextVideoNs + 1000000000ull) c.nextVideoNs = now;
    while (!c.dead && c.streaming && now >= c.nextVideoNs) {
        sendVideo(c, now);
        c.nextVideoNs += videoStep;
    }
    if (tone_.empty()) return;
    const uint64_t audioStep = static_cast<uint64_t>(options_.audioFrameMs) * 1000000ull;
    if (now > c.nextAudioNs + 1000000000ull) c.nextAudioNs = now;
    while (!c.dead && c.streaming && now >= c.nextAudioNs) {
        sendAudio(c);
        c.nextAudioNs += audioStep;
    }
}

bool RelaySim::applyFault(Conn& c, RelayVideoFault fault) {
    wire::Media m;
    switch (fault) {
        case RelayVideoFault::kSequenceGap:
            ++c.sequence;
            return true;
        case RelayVideoFault::kResolutionChange:
            c.alt = !c.alt;
            c.unit = 0;
            if (options_.resolutionCode != 0) {
                c.resolution = c.resolution == options_.resolutionCode ? options_.resolutionCode + 1
                                                                       : options_.resolutionCode;
            }
            return true;
        case RelayVideoFault::kBadMagic: {
            RelayBytes bad = wire::message(wire::kFrame, RelayBytes(20, 0));
            bad[0] = 'X';
            queue(c, bad);
            return false;
        }
        case RelayVideoFault::kOverLength: {
            RelayBytes header = wire::message(wire::kFrame, {});
            header[6] = 0x00;
            header[7] = 0x80;
            header[8] = 0x00;
            header[9] = 0x01;
            queue(c, header);
            return false;
        }
        case RelayVideoFault::kShortMedia:
            queue(c, wire::message(wire::kFrame, RelayBytes(20, 0)));
            return false;
        case RelayVideoFault::kEncryptMagic2: {
            m.type = wire::kFrame;
            m.sequence = ++c.sequence;
            m.timestamp = wallMs();
            m.encryptMagic = 2;
            const RelayBytes payload(64, 0x55);
            queue(c, wire::mediaMessage(m, payload.data(), payload.size(), nullptr));
            return false;
        }
        case RelayVideoFault::kAbruptClose:
            c.dead = true;
            return false;
    }
    return true;
}

void RelaySim::sendVideo(Conn& c, uint64_t now) {
    if (c.kind == RelayPortKind::kVideo && !faults_.empty()) {
        const RelayVideoFault fault = faults_.front();
        faults_.pop_front();
        if (!applyFault(c, fault)) return;
    }
    const RelayVideo& v = c.alt && !alt_.units.empty() ? alt_ : video_;
    size_t index = c.unit % v.units.size();
    if (c.lanPFirst) {
        // The camera's direct link opens in the middle of a group.
        index = 1 % v.units.size();
        c.lanPFirst = false;
    } else {
        ++c.unit;
    }
    const RelayAccessUnit& u = v.units[index];
    wire::Media m;
    m.type = u.key ? wire::kKeyFrame : wire::kFrame;
    m.sequence = ++c.sequence;
    m.timestamp = wallMs();
    m.kind = 1;
    m.key = u.key ? 1 : 0;
    m.encryptMagic = options_.encrypt ? 1 : 0;
    m.width = static_cast<uint16_t>(v.width);
    m.height = static_cast<uint16_t>(v.height);
    m.resolution = static_cast<uint8_t>(c.resolution);
    if (announceLan_ && c.kind == RelayPortKind::kVideo && lanPort_ != 0) {
        m.lanOctets[0] = 1;  // 127.0.0.1, last octet first
        m.lanOctets[3] = 127;
        m.lanPort = static_cast<uint16_t>(lanPort_);
    }
    queue(c, wire::mediaMessage(m, u.bytes.data(), u.bytes.size(), key_.data()));
    ++framesSent_[c.kind];
    if (sentHook_) {
        RelaySentFrame sent;
        sent.via = c.kind;
        sent.sequence = m.sequence;
        sent.timestamp = m.timestamp;
        sent.key = u.key;
        sent.bytes = u.bytes.size();
        sent.monotonicNs = now;
        sentHook_(sent);
    }
}

void RelaySim::sendAudio(Conn& c) {
    const RelayBytes& p = tone_[c.audioIndex++ % tone_.size()];
    wire::Media m;
    m.type = wire::kAudio;
    m.sequence = c.audioIndex;
    m.timestamp = wallMs();
    m.kind = 2;
    m.encryptMagic = options_.encrypt ? 1 : 0;
    queue(c, wire::mediaMessage(m, p.data(), p.size(), key_.data()));
}

// ---- scripting ----

void RelaySim::setProbeDelay(const std::string& host, int port, int ms) {
    std::lock_guard<std::mutex> lock(mutex_);
    probeDelays_[host + ":" + std::to_string(port)] = ms;
}

void RelaySim::releaseProbeAnswers() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = probeDelays_.begin(); it != probeDelays_.end();) {
            it = it->second == kProbeAnswerHeld ? probeDelays_.erase(it) : std::next(it);
        }
        for (auto& c : conns_) {
            for (Conn::Pending& p : c->pending) {
                if (p.dueNs == kHeldNs) p.dueNs = 0;
            }
        }
    }
    wake();
}

void RelaySim::setProbeAnswer(RelayProbeAnswer answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    probeAnswer_ = answer;
}

void RelaySim::refuseAuth(RelayPortKind kind, uint32_t code, int retry, int times) {
    std::lock_guard<std::mutex> lock(mutex_);
    refusals_[kind] = Refusal{code, retry, times};
}

void RelaySim::injectVideoFault(RelayVideoFault fault) {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.push_back(fault);
    wake();
}

void RelaySim::closeVideoSessions() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& c : conns_) {
        if (c->kind == RelayPortKind::kVideo && c->streaming) c->dead = true;
    }
    wake();
}

void RelaySim::closeVoiceSessions() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& c : conns_) {
        if (c->kind == RelayPortKind::kVoice && c->voiceAuthed) c->dead = true;
    }
    wake();
}

void RelaySim::setSilent(RelayPortKind kind, bool silent) {
    std::lock_guard<std::mutex> lock(mutex_);
    silent_[kind] = silent;
    wake();
}

void RelaySim::setTrickle(RelayPortKind kind, size_t bytes, int everyMs) {
    std::lock_guard<std::mutex> lock(mutex_);
    trickles_[kind] = Trickle{bytes, static_cast<uint64_t>(std::max(0, everyMs)) * 1000000ull};
    wake();
}

uint64_t RelaySim::trickledWrites() {
    std::lock_guard<std::mutex> lock(mutex_);
    return trickled_;
}

void RelaySim::setLanAnnouncement(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    announceLan_ = on;
}

void RelaySim::dropLan() {
    stopListening(RelayPortKind::kLan);
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& c : conns_) {
        if (c->kind == RelayPortKind::kLan) c->dead = true;
    }
    wake();
}

void RelaySim::stopListening(RelayPortKind kind) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (Listener& l : listeners_) {
        if (l.kind == kind && l.fd >= 0) {
            // The loop thread's poll may still hold the socket, which close() alone
            // leaves listening until the poll returns; shutdown ends the listening now.
            shutdown(l.fd, SHUT_RDWR);
            close(l.fd);
            l.fd = -1;
            // Keep the port bound but not listening: a connection is refused, yet no
            // other server started meanwhile can take the port, nor can a client's
            // own connection to it pick it as its source port and reach itself.
            sockaddr_in addr{};
            const int held = bindLoopback(l.host, l.port, addr);
            if (held >= 0) heldPorts_.push_back(held);
        }
    }
    wake();
}

void RelaySim::setFps(int fps) {
    std::lock_guard<std::mutex> lock(mutex_);
    fps_ = fps;
}

void RelaySim::setResolution(int resolution) {
    std::lock_guard<std::mutex> lock(mutex_);
    altSize_ = resolution == 1 && !alt_.units.empty();
    if (options_.resolutionCode != 0) code_ = resolution == 0 ? 1 : resolution == 1 ? 2 : 3;
    for (auto& p : conns_) {
        Conn& c = *p;
        if (c.kind == RelayPortKind::kVoice || !c.streaming) continue;
        if (c.alt != altSize_) c.unit = 0;  // the new size starts at its key frame
        c.alt = altSize_;
        c.resolution = code_;
    }
}

void RelaySim::setSentHook(std::function<void(const RelaySentFrame&)> hook) {
    std::lock_guard<std::mutex> lock(mutex_);
    sentHook_ = std::move(hook);
}

// ---- observations ----

std::vector<RelayProbe> RelaySim::probes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return probes_;
}

std::vector<RelayAuth> RelaySim::auths() {
    std::lock_guard<std::mutex> lock(mutex_);
    return auths_;
}

std::vector<RelayTalkPacket> RelaySim::talkback() {
    std::lock_guard<std::mutex> lock(mutex_);
    return talk_;
}

size_t RelaySim::authCount(RelayPortKind kind, bool acceptedOnly) {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<size_t>(std::count_if(auths_.begin(), auths_.end(), [&](const RelayAuth& a) {
        return a.kind == kind && (a.accepted || !acceptedOnly);
    }));
}

uint64_t RelaySim::framesSent(RelayPortKind via) {
    std::lock_guard<std::mutex> lock(mutex_);
    return framesSent_[via];
}

size_t RelaySim::openSessions(RelayPortKind kind) {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t n = 0;
    for (const auto& c : conns_) {
        if (c->kind == kind && !c->dead && (c->streaming || c->voiceAuthed)) ++n;
    }
    return n;
}

size_t RelaySim::connectionsAccepted(RelayPortKind kind) {
    std::lock_guard<std::mutex> lock(mutex_);
    return accepted_[kind];
}

bool RelaySim::waitUntil(const std::function<bool()>& pred, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace sim
