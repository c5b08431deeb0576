// Compares audio time stamps with a reference clock and says whether the
// audio thread should wait, go on, or drop what is queued.
#pragma once

#include <cstdint>

class AvSyncManager {
  public:
    AvSyncManager() = default;
    virtual ~AvSyncManager() = default;

    // > 0: wait that many ms; 0: go on; -1: audio is far behind, drop queued
    // packets up to dropTo.
    int check(int64_t timestamp, int kind, uint64_t& dropTo);

    uint64_t referenceClock = 0;
    uint64_t lastAudio = 0;
    int32_t enabled = 1;
    int32_t lagLimit = 2000;
    int32_t farLead = 4000;
};
