// The push server list as the list service answers it, and each entry split to an address.

#include "app/messages/push_wire.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    for (const auto& entry : push::parseServerList(body)) push::splitServerEntry(entry);
    push::serverListAddress(body);
    return 0;
}
