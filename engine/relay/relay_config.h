// Where the relay sessions connect and how their tasks time out and
// reconnect. The defaults are the service's; a local relay (tests, the demo)
// sets its own ports and may shorten the waits.
#pragma once

#include <chrono>
#include <cstdint>

#include "engine/relay/xnet/xnet.h"

enum class RelayTaskKind { kSpeedTest, kVideo, kVoice, kLan };

struct RelayTaskTiming {
    std::chrono::milliseconds stallTimeout;
    std::chrono::milliseconds connectTimeout;
    uint32_t reconnections;
    std::chrono::milliseconds longDelay;
    std::chrono::milliseconds shortDelay;
    uint32_t shortCount;
};

struct RelayConfig {
    // Every relay host is tried on both ports of the session's kind.
    int videoPorts[2] = {80, 8081};
    int voicePorts[2] = {443, 444};
    RelayTaskTiming speedTest{std::chrono::seconds(20), std::chrono::seconds(11), 5,
                              std::chrono::seconds(1),  std::chrono::seconds(0),  2};
    RelayTaskTiming session{std::chrono::seconds(20), std::chrono::seconds(11), 100,
                            std::chrono::seconds(5),  std::chrono::seconds(1),  20};
    RelayTaskTiming lan{std::chrono::seconds(20), std::chrono::seconds(11), 5,
                        std::chrono::seconds(5),  std::chrono::seconds(1),  20};
};

// Takes effect at the next live start.
void relay_set_config(const RelayConfig& config);
RelayConfig relay_config();

// Tag, time-outs, reconnection policy and keep-alive of a task kind; hosts
// and callbacks are the caller's.
XNET_PARAM relay_task_param(RelayTaskKind kind, const RelayConfig& config);
const char* relay_task_tag(RelayTaskKind kind);
