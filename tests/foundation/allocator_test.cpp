// How the allocator is set for a long session: a large block freed goes back to
// the system, also after a larger one came and went. Every program of the build starts
// so, this one too: nothing here sets it.

#include <gtest/gtest.h>
#include <malloc.h>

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

}  // namespace
