// A MESSAGE record's payload: the lenient Base64, the AES payload decryption, then the
// message posted to the app.

#include "app/messages/push_messages.h"
#include "app/messages/push_payload.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quietConsole();
    fuzz::Input in(data, size);
    const bool trim = in.takeBool();
    const auto key = in.takeBytes(16);
    const std::string text = in.restText();
    const auto bytes = push::push_base64_decode(text.data(), text.size(), trim);
    if (key.size() == 16) {
        // What decrypts goes on to the app as the push loop hands it over.
        if (auto plain = push::push_payload_decrypt(bytes.data(), bytes.size(), key.data()))
            push_post_message(*plain);
    }
    // Raw input straight to the decryption too, whatever its length.
    push::push_payload_decrypt(reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                               key.data(), key.size());
    return 0;
}
