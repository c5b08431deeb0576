/*
 * Brings live media from a relay or the camera to the player and sends talk-back the other way.
 * playLive runs speed tests on each relay host, for video and for voice, and the first answer of
 * each kind opens that kind's session. Received messages go through onMediaMessage to the current
 * client's onFrame, which holds video back until a key frame. A message may announce the camera's
 * address; a direct link is then opened, and its first key frame closes the relay video. All this
 * shares one RelayState, whose locks nest in the order live, direct link, speed context.
 */
#include "engine/relay/ISCMSubscriberClient.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "engine/comn/Clock.h"
#include "engine/comn/StringUtil.h"
#include "engine/relay/relay_core.h"
#include "engine/relay/relay_qos.h"

namespace {

// Upper bounds in characters for the texts taken from the open parameters. The bound on the media
// key is one below the 256-byte key buffer, so a copied key leaves at least one zero byte behind
// it.
constexpr size_t kSerialMax = 255;
constexpr size_t kSignatureMax = 4095;
constexpr size_t kRelayIdMax = 511;
constexpr size_t kMediaKeyMax = 255;
// Outgoing messages up to this size, header included, are built on the sending thread's stack;
// larger ones go to the heap.
constexpr size_t kStackMessageBytes = 81920;
// Ends a speed test after its answer without letting it reconnect.
constexpr int kSpeedTestDone = ECANCELED;

// One host and port under test. A taskId of 0 also marks a test whose task could not be created,
// so both cases count as over when allTestsFailed looks for one still running.
struct SpeedServer {
    std::string host;
    int port = 0;
    uint32_t taskId = 0;  // 0 once finished
    int latency = 0;
    uint64_t startMs = 0;
};

// The speed tests of one kind and what their winner needs. The lock covers every field, because
// answers, errors, a new start and a clean-up all decide on the same list.
struct SpeedContext {
    std::recursive_mutex lock;
    std::vector<SpeedServer> servers;
    XNET_PARAM sessionParam;
    bool publisher = false;
    bool voice = false;
    bool cleaned = true;  // no further decisions once set
    // The winner, kept so that the video session can be reopened after the
    // direct connection to the camera is gone.
    std::string winnerHost;
    int winnerPort = 0;

    // Setting cleaned under the lock is what stops an answer already on its way from opening a
    // session. The winner's host and port stay until startKind resets them.
    void clean() {
        std::lock_guard<std::recursive_mutex> guard(lock);
        for (SpeedServer& s : servers) {
            if (s.taskId != 0) xnet_close(s.taskId);
        }
        servers.clear();
        cleaned = true;
    }
};

// One per process: only one client plays at a time. Never destroyed, since
// the socket thread may still call in while the process exits.
struct RelayState {
    std::mutex credLock;  // leaf lock over the credentials
    std::string serial;
    std::string signature;
    std::string relayId;
    char mediaKey[256] = {};
    bool encipher = false;

    // An id of 0 means no session. These are atomic because sendMedia and the first check in
    // playLive read them without the live lock, and a speed answer stores a new id without it.
    std::atomic<uint32_t> videoId{0};
    std::atomic<uint32_t> voiceId{0};
    std::atomic<bool> videoAuth{false};
    std::atomic<bool> voiceAuth{false};
    // What took the pictures' link down last since the live start (0: nothing), and when
    // (steady-clock milliseconds; 0: never).
    std::atomic<int> videoLostError{0};
    std::atomic<int64_t> videoLostAt{0};

    std::recursive_mutex lanLock;
    std::atomic<uint32_t> lanId{0};
    std::atomic<bool> lanAuth{false};
    // Set by the first key frame over the direct link. While it is set, messages from the relay
    // sessions are dropped.
    std::atomic<bool> lanKeyFrame{false};
    // The port the direct link was last opened on, compared with each announcement so that a
    // repeated one does not reopen the link.
    std::atomic<int> lastLanPort{0};

    // Gates every delivery to the player; held while frames are delivered.
    std::mutex liveLock;
    bool live = false;
    ISCMSubscriberClient* client = nullptr;
    // Copied once per live start, so the tests, the sessions and the direct link of one play use
    // the same settings even if others are set meanwhile.
    RelayConfig config;

    SpeedContext videoCtx;
    SpeedContext voiceCtx;

    std::atomic<bool> logKeyFrames{true};
    std::atomic<bool> logFrames{false};
    std::atomic<bool> logAudio{false};
    std::atomic<bool> logQos{true};
};

RelayState& state() {
    static RelayState* s = new RelayState;
    return *s;
}

// Made before main, as the locks are.
[[maybe_unused]] RelayState& gStateAtStart = state();

// Live lock held.
void noteVideoLost(RelayState& st, int code) {
    st.videoLostError = code;
    st.videoLostAt = int64_t(comn::monotonicMs());
}

uint64_t wallMs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count());
}

