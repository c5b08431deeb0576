// The player's recording front: it sees every received packet and owns at
// most one recording at a time.
#pragma once

#include "engine/comn/StreamPacket.h"

class RecordFront {
  public:
    virtual ~RecordFront() = default;
    virtual bool init() = 0;
    // Every packet the player receives, video and audio.
    virtual void feed(const comn::StreamPacket& packet) = 0;
    // False when the recording could not be created.
    virtual bool start(int trackMask, const char* path) = 0;
    // False when the recording ended too short; true also when none ran.
    virtual bool stop() = 0;
    // Ends a running recording without waiting for its file to be finished
    // (the socket thread must not wait for it); the next start, stop or
    // uninit waits instead.
    virtual void stopAsync() { stop(); }
    virtual void uninit() = 0;
};

// Stands in while this engine has no MP4 writer: no recording can start,
// and stopping finds none running.
class NoRecordFront : public RecordFront {
  public:
    bool init() override { return true; }
    void feed(const comn::StreamPacket&) override {}
    bool start(int, const char*) override { return false; }
    bool stop() override { return true; }
    void uninit() override {}
};
