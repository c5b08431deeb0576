#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <string>
#include <vector>

#include "app/messages/push_payload.h"

using namespace push;

namespace {

using Bytes = std::vector<uint8_t>;

const std::string kKey = "0123456789abcdef";

std::string decoded(std::string_view text, bool trim = true) {
    Bytes b = push_base64_decode(text.data(), text.size(), trim);
    return std::string(b.begin(), b.end());
}

// AES-128-CBC with IV = key and no padding of its own: the test lays out the last block.
Bytes encryptRaw(const std::string& plain, const std::string& key = kKey) {
    EXPECT_EQ(plain.size() % 16, 0u);
    auto* k = reinterpret_cast<const unsigned char*>(key.data());
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, k, k);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    Bytes out(plain.size() + 16);
    int n = 0, m = 0;
    EVP_EncryptUpdate(ctx, out.data(), &n, reinterpret_cast<const unsigned char*>(plain.data()),
                      static_cast<int>(plain.size()));
    EVP_EncryptFinal_ex(ctx, out.data() + n, &m);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(static_cast<size_t>(n + m));
    return out;
}

std::string pkcs7(std::string text) {
    size_t pad = 16 - text.size() % 16;
    text.append(pad, static_cast<char>(pad));
    return text;
}

std::optional<std::string> decrypt(const Bytes& cipher, const std::string& key = kKey) {
    return push_payload_decrypt(cipher.data(), cipher.size(),
                                reinterpret_cast<const uint8_t*>(key.data()), key.size());
}

std::string standardBase64(const Bytes& b) {
    std::string out(4 * ((b.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), b.data(),
                            static_cast<int>(b.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

}  // namespace

TEST(PushBase64, LenientDecoderRules) {
    struct Case {
        std::string text;
        bool trim;
        std::string bytes;
    } cases[] = {
        {"", true, ""},
        {"QUJD", true, "ABC"},
        {"QUI=", true, "AB"},
        {"QQ==", true, "A"},
        {"QQ==", false, std::string("A\0\0", 3)},
        {"QQ", true, ""},                                // a short group alone is ignored
        {"QUJDQQ", true, "ABC"},                         // and so is a short group at the end
        {"Q!==", true, "@"},                             // "!" counts as 0
        {"QU I", true, std::string("A@\x08", 3)},        // a space reads as 0
        {"QQ==QUJD", true, std::string("A\0\0ABC", 6)},  // "=" inside: nothing trailing to trim
        {"AAAA", true, std::string("\0\0\0", 3)},        // zeros without "=" stay
        {"AA==", true, std::string(1, '\0')},            // two "=" trim two of three zeros
        {"====", true, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decoded(c.text, c.trim), c.bytes) << "'" << c.text << "' trim " << c.trim;
    }
}

TEST(PushBase64, PaddedSixteenBytesKeepZerosThePaddingDoesNotCover) {
    Bytes block = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 0, 0, 0};
    std::string text = standardBase64(block);
    ASSERT_EQ(text.size(), 24u);
    ASSERT_EQ(text.substr(22), "==");
    Bytes out = push_base64_decode(text.data(), text.size(), true);
    EXPECT_EQ(out, block);
}

TEST(PushDecrypt, PadLengthIsCheckedButPadBytesAreNot) {
    struct Case {
        const char* name;
        std::string plain;  // a whole number of blocks, last block laid out by hand
        std::optional<std::string> text;
    } cases[] = {
        {"PKCS#7", pkcs7("{\"type\":1}"), "{\"type\":1}"},
        {"a whole pad block", pkcs7("0123456789abcdef"), "0123456789abcdef"},
        {"pad bytes not compared", std::string("{\"a\":1}XYZWVUT") + "\x09\x03", "{\"a\":1}XYZWVU"},
        {"pad of 0", std::string(15, 'a') + '\0', std::nullopt},
        {"pad of 17", std::string(15, 'a') + '\x11', std::nullopt},
        {"pad of 200", std::string(15, 'a') + '\xC8', std::nullopt},
        {"pad covers all", std::string(16, '\x10'), ""},
        {"text ends at a NUL", std::string("ab\0cd", 5) + std::string(11, '\x0B'), "ab"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decrypt(encryptRaw(c.plain)), c.text) << c.name;
    }
}

TEST(PushDecrypt, RefusesWhatItCannotDecryptWithinTheBuffer) {
    Bytes good = encryptRaw(pkcs7("{}"));
    EXPECT_EQ(decrypt(good), "{}");
    Bytes ragged = good;
    ragged.pop_back();
    EXPECT_EQ(decrypt(ragged), std::nullopt);
    EXPECT_EQ(decrypt(Bytes{}), std::nullopt);
    EXPECT_EQ(decrypt(good, "0123456789abcde"), std::nullopt);
    EXPECT_EQ(decrypt(good, "0123456789abcdef0"), std::nullopt);
}