// Reads no further than the array, so a field without a terminator is still bounded, then cuts to
// max. A relay id filling all 640 bytes gives 640 from strnlen and ends as 511 characters.
std::string boundedText(const char* field, size_t arraySize, size_t max) {
    size_t n = strnlen(field, arraySize);
    if (n > max) n = max;
    return std::string(field, n);
}

void logError(uint32_t id, const std::string& tag, const XNET_ERROR& e, uint32_t left) {
    printf("[%u%s] error %d (%s) @ %s:%d left_retry:%u\n", id, tag.c_str(), e.code,
           relay_core::errorText(e.code).c_str(), e.file, e.line, left);
}

void addLogCallbacks(XNET_CALLBACKS& cb, bool logConnecting) {
    cb.listening = [](uint32_t id, const std::string& tag, void*, int port) {
        printf("[%u%s] listen port %d\n", id, tag.c_str(), port);
    };
    cb.accepted = [](uint32_t id, const std::string& tag, void*, uint32_t newId, XNET_PARAM&,
                     const std::string& peer, int port) {
        printf("[%u%s] accepted newid:%u, from %s:%d\n", id, tag.c_str(), newId, peer.c_str(),
               port);
    };
    cb.destroyed = [](uint32_t id, const std::string& tag, void*) {
        printf("[%u%s] destroyed\n", id, tag.c_str());
    };
    if (logConnecting) {
        cb.connecting = [](uint32_t id, const std::string& tag, void*, const std::string& host,
                           int port) {
            printf("[%u%s] connecting %s:%d\n", id, tag.c_str(), host.c_str(), port);
        };
    }
    // This one is more than logging: it tells the socket layer where a message ends. Speed tests
    // and sessions both get it here, so a task set up without this function would lack its
    // framing.
    cb.framing = [](uint32_t, const std::string&, void*, const uint8_t* bytes, size_t n) {
        return relay_core::frameLength(bytes, n);
    };
}

struct Credentials {
    std::string serial;
    std::string signature;
    std::string relayId;
};

// Hands out copies, so the lock is released before a message is built and sent from them.
Credentials credentials() {
    RelayState& st = state();
    std::lock_guard<std::mutex> guard(st.credLock);
    return {st.serial, st.signature, st.relayId};
}

// The key and the encipher flag are read under one lock, so a sender does not pair a new key with
// an old flag. The receiving side passes null, as it hands the key to readMessage either way.
relay_core::MediaKey mediaKey(bool* encipher) {
    RelayState& st = state();
    std::lock_guard<std::mutex> guard(st.credLock);
    if (encipher != nullptr) *encipher = st.encipher;
    return relay_core::makeMediaKey(st.mediaKey);
}

// The same body serves relay sessions, speed probes and the direct link; the type tells them
// apart, and only the direct link leaves the relay id out.
void sendAuth(uint32_t id, uint16_t type, bool withRelayId) {
    const Credentials c = credentials();
    const std::vector<uint8_t> body =
        relay_core::buildAuthBody(c.serial, c.signature, c.relayId, withRelayId);
    const std::vector<uint8_t> message = relay_core::buildMessage(type, body);
    xnet_send(id, message.data(), static_cast<int>(message.size()));
}

// ---- sessions ----

XNET_ERROR onMediaMessage(uint32_t id, const std::string& tag, uint8_t* message, size_t length);
void onSessionConnected(RelayTaskKind kind, uint32_t id, const std::string& tag,
                        const std::string& peer, int port);
void onSessionError(RelayTaskKind kind, uint32_t id, const std::string& tag, const XNET_ERROR& e,
                    uint32_t left);
void onLanConnected(uint32_t id, const std::string& tag, const std::string& peer, int port);
void onLanError(uint32_t id, const std::string& tag, const XNET_ERROR& e, uint32_t left);

// Video and voice share handlers and differ by the captured kind. The direct link has its own,
// because its loss leads back to the relay instead of being reported to the player as a lost
// relay.
void addSessionCallbacks(XNET_CALLBACKS& cb, RelayTaskKind kind) {
    addLogCallbacks(cb, true);
    cb.queued = [](uint32_t id, const std::string& tag, void*, XNET_STATS& stats,
                   XNET_SENDQUEUE& queue) {
        relay_qos(id, tag, stats, queue, comn::monotonicMs(), state().logQos.load());
    };
    cb.message = [](uint32_t id, const std::string& tag, void*, uint8_t* message, size_t length) {
        return onMediaMessage(id, tag, message, length);
    };
    if (kind == RelayTaskKind::kLan) {
        cb.connected = [](uint32_t id, const std::string& tag, void*, const std::string& peer,
                          int port) { onLanConnected(id, tag, peer, port); };
        cb.error = [](uint32_t id, const std::string& tag, void*, const XNET_ERROR& e,
                      uint32_t left) { onLanError(id, tag, e, left); };
    } else {
        cb.connected = [kind](uint32_t id, const std::string& tag, void*, const std::string& peer,
                              int port) { onSessionConnected(kind, id, tag, peer, port); };
        cb.error = [kind](uint32_t id, const std::string& tag, void*, const XNET_ERROR& e,
                          uint32_t left) { onSessionError(kind, id, tag, e, left); };
    }
}

