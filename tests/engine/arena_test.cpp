#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "engine/comn/MemArena.h"

using comn::CMemArena;
using SubBlock = CMemArena::SubBlock;

namespace {

std::vector<SubBlock> freeList(const CMemArena& a) {
    std::vector<SubBlock> out(a.freeList(nullptr, 0));
    a.freeList(out.data(), out.size());
    return out;
}

std::vector<SubBlock> usedList(const CMemArena& a) {
    std::vector<SubBlock> out(a.usedList(nullptr, 0));
    a.usedList(out.data(), out.size());
    return out;
}

}  // namespace

TEST(MemArena, CreateNeedsMoreThanTwoHeaders) {
    CMemArena small;
    EXPECT_FALSE(small.create(48));
    EXPECT_FALSE(small.isCreated());

    CMemArena a;
    ASSERT_TRUE(a.create(49));
    EXPECT_EQ(freeList(a), (std::vector<SubBlock>{{24, 25}}));
    EXPECT_EQ(a.alloc(1), nullptr) << "a 1-byte payload needs 28 bytes";
    EXPECT_FALSE(a.create(4096)) << "a second create on a live arena";
}

TEST(MemArena, FreedNeighboursMerge) {
    CMemArena a;
    ASSERT_TRUE(a.create(1024));
    void* p = a.alloc(100);  // need 124
    void* q = a.alloc(100);
    void* r = a.alloc(100);
    ASSERT_TRUE(p && q && r);
    EXPECT_EQ(usedList(a), (std::vector<SubBlock>{{24, 124}, {148, 124}, {272, 124}}));

    a.free(q);
    a.free(p);
    EXPECT_EQ(freeList(a), (std::vector<SubBlock>{{24, 248}, {396, 1024 - 396}}));
    a.free(r);
    EXPECT_EQ(freeList(a), (std::vector<SubBlock>{{24, 1000}}));
    EXPECT_TRUE(usedList(a).empty());
}

TEST(MemArena, BestFitTakesTheSmallestAndThenTheLowerAddress) {
    CMemArena a;
    ASSERT_TRUE(a.create(4096));
    void* big = a.alloc(176);  // need 200
    void* sep1 = a.alloc(4);
    void* tie1 = a.alloc(100);  // need 124
    void* sep2 = a.alloc(4);
    void* tie2 = a.alloc(100);
    void* sep3 = a.alloc(4);
    ASSERT_TRUE(big && sep1 && tie1 && sep2 && tie2 && sep3);
    a.free(big);
    a.free(tie2);
    a.free(tie1);

    EXPECT_EQ(a.alloc(90), tie1) << "equal fits: the lower address wins over the later one";
    EXPECT_EQ(a.alloc(90), tie2) << "the smaller fit wins over the lower, larger one";
    EXPECT_EQ(a.alloc(176), big) << "an exact fit is taken at once";
}

TEST(MemArena, SplitsOnlyWhenTheRestExceedsAHeader) {
    struct Case {
        uint64_t payload;
        std::vector<SubBlock> used;
        std::vector<SubBlock> free;
    };
    // One free sub-block of 128 bytes; a need is payload + 24 rounded up to 4.
    const Case cases[] = {
        {80, {{24, 128}}, {}},           // need 104, rest 24: taken whole
        {77, {{24, 128}}, {}},           // 101 rounds up to 104: taken whole
        {76, {{24, 100}}, {{124, 28}}},  // need 100, rest 28: split
        {0, {{24, 24}}, {{48, 104}}},    // an empty payload still takes a header
    };
    for (const Case& c : cases) {
        CMemArena a;
        ASSERT_TRUE(a.create(24 + 128));
        ASSERT_NE(a.alloc(c.payload), nullptr) << c.payload;
        EXPECT_EQ(usedList(a), c.used) << c.payload;
        EXPECT_EQ(freeList(a), c.free) << c.payload;
    }
    CMemArena a;
    ASSERT_TRUE(a.create(24 + 128));
    EXPECT_EQ(a.alloc(105), nullptr) << "need 132 is more than the arena holds";
    EXPECT_EQ(a.alloc(UINT64_MAX - 10), nullptr) << "need overflows";
}

