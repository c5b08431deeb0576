#include "engine/comn/MemQueue.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "engine/comn/Clock.h"
#include "engine/comn/Sync.h"

namespace comn {

namespace {

class Locked {
  public:
    explicit Locked(pthread_mutex_t* m) : m_(m) { pthread_mutex_lock(m_); }
    ~Locked() { pthread_mutex_unlock(m_); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

  private:
    pthread_mutex_t* m_;
};

// Waits on cond until the deadline; false once it has passed.
bool waitUntil(pthread_cond_t* cond, pthread_mutex_t* mutex, int ms, const timespec& deadline) {
    if (ms < 0) return pthread_cond_wait(cond, mutex) == 0;
    return pthread_cond_timedwait(cond, mutex, &deadline) == 0;
}

}  // namespace

// ---- CMemQueue ----

CMemQueue::CMemQueue() {
    pthread_mutex_init(&queueMutex_, nullptr);
    pthread_mutex_init(&arenaMutex_, nullptr);
    initMonotonicCond(&cond_);
}

CMemQueue::~CMemQueue() {
    unInit();
    pthread_cond_destroy(&cond_);
    pthread_mutex_destroy(&arenaMutex_);
    pthread_mutex_destroy(&queueMutex_);
}

bool CMemQueue::init(uint64_t size) {
    Locked lock(&arenaMutex_);
    return arena_.create(size);
}

void CMemQueue::unInit() {
    releaseAll();
    Locked lock(&arenaMutex_);
    arena_.destroy();
}

bool CMemQueue::push(const StreamPacket& packet, bool dropOld, int log) {
    if (packet.size < 0 || (packet.size > 0 && packet.data == nullptr)) return false;
    const auto n = static_cast<uint64_t>(packet.size);

    pthread_mutex_lock(&arenaMutex_);
    void* room = arena_.alloc(n);
    if (room == nullptr) {
        pthread_mutex_unlock(&arenaMutex_);
        if (!dropOld) return false;
        // The queue mutex comes before the arena mutex, so the drops happen
        // with the arena mutex let go and the allocation is tried afresh.
        releaseFront();
        if (log > 0) printf("releaseFront CMemQueue\n");
        pthread_mutex_lock(&arenaMutex_);
        room = arena_.alloc(n);
        if (room == nullptr) {
            pthread_mutex_unlock(&arenaMutex_);
            releaseAll();
            if (log > 0) printf("releaseAll CMemQueue\n");
            pthread_mutex_lock(&arenaMutex_);
            room = arena_.alloc(n);
            if (room == nullptr) {
                pthread_mutex_unlock(&arenaMutex_);
                return false;
            }
        }
    }
    if (n > 0) std::memcpy(room, packet.data, n);
    pthread_mutex_unlock(&arenaMutex_);

    StreamPacket queued = packet;
    queued.data = static_cast<uint8_t*>(room);
    {
        Locked lock(&queueMutex_);
        packets_.push_back(queued);
    }
    pthread_cond_signal(&cond_);
    return true;
}

bool CMemQueue::popTimeWait(StreamPacket& packet, int ms) {
    Locked lock(&queueMutex_);
    if (packets_.empty()) {
        const timespec deadline = deadlineAfterMs(ms < 0 ? 0 : static_cast<uint64_t>(ms));
        if (!waitUntil(&cond_, &queueMutex_, ms, deadline) || packets_.empty()) return false;
    }
    packet = packets_.front();
    packets_.pop_front();
    return true;
}

bool CMemQueue::tryPop(StreamPacket& packet) {
    Locked lock(&queueMutex_);
    if (packets_.empty()) return false;
    packet = packets_.front();
    packets_.pop_front();
    return true;
}

void CMemQueue::release(StreamPacket& packet) {
    Locked lock(&arenaMutex_);
    arena_.free(packet.data);
    packet.data = nullptr;
}

void CMemQueue::releaseFront() {
    Locked lock(&queueMutex_);
    if (packets_.empty()) return;
    Locked arena(&arenaMutex_);
    arena_.free(packets_.front().data);
    packets_.pop_front();
}

void CMemQueue::releaseAll() {
    Locked lock(&queueMutex_);
    Locked arena(&arenaMutex_);
    for (const StreamPacket& p : packets_) arena_.free(p.data);
    packets_.clear();
}

size_t CMemQueue::count() {
    Locked lock(&queueMutex_);
    return packets_.size();
}

// ---- CYuvMemQueue ----

CYuvMemQueue::CYuvMemQueue() {
    pthread_mutex_init(&queueMutex_, nullptr);
    pthread_mutex_init(&arenaMutex_, nullptr);
    initMonotonicCond(&cond_);
    initMonotonicCond(&roomCond_);
}

CYuvMemQueue::~CYuvMemQueue() {
    unInit();
    pthread_cond_destroy(&roomCond_);
    pthread_cond_destroy(&cond_);
    pthread_mutex_destroy(&arenaMutex_);
    pthread_mutex_destroy(&queueMutex_);
}

bool CYuvMemQueue::init(uint64_t size) {
    {
        Locked lock(&queueMutex_);
        signalled = false;
    }
    Locked lock(&arenaMutex_);
    return arena_.create(size);
}

void CYuvMemQueue::unInit() {
    releaseAll();
    {
        Locked lock(&queueMutex_);
        signalled = false;
    }
    Locked lock(&arenaMutex_);
    arena_.destroy();
}

namespace {

// Rows of one plane, packed without their padding.
uint8_t* packPlane(uint8_t* out, const uint8_t* src, int32_t stride, int64_t w, int64_t h) {
    for (int64_t row = 0; row < h; ++row, src += stride, out += w) {
        std::memcpy(out, src, static_cast<size_t>(w));
    }
    return out;
}

// Y rows, then U, then V, into one packed buffer; gives the bytes written.
uint64_t packPicture(uint8_t* room, const Quillon_MediaFrame& frame) {
    const int64_t w = frame.width;
    const int64_t h = frame.height;
    uint8_t* out = packPlane(room, frame.plane[0], frame.stride[0], w, h);
    if (h >= 2) {
        out = packPlane(out, frame.plane[1], frame.stride[1], w / 2, h / 2);
        out = packPlane(out, frame.plane[2], frame.stride[2], w / 2, h / 2);
    }
    return static_cast<uint64_t>(out - room);
}

// The shape a queued record has: one packed buffer, its length in stride[0].
Quillon_MediaFrame packedRecord(const Quillon_MediaFrame& frame, uint8_t* room) {
    const int64_t w = frame.width;
    const int64_t h = frame.height;
    const int64_t bytes = w * h + (h >= 2 ? 2 * (w / 2) * (h / 2) : 0);
    Quillon_MediaFrame queued = frame;
    queued.plane[0] = room;
    queued.plane[1] = nullptr;
    queued.plane[2] = nullptr;
    queued.stride[0] = static_cast<int32_t>(bytes);
    queued.stride[1] = 0;
    queued.stride[2] = 0;
    return queued;
}

bool acceptable(const Quillon_MediaFrame& frame) {
    if (frame.width <= 0 || frame.height <= 0 || frame.plane[0] == nullptr) return false;
    return frame.height < 2 || (frame.plane[1] != nullptr && frame.plane[2] != nullptr);
}

}  // namespace

uint8_t* CYuvMemQueue::allocLocked(uint64_t need) {
    auto* room = static_cast<uint8_t*>(arena_.alloc(need));
    if (room == nullptr) releasesAtFull_ = releases_;
    return room;
}

uint8_t* CYuvMemQueue::reserve(uint64_t need, bool dropOld) {
    pthread_mutex_lock(&arenaMutex_);
    uint8_t* room = allocLocked(need);
    pthread_mutex_unlock(&arenaMutex_);
    if (room != nullptr || !dropOld) return room;
    releaseFront();
    printf("yuv queue releaseFront\n");
    pthread_mutex_lock(&arenaMutex_);
    room = allocLocked(need);
    pthread_mutex_unlock(&arenaMutex_);
    if (room != nullptr) return room;
    releaseAll();
    printf("yuv queue releaseAll\n");
    pthread_mutex_lock(&arenaMutex_);
    room = allocLocked(need);
    pthread_mutex_unlock(&arenaMutex_);
    return room;
}

void CYuvMemQueue::list(Entry entry) {
    {
        Locked lock(&queueMutex_);
        frames_.push_back(std::move(entry));
    }
    pthread_cond_signal(&cond_);
}

bool CYuvMemQueue::push(const Quillon_MediaFrame& frame, bool dropOld) {
    if (!acceptable(frame)) return false;
    uint8_t* room = reserve(static_cast<uint64_t>(frame.width * frame.height * 3 / 2), dropOld);
    if (room == nullptr) return false;
    // The block is ours but not listed yet: no reader can reach it, and a
    // renderer giving a picture back does not wait behind this copy.
    packPicture(room, frame);
    Entry entry;
    entry.record = packedRecord(frame, room);
    list(std::move(entry));
    return true;
}

bool CYuvMemQueue::push(const Quillon_MediaFrame& frame, bool dropOld, PictureHold& hold) {
    if (!hold.held()) return push(frame, dropOld);
    if (!acceptable(frame)) return false;
    uint8_t* room = reserve(static_cast<uint64_t>(frame.width * frame.height * 3 / 2), dropOld);
    if (room == nullptr) return false;
    Entry entry;
    entry.record = packedRecord(frame, room);
    entry.source = frame;
    entry.hold = std::move(hold);
    list(std::move(entry));
    return true;
}

bool CYuvMemQueue::waitForRoom(int ms) {
    Locked lock(&arenaMutex_);
    const timespec deadline = deadlineAfterMs(ms < 0 ? 0 : static_cast<uint64_t>(ms));
    while (releases_ == releasesAtFull_) {
        const int rc = ms < 0 ? pthread_cond_wait(&roomCond_, &arenaMutex_)
                              : pthread_cond_timedwait(&roomCond_, &arenaMutex_, &deadline);
        if (rc == ETIMEDOUT) return releases_ != releasesAtFull_;
        if (rc != 0) return false;
    }
    return true;
}

bool CYuvMemQueue::popTimeWait(Quillon_MediaFrame& frame, int ms) {
    Entry entry;
    {
        Locked lock(&queueMutex_);
        const timespec deadline = deadlineAfterMs(ms < 0 ? 0 : static_cast<uint64_t>(ms));
        while (frames_.empty()) {
            if (signalled) {
                signalled = false;
                return false;
            }
            if (!waitUntil(&cond_, &queueMutex_, ms, deadline) && frames_.empty()) {
                // Timed out; a signal that came with the time-out is spent here.
                signalled = false;
                return false;
            }
        }
        entry = std::move(frames_.front());
        frames_.pop_front();
    }
    // Taken off the list, the block is the reader's alone until release.
    if (entry.hold.held()) {
        packPicture(entry.record.plane[0], entry.source);
        entry.hold.release();
    }
    frame = entry.record;
    return true;
}

void CYuvMemQueue::release(Quillon_MediaFrame& frame) {
    Locked lock(&arenaMutex_);
    arena_.free(frame.plane[0]);
    frame.plane[0] = nullptr;
    roomMadeLocked();
}

void CYuvMemQueue::releaseFront() {
    Entry dropped;
    {
        Locked lock(&queueMutex_);
        if (frames_.empty()) return;
        Locked arena(&arenaMutex_);
        dropped = std::move(frames_.front());
        frames_.pop_front();
        arena_.free(dropped.record.plane[0]);
        roomMadeLocked();
    }
    // The hold is let go outside the locks: its drop may take locks of its own.
}

void CYuvMemQueue::releaseAll() {
    std::deque<Entry> dropped;
    {
        Locked lock(&queueMutex_);
        Locked arena(&arenaMutex_);
        if (frames_.empty()) return;
        for (const Entry& e : frames_) arena_.free(e.record.plane[0]);
        dropped.swap(frames_);
        roomMadeLocked();
    }
}

void CYuvMemQueue::roomMadeLocked() {
    ++releases_;
    pthread_cond_broadcast(&roomCond_);
}

void CYuvMemQueue::signalQueue() {
    // Flag first, under the mutex: a reader woken by the signal finds it and
    // spends it, so one call never makes two pops return empty.
    Locked lock(&queueMutex_);
    signalled = true;
    pthread_cond_broadcast(&cond_);
}

size_t CYuvMemQueue::count() {
    Locked lock(&queueMutex_);
    return frames_.size();
}

}  // namespace comn
