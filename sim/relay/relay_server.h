// A simulated relay on loopback, on ports the kernel picks. It answers speed
// probes, authenticates video and voice sessions, streams a camera's H.264
// and Opus as enciphered media messages, records talk-back, and plays the
// camera's direct connection on the home network. Tests script delays,
// refusals and broken messages.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/relay/relay_media.h"

namespace sim {

enum class RelayPortKind { kVideo, kVoice, kLan };

enum class RelayVideoFault {
    kSequenceGap,       // one sequence number is skipped
    kResolutionChange,  // the other picture size from its key frame, and the next resolution code
    kBadMagic,          // a message with a wrong magic
    kOverLength,        // a header announcing 0x800001 body bytes
    kShortMedia,        // a media message of 30 bytes
    kEncryptMagic2,     // a media message with encryption magic 2
    kAbruptClose,       // the connection is closed without a word
};

enum class RelayProbeAnswer {
    kNoError,  // an error message with code 0
    kError,    // error 20001 with retry 0
    kSilent,   // nothing
};

struct RelayProbe {
    std::string host;
    int port = 0;
    std::string serial;
    std::string signature;
    std::string relayId;
};

struct RelayAuth {
    RelayPortKind kind = RelayPortKind::kVideo;
    std::string host;
    int port = 0;
    std::string serial;
    std::string signature;
    std::string relayId;
    bool hasRelayId = false;
    bool accepted = false;
};

struct RelayTalkPacket {
    uint16_t type = 0;
    uint64_t sequence = 0;
    uint64_t time = 0;
    uint32_t kind = 0;
    uint32_t key = 0;
    uint32_t encryptMagic = 0;
    RelayBytes payload;  // deciphered
    bool authenticated = false;
};

struct RelaySentFrame {
    RelayPortKind via = RelayPortKind::kVideo;
    uint64_t sequence = 0;
    uint64_t timestamp = 0;  // as sent, wall-clock milliseconds
    bool key = false;
    size_t bytes = 0;
    uint64_t monotonicNs = 0;
};

class RelaySim {
  public:
    struct Options {
        // Loopback addresses to listen on, each on the same ports.
        std::vector<std::string> hosts{"127.0.0.1"};
        std::string serial = "OKV-SIM-0001";
        std::string signature = "sig:Zm9vYmFyYmF6cXV4LXNpbS1yZWxheS1zaWduYXR1cmU";
        std::string relayId = "relay-sim-7";
        std::string playKey = "k3y-0f-the-s1m-relay-play-sessio";
        bool checkAuth = true;  // refuse other credentials with 20003, no retry
        bool encrypt = true;
        int width = 320;
        int height = 240;
        int altWidth = 160;  // the picture size a resolution change moves to
        int altHeight = 120;
        int fps = 25;
        int gop = 25;
        int frames = 50;         // pictures encoded; they loop
        int resolutionCode = 0;  // 0: the camera reports none; else its first code
        bool audio = true;
        int toneHz = 440;
        int audioFrameMs = 20;
        bool lanCamera = true;  // listen as the camera on the home network
    };

    RelaySim();
    explicit RelaySim(Options options);
    ~RelaySim();
    RelaySim(const RelaySim&) = delete;
    RelaySim& operator=(const RelaySim&) = delete;

    bool start(std::string* error = nullptr);
    void stop();

    const Options& options() const { return options_; }
    int videoPort(int i) const { return videoPorts_[i]; }
    int voicePort(int i) const { return voicePorts_[i]; }
    int lanPort() const { return lanPort_; }
    const RelayVideo& video() const { return video_; }
    const std::vector<RelayBytes>& tone() const { return tone_; }

