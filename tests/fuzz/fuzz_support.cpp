#include "tests/fuzz/fuzz_input.h"

#include "platform/foundation/log.h"

namespace fuzz {

void quietConsole() {
    static const bool once = [] {
        platform::setConsoleSink([](const std::string&) {});
        return true;
    }();
    (void)once;
}

}  // namespace fuzz
