#pragma once

#include <cstdint>
#include <ctime>

namespace comn {

// Milliseconds on the monotonic clock: every wait, time-out and interval in
// the engine is measured on it, so a wall-clock jump never stretches a wait.
inline uint64_t monotonicMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

// Absolute monotonic deadline ms from now, for pthread waits on a
// CLOCK_MONOTONIC condition.
inline timespec deadlineAfterMs(uint64_t ms) {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    ts.tv_sec += static_cast<time_t>(ms / 1000);
    ts.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    if (ts.tv_nsec > 999999999L) {
        ts.tv_sec += 1;
        ts.tv_nsec -= 1000000000L;
    }
    return ts;
}

}  // namespace comn
