// Thinning of a session's send queue when the network falls behind.
#pragma once

#include <cstdint>
#include <string>

#include "engine/relay/xnet/xnet.h"

struct RelayQosCounts {
    size_t queued = 0;
    int iFrames = 0;
    int pFrames = 0;
    int audio = 0;
    uint64_t oldestAgeMs = 0;
};

// 0 nothing to do, 1 drop stale P frames, 2 drop every media message but the talk's marks.
int relay_qos_level(const RelayQosCounts& counts);

// Counters kept in the task's statistics block between two QoS lines.
struct RelayQosStats {
    uint64_t lastLineMs;
    uint32_t droppedI;
    uint32_t droppedP;
    uint32_t droppedAudio;
};

// The queued callback of the session and LAN tasks. Returns the level used.
int relay_qos(uint32_t id, const std::string& tag, XNET_STATS& stats, XNET_SENDQUEUE& queue,
              uint64_t nowMs, bool log);

// The message type of a queued buffer (0 when it is too short to tell).
uint16_t relay_buffer_type(const XNET_BUF& buf);

// A media message without payload: the start or end mark of a talk, never thinned out.
bool relay_buffer_is_mark(const XNET_BUF& buf);
