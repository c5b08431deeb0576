// The relay's messages as a server or a camera could send them: framing over a stream,
// then each framed message read and its media deciphered in place.

#include <cstring>

#include "engine/relay/relay_core.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    // A play key of the input's choosing, or none.
    const std::string playKey = in.takeText(40);
    const relay_core::MediaKey key = relay_core::makeMediaKey(playKey.c_str());
    std::vector<uint8_t> stream = in.rest();
    size_t at = 0;
    while (at < stream.size()) {
        const int64_t length = relay_core::frameLength(stream.data() + at, stream.size() - at);
        if (length <= 0) break;
        if (static_cast<uint64_t>(length) > stream.size() - at) __builtin_trap();
        // The reader owns its copy, as the socket thread's buffer does.
        std::vector<uint8_t> message(stream.begin() + at, stream.begin() + at + length);
        auto result = relay_core::readMessage(message.data(), message.size(), key, 1, "");
        if (result.kind == relay_core::ReadResult::kMedia && result.payloadLength > 0) {
            const uint8_t* end = message.data() + message.size();
            if (result.payload < message.data() || result.payload + result.payloadLength > end)
                __builtin_trap();
        }
        if (message.size() > relay_core::kHeaderSize) {
            int code = 0;
            bool retry = false;
            relay_core::readErrorItems(message.data() + relay_core::kHeaderSize,
                                       message.size() - relay_core::kHeaderSize, code, retry);
        }
        at += static_cast<size_t>(length);
    }
    return 0;
}
