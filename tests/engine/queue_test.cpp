#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/comn/MemQueue.h"

using comn::CMemQueue;
using comn::CYuvMemQueue;
using comn::StreamPacket;
using Clock = std::chrono::steady_clock;

namespace {

StreamPacket packetOf(std::vector<uint8_t>& bytes, uint32_t seq) {
    StreamPacket p;
    p.data = bytes.data();
    p.size = static_cast<int32_t>(bytes.size());
    p.mediaType = comn::kMediaOpus;
    p.seq = seq;
    p.isKey = seq % 2;
    p.timestamp = 1000 + seq;
    return p;
}

// A picture whose planes have wider strides than the picture, with a
// recognisable value per plane, row and column.
struct Picture {
    Picture(int w, int h) : width(w), height(h) {
        for (int p = 0; p < 3; ++p) {
            const int cw = p == 0 ? w : w / 2;
            const int ch = p == 0 ? h : h / 2;
            stride[p] = cw + 13;
            planes[p].assign(static_cast<size_t>(stride[p]) * (ch > 0 ? ch : 1), 0xEE);
            for (int y = 0; y < ch; ++y) {
                for (int x = 0; x < cw; ++x) planes[p][y * stride[p] + x] = value(p, x, y);
            }
        }
    }
    static uint8_t value(int p, int x, int y) {
        return static_cast<uint8_t>(p * 80 + x * 3 + y * 7);
    }
    Quillon_MediaFrame frame(int64_t seq) {
        Quillon_MediaFrame f{};
        for (int p = 0; p < 3; ++p) {
            f.plane[p] = planes[p].data();
            f.stride[p] = stride[p];
        }
        f.width = width;
        f.height = height;
        f.frameType = 2;
        f.timestamp = 5000 + static_cast<uint64_t>(seq);
        f.seq = seq;
        return f;
    }
    int width, height;
    int stride[3];
    std::vector<uint8_t> planes[3];
};

}  // namespace

TEST(MemQueue, PacketsComeOutInOrderWithTheirFields) {
    CMemQueue q;
    ASSERT_TRUE(q.init(4096));
    std::vector<uint8_t> a(100, 0xA1), b(7, 0xB2), empty;
    ASSERT_TRUE(q.push(packetOf(a, 1), false));
    ASSERT_TRUE(q.push(packetOf(b, 2), false));
    ASSERT_TRUE(q.push(packetOf(empty, 3), false));
    a.assign(100, 0);  // the queue holds its own copy

    StreamPacket p;
    ASSERT_TRUE(q.popTimeWait(p, 0));
    EXPECT_EQ(p.seq, 1u);
    EXPECT_EQ(p.size, 100);
    EXPECT_EQ(p.isKey, 1u);
    EXPECT_EQ(p.timestamp, 1001);
    EXPECT_EQ(p.mediaType, comn::kMediaOpus);
    EXPECT_EQ(std::vector<uint8_t>(p.data, p.data + p.size), std::vector<uint8_t>(100, 0xA1));
    q.release(p);
    EXPECT_EQ(p.data, nullptr);

    ASSERT_TRUE(q.tryPop(p));
    EXPECT_EQ(p.seq, 2u);
    EXPECT_EQ(std::vector<uint8_t>(p.data, p.data + p.size), b);
    q.release(p);
    ASSERT_TRUE(q.tryPop(p));
    EXPECT_EQ(p.seq, 3u);
    EXPECT_EQ(p.size, 0);
    q.release(p);
    EXPECT_FALSE(q.tryPop(p));
}

TEST(MemQueue, RefusesBadPacketsAndWorkOutsideItsLife) {
    CMemQueue q;
    std::vector<uint8_t> bytes(10, 1);
    EXPECT_FALSE(q.push(packetOf(bytes, 1), true)) << "before init";
    ASSERT_TRUE(q.init(1024));
    EXPECT_FALSE(q.init(1024)) << "init twice";
    StreamPacket bad = packetOf(bytes, 1);
    bad.size = -1;
    EXPECT_FALSE(q.push(bad, true));
    bad = packetOf(bytes, 1);
    bad.data = nullptr;
    EXPECT_FALSE(q.push(bad, true));

    ASSERT_TRUE(q.push(packetOf(bytes, 2), false));
    StreamPacket popped;
    ASSERT_TRUE(q.tryPop(popped));
    q.unInit();
    q.release(popped);  // ignored: the arena is gone
    EXPECT_FALSE(q.push(packetOf(bytes, 3), true)) << "after unInit";
}

