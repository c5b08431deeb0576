#include "engine/decoder/AvSyncManager.h"

int AvSyncManager::check(int64_t timestamp, int kind, uint64_t& dropTo) {
    lastAudio = static_cast<uint64_t>(timestamp);
    dropTo = referenceClock;
    if (enabled == 0) return 0;
    const int64_t d = static_cast<int64_t>(referenceClock) - timestamp;
    if (d > lagLimit) return -1;
    if (d >= -static_cast<int64_t>(lagLimit)) return 0;
    const int base = 39 - kind;
    return d <= -static_cast<int64_t>(farLead) ? base + base / 2 : base + base / 4;
}
