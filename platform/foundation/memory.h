#pragma once

// How the process's allocator keeps memory, and what that costs the code that allocates.

#include <cstddef>

namespace platform {

// Blocks at least this large are mapped on their own (tuneAllocator): each goes back to the
// system when freed, and each fresh one costs page faults as it is first written. Code that
// makes blocks this large one after another keeps its own for reuse instead.
inline constexpr size_t kAllocatorMapThreshold = 256 * 1024;

// Sets how the allocator keeps memory for a long-running process (the app does it first
// thing): large blocks go back to the system when freed, and few arenas hold the rest.
void tuneAllocator();

}  // namespace platform