TEST(MemArena, RefusesDoubleFreeAndPointersNotOnABlock) {
    CMemArena a;
    ASSERT_TRUE(a.create(1024));
    auto* p = static_cast<uint8_t*>(a.alloc(100));
    auto* q = static_cast<uint8_t*>(a.alloc(100));
    ASSERT_TRUE(p && q);
    // Payload bytes that look like a sub-block header must not fool free.
    std::memset(q, 0, 100);
    a.free(p);
    const auto freeBefore = freeList(a);
    const auto usedBefore = usedList(a);

    int onStack = 0;
    void* heap = std::malloc(64);
    void* bad[] = {
        p,         // freed already
        q + 4,     // inside a live payload
        q + 48,    // inside a payload that holds zeros
        q - 24,    // the header itself
        heap,      // another allocation
        &onStack,  // not the heap at all
        q + 2000,  // past the end of the block
        nullptr,
    };
    for (void* b : bad) {
        a.free(b);
        EXPECT_EQ(freeList(a), freeBefore);
        EXPECT_EQ(usedList(a), usedBefore);
    }
    std::free(heap);

    a.free(q);
    EXPECT_EQ(freeList(a), (std::vector<SubBlock>{{24, 1000}}));
}

TEST(MemArena, DestroyInvalidatesEverything) {
    CMemArena a;
    EXPECT_EQ(a.alloc(1), nullptr) << "no block yet";
    ASSERT_TRUE(a.create(256));
    void* p = a.alloc(10);
    a.destroy();
    EXPECT_EQ(a.alloc(1), nullptr);
    a.free(p);  // ignored, no block
    ASSERT_TRUE(a.create(256)) << "a destroyed arena can be created again";
}

// Random allocations and frees against the arena's own invariants: lists in
// address order, no two free neighbours left unmerged, sizes adding up to the
// block, and payloads that never overlap.
TEST(MemArena, RandomWorkloadKeepsTheListsConsistent) {
    constexpr uint64_t kSize = 64 * 1024;
    CMemArena a;
    ASSERT_TRUE(a.create(kSize));
    std::mt19937 rng(7);
    std::map<uint8_t*, std::pair<uint64_t, uint8_t>> live;  // payload -> size, fill byte

    for (int step = 0; step < 20000; ++step) {
        if (live.empty() || rng() % 3 != 0) {
            const uint64_t n = rng() % 2000;
            auto* p = static_cast<uint8_t*>(a.alloc(n));
            if (p != nullptr) {
                const auto fill = static_cast<uint8_t>(rng());
                std::memset(p, fill, n);
                live[p] = {n, fill};
            }
        } else {
            auto it = live.begin();
            std::advance(it, rng() % live.size());
            const auto [n, fill] = it->second;
            for (uint64_t i = 0; i < n; ++i) {
                ASSERT_EQ(it->first[i], fill) << "payload overwritten";
            }
            a.free(it->first);
            a.free(it->first);  // a second free changes nothing
            live.erase(it);
        }
        if (step % 97 != 0) continue;
        const auto used = usedList(a);
        const auto fr = freeList(a);
        ASSERT_EQ(used.size(), live.size());
        uint64_t total = 0;
        for (size_t i = 0; i < fr.size(); ++i) {
            total += fr[i].size;
            if (i > 0) {
                ASSERT_LT(fr[i - 1].offset, fr[i].offset);
                ASSERT_NE(fr[i - 1].offset + fr[i - 1].size, fr[i].offset) << "unmerged neighbours";
            }
        }
        for (size_t i = 0; i < used.size(); ++i) {
            total += used[i].size;
            if (i > 0) {
                ASSERT_LE(used[i - 1].offset + used[i - 1].size, used[i].offset);
            }
        }
        ASSERT_EQ(total, kSize - 24);
    }
    for (auto& [p, info] : live) a.free(p);
    EXPECT_EQ(freeList(a), (std::vector<SubBlock>{{24, kSize - 24}}));
}
