// Linked into every program the build makes (the app, its tests and its benchmarks), so all
// of them run the allocator as the app does, from before main() on.

#include "platform/foundation/memory.h"

namespace {

[[maybe_unused]] const bool gAllocatorTuned = (platform::tuneAllocator(), true);

}  // namespace
