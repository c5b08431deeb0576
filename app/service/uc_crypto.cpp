#include "app/service/uc_crypto.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <memory>

#include <openssl/evp.h>
#include <openssl/provider.h>

#include "platform/foundation/value.h"

namespace uc {

namespace {

// Single DES only lives in OpenSSL 3's legacy provider. We load it into a private
// library context so the rest of the process keeps the default provider set.
struct DesCiphers {
    OSSL_LIB_CTX* ctx = nullptr;
    EVP_CIPHER* cbc = nullptr;
    EVP_CIPHER* ecb = nullptr;

    DesCiphers() {
        ctx = OSSL_LIB_CTX_new();
        if (!ctx) return;
        // Loaded for the life of the process; the handles stay reachable from here.
        if (!OSSL_PROVIDER_load(ctx, "legacy") || !OSSL_PROVIDER_load(ctx, "default")) return;
        cbc = EVP_CIPHER_fetch(ctx, "DES-CBC", nullptr);
        ecb = EVP_CIPHER_fetch(ctx, "DES-ECB", nullptr);
    }
};

const DesCiphers& desCiphers() {
    static const DesCiphers ciphers;
    return ciphers;
}

struct CtxDeleter {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

std::optional<Bytes> runDes(const EVP_CIPHER* cipher, bool encrypt, bool padding,
                            const Bytes& input, std::string_view key, std::string_view iv) {
    if (!cipher || key.size() != 8) return std::nullopt;
    if (EVP_CIPHER_get_iv_length(cipher) > 0 && iv.size() != 8) return std::nullopt;
    std::unique_ptr<EVP_CIPHER_CTX, CtxDeleter> ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return std::nullopt;
    const auto* k = reinterpret_cast<const unsigned char*>(key.data());
    const auto* v = iv.empty() ? nullptr : reinterpret_cast<const unsigned char*>(iv.data());
    if (EVP_CipherInit_ex2(ctx.get(), cipher, k, v, encrypt ? 1 : 0, nullptr) != 1) {
        return std::nullopt;
    }
    EVP_CIPHER_CTX_set_padding(ctx.get(), padding ? 1 : 0);
    Bytes out(input.size() + 16);
    int len = 0;
    if (!input.empty() && EVP_CipherUpdate(ctx.get(), out.data(), &len, input.data(),
                                           static_cast<int>(input.size())) != 1) {
        return std::nullopt;
    }
    int tail = 0;
    // Final checks the block length and every PKCS#7 pad byte on decryption.
    if (EVP_CipherFinal_ex(ctx.get(), out.data() + len, &tail) != 1) return std::nullopt;
    out.resize(static_cast<size_t>(len + tail));
    return out;
}

std::string hex(const unsigned char* data, size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    s.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        s.push_back(digits[data[i] >> 4]);
        s.push_back(digits[data[i] & 15]);
    }
    return s;
}

}  // namespace

Bytes toBytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

std::string toText(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

std::string TLMD5(const Bytes& data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(data.data(), data.size(), digest, &len, EVP_md5(), nullptr) != 1) return {};
    return hex(digest, len);
}

std::string TLMD5String(std::string_view text) {
    return TLMD5(toBytes(text));
}

std::string TLFileMD5Hash(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EVP_MD_CTX* ctx = in ? EVP_MD_CTX_new() : nullptr;
    if (!ctx) return "ERROR GETTING FILE MD5";
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> guard(ctx, EVP_MD_CTX_free);
    if (EVP_DigestInit_ex(ctx, EVP_md5(), nullptr) != 1) return "ERROR GETTING FILE MD5";
    std::array<char, 4096> chunk;
    while (in) {
        in.read(chunk.data(), chunk.size());
        auto got = in.gcount();
        if (got > 0) EVP_DigestUpdate(ctx, chunk.data(), static_cast<size_t>(got));
    }
    if (in.bad()) return "ERROR GETTING FILE MD5";
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(ctx, digest, &len) != 1) return "ERROR GETTING FILE MD5";
    return hex(digest, len);
}

std::optional<Bytes> desCbcEncrypt(const Bytes& plain, std::string_view key, std::string_view iv) {
    return runDes(desCiphers().cbc, true, true, plain, key, iv);
}

std::optional<Bytes> desCbcDecrypt(const Bytes& cipher, std::string_view key, std::string_view iv) {
    if (cipher.empty() || cipher.size() % 8 != 0) return std::nullopt;
    return runDes(desCiphers().cbc, false, true, cipher, key, iv);
}

std::optional<Bytes> desEcbEncrypt(const Bytes& plain, std::string_view key) {
    return runDes(desCiphers().ecb, true, true, plain, key, {});
}

std::optional<Bytes> desEcbDecrypt(const Bytes& cipher, std::string_view key) {
    if (cipher.empty() || cipher.size() % 8 != 0) return std::nullopt;
    return runDes(desCiphers().ecb, false, true, cipher, key, {});
}

std::optional<Bytes> desEcbEncryptNoPadding(const Bytes& plain, std::string_view key) {
    if (plain.size() % 8 != 0) return std::nullopt;
    return runDes(desCiphers().ecb, true, false, plain, key, {});
}

std::optional<Bytes> desCbcEncryptNoPadding(const Bytes& plain, std::string_view key,
                                            std::string_view iv) {
    if (plain.size() % 8 != 0) return std::nullopt;
    return runDes(desCiphers().cbc, true, false, plain, key, iv);
}

std::string TLEncodeBase64ForData(const Bytes& data) {
    return platform::base64Encode(data);
}

std::optional<Bytes> TLDecodeBase64ForString(std::string_view text) {
    // The platform's strict decoder, with the padding required.
    if (text.size() % 4 != 0) return std::nullopt;
    return platform::base64Decode(text);
}

std::string TLEncodeWebSafeBase64ForData(const Bytes& data) {
    std::string s = TLEncodeBase64ForData(data);
    for (char& c : s) {
        if (c == '+')
            c = '-';
        else if (c == '/')
            c = '_';
    }
    return s;
}

std::optional<Bytes> TLDecodeWebSafeBase64ForString(std::string_view text) {
    std::string s(text);
    for (char& c : s) {
        if (c == '-')
            c = '+';
        else if (c == '_')
            c = '/';
        else if (c == '+' || c == '/')
            return std::nullopt;
    }
    return TLDecodeBase64ForString(s);
}

std::string TLEncodeWrappedBase64ForData(const Bytes& data) {
    std::string flat = TLEncodeBase64ForData(data);
    std::string out;
    for (size_t i = 0; i < flat.size(); i += 72) {
        if (i) out += "\r\n";
        out.append(flat, i, 72);
    }
    return out;
}

}  // namespace uc
