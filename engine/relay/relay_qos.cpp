#include "engine/relay/relay_qos.h"

#include <cstdio>

#include "engine/relay/relay_core.h"

namespace {

constexpr size_t kQosMinQueued = 11;
constexpr size_t kQosMaxQueued = 120;
constexpr int kQosMaxKeyFrames = 2;
constexpr uint64_t kQosLevel2AgeMs = 4000;
constexpr uint64_t kQosLevel1AgeMs = 1000;
constexpr uint64_t kQosStalePMs = 2000;
constexpr uint64_t kQosLineMs = 1000;

}  // namespace

uint16_t relay_buffer_type(const XNET_BUF& buf) {
    if (buf.length < 6 || !buf.data) return 0;
    return static_cast<uint16_t>((buf.data[4] << 8) | buf.data[5]);
}

// A talk's start and end marks are media messages without payload: they carry no sound to
// thin out, and a lost end mark leaves the camera's speaker waiting for more.
bool relay_buffer_is_mark(const XNET_BUF& buf) {
    const uint16_t type = relay_buffer_type(buf);
    return (type == relay_core::kTypeKeyFrame || type == relay_core::kTypeFrame ||
            type == relay_core::kTypeAudio) &&
           buf.length == relay_core::kMediaHeaderSize;
}

int relay_qos_level(const RelayQosCounts& c) {
    if (c.queued < kQosMinQueued) return 0;
    if (c.iFrames > kQosMaxKeyFrames || c.queued > kQosMaxQueued ||
        c.oldestAgeMs >= kQosLevel2AgeMs) {
        return 2;
    }
    return c.oldestAgeMs < kQosLevel1AgeMs ? 0 : 1;
}

int relay_qos(uint32_t id, const std::string& tag, XNET_STATS& block, XNET_SENDQUEUE& queue,
              uint64_t nowMs, bool log) {
    if (queue.size() < kQosMinQueued) return 0;
    RelayQosStats& stats = *block.as<RelayQosStats>();

    RelayQosCounts counts;
    counts.queued = queue.size();
    uint64_t oldest = nowMs;
    for (const XNET_BUF& buf : queue) {
        switch (relay_buffer_type(buf)) {
            case relay_core::kTypeKeyFrame:
                ++counts.iFrames;
                break;
            case relay_core::kTypeFrame:
                ++counts.pFrames;
                break;
            case relay_core::kTypeAudio:
                ++counts.audio;
                break;
            default:
                break;
        }
        if (buf.queuedAt < oldest) oldest = buf.queuedAt;
    }
    counts.oldestAgeMs = nowMs - oldest;
    const int level = relay_qos_level(counts);
    if (level == 0) return 0;

    for (auto it = queue.begin(); it != queue.end();) {
        const uint16_t type = relay_buffer_type(*it);
        bool drop = false;
        if (!it->sending()) {
            if (level == 1) {
                drop = type == relay_core::kTypeFrame && nowMs - it->queuedAt > kQosStalePMs;
            } else {
                drop = type != relay_core::kTypeAuth && type != relay_core::kTypeVoiceAuth &&
                       !relay_buffer_is_mark(*it);
            }
        }
        if (!drop) {
            ++it;
            continue;
        }
        if (type == relay_core::kTypeKeyFrame) {
            ++stats.droppedI;
        } else if (type == relay_core::kTypeFrame) {
            ++stats.droppedP;
        } else if (type == relay_core::kTypeAudio) {
            ++stats.droppedAudio;
        }
        it = queue.erase(it);
    }

    if (log && queue.size() != counts.queued && nowMs - stats.lastLineMs > kQosLineMs) {
        printf("[%u%s] qos level(%d) wifi_signal(%d), I:%d-%u, P:%d-%u, V:%d-%u\n", id, tag.c_str(),
               level, -1, counts.iFrames, stats.droppedI, counts.pFrames, stats.droppedP,
               counts.audio, stats.droppedAudio);
        stats.droppedI = stats.droppedP = stats.droppedAudio = 0;
        stats.lastLineMs = nowMs;
    }
    return level;
}
