// Linked into the app, its tests, its benchmarks and the fuzz seed writer, so all of them run
// the allocator as the app does, from before main() on. The simulated servers' own programs
// in sim/ use nothing of platform/ and keep the C library's defaults.

#include "platform/foundation/memory.h"

namespace {

[[maybe_unused]] const bool gAllocatorTuned = (platform::tuneAllocator(), true);

}  // namespace
