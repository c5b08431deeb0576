/*
 * Runs one player from opening to closing while a drawing thread pulls its pictures and engine
 * callbacks report on it. Both write their figures under mutex_, and stats() hands out a copy
 * taken under the same lock. The first picture pulled is the turning point: bandwidth reports and
 * relay losses count only after it. handle_ is not under the lock, so open(), close(),
 * watchRelay() and talkTone() must not overlap. One atomic pointer leads the bandwidth callback to
 * its session, so the session opened last receives those reports.
 */
#include "cmd/live_session.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/quillon_tools.h"

namespace okavo {

namespace {

// The bandwidth callback brings no user pointer; the engine holds one player at a time.
std::atomic<LiveSession*> gCurrent{nullptr};

bool copyField(char* field, size_t size, const std::string& value, const char* name,
               std::string* error) {
    // One byte is kept for the terminating zero: a 32-byte field takes at most 31. A value with a
    // zero byte inside is refused too, since a reader of C strings would see only the part before
    // it.
    if (value.size() >= size || value.find('\0') != std::string::npos) {
        if (error) {
            *error = std::string("the play parameter \"") + name + "\" does not fit (" +
                     std::to_string(value.size()) + " bytes, at most " + std::to_string(size - 1) +
                     ")";
        }
        return false;
    }
    std::memcpy(field, value.c_str(), value.size() + 1);
    return true;
}

// Wall-clock time, which can jump when the clock is set. It only stamps talk-back buffers; pacing
// and the session's own times use the steady clock.
uint64_t wallMs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count());
}

}  // namespace

LiveSession::LiveSession() = default;

// close() joins the drawing thread; destroying a std::thread that is still joinable would end the
// process.
LiveSession::~LiveSession() {
    close();
}

bool LiveSession::makeOpenParam(const PlayParameters& p, Quillon_OpenParam* out,
                                std::string* error) {
    std::memset(out, 0, sizeof *out);
    // The chain stops at the first value that does not fit, so the error names that one and the
    // fields after it stay zero.
    return copyField(out->sn, sizeof out->sn, p.sn, "sn", error) &&
           copyField(out->play_key, sizeof out->play_key, p.playKey, "playKey", error) &&
           copyField(out->sig, sizeof out->sig, p.sig, "sig", error) &&
           copyField(out->relays, sizeof out->relays, p.relays, "relay", error) &&
           copyField(out->relayId, sizeof out->relayId, p.relayId, "relayId", error);
}

bool LiveSession::open(const PlayParameters& p, std::string* error) {
    Quillon_OpenParam param;
    if (!makeOpenParam(p, &param, error)) return false;

    Quillon_Init();
    // Set before the player is opened, so that messages sent during opening are counted as well.
    Quillon_SetMsgCallBack(&LiveSession::onMessage, this);
    gCurrent.store(this);
    // The drawing loop runs before the player exists, as the live view's does.
    drawing_.store(true);
    drawer_ = std::thread([this] { drawLoop(); });

    handle_ = Quillon_Open(&param);
    if (handle_ == 0) {
        if (error) *error = "the engine gave no player handle";
        // With handle_ still 0, close() skips the player calls but still ends the drawing thread
        // and withdraws the callback.
        close();
        return false;
    }
    if (int rc = Quillon_Play_Live(handle_); rc != 0) {
        if (error) *error = "the engine refused live play (" + std::to_string(rc) + ")";
        close();
        return false;
    }
    // Reports each second's figures, so their mean is the session's average.
    Quillon_SetBDCallBack(handle_, 1, &LiveSession::onBandwidth, nullptr);
    Quillon_SetAudioDecode(handle_, 48000, 1);
    Quillon_SetAudioEncode(handle_, 48000, 1, 25);
    // Sound that does not start is no failure: the session goes on and soundOn() tells the caller.
    soundOn_ = Quillon_PlaySound(handle_) == 0;
    return true;
}

// Also serves as the undo of a half-finished open(). A second call finds no handle, no thread to
// join and gCurrent no longer pointing here, so it changes nothing. The figures stay readable
// afterwards.
void LiveSession::close() {
    if (handle_ != 0) {
        Quillon_StopSound(handle_);
        Quillon_Stop(handle_);
        Quillon_Close(handle_);
        handle_ = 0;
    }
    drawing_.store(false);
    if (drawer_.joinable()) drawer_.join();
    // If another session has opened since, the message callback is that session's and must stay.
    // The exchange below likewise clears gCurrent only while it points here; it needs the local
    // copy because it writes the value found into it on a mismatch.
    if (gCurrent.load() == this) Quillon_SetMsgCallBack(nullptr, nullptr);
    LiveSession* self = this;
    gCurrent.compare_exchange_strong(self, nullptr);
}

LiveStats LiveSession::stats() const {
    std::lock_guard lock(mutex_);
    return stats_;
}

