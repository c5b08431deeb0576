// A web page's text as a server or a file gives it: the title the view records and the
// words it draws.

#include "platform/ui/web_view.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quietConsole();
    fuzz::Input in(data, size);
    const size_t limit = in.take<uint16_t>();
    const std::string html = in.restText();
    const std::string title = platform::webPageTitle(html);
    if (title.size() > html.size()) __builtin_trap();
    // The last step may add a blank and a byte: one past the limit at most.
    if (platform::webPageText(html, limit).size() > limit + 1) __builtin_trap();
    return 0;
}