TEST(MemQueue, TimedPopWaitsAndWakesOnPush) {
    CMemQueue q;
    ASSERT_TRUE(q.init(4096));
    StreamPacket p;
    const auto start = Clock::now();
    EXPECT_FALSE(q.popTimeWait(p, 30));
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(29));

    std::vector<uint8_t> bytes(20, 9);
    std::thread producer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        q.push(packetOf(bytes, 42), false);
    });
    EXPECT_TRUE(q.popTimeWait(p, 10000));
    EXPECT_EQ(p.seq, 42u);
    q.release(p);
    producer.join();
}

TEST(MemQueue, DropOldMakesRoomInAFullAudioQueue) {
    CMemQueue q;
    ASSERT_TRUE(q.init(51200));
    std::vector<uint8_t> bytes(1000, 3);  // each takes a 1024-byte sub-block
    uint32_t seq = 0;
    while (q.push(packetOf(bytes, seq), false)) ++seq;
    const size_t full = q.count();
    ASSERT_EQ(full, seq);
    ASSERT_GT(full, 40u);

    auto drain = [&q] {
        std::vector<uint32_t> seqs;
        StreamPacket p;
        while (q.tryPop(p)) {
            seqs.push_back(p.seq);
            q.release(p);
        }
        return seqs;
    };

    // A packet of the same size fits once the oldest is gone.
    ASSERT_TRUE(q.push(packetOf(bytes, 1000), true, 1));
    std::vector<uint32_t> expected;
    for (uint32_t s = 1; s < seq; ++s) expected.push_back(s);
    expected.push_back(1000);
    EXPECT_EQ(drain(), expected);

    // When one drop is not enough, the whole queue goes.
    seq = 0;
    while (q.push(packetOf(bytes, seq), false)) ++seq;
    std::vector<uint8_t> bigger(2500, 4);
    ASSERT_TRUE(q.push(packetOf(bigger, 2000), true, 1));
    EXPECT_EQ(drain(), (std::vector<uint32_t>{2000}));
}

TEST(MemQueue, APacketLargerThanTheArenaIsNeverStored) {
    CMemQueue q;
    ASSERT_TRUE(q.init(1024));
    std::vector<uint8_t> small(100, 1), huge(2000, 2);
    ASSERT_TRUE(q.push(packetOf(small, 1), false));
    EXPECT_FALSE(q.push(packetOf(huge, 2), false));
    EXPECT_EQ(q.count(), 1u) << "without dropOld nothing is dropped";
    EXPECT_FALSE(q.push(packetOf(huge, 2), true));
    EXPECT_EQ(q.count(), 0u) << "with dropOld the queue was emptied trying";
}

TEST(MemQueue, PoppedBytesOutliveEmptying) {
    CMemQueue q;
    ASSERT_TRUE(q.init(4096));
    std::vector<uint8_t> bytes(64, 0x5A);
    ASSERT_TRUE(q.push(packetOf(bytes, 1), false));
    ASSERT_TRUE(q.push(packetOf(bytes, 2), false));
    StreamPacket p;
    ASSERT_TRUE(q.tryPop(p));
    q.releaseAllBuffer();
    EXPECT_EQ(q.count(), 0u);
    // Refill: the popped packet's bytes must not be handed out again.
    std::vector<uint8_t> other(64, 0x11);
    while (q.push(packetOf(other, 3), false)) {
    }
    EXPECT_EQ(std::vector<uint8_t>(p.data, p.data + p.size), bytes);
    q.release(p);
}

// One producer and one consumer: every packet arrives once, in order, intact.
TEST(MemQueue, ProducerAndConsumerThreads) {
    CMemQueue q;
    ASSERT_TRUE(q.init(8192));
    constexpr uint32_t kCount = 20000;
    std::thread producer([&] {
        std::vector<uint8_t> bytes;
        for (uint32_t i = 0; i < kCount; ++i) {
            bytes.assign(1 + i % 300, static_cast<uint8_t>(i));
            while (!q.push(packetOf(bytes, i), false)) std::this_thread::yield();
        }
    });
    uint32_t expected = 0;
    while (expected < kCount) {
        StreamPacket p;
        if (!q.popTimeWait(p, 1000)) continue;
        ASSERT_EQ(p.seq, expected);
        ASSERT_EQ(p.size, static_cast<int32_t>(1 + expected % 300));
        for (int i = 0; i < p.size; ++i) ASSERT_EQ(p.data[i], static_cast<uint8_t>(expected));
        q.release(p);
        ++expected;
    }
    producer.join();
}