void LiveSession::watchRelay() {
    if (handle_ == 0) return;
    Quillon_RelayLink link{};
    // The engine is asked before the lock is taken, so a callback waiting for mutex_ is not held
    // up by this call.
    Quillon_GetRelayLink(&link);
    std::lock_guard lock(mutex_);
    stats_.videoLinked = link.videoLinked != 0;
    stats_.voiceLinked = link.voiceLinked != 0;
    const bool down = !stats_.videoLinked || stats_.relayLostCause != 0;
    // Before the first picture the link is still being made, not lost.
    if (!firstPicture_ || !down) return;
    // The time is set once and later losses leave it alone, whereas the error below is refreshed
    // on each look that finds the link down.
    if (!stats_.relayLostAt) {
        // When the engine saw it go, not when this looked; a loss it noted before the first
        // picture is not this one. The engine stamps whole milliseconds, so a loss within the
        // millisecond of the first picture reads as at that picture.
        const std::chrono::steady_clock::time_point lostAt{
            std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                std::chrono::milliseconds(link.lostAt))};
        // With the first picture at 5000.4 ms, a stamp of 5000 passes, as 5001 is later, and is
        // raised to 5000.4. A stamp of 4999 fails, and the present time is used instead.
        stats_.relayLostAt =
            link.lostAt != 0 && lostAt + std::chrono::milliseconds(1) > *firstPicture_
                ? std::max(lostAt, *firstPicture_)
                : std::chrono::steady_clock::now();
    }
    if (link.lostError != 0) {
        stats_.relayLostError = link.lostError;
        stats_.relayLostText = link.lostErrorText;
    }
}

std::optional<std::chrono::steady_clock::time_point> LiveSession::firstPictureAt() const {
    std::lock_guard lock(mutex_);
    return firstPicture_;
}

// Blocks the caller for about the length of the tone. The length is rounded to whole 40 ms
// buffers: 2 seconds make 50. Without an open player it returns 0.
int LiveSession::talkTone(double hz, double seconds) {
    if (handle_ == 0) return 0;
    constexpr int kRate = 48000;
    constexpr int kSamples = 1920;  // 40 ms, one microphone buffer
    const int buffers = static_cast<int>(std::lround(seconds * 25));
    std::vector<int16_t> pcm(kSamples);
    Quillon_SendTalkAudio(handle_, 0, 2, 0, nullptr, 0, 1);
    auto next = std::chrono::steady_clock::now();
    int64_t sample = 0;
    int sent = 0;
    for (int b = 0; b < buffers; ++b) {
        // The sample count runs on across buffers, so the sine has no jump where one ends and the
        // next begins.
        for (int i = 0; i < kSamples; ++i, ++sample) {
            pcm[i] = static_cast<int16_t>(8000.0 * std::sin(2.0 * M_PI * hz * sample / kRate));
        }
        if (Quillon_SendTalkAudio(handle_, b + 1, 2, 0, pcm.data(),
                                  static_cast<int>(pcm.size() * sizeof(int16_t)), wallMs()) == 0) {
            ++sent;
        }
        // Each deadline is counted from the last one, not from now, so time spent computing and
        // sending does not add up to drift. A refused buffer still takes its 40 ms but is left out
        // of the result.
        next += std::chrono::milliseconds(40);
        std::this_thread::sleep_until(next);
    }
    Quillon_SendTalkAudio(handle_, 0, 2, 0, nullptr, 0, 0);
    return sent;
}

long LiveSession::onMessage(Quillon_Handle, long code, long value1, long, void* user) {
    auto* self = static_cast<LiveSession*>(user);
    if (self == nullptr) return 0;
    std::lock_guard lock(self->mutex_);
    switch (code) {
        case QUILLON_MSG_VIDEO_FRAME:
            ++self->stats_.framesDecoded;
            break;
        case QUILLON_MSG_RELAY_CONNECTED:
            self->stats_.relayLinked = true;
            break;
        case QUILLON_MSG_RELAY_LOST:
            self->stats_.relayLostCause = value1;
            break;
        case QUILLON_MSG_RECORD_PROGRESS:
            self->stats_.recordSeconds = value1;
            break;
        case QUILLON_MSG_RECORD_ENDED:
            self->stats_.recordEnded = true;
            break;
        default:
            break;
    }
    return 0;
}

long LiveSession::onBandwidth(Quillon_Handle, int64_t videoBytes, int64_t audioBytes, int64_t,
                              int64_t, int64_t, int64_t, int64_t, int64_t, int64_t) {
    LiveSession* self = gCurrent.load();
    if (self == nullptr) return 0;
    std::lock_guard lock(self->mutex_);
    // Bytes become kilobits: as each report covers one second, 125000 bytes give 1000 kbps.
    // Another report interval in open() would need a division here.
    const double kbps = static_cast<double>(videoBytes + audioBytes) * 8.0 / 1000.0;
    // Reports before the first picture only measure the wait for it.
    if (!self->firstPicture_) return 0;
    self->kbpsSum_ += kbps;
    ++self->stats_.reports;
    self->stats_.lastKbps = kbps;
    // A plain mean over the reports: 400 and then 600 give 500.
    self->stats_.averageKbps = self->kbpsSum_ / static_cast<double>(self->stats_.reports);
    return 0;
}

void LiveSession::drawLoop() {
    while (drawing_.load()) {
        Quillon_MediaFrame frame{};
        const int rc = Quillon_PopMediaFrame(200, &frame);
        if (rc == 0) {
            {
                std::lock_guard lock(mutex_);
                const auto now = std::chrono::steady_clock::now();
                if (!firstPicture_) firstPicture_ = now;
                stats_.lastPictureAt = now;
                ++stats_.framesShown;
                stats_.width = frame.width;
                stats_.height = frame.height;
                // A new session may start its numbers again; only forward gaps are losses.
                if (lastSeq_ >= 0 && frame.seq > lastSeq_ + 1) {
                    stats_.framesDropped += static_cast<uint64_t>(frame.seq - lastSeq_ - 1);
                }
                lastSeq_ = frame.seq;
            }
            // Each picture pulled is given back once, after its fields are read and outside the
            // lock, so the callbacks and stats() need not wait for the release.
            Quillon_ReleaseMediaFrame(&frame);
        } else if (rc == -3) {
            // Play is stopped: the pull answers at once, so pace the loop.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
}

}  // namespace okavo
