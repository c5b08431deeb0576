/*
 * Drives a simulated relay and records what the engine delivers, for tests to check. startRelay()
 * brings the relay up and then sets the engine's configuration to its ports, and openParam()
 * copies the same relay's credentials, so a test starts the relay first. FakePlayer and
 * EngineEvents append under a mutex on the delivering thread and hand out copies, while Renderer
 * pulls pictures on its own thread. Tests wait by polling these records or the captured log
 * through eventually(); FakePlayer's hold uses a condition variable instead.
 */
#include "relay_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace relaytest {

bool eventually(const std::function<bool()>& pred, int timeoutMs) {
    return sim::RelaySim::waitUntil(pred, timeoutMs);
}

// ---- StdoutCapture ----

StdoutCapture::StdoutCapture() {
    // Text still in stdio's buffer belongs to the old output; without this flush it would land in
    // the capture file.
    fflush(stdout);
    char name[] = "/tmp/engine-relay-log-XXXXXX";
    fd_ = mkstemp(name);
    path_ = name;
    // The duplicate keeps the original output open, because dup2 closes what STDOUT_FILENO
    // referred to.
    saved_ = dup(STDOUT_FILENO);
    dup2(fd_, STDOUT_FILENO);
}

StdoutCapture::~StdoutCapture() {
    fflush(stdout);
    // The text is read while the file still exists and echoed after descriptor 1 is restored;
    // echoed earlier, it would go back into the file.
    const std::string all = text();
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
    close(fd_);
    unlink(path_.c_str());
    fwrite(all.data(), 1, all.size(), stdout);
    fflush(stdout);
}

std::string StdoutCapture::text() {
    fflush(stdout);
    // Opening by path gives the reader its own offset, so reading does not move the position at
    // which fd_ and standard output write.
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

size_t StdoutCapture::count(const std::string& needle) {
    const std::string all = text();
    size_t n = 0;
    // The search moves on by one character, so overlapping matches count: "aa" occurs twice in
    // "aaa".
    for (size_t at = all.find(needle); at != std::string::npos; at = all.find(needle, at + 1)) ++n;
    return n;
}

bool StdoutCapture::waitFor(const std::string& needle, int timeoutMs, size_t times) {
    // The count covers the whole capture, not just what arrives after this call, so a line logged
    // earlier satisfies it at once.
    return eventually([&] { return count(needle) >= times; }, timeoutMs);
}

std::vector<std::string> StdoutCapture::lines(const std::string& needle) {
    std::istringstream in(text());
    std::vector<std::string> found;
    for (std::string line; std::getline(in, line);) {
        if (line.find(needle) != std::string::npos) found.push_back(line);
    }
    return found;
}

// ---- relay set-up ----

RelayConfig fastConfig(const sim::RelaySim& relay) {
    using std::chrono::milliseconds;
    RelayConfig c;
    c.videoPorts[0] = relay.videoPort(0);
    c.videoPorts[1] = relay.videoPort(1);
    c.voicePorts[0] = relay.voicePort(0);
    c.voicePorts[1] = relay.voicePort(1);
    // Fields follow the order of the task table: stall and connect timeouts, reconnections, long
    // delay, short delay, short count. Compared with the defaults, the connect timeout drops from
    // 11 s to 2 s and the nonzero delays shrink; the counts stay the same.
    c.speedTest = {milliseconds(20000), milliseconds(2000), 5,
                   milliseconds(100),   milliseconds(0),    2};
    c.session = {milliseconds(20000), milliseconds(2000), 100,
                 milliseconds(500),   milliseconds(200),  20};
    c.lan = {milliseconds(20000), milliseconds(2000), 5, milliseconds(300), milliseconds(100), 20};
    return c;
}

Quillon_OpenParam openParam(const sim::RelaySim& relay, const std::string& relays) {
    // Zeroing leaves unset fields empty, and snprintf cuts a value that is too long but still
    // terminates it.
    Quillon_OpenParam p{};
    const auto& o = relay.options();
    snprintf(p.sn, sizeof p.sn, "%s", o.serial.c_str());
    snprintf(p.play_key, sizeof p.play_key, "%s", o.playKey.c_str());
    snprintf(p.sig, sizeof p.sig, "%s", o.signature.c_str());
    snprintf(p.relays, sizeof p.relays, "%s", relays.c_str());
    snprintf(p.relayId, sizeof p.relayId, "%s", o.relayId.c_str());
    return p;
}

std::unique_ptr<sim::RelaySim> startRelay(sim::RelaySim::Options options) {
    auto relay = std::make_unique<sim::RelaySim>(std::move(options));
    std::string error;
    if (!relay->start(&error)) {
        fprintf(stderr, "relay did not start: %s\n", error.c_str());
        // The relay object is destroyed here and the engine keeps its previous configuration;
        // callers must check for null.
        return nullptr;
    }
    relay_set_config(fastConfig(*relay));
    return relay;
}

// ---- FakePlayer ----

int FakePlayer::onPacket(const comn::StreamPacket& packet, int) {
    {
        // The hold has its own mutex, released before mutex_ is taken, so a test can still read
        // the records during a hold. The held packet is not recorded until release().
        std::unique_lock<std::mutex> lock(holdMutex_);
        if (holdNext_) {
            // Disarming first makes the hold apply to one delivery; later ones pass until hold()
            // is called again.
            holdNext_ = false;
            held_ = true;
            holdChanged_.notify_all();
            holdChanged_.wait(lock, [this] { return !held_; });
        }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    packets_.push_back({packet.seq, packet.mediaType, packet.isKey != 0,
                        static_cast<size_t>(packet.size), packet.timestamp});
    return 0;
}

void FakePlayer::postMessage(long code, long value1, long value2) {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back({code, value1, value2});
}

std::vector<Delivered> FakePlayer::packets() {
    std::lock_guard<std::mutex> lock(mutex_);
    return packets_;
}

std::vector<Message> FakePlayer::messages() {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
}

size_t FakePlayer::count(int mediaType) {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t n = 0;
    for (const Delivered& d : packets_) n += d.mediaType == mediaType ? 1 : 0;
    return n;
}

size_t FakePlayer::messageCount(long code) {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t n = 0;
    for (const Message& m : messages_) n += m.code == code ? 1 : 0;
    return n;
}

void FakePlayer::hold() {
    std::lock_guard<std::mutex> lock(holdMutex_);
    holdNext_ = true;
}

bool FakePlayer::waitHeld(int timeoutMs) {
    std::unique_lock<std::mutex> lock(holdMutex_);
    // Returns true at once if a delivery is already held, and false if none is by the timeout.
    return holdChanged_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                 [this] { return held_; });
}

void FakePlayer::release() {
    std::lock_guard<std::mutex> lock(holdMutex_);
    // Also disarms a hold that no packet has reached yet, so a later delivery does not block.
    holdNext_ = false;
    held_ = false;
    holdChanged_.notify_all();
}

void FakePlayer::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    packets_.clear();
    messages_.clear();
}