// Creates the session task of a context on one host; the caller holds the
// context's lock, so a clean-up cannot slip in between.
uint32_t createSession(SpeedContext& ctx, const std::string& host, int port) {
    const RelayTaskKind kind = ctx.voice ? RelayTaskKind::kVoice : RelayTaskKind::kVideo;
    XNET_PARAM p = ctx.sessionParam;
    p.tag = relay_task_tag(kind);
    p.hosts = {XNET_HOST{host, port}};
    p.keepalive = true;
    // The relay sends nothing on the talk-back session: only video falls silent.
    if (kind == RelayTaskKind::kVoice) p.silenceTimeout = std::chrono::milliseconds(0);
    addSessionCallbacks(p.callbacks, kind);
    // The id must be stored before the connected handler compares against it, or that handler
    // would take the session for a replaced one and send no auth.
    const uint32_t id = xnet_create(p);
    if (id == XNET_INVALID_ID) return 0;
    RelayState& st = state();
    if (ctx.voice) {
        st.voiceAuth = false;
        st.voiceId = id;
    } else {
        // The flag belongs to the former session and is cleared before the new id appears;
        // onSessionConnected sets it again.
        st.videoAuth = false;
        st.videoId = id;
        // Kept for onLanError, which reopens the video on this host without new speed tests.
        ctx.winnerHost = host;
        ctx.winnerPort = port;
    }
    return id;
}

void onSessionConnected(RelayTaskKind kind, uint32_t id, const std::string& tag,
                        const std::string& peer, int port) {
    RelayState& st = state();
    std::lock_guard<std::mutex> live(st.liveLock);
    const bool video = kind == RelayTaskKind::kVideo;
    // A task replaced or closed meanwhile says nothing more.
    if ((video ? st.videoId : st.voiceId).load() != id) return;
    printf("[%u%s] connected %s:%d\n", id, tag.c_str(), peer.c_str(), port);
    printf("[%u%s] send auth\n", id, tag.c_str());
    // The auth flag below records that this message went out, not that the relay accepted it; a
    // refusal arrives later as an error. After a drop, onSessionError clears the flag and the next
    // connect passes through here again.
    sendAuth(id, video ? relay_core::kTypeAuth : relay_core::kTypeVoiceAuth, true);
    (video ? st.videoAuth : st.voiceAuth) = true;
    // Only the video session is announced to the player; talk-back connects silently.
    if (video && st.live && st.client != nullptr) st.client->OnConnectedRelay();
}

void onSessionError(RelayTaskKind kind, uint32_t id, const std::string& tag, const XNET_ERROR& e,
                    uint32_t left) {
    logError(id, tag, e, left);
    RelayState& st = state();
    std::lock_guard<std::mutex> live(st.liveLock);
    auto& current = kind == RelayTaskKind::kVideo ? st.videoId : st.voiceId;
    if (current.load() != id) return;
    // Taking the flag with exchange means only the error that broke a working link is noted. If a
    // session drops and three reconnections then fail, the flag is already false for those three,
    // so the code and time of the drop remain.
    const bool wasLinked =
        (kind == RelayTaskKind::kVideo ? st.videoAuth : st.voiceAuth).exchange(false);
    if (kind == RelayTaskKind::kVideo && wasLinked) noteVideoLost(st, e.code);
    // The socket layer removes a task with no reconnection left.
    if (left > 0) return;
    // With the id at 0, playLive accepts a new start and late callbacks of this task no longer
    // match.
    current = 0;
    // Without its video session the live play shows nothing more: the player is told why.
    // A handler's result with flag 0 (a relay error without retry, an unreadable message)
    // forbade any reconnection; otherwise the reconnections ran out.
    if (kind == RelayTaskKind::kVideo && st.live && st.client != nullptr) {
        st.client->OnRelayLost(e.flag == 0 && e.code != 0 ? QUILLON_RELAY_LOST_REFUSED
                                                          : QUILLON_RELAY_LOST_RETRIES_USED_UP);
    }
}

// ---- the direct connection to the camera ----

// Live lock held.
void openLan(const std::string& host, int port) {
    RelayState& st = state();
    std::lock_guard<std::recursive_mutex> lan(st.lanLock);
    printf("lan [%s:%d]\n", host.c_str(), port);
    // The id is emptied before the task is closed, so anything the old link still reports fails
    // the id check and is ignored.
    const uint32_t old = st.lanId.exchange(0);
    if (old != 0) xnet_close(old);
    st.lanAuth = false;
    XNET_PARAM p = relay_task_param(RelayTaskKind::kLan, st.config);
    p.hosts = {XNET_HOST{host, port}};
    addSessionCallbacks(p.callbacks, RelayTaskKind::kLan);
    const uint32_t id = xnet_create(p);
    // The caller still holds the live lock, which onLanConnected and onLanError need too, so on
    // another thread they wait until the new id is stored here.
    st.lanId = id == XNET_INVALID_ID ? 0 : id;
}

