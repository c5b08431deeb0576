#include "platform/foundation/memory.h"

#include <malloc.h>

namespace platform {

void tuneAllocator() {
    // The allocator's defaults keep what a long session frees. Every thread that allocates
    // may get an arena of its own (up to eight per core), and freed space inside an arena
    // is not handed back; and once a large block is freed, the threshold for mapping blocks
    // on their own rises to that size, so decoded frames and drawn surfaces land in the
    // arenas from then on. Two arenas and a fixed threshold return large blocks when freed:
    // resident memory follows what the app holds, walk after walk.
    mallopt(M_ARENA_MAX, 2);
    mallopt(M_MMAP_THRESHOLD, int(kAllocatorMapThreshold));
    // A fixed mapping threshold leaves the threshold for giving back the top of an arena at
    // its 128 KiB start: a frame's small blocks, freed, went back to the system, and the
    // next frame's faulted in afresh, page by page. Up to this much stays for the next.
    mallopt(M_TRIM_THRESHOLD, int(kAllocatorTrimThreshold));
}

}  // namespace platform
