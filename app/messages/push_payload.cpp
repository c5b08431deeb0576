#include "app/messages/push_payload.h"

#include <openssl/evp.h>

#include <array>
#include <cstring>
#include <memory>

namespace push {

namespace {

std::array<uint8_t, 256> makeTable() {
    std::array<uint8_t, 256> t{};
    for (int c = 'A'; c <= 'Z'; ++c) t[static_cast<size_t>(c)] = static_cast<uint8_t>(c - 'A');
    for (int c = 'a'; c <= 'z'; ++c) t[static_cast<size_t>(c)] = static_cast<uint8_t>(c - 'a' + 26);
    for (int c = '0'; c <= '9'; ++c) t[static_cast<size_t>(c)] = static_cast<uint8_t>(c - '0' + 52);
    t['+'] = 62;
    t['/'] = 63;
    return t;
}

struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

}  // namespace

std::vector<uint8_t> push_base64_decode(const char* text, size_t length, bool trim) {
    static const std::array<uint8_t, 256> table = makeTable();
    std::vector<uint8_t> out;
    if (text == nullptr) return out;
    size_t groups = length / 4;
    out.reserve(groups * 3);
    size_t padding = 0;
    for (size_t g = 0; g < groups; ++g) {
        uint32_t v = 0;
        for (size_t i = 0; i < 4; ++i) {
            unsigned char c = static_cast<unsigned char>(text[g * 4 + i]);
            if (c == '=') ++padding;
            v = (v << 6) | table[c];
        }
        out.push_back(static_cast<uint8_t>(v >> 16));
        out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
        out.push_back(static_cast<uint8_t>(v & 0xFF));
    }
    if (trim) {
        while (padding > 0 && !out.empty() && out.back() == 0) {
            out.pop_back();
            --padding;
        }
    }
    return out;
}

std::optional<std::string> push_payload_decrypt(const uint8_t* bytes, size_t length,
                                                const uint8_t* key, size_t keyLength) {
    constexpr size_t kBlock = 16;
    if (bytes == nullptr || key == nullptr || keyLength != kBlock) return std::nullopt;
    if (length == 0 || length % kBlock != 0) return std::nullopt;
    if (length > static_cast<size_t>(INT32_MAX) - kBlock) return std::nullopt;

    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return std::nullopt;
    if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, key, key) != 1) {
        return std::nullopt;
    }
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    std::vector<uint8_t> plain(length + kBlock, 0);
    int written = 0;
    if (EVP_DecryptUpdate(ctx.get(), plain.data(), &written, bytes, static_cast<int>(length)) !=
        1) {
        return std::nullopt;
    }
    int tail = 0;
    if (EVP_DecryptFinal_ex(ctx.get(), plain.data() + written, &tail) != 1) return std::nullopt;
    size_t total = static_cast<size_t>(written) + static_cast<size_t>(tail);
    if (total != length) return std::nullopt;

    size_t pad = plain[total - 1];
    if (pad < 1 || pad > kBlock || pad > total) return std::nullopt;
    size_t end = total - pad;
    const char* text = reinterpret_cast<const char*>(plain.data());
    size_t textLength = strnlen(text, end);
    return std::string(text, textLength);
}

}  // namespace push
