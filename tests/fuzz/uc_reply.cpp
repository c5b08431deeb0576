// The user centre's reply bodies (text, Base64, DES-CBC) and the local DES store, with the
// one strict Base64 decoder: whatever it accepts is exactly what the encoder writes.

#include "app/service/uc_crypto.h"
#include "app/service/uc_protocol.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quietConsole();
    const uc::Bytes body(data, data + size);
    uc::getUCResponseData(body);
    uc::uc_local_decrypt(body);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto bytes = uc::TLDecodeBase64ForString(text)) {
        if (uc::TLEncodeBase64ForData(*bytes) != text) __builtin_trap();
    }
    if (auto bytes = uc::TLDecodeWebSafeBase64ForString(text)) {
        if (uc::TLEncodeWebSafeBase64ForData(*bytes) != text) __builtin_trap();
    }
    return 0;
}