TEST(YuvMemQueue, RepacksToI420) {
    CYuvMemQueue q;
    ASSERT_TRUE(q.init(1 << 20));
    Picture pic(6, 4);
    ASSERT_TRUE(q.push(pic.frame(9), false));

    Quillon_MediaFrame f{};
    ASSERT_TRUE(q.popTimeWait(f, 0));
    EXPECT_EQ(f.stride[0], 6 * 4 + 3 * 2 * 2);
    EXPECT_EQ(f.plane[1], nullptr);
    EXPECT_EQ(f.plane[2], nullptr);
    EXPECT_EQ(f.stride[1], 0);
    EXPECT_EQ(f.stride[2], 0);
    EXPECT_EQ(f.width, 6);
    EXPECT_EQ(f.height, 4);
    EXPECT_EQ(f.frameType, 2);
    EXPECT_EQ(f.seq, 9);
    EXPECT_EQ(f.timestamp, 5009u);
    const uint8_t* at = f.plane[0];
    for (int p = 0; p < 3; ++p) {
        const int cw = p == 0 ? 6 : 3;
        const int ch = p == 0 ? 4 : 2;
        for (int y = 0; y < ch; ++y) {
            for (int x = 0; x < cw; ++x) ASSERT_EQ(*at++, Picture::value(p, x, y)) << p << x << y;
        }
    }
    q.release(f);
    EXPECT_EQ(f.plane[0], nullptr);
}

// A held picture is listed at once and copied by the reader that takes it;
// its source is let go exactly once, and only when no copy needs it any more.
TEST(YuvMemQueue, AHeldPictureIsCopiedByItsReaderAndLetGoOnce) {
    Picture pic(64, 64);  // 6144 bytes + header each
    struct Drops {
        int count = 0;
        comn::PictureHold hold() {
            return comn::PictureHold(this, [](void* d) { ++static_cast<Drops*>(d)->count; });
        }
    };
    enum class End { Pop, DropOld, Empty, UnInit };
    for (End end : {End::Pop, End::DropOld, End::Empty, End::UnInit}) {
        SCOPED_TRACE(static_cast<int>(end));
        Drops drops;
        CYuvMemQueue q;
        ASSERT_TRUE(q.init(24 + 2 * (6144 + 24)));
        comn::PictureHold first = drops.hold();
        ASSERT_TRUE(q.push(pic.frame(1), false, first));
        EXPECT_FALSE(first.held()) << "the queue took the hold";
        ASSERT_TRUE(q.push(pic.frame(2), false));
        comn::PictureHold refused = drops.hold();
        EXPECT_FALSE(q.push(pic.frame(3), false, refused));
        EXPECT_TRUE(refused.held()) << "a refused push leaves the hold with the caller";
        refused.release();
        ASSERT_EQ(drops.count, 1);
        drops.count = 0;

        Quillon_MediaFrame f{};
        switch (end) {
            case End::Pop: {
                ASSERT_TRUE(q.popTimeWait(f, 0));
                EXPECT_EQ(drops.count, 1) << "let go once the copy is made";
                EXPECT_EQ(f.seq, 1);
                EXPECT_EQ(f.stride[0], 64 * 64 * 3 / 2);
                EXPECT_EQ(f.plane[1], nullptr);
                const uint8_t* at = f.plane[0];
                for (int p = 0; p < 3; ++p) {
                    const int side = p == 0 ? 64 : 32;
                    for (int y = 0; y < side; ++y) {
                        for (int x = 0; x < side; ++x) ASSERT_EQ(*at++, Picture::value(p, x, y));
                    }
                }
                q.release(f);
                break;
            }
            case End::DropOld:
                EXPECT_TRUE(q.push(pic.frame(3), true));
                break;
            case End::Empty:
                q.releaseAllBuffer();
                break;
            case End::UnInit:
                q.unInit();
                break;
        }
        EXPECT_EQ(drops.count, 1);
        q.releaseAllBuffer();
        q.unInit();
        EXPECT_EQ(drops.count, 1) << "never let go twice";
    }
}

