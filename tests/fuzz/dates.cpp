// Date texts and patterns from replies and settings: parsing any text with any pattern,
// and formatting any seconds value.

#include <cmath>

#include "platform/foundation/dates.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const double seconds = in.take<double>();
    const std::string pattern = in.takeText(256);
    const std::string text = in.takeText(512);
    platform::formatDate(seconds, pattern);
    if (auto parsed = platform::parseDate(text, pattern)) {
        if (!std::isfinite(*parsed)) __builtin_trap();
        platform::formatDate(*parsed, pattern);
    }
    return 0;
}
