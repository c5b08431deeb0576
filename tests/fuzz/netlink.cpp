// The network monitor's reading of the kernel's route and link dumps: datagrams of any
// bytes, lengths and sequence numbers, each read as recv() leaves it (aligned, exactly
// its length), every message shown to both the route and the link reader.

#include <cstdlib>
#include <cstring>

#include "platform/device/kernel_network.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const uint32_t seq = in.take<uint8_t>();
    int messages = 0;
    // Datagrams: a 16-bit length, then that many bytes, until the dump ends.
    while (!in.empty()) {
        const auto bytes = in.takeBytes(in.take<uint16_t>());
        // Its own block, so a read past its end is one past an allocation.
        void* datagram = std::malloc(bytes.empty() ? 1 : bytes.size());
        if (!datagram) return 0;
        if (!bytes.empty()) std::memcpy(datagram, bytes.data(), bytes.size());
        const auto step =
            platform::netlink::readDumpAnswer(datagram, bytes.size(), seq, [&](const nlmsghdr& h) {
                ++messages;
                (void)platform::netlink::isDefaultRoute(h);
                (void)platform::netlink::isLinkUp(h);
            });
        std::free(datagram);
        if (step != platform::netlink::DumpStep::More) break;
    }
    return 0;
}
