// The user centre's cookies: Set-Cookie headers from its replies, and the archive they are
// kept in (a file that may be damaged).

#include "app/service/uc_cookies.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quietConsole();
    fuzz::Input in(data, size);
    const std::string header = in.takeText();
    const std::string url = in.takeText(512);
    if (auto cookie = HTTPCookie::fromSetCookie(header, url)) {
        if (!HTTPCookie::fromProperties(cookie->properties())) __builtin_trap();
    }
    const auto archived = in.rest();
    if (auto root = uc::unarchive(archived)) {
        if (!uc::unarchive(uc::archive(*root))) __builtin_trap();
    }
    return 0;
}
