#include "app/store/aes_on_openssl.h"

#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/foundation/log.h"
#include "platform/foundation/value.h"

namespace {

// Also the IV of every call: the camera expects exactly this.
constexpr std::array<unsigned char, 16> kKey = {'p', 'q', '8', '1', 'm', '_', 'z', 'x',
                                                '&', 'r', 't', 'v', '4', 'h', 'n', 'a'};
constexpr size_t kBlock = 16;

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string webSafeBase64(const std::vector<unsigned char>& in) {
    std::string out;
    out.reserve((in.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= in.size(); i += 3) {
        uint32_t v = (uint32_t{in[i]} << 16) | (uint32_t{in[i + 1]} << 8) | in[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    size_t rest = in.size() - i;
    if (rest > 0) {
        uint32_t v = uint32_t{in[i]} << 16;
        if (rest == 2) v |= uint32_t{in[i + 1]} << 8;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// The one strict decoder on the web-safe alphabet: "=" only at the end, the padding may be
// left off, and the bits past the last whole byte must be zero.
std::optional<std::vector<unsigned char>> decodeWebSafeBase64(std::string_view text) {
    std::string standard(text);
    for (char& c : standard) {
        if (c == '+' || c == '/') return std::nullopt;
        if (c == '-') c = '+';
        if (c == '_') c = '/';
    }
    auto bytes = platform::base64Decode(standard);
    if (!bytes) return std::nullopt;
    return std::vector<unsigned char>(bytes->begin(), bytes->end());
}

struct CtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using Ctx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

// One CBC pass over whole blocks; padding is handled by the callers so that
// decryption can check it itself.
std::optional<std::vector<unsigned char>> cbc(const std::vector<unsigned char>& in, bool encrypt) {
    Ctx ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return std::nullopt;
    if (EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, kKey.data(), kKey.data(),
                          encrypt ? 1 : 0) != 1) {
        return std::nullopt;
    }
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    std::vector<unsigned char> out(in.size() + kBlock);
    int written = 0;
    int last = 0;
    if (EVP_CipherUpdate(ctx.get(), out.data(), &written, in.data(), static_cast<int>(in.size())) !=
            1 ||
        EVP_CipherFinal_ex(ctx.get(), out.data() + written, &last) != 1) {
        return std::nullopt;
    }
    out.resize(static_cast<size_t>(written) + static_cast<size_t>(last));
    return out;
}

}  // namespace

std::optional<std::string> AESonOpenSSL::aesEncrypt(std::optional<std::string_view> text) {
    // The text may be a Wi-Fi password or a push key: log its size only.
    if (text) {
        platform::console("badResult == <redacted> (" + std::to_string(text->size()) + " bytes)");
    } else {
        platform::console("badResult == (null)");
    }
    if (!text) return std::nullopt;

    std::string_view plain = *text;
    if (auto nul = plain.find('\0'); nul != std::string_view::npos) plain = plain.substr(0, nul);

    const size_t pad = kBlock - plain.size() % kBlock;
    std::vector<unsigned char> buf(plain.begin(), plain.end());
    buf.insert(buf.end(), pad, static_cast<unsigned char>(pad));

    auto sealed = cbc(buf, true);
    if (!sealed) return std::nullopt;
    return webSafeBase64(*sealed);
}

std::optional<std::string> AESonOpenSSL::aesDecrypt(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    auto bytes = decodeWebSafeBase64(*text);
    if (!bytes || bytes->empty() || bytes->size() % kBlock != 0) return std::nullopt;

    auto plain = cbc(*bytes, false);
    if (!plain || plain->size() != bytes->size()) return std::nullopt;

    // Our own ciphertexts always carry a whole PKCS#7 pad; anything else was
    // not made by this cipher and must not steer where we cut.
    const size_t pad = plain->back();
    if (pad == 0 || pad > kBlock) return std::nullopt;
    for (size_t i = plain->size() - pad; i < plain->size(); ++i) {
        if ((*plain)[i] != pad) return std::nullopt;
    }
    plain->resize(plain->size() - pad);

    std::string out(plain->begin(), plain->end());
    if (auto nul = out.find('\0'); nul != std::string::npos) out.resize(nul);
    if (!platform::isValidUtf8(out)) return std::nullopt;
    return out;
}
