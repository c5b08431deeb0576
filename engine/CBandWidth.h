// Per-player download statistics: every received packet is counted into the
// current second, and once a second the averages over the last `window`
// seconds go to the bandwidth callback.
#pragma once

#include <cstdint>
#include <deque>

#include "engine/comn/Sync.h"
#include "engine/comn/TThread.h"
#include "engine/quillon.h"

struct CBandWithData {
    uint64_t videoBytes = 0;
    uint64_t audioBytes = 0;  // every packet that is not video
    uint64_t videoFrames = 0;
    uint64_t audioFrames = 0;
};

class CBandWidth : public comn::Thread {
  public:
    explicit CBandWidth(int periodMs = 1000);
    ~CBandWidth() override;

    // Stores the callback and its arguments and starts the reporting thread
    // once; a later call only replaces the values.
    int start(Quillon_Handle player, int window, Quillon_BDCallBack callback, void* user);
    // Counts one packet into the current second (nothing before start).
    void add(int mediaType, uint64_t bytes);
    // One report: the averages go to the callback, then a new second begins.
    void report();

    size_t recordCount();

  protected:
    int run() override;
    void wakeUp() override { event.set(); }

  private:
    const int periodMs;
    int32_t window = 5;
    std::deque<CBandWithData> records;
    comn::ConditionEvent event;
    comn::CriticalSection mutex;
    Quillon_Handle player = 0;
    Quillon_BDCallBack callback = nullptr;
    void* user = nullptr;
};
