#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <sodium.h>
#include <cstdint>
#include <random>
#include <vector>

#include "engine/relay/relay_core.h"

using namespace relay_core;
using Bytes = std::vector<uint8_t>;

namespace {

std::string hex(const uint8_t* p, size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

// The 16 wire bytes at offsets 10 to 25: big-endian sequence and timestamp.
Bytes wireBytes(uint64_t sequence, uint64_t timestamp) {
    Bytes w(16);
    for (int i = 0; i < 8; ++i) {
        w[i] = static_cast<uint8_t>(sequence >> (56 - 8 * i));
        w[8 + i] = static_cast<uint8_t>(timestamp >> (56 - 8 * i));
    }
    return w;
}

// libsodium directly, with counter and nonce given as numbers and bytes.
Bytes sodiumStream(const MediaKey& key, uint64_t counter, const uint8_t* nonce, size_t n) {
    Bytes out(n, 0);
    crypto_stream_chacha20_xor_ic(out.data(), out.data(), n, nonce, counter, key.data());
    return out;
}

Bytes opensslStream(const MediaKey& key, const Bytes& iv16, size_t n) {
    Bytes out(n, 0), in(n, 0);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int len = 0;
    EXPECT_EQ(EVP_EncryptInit_ex(ctx, EVP_chacha20(), nullptr, key.data(), iv16.data()), 1);
    EXPECT_EQ(EVP_EncryptUpdate(ctx, out.data(), &len, in.data(), static_cast<int>(n)), 1);
    EVP_CIPHER_CTX_free(ctx);
    return out;
}

Bytes keystream(const MediaKey& key, const Bytes& wire16, size_t n) {
    Bytes out(n, 0);
    mediaCipher(key, wire16.data(), out.data(), out.size());
    return out;
}

}  // namespace

TEST(MediaCipher, ZeroKeyAndNonceGiveTheKnownKeystream) {
    const Bytes stream = keystream(MediaKey{}, wireBytes(0, 0), 64);
    EXPECT_EQ(hex(stream.data(), 16), "76b8e0ada0f13d90405d6ae55386bd28");
}

TEST(MediaCipher, CounterAndNonceAreTheWireBytesReadLittleEndian) {
    const MediaKey key = makeMediaKey("play-key-of-this-session");
    // Sequence 1 travels as 00..01: read little-endian that is 1 << 56.
    const Bytes wire = wireBytes(1, 0x0102030405060708ull);
    const Bytes nonce(wire.begin() + 8, wire.end());
    EXPECT_EQ(keystream(key, wire, 100), sodiumStream(key, uint64_t{1} << 56, nonce.data(), 100));
}

TEST(MediaCipher, A65BytePayloadTakesTwoBlocks) {
    const MediaKey key = makeMediaKey("abcde");
    const Bytes wire = wireBytes(0x0500000000000000ull, 42);  // counter 5
    const Bytes stream = keystream(key, wire, 65);
    const Bytes block5 = sodiumStream(key, 5, wire.data() + 8, 64);
    const Bytes block6 = sodiumStream(key, 6, wire.data() + 8, 64);
    EXPECT_EQ(Bytes(stream.begin(), stream.begin() + 64), block5);
    EXPECT_EQ(stream[64], block6[0]);
}

TEST(MediaCipher, CounterCarriesIntoTheHighWord) {
    const MediaKey key = makeMediaKey("carry");
    // Word 12 all ones, word 13 zero: the second block runs on 1 << 32.
    const Bytes wire = wireBytes(0xFFFFFFFF00000000ull, 7);
    const Bytes stream = keystream(key, wire, 128);
    const Bytes next = sodiumStream(key, uint64_t{1} << 32, wire.data() + 8, 64);
    EXPECT_EQ(Bytes(stream.begin() + 64, stream.end()), next);
}

TEST(MediaCipher, MatchesOpenSslWithTheWireBytesAsIv) {
    std::mt19937_64 rng(11);
    struct Case {
        uint64_t sequence;
        size_t length;
    };
    const Case cases[] = {
        {rng(), 1},     {rng(), 64},
        {rng(), 65},    {rng(), 1500},
        {rng(), 65536}, {0xFFFFFFFF00000000ull, 200},  // carry from word 12 into word 13
    };
    for (const Case& c : cases) {
        MediaKey key;
        for (auto& b : key) b = static_cast<uint8_t>(rng());
        const Bytes wire = wireBytes(c.sequence, rng());
        EXPECT_EQ(keystream(key, wire, c.length), opensslStream(key, wire, c.length)) << c.length;
    }
}

TEST(MediaCipher, DecipheringInAMessageUsesTheHeaderAsItStands) {
    const MediaKey key = makeMediaKey("k3y");
    Bytes payload(300);
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i);
    Bytes message(54 + payload.size());
    const size_t n = buildMediaMessage(message.data(), message.size(), 77, 123456789, 1, 1,
                                       payload.data(), payload.size(), &key);
    ASSERT_EQ(n, message.size());
    const Bytes wire(message.begin() + 10, message.begin() + 26);
    Bytes expected = payload;
    for (size_t i = 0; i < expected.size(); ++i) expected[i] ^= keystream(key, wire, 300)[i];
    EXPECT_EQ(Bytes(message.begin() + 54, message.end()), expected);

    const ReadResult r = readMessage(message.data(), message.size(), key, 1, ".V");
    ASSERT_EQ(r.kind, ReadResult::kMedia);
    EXPECT_EQ(Bytes(r.payload, r.payload + r.payloadLength), payload);
    EXPECT_EQ(r.media.sequence, 77u);
}
