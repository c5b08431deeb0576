// The JSON reader every server reply goes through, and the writer behind it: whatever it
// reads, it writes a text it reads back as the same value.

#include "platform/foundation/value.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quietConsole();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto value = platform::Value::fromJson(text);
    if (!value) return 0;
    const std::string written = value->toJson();
    auto again = platform::Value::fromJson(written);
    if (!again) __builtin_trap();
    if (again->toJson() != written) __builtin_trap();
    return 0;
}
