#include "engine/relay/relay_config.h"

#include <mutex>

namespace {

std::mutex& configLock() {
    static std::mutex lock;
    return lock;
}

RelayConfig& current() {
    static RelayConfig config;
    return config;
}

}  // namespace

void relay_set_config(const RelayConfig& config) {
    std::lock_guard<std::mutex> lock(configLock());
    current() = config;
}

RelayConfig relay_config() {
    std::lock_guard<std::mutex> lock(configLock());
    return current();
}

const char* relay_task_tag(RelayTaskKind kind) {
    switch (kind) {
        case RelayTaskKind::kSpeedTest:
            return ".T";
        case RelayTaskKind::kVideo:
            return ".V";
        case RelayTaskKind::kVoice:
            return ".A";
        case RelayTaskKind::kLan:
            return ".L";
    }
    return "";
}

XNET_PARAM relay_task_param(RelayTaskKind kind, const RelayConfig& config) {
    const RelayTaskTiming& t = kind == RelayTaskKind::kSpeedTest ? config.speedTest
                               : kind == RelayTaskKind::kLan     ? config.lan
                                                                 : config.session;
    XNET_PARAM p;
    p.tag = relay_task_tag(kind);
    p.stallTimeout = t.stallTimeout;
    // A speed test waits for its answer and a video source streams: the same limit holds
    // for a peer that stays quiet. The relay sends nothing on the talk-back session.
    p.silenceTimeout =
        kind == RelayTaskKind::kVoice ? std::chrono::milliseconds(0) : t.stallTimeout;
    p.connectTimeout = t.connectTimeout;
    p.reconnections = t.reconnections;
    p.longDelay = t.longDelay;
    p.shortDelay = t.shortDelay;
    p.shortCount = t.shortCount;
    p.keepalive = kind != RelayTaskKind::kSpeedTest;
    return p;
}
