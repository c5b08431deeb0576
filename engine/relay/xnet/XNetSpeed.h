#pragma once

#include <cstdint>

// Byte rate over the last ten seconds.
class XNetSpeed {
  public:
    // Adds bytes now; returns the rate in bytes per second before them.
    uint64_t Update(uint64_t bytes);
    uint64_t UpdateAt(uint64_t nowMs, uint64_t bytes);

  private:
    struct Slot {
        uint64_t timeMs = 0;
        uint64_t bytes = 0;
        bool used = false;
    };
    Slot slots_[10];
    uint64_t firstMs_ = 0;
    bool started_ = false;
};