void relayLanDestroy() {
    RelayState& st = state();
    std::lock_guard<std::recursive_mutex> lan(st.lanLock);
    printf("relay_lan_destroy\n");
    const uint32_t id = st.lanId.exchange(0);
    if (id != 0) xnet_close(id);
    st.lanAuth = false;
    // Were this left set, the next play would drop the relay's frames from the start. The port
    // below is reset for a similar reason: the camera may announce the same one again in the next
    // play.
    st.lanKeyFrame = false;
    st.lastLanPort = 0;
}

void onLanConnected(uint32_t id, const std::string& tag, const std::string& peer, int port) {
    RelayState& st = state();
    std::lock_guard<std::mutex> live(st.liveLock);
    if (st.lanId.load() != id) return;
    printf("[%u%s] connected %s:%d\n", id, tag.c_str(), peer.c_str(), port);
    // The player gets no message about this link, and the relay video goes on until the first
    // direct key frame arrives.
    sendAuth(id, relay_core::kTypeAuth, false);
    st.lanAuth = true;
}

void onLanError(uint32_t id, const std::string& tag, const XNET_ERROR& e, uint32_t left) {
    logError(id, tag, e, left);
    RelayState& st = state();
    std::lock_guard<std::mutex> live(st.liveLock);
    // The live lock comes first and the speed context's lock, further down, last. onSpeedError
    // relies on the same order; taking them the other way round could deadlock.
    std::lock_guard<std::recursive_mutex> lan(st.lanLock);
    if (st.lanId.load() != id) return;
    // Once its key frame closed the relay video, the direct link carries the pictures.
    if (st.lanAuth.exchange(false) && st.lanKeyFrame.load()) noteVideoLost(st, e.code);
    if (left > 0) return;
    // The direct connection is gone for good: back to the relay. The last
    // port stays, so the relay's repeated announcement does not reopen it at
    // once; the key-frame flag goes, or every relay frame would be dropped.
    st.lanId = 0;
    // The old value tells whether the direct link had closed the relay video. If it had not, the
    // relay session is still in charge of itself and needs no replacement.
    const bool relayClosed = st.lanKeyFrame.exchange(false);
    if (!relayClosed || !st.live || st.videoId.load() != 0) return;
    SpeedContext& ctx = st.videoCtx;
    std::lock_guard<std::recursive_mutex> guard(ctx.lock);
    // A port of 0 means no relay host has won since the start, so there is nothing to go back to.
    if (ctx.winnerPort == 0) return;
    const uint32_t video = createSession(ctx, ctx.winnerHost, ctx.winnerPort);
    printf("[%u%s] lan gone, relay video reopened:%u\n", id, tag.c_str(), video);
}

// ---- receiving ----

XNET_ERROR onMediaMessage(uint32_t id, const std::string& tag, uint8_t* message, size_t length) {
    // The message is read before the live lock is taken, so this work does not hold up a stop or
    // the other sessions. An error is returned to the socket layer, while an empty result lets the
    // session go on.
    const relay_core::MediaKey key = mediaKey(nullptr);
    relay_core::ReadResult r =
        relay_core::readMessage(message, length, key, static_cast<int>(id), tag.c_str());
    if (r.kind == relay_core::ReadResult::kError) return r.error;
    if (r.kind != relay_core::ReadResult::kMedia) return {};

    RelayState& st = state();
    // Held until the frame is delivered. stopLive takes the same lock, so the client cannot be
    // stopped and destroyed while its onFrame runs.
    std::lock_guard<std::mutex> live(st.liveLock);
    const bool fromLan = id == st.lanId.load();
    // Messages of a task that is no longer current are never delivered.
    if (!fromLan && id != st.videoId.load() && id != st.voiceId.load()) return {};
    const relay_core::MediaHeader& m = r.media;
    if (fromLan) {
        // Until its first key frame the direct link only runs alongside: its other messages, audio
        // included, are skipped while the relay goes on supplying the player.
        if (!st.lanKeyFrame.load()) {
            if (m.type != relay_core::kTypeKeyFrame) {
                printf("[%u%s] skip lan frame %d, because iframe has not arrived\n", id,
                       tag.c_str(), m.type);
                return {};
            }
            st.lanKeyFrame = true;
            // The changeover: the relay id goes to 0 before the task is closed, so its remaining
            // messages and errors are ignored and the closing is not reported as a lost relay. The
            // key frame itself goes on to the player below.
            const uint32_t video = st.videoId.exchange(0);
            st.videoAuth = false;
            if (video != 0) xnet_close(video);
        }
    } else if (st.lanKeyFrame.load()) {
        // The direct link has taken over, and letting the relay's copies through as well would
        // disturb the sequence check in onFrame.
        return {};
    }

    ISCMSubscriberClient* client = st.live ? st.client : nullptr;
    if (m.type == relay_core::kTypeKeyFrame) {
        // The delta is this machine's wall clock minus the message's timestamp, so it includes any
        // difference between the two clocks as well as the delay.
        printf("[%u%s] recv type %d, # %lld, %dx%d(%d), delta %d, render:%d, len %d\n", id,
               tag.c_str(), m.type, static_cast<long long>(m.sequence), m.width, m.height,
               m.resolution, static_cast<int>(wallMs() - m.timestamp),
               client != nullptr ? client->renderDepth() : 0, static_cast<int>(r.payloadLength));
    }
    if (client == nullptr) return {};
    client->onFrame(m.sequence, m.kind, m.keyFlag, r.payload, r.payloadLength, m.timestamp,
                    m.resolution, m.width, m.height);
    // Only the port is compared. With port 9000 in every message the link opens once; a later 9001
    // replaces it. The port is stored before opening, so a link that could not be created is not
    // tried again on each message.
    if (m.lanAddress != 0 && m.lanPort != 0 && m.lanPort != st.lastLanPort.load()) {
        st.lastLanPort = m.lanPort;
        openLan(relay_core::lanAddressText(m.lanAddress), m.lanPort);
    }
    return {};
}

