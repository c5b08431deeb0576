#pragma once

// One live session through the engine's Quillon_ functions, driven the way the live view
// drives it: open with the service's play parameters, start live play, set audio decoding
// and talk-back encoding to 48000 Hz mono, pull pictures on a drawing thread of its own,
// and count what arrives. Engine callbacks only update counters here; nothing calls back
// into the engine from inside them.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/quillon.h"

namespace okavo {

struct PlayParameters {
    std::string sn;
    std::string playKey;
    std::string sig;
    std::string relays;  // hosts joined by ","
    std::string relayId;
};

struct LiveStats {
    uint64_t framesDecoded = 0;  // engine picture messages
    uint64_t framesShown = 0;    // pictures the drawing thread pulled
    uint64_t framesDropped = 0;  // gaps in the sequence numbers of the pictures shown
    int width = 0;
    int height = 0;
    bool relayLinked = false;
    long relayLostCause = 0;  // the engine gave the relay up for this cause; 0 while it has not
    // The relay link as watchRelay() last saw it: whether pictures and talk-back can flow,
    // and, once it found the pictures' link down after the first picture, when the engine
    // saw that loss happen and what took it down last (the engine reconnects on its own
    // meanwhile).
    bool videoLinked = false;
    bool voiceLinked = false;
    std::optional<std::chrono::steady_clock::time_point> relayLostAt;
    std::optional<std::chrono::steady_clock::time_point> lastPictureAt;
    int relayLostError = 0;
    std::string relayLostText;
    int64_t recordSeconds = -1;  // last recording progress message
    bool recordEnded = false;
    double averageKbps = 0;  // video and sound, over the bandwidth reports
    double lastKbps = 0;
    size_t reports = 0;
};

class LiveSession {
  public:
    LiveSession();
    ~LiveSession();
    LiveSession(const LiveSession&) = delete;
    LiveSession& operator=(const LiveSession&) = delete;

    // Fills the open block; false with the reason when a value does not fit its field.
    static bool makeOpenParam(const PlayParameters& p, Quillon_OpenParam* out, std::string* error);

    // Starts the drawing thread, opens the engine player and starts live play with sound.
    // False with the reason when the engine refuses.
    bool open(const PlayParameters& p, std::string* error);
    // Stops sound and play and closes the player, then ends the drawing thread.
    void close();
    Quillon_Handle handle() const { return handle_; }
    // The engine started its sound output.
    bool soundOn() const { return soundOn_; }

    LiveStats stats() const;
    // Reads the engine's relay link into the figures; the caller's thread, as often as it
    // wants to know.
    void watchRelay();
    // When the drawing thread pulled its first picture; none before it.
    std::optional<std::chrono::steady_clock::time_point> firstPictureAt() const;

    // Sends `seconds` of a sine tone as talk-back, paced as a microphone delivers it,
    // between the start and end marks. Returns the number of buffers sent.
    int talkTone(double hz, double seconds);

  private:
    static long onMessage(Quillon_Handle player, long code, long value1, long value2, void* user);
    static long onBandwidth(Quillon_Handle player, int64_t videoBytes, int64_t audioBytes,
                            int64_t videoFrames, int64_t audioFrames, int64_t, int64_t, int64_t,
                            int64_t, int64_t);
    void drawLoop();

    Quillon_Handle handle_ = 0;
    bool soundOn_ = false;
    std::atomic<bool> drawing_{false};
    std::thread drawer_;

    mutable std::mutex mutex_;
    LiveStats stats_;
    std::optional<std::chrono::steady_clock::time_point> firstPicture_;
    int64_t lastSeq_ = -1;
    double kbpsSum_ = 0;
};

}  // namespace okavo
