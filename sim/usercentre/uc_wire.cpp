#include "sim/usercentre/uc_wire.h"

#include <memory>

#include <openssl/evp.h>
#include <openssl/provider.h>

namespace sim::ucwire {

namespace {

struct Des {
    OSSL_LIB_CTX* ctx = OSSL_LIB_CTX_new();
    EVP_CIPHER* cbc = nullptr;
    Des() {
        if (ctx && OSSL_PROVIDER_load(ctx, "legacy") && OSSL_PROVIDER_load(ctx, "default")) {
            cbc = EVP_CIPHER_fetch(ctx, "DES-CBC", nullptr);
        }
    }
};

const Des& des() {
    static const Des d;
    return d;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string md5Hex(std::string_view text) {
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(text.data(), text.size(), d, &n, EVP_md5(), nullptr);
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < n; ++i) {
        out.push_back(digits[d[i] >> 4]);
        out.push_back(digits[d[i] & 15]);
    }
    return out;
}

std::optional<Bytes> desCbc(bool encrypt, bool padding, const Bytes& input, std::string_view key) {
    if (!des().cbc || key.size() != 8) return std::nullopt;
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        EVP_CIPHER_CTX_free);
    const auto* k = reinterpret_cast<const unsigned char*>(key.data());
    if (!ctx || EVP_CipherInit_ex2(ctx.get(), des().cbc, k, k, encrypt, nullptr) != 1) {
        return std::nullopt;
    }
    EVP_CIPHER_CTX_set_padding(ctx.get(), padding ? 1 : 0);
    Bytes out(input.size() + 16);
    int a = 0, b = 0;
    if (!input.empty() &&
        EVP_CipherUpdate(ctx.get(), out.data(), &a, input.data(), int(input.size())) != 1) {
        return std::nullopt;
    }
    if (EVP_CipherFinal_ex(ctx.get(), out.data() + a, &b) != 1) return std::nullopt;
    out.resize(size_t(a + b));
    return out;
}

std::string base64(const Bytes& data) {
    std::string out(4 * ((data.size() + 2) / 3), '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data.data(),
                            int(data.size()));
    out.resize(size_t(n));
    return out;
}

std::optional<Bytes> unbase64(std::string_view text) {
    if (text.empty() || text.size() % 4 != 0) return std::nullopt;
    for (char c : text) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                  c == '+' || c == '/' || c == '=';
        if (!ok) return std::nullopt;
    }
    Bytes out(text.size() / 4 * 3);
    int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                            int(text.size()));
    if (n < 0) return std::nullopt;
    size_t pad = (text.back() == '=') + (text.size() > 1 && text[text.size() - 2] == '=');
    out.resize(size_t(n) - pad);
    return out;
}

std::optional<std::string> percentDecode(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%') {
            if (i + 2 >= text.size()) return std::nullopt;
            int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            out.push_back(char(hi * 16 + lo));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::optional<std::map<std::string, std::string>> parseQuery(std::string_view query) {
    std::map<std::string, std::string> out;
    while (!query.empty()) {
        auto amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (pair.empty()) continue;
        auto eq = pair.find('=');
        if (eq == std::string_view::npos) return std::nullopt;
        auto k = percentDecode(pair.substr(0, eq));
        auto v = percentDecode(pair.substr(eq + 1));
        if (!k || !v) return std::nullopt;
        out[*k] = *v;
    }
    return out;
}

std::string signature(const std::map<std::string, std::string>& params, std::string_view salt) {
    std::string base;
    for (const auto& [k, v] : params) {
        if (k == "sig") continue;
        for (char c : k + "=" + v) {
            if (c != '&') base.push_back(c);
        }
    }
    base += salt;
    return md5Hex(base);
}

std::optional<std::map<std::string, std::string>> decodeParad(std::string_view parad,
                                                              std::string_view key) {
    auto cipher = unbase64(parad);
    if (!cipher) return std::nullopt;
    auto plain = desCbc(false, true, *cipher, key);
    if (!plain) return std::nullopt;
    return parseQuery(
        std::string_view(reinterpret_cast<const char*>(plain->data()), plain->size()));
}

std::string encodeReply(std::string_view plain, std::string_view key) {
    auto cipher = desCbc(true, true, Bytes(plain.begin(), plain.end()), key);
    return cipher ? base64(*cipher) : std::string();
}

std::string encodeWithBadPadding(std::string_view plain, std::string_view key) {
    Bytes data(plain.begin(), plain.end());
    // Pad to whole blocks with a byte no PKCS#7 pad can be.
    do {
        data.push_back(0x00);
    } while (data.size() % 8 != 0);
    auto cipher = desCbc(true, false, data, key);
    return cipher ? base64(*cipher) : std::string();
}

}  // namespace sim::ucwire