// ---- speed tests ----

SpeedServer* findServer(SpeedContext& ctx, uint32_t id) {
    // Finished tests all carry 0, so looking up 0 would return one of them. The caller holds the
    // context's lock for as long as it uses the pointer.
    if (id == 0) return nullptr;
    for (SpeedServer& s : ctx.servers) {
        if (s.taskId == id) return &s;
    }
    return nullptr;
}

void onSpeedConnected(uint32_t id) {
    sendAuth(id, relay_core::kTypeSpeedProbe, true);
}

// Any answer counts, whatever it says. The first one to arrive wins and opens the session; later
// ones only have their latency logged.
XNET_ERROR onSpeedAnswer(SpeedContext& ctx, uint32_t id, const std::string& tag, size_t length) {
    {
        std::lock_guard<std::recursive_mutex> guard(ctx.lock);
        SpeedServer* s = findServer(ctx, id);
        if (s != nullptr) {
            // Cleared first, so the error that ends this test finds no server in onSpeedError and
            // is not counted as a failure.
            s->taskId = 0;
            // Measured from the common start in startKind, so connecting is included: a start at
            // 10000 and an answer at 10045 give 45 ms.
            s->latency = static_cast<int>(comn::monotonicMs() - s->startMs);
            printf("[%u%s] %s:%d latency %d ms, recv %d\n", id, tag.c_str(), s->host.c_str(),
                   s->port, s->latency, static_cast<int>(length));
            if (!ctx.cleaned) {
                ctx.cleaned = true;
                createSession(ctx, s->host, s->port);
            }
        }
    }
    // Whatever the answer held, the test is over.
    return XNET_MAKE_ERROR(kSpeedTestDone, 0);
}

// Context lock held.
bool allTestsFailed(SpeedContext& ctx) {
    if (ctx.cleaned || ctx.servers.empty()) return false;
    for (const SpeedServer& other : ctx.servers) {
        if (other.taskId != 0) return false;
    }
    return true;
}

void onSpeedError(SpeedContext& ctx, uint32_t id, const std::string& tag, const XNET_ERROR& e,
                  uint32_t left) {
    // A test ended by its answer did not fail.
    if (e.code != kSpeedTestDone) logError(id, tag, e, left);
    bool voice = false;
    {
        std::lock_guard<std::recursive_mutex> guard(ctx.lock);
        voice = ctx.voice;  // a new start rewrites the context under this lock
        SpeedServer* s = findServer(ctx, id);
        if (s == nullptr) return;  // answered already, or a test of an earlier start
        // A test with reconnections left keeps its id and therefore still counts as running. Once
        // a winner exists or a clean-up has run, it is closed instead of being left to retry.
        if (left == 0 || ctx.cleaned) {
            s->taskId = 0;
            xnet_close(id);
            if (ctx.cleaned) return;
        }
        if (!allTestsFailed(ctx)) return;
        printf("[%u%s] all test failed\n", id, tag.c_str());
    }
    // Pictures do not depend on talk-back, so its failed tests are only logged.
    if (voice) return;
    // No relay answered for video: the live play waits for nothing. The live lock comes
    // before the context's, so the failure is checked again under both.
    RelayState& st = state();
    // The context's lock was released above to keep the lock order. In that gap a stop may have
    // set cleaned or a new start may have filled the list with running tests; the second check
    // fails in both cases and nothing is reported.
    std::lock_guard<std::mutex> live(st.liveLock);
    std::lock_guard<std::recursive_mutex> guard(ctx.lock);
    if (allTestsFailed(ctx) && st.live && st.client != nullptr) {
        ctx.cleaned = true;  // told once
        st.client->OnRelayLost(QUILLON_RELAY_LOST_NO_ANSWER);
    }
}

