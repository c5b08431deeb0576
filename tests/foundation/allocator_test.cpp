// How the allocator is set for a long session: a large block freed goes back to the
// system, also after a larger one came and went, and so does free space at the top of the
// heap beyond a bound, while what a frame's smaller blocks leave stays for the next frame.
// The app and every test program start so, this one too: nothing here sets it.

#include <gtest/gtest.h>
#include <malloc.h>

#include <array>
#include <cstdlib>
#include <cstring>

#include "platform/foundation/memory.h"

namespace {

// Kept where the compiler must assume it is read, so no allocation here is left out.
void* volatile sink = nullptr;

size_t mappedBytes() {
    return mallinfo2().hblkhd;
}

TEST(AllocatorTest, LargeBlocksAreMappedOnTheirOwnAfterALargerOneWasFreed) {
    // Under the allocator's defaults, freeing this raises the mapping threshold to 16 MiB,
    // and every smaller block from then on stays in an arena once freed.
    void* big = std::malloc(16 << 20);
    ASSERT_NE(big, nullptr);
    std::memset(big, 1, 16 << 20);
    sink = big;
    std::free(big);

    for (size_t size :
         {platform::kAllocatorMapThreshold, size_t{512} << 10, size_t{1} << 20, size_t{4} << 20}) {
        SCOPED_TRACE(size);
        const size_t before = mappedBytes();
        void* block = std::malloc(size);
        ASSERT_NE(block, nullptr);
        std::memset(block, 1, size);
        sink = block;
        EXPECT_GE(mappedBytes(), before + size) << "the block came from an arena";
        std::free(block);
        EXPECT_EQ(mappedBytes(), before) << "the freed block was kept";
    }
}

// Blocks under the mapping threshold, made one after another from the top of the heap and
// freed in the opposite order, so what they leave joins the free space at its top.
TEST(AllocatorTest, FreeSpaceAtTheTopOfTheHeapStaysUpToABoundAndGoesBackBeyondIt) {
    constexpr size_t kBlock = 64 << 10;
    static_assert(kBlock < platform::kAllocatorMapThreshold);
    std::array<void*, 4 * platform::kAllocatorTrimThreshold / kBlock> blocks{};
    const auto makeAndFree = [&](size_t total) {
        const size_t n = total / kBlock;
        for (size_t i = 0; i < n; ++i) {
            blocks[i] = std::malloc(kBlock);
            ASSERT_NE(blocks[i], nullptr);
            std::memset(blocks[i], 1, kBlock);
            sink = blocks[i];
        }
        for (size_t i = n; i-- > 0;) std::free(blocks[i]);
    };
    // What a frame's smaller blocks leave is there for the next frame's, not faulted in again.
    makeAndFree(platform::kAllocatorTrimThreshold / 2);
    EXPECT_GE(mallinfo2().keepcost, platform::kAllocatorTrimThreshold / 2 - kBlock)
        << "given back under the bound";
    // Beyond the bound the heap gives it back.
    makeAndFree(blocks.size() * kBlock);
    EXPECT_LT(mallinfo2().keepcost, platform::kAllocatorTrimThreshold) << "kept beyond the bound";
}

}  // namespace
