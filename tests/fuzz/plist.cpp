// Config.plist as it may lie on disk after a crash, an old version or a hand edit: the
// reader, and the writer on what it read.

#include "app/service/configuration.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quietConsole();
    auto value = plist::read(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!value) return 0;
    auto again = plist::read(plist::write(*value));
    if (!again) __builtin_trap();
    return 0;
}
