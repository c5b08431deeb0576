// The text cipher of the store's columns and the pairing payload: decryption of any text.

#include "app/store/aes_on_openssl.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quietConsole();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto plain = AESonOpenSSL::aesDecrypt(text)) {
        // What decrypts came from some text, and encrypting that gives the same form back
        // only for the canonical encoding; both must at least encrypt again.
        if (!AESonOpenSSL::aesEncrypt(*plain)) __builtin_trap();
    }
    return 0;
}