TEST(YuvMemQueue, SubBlockSizes) {
    // 640x480 needs 460,800 bytes of picture and a 24-byte header: an arena
    // with exactly one such sub-block after its own header holds one picture.
    Picture vga(640, 480);
    {
        CYuvMemQueue q;
        ASSERT_TRUE(q.init(24 + 460824));
        EXPECT_TRUE(q.push(vga.frame(1), false));
        EXPECT_FALSE(q.push(vga.frame(2), false));
    }
    {
        CYuvMemQueue q;
        ASSERT_TRUE(q.init(24 + 460823));
        EXPECT_FALSE(q.push(vga.frame(1), false));
    }
    // Height 1: only the Y row is stored.
    CYuvMemQueue q;
    ASSERT_TRUE(q.init(4096));
    Picture line(8, 1);
    Quillon_MediaFrame in = line.frame(1);
    in.plane[1] = in.plane[2] = nullptr;
    ASSERT_TRUE(q.push(in, false));
    Quillon_MediaFrame out{};
    ASSERT_TRUE(q.popTimeWait(out, 0));
    EXPECT_EQ(out.stride[0], 8);
    for (int x = 0; x < 8; ++x) EXPECT_EQ(out.plane[0][x], Picture::value(0, x, 0));
    q.release(out);

    Quillon_MediaFrame empty = line.frame(2);
    empty.width = 0;
    EXPECT_FALSE(q.push(empty, true));
}

TEST(YuvMemQueue, DropOldKeepsTheNewestPicture) {
    CYuvMemQueue q;
    Picture pic(64, 64);  // 6144 bytes + header each
    ASSERT_TRUE(q.init(24 + 3 * (6144 + 24)));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(q.push(pic.frame(i), false));
    EXPECT_FALSE(q.push(pic.frame(3), false));
    EXPECT_TRUE(q.push(pic.frame(3), true));
    Quillon_MediaFrame f{};
    std::vector<int64_t> seqs;
    while (q.popTimeWait(f, 0)) {
        seqs.push_back(f.seq);
        q.release(f);
    }
    EXPECT_EQ(seqs, (std::vector<int64_t>{1, 2, 3}));
}

// A producer that found the queue full waits for a picture to come back; each
// way a picture goes back ends that wait, and one given back before the
// failed push does not.
TEST(YuvMemQueue, AGivenBackPictureEndsTheWaitForRoom) {
    Picture pic(64, 64);  // 6144 bytes + header each
    enum class Back { Release, DropOld, Empty };
    for (Back back : {Back::Release, Back::DropOld, Back::Empty}) {
        SCOPED_TRACE(static_cast<int>(back));
        CYuvMemQueue q;
        ASSERT_TRUE(q.init(24 + 2 * (6144 + 24)));
        ASSERT_TRUE(q.push(pic.frame(1), false));
        ASSERT_TRUE(q.push(pic.frame(2), false));
        Quillon_MediaFrame popped{};
        ASSERT_TRUE(q.popTimeWait(popped, 0));
        q.release(popped);
        ASSERT_TRUE(q.push(pic.frame(3), false));
        ASSERT_FALSE(q.push(pic.frame(4), false));
        EXPECT_FALSE(q.waitForRoom(0)) << "the earlier give-back does not count";
        ASSERT_TRUE(q.popTimeWait(popped, 0));
        EXPECT_FALSE(q.waitForRoom(0)) << "a popped picture still holds its room";

        bool woken = false;
        std::thread producer([&] { woken = q.waitForRoom(-1); });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        switch (back) {
            case Back::Release:
                q.release(popped);
                break;
            case Back::DropOld:
                EXPECT_TRUE(q.push(pic.frame(5), true));
                break;
            case Back::Empty:
                q.releaseAllBuffer();
                break;
        }
        producer.join();
        EXPECT_TRUE(woken);
        EXPECT_TRUE(q.waitForRoom(0)) << "a wait after the give-back returns at once";
        q.release(popped);
    }
}

TEST(YuvMemQueue, SignalWakesAWaitingReader) {
    CYuvMemQueue q;
    ASSERT_TRUE(q.init(1 << 16));
    std::atomic<bool> returned{false};
    bool result = true;
    std::thread reader([&] {
        Quillon_MediaFrame f{};
        result = q.popTimeWait(f, -1);
        returned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(returned);
    q.signalQueue();
    reader.join();
    EXPECT_FALSE(result);
}

TEST(YuvMemQueue, SignalIsOneShotForAReaderNotWaiting) {
    CYuvMemQueue q;
    ASSERT_TRUE(q.init(1 << 16));
    q.signalQueue();
    Quillon_MediaFrame f{};
    EXPECT_FALSE(q.popTimeWait(f, -1)) << "the pending signal ends an unbounded wait";

    // The next pop waits again: only a picture pushed later ends it.
    Picture pic(4, 4);
    std::thread producer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        q.push(pic.frame(7), false);
    });
    EXPECT_TRUE(q.popTimeWait(f, -1));
    EXPECT_EQ(f.seq, 7);
    q.release(f);
    producer.join();

    q.signalQueue();
    ASSERT_TRUE(q.push(pic.frame(8), false));
    EXPECT_TRUE(q.popTimeWait(f, 0)) << "a picture in the list wins over the signal";
    q.release(f);
}
