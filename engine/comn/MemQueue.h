// Bounded queues whose bytes live in one arena taken at init. When the arena
// is full a push may make room by dropping the oldest entries; it never grows.
#pragma once

#include <pthread.h>
#include <cstddef>
#include <cstdint>
#include <deque>

#include "engine/comn/MemArena.h"
#include "engine/comn/StreamPacket.h"
#include "engine/quillon.h"

namespace comn {

// Keeps a picture's planes readable after the producer's call returns (for a
// decoder, a reference to its frame). Moved, never copied; release() runs the
// drop once.
class PictureHold {
  public:
    PictureHold() = default;
    PictureHold(void* owner, void (*drop)(void*)) : owner_(owner), drop_(drop) {}
    PictureHold(PictureHold&& other) noexcept : owner_(other.owner_), drop_(other.drop_) {
        other.owner_ = nullptr;
        other.drop_ = nullptr;
    }
    PictureHold& operator=(PictureHold&& other) noexcept {
        if (this != &other) {
            release();
            owner_ = other.owner_;
            drop_ = other.drop_;
            other.owner_ = nullptr;
            other.drop_ = nullptr;
        }
        return *this;
    }
    PictureHold(const PictureHold&) = delete;
    PictureHold& operator=(const PictureHold&) = delete;
    ~PictureHold() { release(); }

    bool held() const { return drop_ != nullptr; }
    void release() {
        if (drop_ != nullptr) drop_(owner_);
        owner_ = nullptr;
        drop_ = nullptr;
    }

  private:
    void* owner_ = nullptr;
    void (*drop_)(void*) = nullptr;
};

// Queue of compressed packets. Lock order: queue mutex, then arena mutex.
class CMemQueue {
  public:
    CMemQueue();
    ~CMemQueue();
    CMemQueue(const CMemQueue&) = delete;
    CMemQueue& operator=(const CMemQueue&) = delete;

    bool init(uint64_t size);
    void unInit();

    // Copies the packet's bytes into the arena. With dropOld the oldest
    // packets go until it fits; log > 0 prints a line for each drop.
    bool push(const StreamPacket& packet, bool dropOld, int log = 0);
    // Takes the oldest packet, waiting once for up to ms (ms < 0: no limit).
    // The caller owns its bytes until release().
    bool popTimeWait(StreamPacket& packet, int ms);
    bool tryPop(StreamPacket& packet);
    void release(StreamPacket& packet);

    void releaseFront();
    void releaseAll();
    void releaseAllBuffer() { releaseAll(); }

    size_t count();
    // The queue mutex, for callers that read the queue's state consistently
    // with other work (the relay log reads the count under it).
    pthread_mutex_t* queueMutex() { return &queueMutex_; }
    size_t countLocked() const { return packets_.size(); }

  private:
    std::deque<StreamPacket> packets_;
    pthread_mutex_t queueMutex_;
    pthread_mutex_t arenaMutex_;
    pthread_cond_t cond_;
    CMemArena arena_;
};

// Queue of decoded pictures, stored as packed I420.
class CYuvMemQueue {
  public:
    CYuvMemQueue();
    ~CYuvMemQueue();
    CYuvMemQueue(const CYuvMemQueue&) = delete;
    CYuvMemQueue& operator=(const CYuvMemQueue&) = delete;

    bool init(uint64_t size);
    void unInit();

    // The picture is copied outside the arena mutex into a block reserved
    // under it, and only listed once the copy is whole.
    bool push(const Quillon_MediaFrame& frame, bool dropOld);
    // Reserves the block and lists the picture at once; the reader that takes
    // it makes the copy, so the producer never waits on memory bandwidth. On
    // success the queue owns the hold and drops it once the copy is made or
    // the picture is dropped; on failure the caller keeps it.
    bool push(const Quillon_MediaFrame& frame, bool dropOld, PictureHold& hold);
    // Waits up to ms (ms < 0: no limit) for a picture to be given back since
    // the last push that found no room; true at once if one already was,
    // false on time-out.
    bool waitForRoom(int ms);
    // Takes the oldest picture; false on time-out, and once after
    // signalQueue() when the list is empty.
    bool popTimeWait(Quillon_MediaFrame& frame, int ms);
    void release(Quillon_MediaFrame& frame);

    void releaseFront();
    void releaseAll();
    void releaseAllBuffer() { releaseAll(); }

    // Wakes a waiting reader, or makes the next empty pop return at once;
    // one shot.
    void signalQueue();

    size_t count();

  private:
    // A listed picture: the record the reader gets and, while its copy is
    // still to be made, the planes to copy from and what keeps them alive.
    struct Entry {
        Quillon_MediaFrame record{};
        Quillon_MediaFrame source{};
        PictureHold hold;
    };

    uint8_t* reserve(uint64_t need, bool dropOld);
    uint8_t* allocLocked(uint64_t need);
    void list(Entry entry);
    void roomMadeLocked();

    std::deque<Entry> frames_;
    pthread_mutex_t queueMutex_;
    pthread_mutex_t arenaMutex_;
    pthread_cond_t cond_;
    CMemArena arena_;
    bool signalled = false;
    // Under the arena mutex: blocks given back so far, the count when a push
    // last found no room, and the condition a give-back signals.
    uint64_t releases_ = 0;
    uint64_t releasesAtFull_ = 0;
    pthread_cond_t roomCond_;
};

}  // namespace comn