XNET_PARAM speedTestParam(SpeedContext& ctx, const SpeedServer& server, const RelayConfig& config) {
    XNET_PARAM p = relay_task_param(RelayTaskKind::kSpeedTest, config);
    p.hosts = {XNET_HOST{server.host, server.port}};
    // The handlers get the context through this pointer. It lies inside the RelayState, which is
    // not destroyed, so it stays valid for tests that outlast a play.
    p.user = &ctx;
    addLogCallbacks(p.callbacks, false);
    p.callbacks.connected = [](uint32_t id, const std::string&, void*, const std::string&, int) {
        onSpeedConnected(id);
    };
    p.callbacks.message = [](uint32_t id, const std::string& tag, void* user, uint8_t*,
                             size_t length) {
        return onSpeedAnswer(*static_cast<SpeedContext*>(user), id, tag, length);
    };
    p.callbacks.error = [](uint32_t id, const std::string& tag, void* user, const XNET_ERROR& e,
                           uint32_t left) {
        onSpeedError(*static_cast<SpeedContext*>(user), id, tag, e, left);
    };
    return p;
}

// ---- start and clean-up ----

// Live lock held.
void startKind(bool voice, const Quillon_OpenParam& param, const std::vector<std::string>& relays,
               const XNET_PARAM& sessionParam) {
    RelayState& st = state();
    {
        // The credentials are set before any test is created, because a probe reads them as soon
        // as its connection stands.
        std::lock_guard<std::mutex> guard(st.credLock);
        st.serial = boundedText(param.sn, sizeof param.sn, kSerialMax);
        st.signature = boundedText(param.sig, sizeof param.sig, kSignatureMax);
        st.relayId = boundedText(param.relayId, sizeof param.relayId, kRelayIdMax);
        const std::string key = boundedText(param.play_key, sizeof param.play_key, kMediaKeyMax);
        if (key.empty()) {
            st.encipher = false;  // the key buffer stays as it was
        } else {
            // Zeroing first removes the tail of a longer former key: a 16-byte key after a 32-byte
            // one would otherwise keep the last 16 bytes of the old one.
            std::memset(st.mediaKey, 0, sizeof st.mediaKey);
            std::memcpy(st.mediaKey, key.data(), key.size());
            st.encipher = true;
        }
        // Secrets are logged by length only.
        printf("%s init sn=%s\n relayId=%s\n mediaKey=<%zu bytes>\n authKey=<%zu bytes>\n",
               voice ? "publisher" : "subscriber", st.serial.c_str(), st.relayId.c_str(),
               key.size(), st.signature.size());
    }

    SpeedContext& ctx = voice ? st.voiceCtx : st.videoCtx;
    const int* ports = voice ? st.config.voicePorts : st.config.videoPorts;
    // Held to the end of the function, so a handler on another thread finds the list complete and
    // the ids stored.
    std::lock_guard<std::recursive_mutex> guard(ctx.lock);
    ctx.sessionParam = sessionParam;
    ctx.publisher = voice;
    ctx.voice = voice;
    ctx.cleaned = false;
    ctx.servers.clear();
    ctx.winnerHost.clear();
    ctx.winnerPort = 0;
    const uint64_t now = comn::monotonicMs();
    for (const std::string& host : relays) {
        // Both ports of each host are tried: two hosts give four entries, the first host's pair
        // ahead of the second's.
        for (int i = 0; i < 2; ++i) {
            SpeedServer s;
            s.host = host;
            s.port = ports[i];
            s.startMs = now;
            ctx.servers.push_back(s);
        }
    }
    for (SpeedServer& s : ctx.servers) {
        const uint32_t id = xnet_create(speedTestParam(ctx, s, st.config));
        s.taskId = id == XNET_INVALID_ID ? 0 : id;
        printf("[%u%s] %s:%d begin\n", s.taskId, relay_task_tag(RelayTaskKind::kSpeedTest),
               s.host.c_str(), s.port);
    }
}

// Live lock held.
void relayCleanup() {
    RelayState& st = state();
    // The contexts come first. Once they are marked cleaned, no speed answer can create a session,
    // so the ids taken below are the last ones. In the other order, an answer could open a session
    // just after its id was emptied.
    st.videoCtx.clean();
    st.voiceCtx.clean();
    const uint32_t video = st.videoId.exchange(0);
    const uint32_t voice = st.voiceId.exchange(0);
    if (video != 0) xnet_close(video);
    if (voice != 0) xnet_close(voice);
    st.videoAuth = false;
    st.voiceAuth = false;
    relayLanDestroy();
}

