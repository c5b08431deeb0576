// A MESSAGE record's payload: the lenient Base64, the AES payload decryption, then the
// message posted to the app.

#include <openssl/evp.h>

#include "app/messages/push_messages.h"
#include "app/messages/push_payload.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

// The first byte: bit 0 trims the Base64, bit 1 takes the rest as the message itself, sealed
// here under a fixed key as the push server seals it, so that the app's reading of every
// message type is reached (a random key and ciphertext almost never decrypt to JSON).
constexpr uint8_t kTrim = 1;
constexpr uint8_t kPlainMessage = 2;

const uint8_t kFixedKey[16] = {'0', '1', '2', '3', '4', '5', '6', '7',
                               '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};

std::vector<uint8_t> seal(const std::string& text) {
    std::vector<uint8_t> out(text.size() + 32);
    int n1 = 0, n2 = 0;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    const bool ok =
        ctx && EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, kFixedKey, kFixedKey) == 1 &&
        EVP_EncryptUpdate(ctx, out.data(), &n1, reinterpret_cast<const uint8_t*>(text.data()),
                          static_cast<int>(text.size())) == 1 &&
        EVP_EncryptFinal_ex(ctx, out.data() + n1, &n2) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) __builtin_trap();
    out.resize(static_cast<size_t>(n1 + n2));
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quietConsole();
    fuzz::Input in(data, size);
    const uint8_t mode = in.take<uint8_t>();
    if (mode & kPlainMessage) {
        const std::string text = in.restText();
        const auto sealed = seal(text);
        const auto plain = push::push_payload_decrypt(sealed.data(), sealed.size(), kFixedKey);
        // What the server sealed always opens again, up to its first NUL.
        if (!plain || *plain != text.substr(0, text.find('\0'))) __builtin_trap();
        push_post_message(*plain);
        return 0;
    }
    const auto key = in.takeBytes(16);
    const std::string text = in.restText();
    const auto bytes = push::push_base64_decode(text.data(), text.size(), mode & kTrim);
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