// ---- EngineEvents ----

EngineEvents& EngineEvents::shared() {
    static EngineEvents events;
    return events;
}

long EngineEvents::onMessage(Quillon_Handle player, long code, long value1, long value2,
                             void* user) {
    // user must point to a live EngineEvents; it is dereferenced unchecked.
    auto* self = static_cast<EngineEvents*>(user);
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->messages_.push_back({player, code, value1, value2});
    return 0;
}

long EngineEvents::onBandwidth(Quillon_Handle player, int64_t vb, int64_t ab, int64_t vf,
                               int64_t af, int64_t r0, int64_t r1, int64_t r2, int64_t r3,
                               int64_t r4) {
    // This callback has no user pointer, so its reports go to the shared instance.
    EngineEvents& self = shared();
    std::lock_guard<std::mutex> lock(self.mutex_);
    self.reports_.push_back(
        {player, vb, ab, vf, af, r0 + r1 + r2 + r3 + r4, std::chrono::steady_clock::now()});
    return 0;
}

void EngineEvents::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.clear();
    reports_.clear();
}

std::vector<EngineMessage> EngineEvents::messages() {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
}

size_t EngineEvents::count(long code, Quillon_Handle player) {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t n = 0;
    for (const EngineMessage& m : messages_) {
        // Player 0 serves as a wildcard and matches messages of every player.
        if (m.code == code && (player == 0 || m.player == player)) ++n;
    }
    return n;
}

bool EngineEvents::waitCount(long code, size_t n, int timeoutMs, Quillon_Handle player) {
    // Counts messages since the last clear(), including those recorded before this call.
    return eventually([&] { return count(code, player) >= n; }, timeoutMs);
}

std::vector<BandwidthReport> EngineEvents::reports() {
    std::lock_guard<std::mutex> lock(mutex_);
    return reports_;
}

// ---- Renderer ----

Renderer::Renderer() {
    thread_ = std::thread([this] {
        while (!stop_.load()) {
            Quillon_MediaFrame f{};
            const int rc = Quillon_PopMediaFrame(20, &f);
            if (rc != 0) {
                // Play is stopped between players: do not spin.
                if (rc == -3) std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            // The size is stored before frames_ is raised, so a test that sees the count rise does
            // not read a size older than that picture.
            width_ = f.width;
            height_ = f.height;
            {
                // The lock is held while the hook runs, so once setHook() returns the old hook is
                // no longer running. A hook that calls setHook() itself would deadlock. The
                // picture is released right after, so a hook must copy what it wants to keep.
                std::lock_guard<std::mutex> lock(hookMutex_);
                if (hook_) hook_(f);
            }
            frames_.fetch_add(1);
            Quillon_ReleaseMediaFrame(&f);
        }
    });
}

Renderer::~Renderer() {
    // The flag is set before joining; the thread sees it once the current pop and hook have
    // returned.
    stop_ = true;
    thread_.join();
}

void Renderer::setHook(std::function<void(const Quillon_MediaFrame&)> hook) {
    std::lock_guard<std::mutex> lock(hookMutex_);
    hook_ = std::move(hook);
}

}  // namespace relaytest