// Builds one message and sends it on the voice or the video session. It runs without the live
// lock, so sending does not wait for a frame being delivered. Without an authenticated session the
// message is dropped, not kept for later.
void sendMedia(bool voiceSession, uint64_t sequence, int kind, int keyFlag, const uint8_t* payload,
               size_t length, uint64_t timeValue) {
    RelayState& st = state();
    const uint16_t type =
        relay_core::mediaTypeFor(static_cast<uint32_t>(kind), static_cast<uint32_t>(keyFlag));
    bool encipher = false;
    const relay_core::MediaKey key = mediaKey(&encipher);

    const size_t total = relay_core::kMediaHeaderSize + length;
    uint8_t stackBuffer[kStackMessageBytes];
    std::unique_ptr<uint8_t[]> heap;
    uint8_t* buffer = stackBuffer;
    // A total of 81920 bytes still fits the stack buffer; one byte more goes to the heap. If that
    // allocation fails, the buffer is null, nothing is built and the message is dropped.
    if (total > sizeof stackBuffer) {
        heap.reset(new (std::nothrow) uint8_t[total]);
        buffer = heap.get();
    }
    size_t built = 0;
    if (buffer != nullptr) {
        built = relay_core::buildMediaMessage(
            buffer, total, sequence, timeValue, static_cast<uint32_t>(kind),
            static_cast<uint32_t>(keyFlag), payload, length, encipher ? &key : nullptr);
    }
    uint32_t target = 0;
    if (built > 0) {
        const bool authenticated = voiceSession ? st.voiceAuth.load() : st.videoAuth.load();
        target = authenticated ? (voiceSession ? st.voiceId.load() : st.videoId.load()) : 0;
        // Any result but 1 counts as not sent. The target then becomes 0, which the log line shows
        // as an empty id.
        if (target != 0 && xnet_send(target, buffer, static_cast<int>(built)) != 1) target = 0;
    }

    const bool logIt = type == relay_core::kTypeKeyFrame ? st.logKeyFrames.load()
                       : type == relay_core::kTypeFrame  ? st.logFrames.load()
                                                         : st.logAudio.load();
    if (logIt) {
        const std::string to = target != 0 ? std::to_string(target) : std::string();
        printf("[%s] send type %d, # %d, %dx%d, len %d, %d K/s\n", to.c_str(), type,
               static_cast<int>(sequence), 0, 0, static_cast<int>(length),
               static_cast<int>(xnet_send_rate() / 1024));
    }
}

}  // namespace

// ---- the client ----

ISCMSubscriberClient::ISCMSubscriberClient(const Quillon_OpenParam& param, IRelayPlayer* player)
    : param_(param), player_(player) {
    // The whole array may be used here, so a list without a terminator is read to its end and no
    // further. "a,b" gives two relays, each tested on both ports.
    const std::string list = boundedText(param_.relays, sizeof param_.relays, sizeof param_.relays);
    comn::StringUtil::split(list, ",", relays_);
    for (size_t i = 0; i < relays_.size(); ++i) {
        printf("relayAddr[%zu]:%s\n", i, relays_[i].c_str());
    }
}

ISCMSubscriberClient::~ISCMSubscriberClient() {
    // Waits for a delivery in progress and takes this client out of the shared state, so no later
    // callback reaches a destroyed object.
    stopLive();
    printf("~ISCMSubscriberClient\n");
}

// Refuses while a relay video session exists. That id is also 0 when the direct link carries the
// pictures or the session was given up; the call then clears away what is left and starts anew.
bool ISCMSubscriberClient::playLive() {
    RelayState& st = state();
    const uint32_t existing = st.videoId.load();
    if (existing > 0) {
        printf("playLive error,task already exist:%u\n", existing);
        return false;
    }
    std::lock_guard<std::mutex> live(st.liveLock);
    relayCleanup();
    st.live = true;
    st.client = this;
    // The loss record covers one live play, so the former play's error must not show up in this
    // one.
    st.videoLostError = 0;
    st.videoLostAt = 0;
    st.config = relay_config();
    st.logAudio = true;
    XNET_PARAM sessionParam = relay_task_param(RelayTaskKind::kVideo, st.config);
    sessionParam.user = this;
    // Both kinds use the same relays and session settings; createSession adapts its copy to the
    // kind.
    startKind(false, param_, relays_, sessionParam);
    startKind(true, param_, relays_, sessionParam);
    printf("playLive\n");
    return true;
}

bool ISCMSubscriberClient::stopLive() {
    RelayState& st = state();
    printf("stopLive, video:%u, voice:%u\n", st.videoId.load(), st.voiceId.load());
    // This lock is not recursive and is held while the player receives packets and messages, so a
    // player that stops the client from inside such a call would deadlock.
    std::lock_guard<std::mutex> live(st.liveLock);
    // Another client's session is not this one's to end.
    if (st.client == this || st.client == nullptr) {
        st.live = false;
        st.client = nullptr;
        relayCleanup();
    }
    // Done even when another client owns the session. From here on onFrame and the message methods
    // of this client reach no player.
    player_ = nullptr;
    return true;
}

