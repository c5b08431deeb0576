#pragma once

// How the process's allocator keeps memory, and what that costs the code that allocates.

#include <cstddef>

namespace platform {

// Blocks at least this large are mapped on their own (tuneAllocator): each goes back to the
// system when freed, and each fresh one costs page faults as it is first written. Code that
// makes blocks this large one after another keeps its own for reuse instead.
inline constexpr size_t kAllocatorMapThreshold = 256 * 1024;
// Free space at the top of an arena (what smaller blocks left) is kept up to this much for
// the blocks that come next, and given back to the system beyond it.
inline constexpr size_t kAllocatorTrimThreshold = 2 * 1024 * 1024;

// Sets how the allocator keeps memory for a long-running process: large blocks go back to
// the system when freed, and few arenas hold the rest. The app, its tests, its benchmarks
// and the fuzz seed writer link platform_process_policy, which does it before main(). The
// simulated servers' own programs (sim-*) do not: sim/ uses nothing of platform/, so they
// run the C library's defaults.
void tuneAllocator();

}  // namespace platform
