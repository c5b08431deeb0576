// Helpers of the relay and interface tests: a simulated relay with the
// engine pointed at it, a capture of the engine's log lines, and recorders of
// what the engine delivers.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/quillon.h"
#include "engine/relay/ISCMSubscriberClient.h"
#include "engine/relay/relay_config.h"
#include "sim/relay/relay_server.h"

namespace relaytest {

// Polls pred every few milliseconds for up to timeoutMs.
bool eventually(const std::function<bool()>& pred, int timeoutMs);

// Sends standard output to a file while it lives, so that tests can read the
// engine's log lines; everything captured is echoed when it ends.
class StdoutCapture {
  public:
    StdoutCapture();
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    std::string text();
    size_t count(const std::string& needle);
    bool waitFor(const std::string& needle, int timeoutMs, size_t times = 1);
    // Lines holding needle, in order.
    std::vector<std::string> lines(const std::string& needle);

  private:
    int saved_ = -1;
    int fd_ = -1;
    std::string path_;
};

// Short waits for the local relay, so reconnection tests take milliseconds.
RelayConfig fastConfig(const sim::RelaySim& relay);

// Play parameters matching the relay's credentials.
Quillon_OpenParam openParam(const sim::RelaySim& relay, const std::string& relays = "127.0.0.1");

// A relay started with options; the engine's configuration points at it.
std::unique_ptr<sim::RelaySim> startRelay(sim::RelaySim::Options options = {});

struct Delivered {
    uint64_t sequence = 0;
    int mediaType = 0;
    bool key = false;
    size_t size = 0;
    int64_t timestamp = 0;
};

struct Message {
    long code = 0;
    long value1 = 0;
    long value2 = 0;
};

// A player that records what the relay client hands it.
class FakePlayer : public IRelayPlayer {
  public:
    int onPacket(const comn::StreamPacket& packet, int live) override;
    void postMessage(long code, long value1, long value2) override;

    std::vector<Delivered> packets();
    std::vector<Message> messages();
    size_t count(int mediaType);
    size_t messageCount(long code);
    void clear();
    // The next delivery holds the relay client's socket thread until release(), as a full
    // video queue would; waitHeld() answers once it is held.
    void hold();
    bool waitHeld(int timeoutMs);
    void release();

  private:
    std::mutex holdMutex_;
    std::condition_variable holdChanged_;
    bool holdNext_ = false;
    bool held_ = false;

    std::mutex mutex_;
    std::vector<Delivered> packets_;
    std::vector<Message> messages_;
};

struct EngineMessage {
    Quillon_Handle player = 0;
    long code = 0;
    long value1 = 0;
    long value2 = 0;
};

struct BandwidthReport {
    Quillon_Handle player = 0;
    int64_t videoBytes = 0;
    int64_t audioBytes = 0;
    int64_t videoFrames = 0;
    int64_t audioFrames = 0;
    int64_t rest = 0;  // sum of the five values that must be 0
    // When it came: the engine's report closes one period and opens the next.
    std::chrono::steady_clock::time_point at{};
};

// Records the engine's messages and bandwidth reports.
class EngineEvents {
  public:
    static EngineEvents& shared();
    static long onMessage(Quillon_Handle player, long code, long value1, long value2, void* user);
    static long onBandwidth(Quillon_Handle player, int64_t vb, int64_t ab, int64_t vf, int64_t af,
                            int64_t r0, int64_t r1, int64_t r2, int64_t r3, int64_t r4);

    void clear();
    std::vector<EngineMessage> messages();
    size_t count(long code, Quillon_Handle player = 0);
    bool waitCount(long code, size_t n, int timeoutMs, Quillon_Handle player = 0);
    std::vector<BandwidthReport> reports();

  private:
    std::mutex mutex_;
    std::vector<EngineMessage> messages_;
    std::vector<BandwidthReport> reports_;
};

// Pulls pictures the way the drawing view does, on its own thread.
class Renderer {
  public:
    Renderer();
    ~Renderer();
    uint64_t frames() const { return frames_.load(); }
    int lastWidth() const { return width_.load(); }
    int lastHeight() const { return height_.load(); }
    // Called on the renderer's thread for every picture pulled.
    void setHook(std::function<void(const Quillon_MediaFrame&)> hook);

  private:
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> frames_{0};
    std::atomic<int> width_{0};
    std::atomic<int> height_{0};
    std::mutex hookMutex_;
    std::function<void(const Quillon_MediaFrame&)> hook_;
    std::thread thread_;
};

}  // namespace relaytest