// The result is 0 even if the message was dropped, so a caller cannot learn from it whether the
// talk-back went out.
int ISCMSubscriberClient::sendTalk(uint64_t sequence, int kind, int keyFlag, const uint8_t* payload,
                                   size_t length, uint64_t timeValue) {
    sendMedia(true, sequence, kind, keyFlag, payload, length, timeValue);
    return 0;
}

void ISCMSubscriberClient::OnConnectedRelay() {
    printf("OnConnectedRelay\n");
    if (player_ != nullptr) player_->postMessage(QUILLON_MSG_RELAY_CONNECTED, 0, 0);
}

// Called with the live lock held, like the other calls into the player, so postMessage must not
// wait for anything that needs that lock.
void ISCMSubscriberClient::OnRelayLost(int cause) {
    printf("OnRelayLost cause:%d (%s)\n", cause, Quillon_RelayLostCauseText(cause));
    if (player_ != nullptr) player_->postMessage(QUILLON_MSG_RELAY_LOST, cause, 0);
}

int ISCMSubscriberClient::renderDepth() {
    return player_ != nullptr ? player_->renderQueueDepth() : 0;
}

void ISCMSubscriberClient::onFrame(uint64_t sequence, uint32_t kind, uint32_t keyFlag,
                                   uint8_t* payload, size_t length, uint64_t timestamp,
                                   int resolution, int width, int height) {
    comn::StreamPacket packet;
    if (kind == relay_core::kKindVideo) {
        // A gap makes the following frames undecodable until a key frame. After 41, a 43 starts
        // the wait and is dropped; a key frame 50 ends it, and 51 then passes as 50 + 1.
        if (sequence != lastSequence + 1) waitingKeyFrame = true;
        if (keyFlag != 0) waitingKeyFrame = false;
        // A nonzero resolution code decides alone, and the picture size is compared only when the
        // code is 0. The same code with another width therefore does not count as a change.
        const bool changed = resolution != 0 ? resolution != lastResolution
                                             : (width != lastWidth || height != lastHeight);
        if (changed) {
            lastWidth = width;
            lastHeight = height;
            lastResolution = resolution;
            if (player_ != nullptr) {
                // Posted ahead of the packet, so the player hears of the change before the first
                // picture of the new kind, even if this frame is then held back.
                player_->postMessage(QUILLON_MSG_STREAM_CHANGED, width, resolution);
            }
            // A frame that is not a key frame refers to pictures of the former stream, so a change
            // on such a frame starts a wait.
            if (keyFlag == 0) waitingKeyFrame = true;
        }
        if (waitingKeyFrame) {
            // Forgetting the position makes the check above fail again for a following frame
            // numbered other than 1, so the wait lasts until a key frame.
            lastSequence = 0;
            return;
        }
        lastSequence = sequence;
        packet.mediaType = comn::kMediaH264;
    } else if (kind == relay_core::kKindAudio) {
        // Audio skips the sequence and key-frame checks and leaves lastSequence alone, so it flows
        // on while video waits.
        packet.mediaType = comn::kMediaOpus;
    }
    if (player_ == nullptr) return;
    // The packet points at the received bytes; no copy is made here.
    packet.data = payload;
    packet.size = static_cast<int32_t>(length);
    // The checks above used the full number; the packet carries its low 32 bits, so 4294967297
    // arrives as 1.
    packet.seq = static_cast<uint32_t>(sequence);
    packet.isKey = keyFlag;
    packet.timestamp = static_cast<int64_t>(timestamp);
    player_->onPacket(packet, 1);
}

// Returns string literals, so the caller has nothing to free, and a value outside the three causes
// still gets a text.
extern "C" const char* Quillon_RelayLostCauseText(long cause) {
    switch (cause) {
        case QUILLON_RELAY_LOST_REFUSED:
            return "refused by the relay";
        case QUILLON_RELAY_LOST_RETRIES_USED_UP:
            return "reconnections used up";
        case QUILLON_RELAY_LOST_NO_ANSWER:
            return "no relay answered the speed tests";
        default:
            return "unknown cause";
    }
}

RelayStateView relay_state_view() {
    RelayState& st = state();
    // Waits for a delivery in progress, so this must not be called from inside one. Under the
    // lock, the loss code and its time come from the same loss.
    std::lock_guard<std::mutex> live(st.liveLock);
    RelayStateView v;
    v.videoTask = st.videoId.load();
    v.voiceTask = st.voiceId.load();
    v.lanTask = st.lanId.load();
    v.videoAuthenticated = st.videoAuth.load();
    v.voiceAuthenticated = st.voiceAuth.load();
    v.lanKeyFrame = st.lanKeyFrame.load();
    v.lanAuthenticated = st.lanAuth.load();
    v.videoLostError = st.videoLostError.load();
    v.videoLostAt = st.videoLostAt.load();
    v.lastLanPort = st.lastLanPort.load();
    v.live = st.live;
    return v;
}