    // Scripting; each takes effect at once.
    void setProbeDelay(const std::string& host, int port, int ms);  // port 0: all of the host
    // As a probe delay: the answers wait for releaseProbeAnswers(), so a test decides which
    // answer comes first however slowly the machine runs.
    static constexpr int kProbeAnswerHeld = -1;
    // Sends every held answer now and holds none from here on.
    void releaseProbeAnswers();
    void setProbeAnswer(RelayProbeAnswer answer);
    // The next `times` authentications of the kind get an error message.
    void refuseAuth(RelayPortKind kind, uint32_t code, int retry, int times = 1);
    // Applied at the next video frame of a session.
    void injectVideoFault(RelayVideoFault fault);
    void closeVideoSessions();
    void closeVoiceSessions();
    // Sessions of the kind stay open and keep reading but send nothing more (true), as a
    // relay that hangs; false: they stream again.
    void setSilent(RelayPortKind kind, bool silent);
    // Sessions of the kind send at most `bytes` bytes every `everyMs`, as a relay behind a
    // very slow link; 0 bytes: at full speed again.
    void setTrickle(RelayPortKind kind, size_t bytes, int everyMs);
    // Writes made under a trickle so far.
    uint64_t trickledWrites();
    // Video frames announce the camera at 127.0.0.1 on lanPort().
    void setLanAnnouncement(bool on);
    // The camera's direct link drops: its connections close, it stops listening.
    void dropLan();
    void stopListening(RelayPortKind kind);
    void setFps(int fps);
    // The camera's resolution setting (0 super, 1 fluent, 3 high definition): fluent streams
    // at the other picture size, the others at the first, from a key frame, on every video
    // session now and later; a camera that reports codes sends 1, 2 or 3 with them.
    void setResolution(int resolution);
    // Called on the relay's thread for every video frame it sends.
    void setSentHook(std::function<void(const RelaySentFrame&)> hook);

    // What the relay saw.
    std::vector<RelayProbe> probes();
    std::vector<RelayAuth> auths();
    std::vector<RelayTalkPacket> talkback();
    size_t authCount(RelayPortKind kind, bool acceptedOnly = true);
    uint64_t framesSent(RelayPortKind via);
    size_t openSessions(RelayPortKind kind);
    size_t connectionsAccepted(RelayPortKind kind);

    // Polls pred until it holds or timeoutMs pass.
    static bool waitUntil(const std::function<bool()>& pred, int timeoutMs);

  private:
    struct Conn;
    struct Listener {
        int fd = -1;
        RelayPortKind kind = RelayPortKind::kVideo;
        std::string host;
        int port = 0;
    };

    bool bindAll(std::string* error);
    bool bindKind(RelayPortKind kind, int* ports, int count, std::string* error);
    void loop();
    void accept(const Listener& l);
    void readConn(Conn& c);
    void handle(Conn& c, const uint8_t* msg, size_t n);
    void onAuth(Conn& c, RelayPortKind kind, const uint8_t* msg, size_t n);
    void streamDue(Conn& c, uint64_t now);
    void sendVideo(Conn& c, uint64_t now);
    void sendAudio(Conn& c);
    bool applyFault(Conn& c, RelayVideoFault fault);
    void queue(Conn& c, const RelayBytes& bytes);
    void writeConn(Conn& c);
    void wake();
    int probeDelay(const std::string& host, int port) const;

    Options options_;
    RelayVideo video_;
    RelayVideo alt_;
    std::vector<RelayBytes> tone_;
    std::vector<uint8_t> key_;
    int videoPorts_[2] = {0, 0};
    int voicePorts_[2] = {0, 0};
    int lanPort_ = 0;

    std::mutex mutex_;
    std::vector<Listener> listeners_;
    std::vector<int> heldPorts_;  // ports that stopped listening, still bound
    std::vector<std::unique_ptr<Conn>> conns_;
    std::map<std::string, int> probeDelays_;
    RelayProbeAnswer probeAnswer_ = RelayProbeAnswer::kNoError;
    struct Refusal {
        uint32_t code;
        int retry;
        int times;
    };
    std::map<RelayPortKind, Refusal> refusals_;
    std::deque<RelayVideoFault> faults_;
    bool announceLan_ = false;
    int fps_ = 25;
    bool altSize_ = false;  // the resolution setting streams the other picture size
    int code_ = 0;          // the resolution code new sessions start with
    std::function<void(const RelaySentFrame&)> sentHook_;
    std::vector<RelayProbe> probes_;
    std::vector<RelayAuth> auths_;
    std::vector<RelayTalkPacket> talk_;
    std::map<RelayPortKind, uint64_t> framesSent_;
    std::map<RelayPortKind, size_t> accepted_;
    std::map<RelayPortKind, bool> silent_;
    struct Trickle {
        size_t bytes = 0;
        uint64_t everyNs = 0;
    };
    std::map<RelayPortKind, Trickle> trickles_;
    uint64_t trickled_ = 0;

    int wakeFd_ = -1;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace sim
