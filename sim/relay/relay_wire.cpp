#include "sim/relay/relay_wire.h"

#include <openssl/evp.h>

#include <cstring>

namespace sim::relaywire {

namespace {

void put(std::vector<uint8_t>& out, uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint64_t get(const uint8_t* p, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | p[i];
    return v;
}

const uint8_t kMagicBytes[4] = {0x20, 0x14, 0x11, 0x04};

}  // namespace

long frame(const uint8_t* buf, size_t n) {
    if (n < kHeader) return 0;
    if (std::memcmp(buf, kMagicBytes, 4) != 0) return -1;
    const uint64_t body = get(buf + 6, 4);
    if (body > kMaxBody) return -1;
    return n >= kHeader + body ? static_cast<long>(kHeader + body) : 0;
}

uint16_t typeOf(const uint8_t* message) {
    return static_cast<uint16_t>(get(message + 4, 2));
}

std::vector<uint8_t> message(uint16_t type, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> out(kMagicBytes, kMagicBytes + 4);
    put(out, type, 2);
    put(out, body.size(), 4);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

std::vector<Item> readItems(const uint8_t* body, size_t n) {
    std::vector<Item> list;
    size_t at = 0;
    while (at + 4 <= n) {
        Item item;
        item.tag = static_cast<uint16_t>(get(body + at, 2));
        const size_t len = get(body + at + 2, 2);
        if (at + 4 + len > n) break;
        item.value.assign(reinterpret_cast<const char*>(body + at + 4), len);
        list.push_back(std::move(item));
        at += 4 + len;
    }
    return list;
}

std::vector<uint8_t> items(const std::vector<Item>& list) {
    std::vector<uint8_t> out;
    for (const Item& item : list) {
        put(out, item.tag, 2);
        put(out, item.value.size(), 2);
        out.insert(out.end(), item.value.begin(), item.value.end());
    }
    return out;
}

std::vector<uint8_t> errorBody(uint32_t code, int retry) {
    std::vector<uint8_t> out;
    put(out, 3, 2);
    put(out, 4, 2);
    put(out, code, 4);
    if (retry >= 0) {
        put(out, 4, 2);
        put(out, 1, 2);
        put(out, static_cast<uint64_t>(retry), 1);
    }
    return out;
}

std::vector<uint8_t> cipherKey(const std::string& playKey) {
    std::vector<uint8_t> key(32, 0);
    std::memcpy(key.data(), playKey.data(), playKey.size() < 32 ? playKey.size() : 32);
    return key;
}

bool chacha(const uint8_t* key32, const uint8_t* wire16, uint8_t* data, size_t n) {
    if (n == 0) return true;
    // OpenSSL's 16-byte IV is state words 12..15 as they stand, and it
    // carries its block counter from word 12 into word 13: the 64-bit
    // counter and 64-bit nonce of the original ChaCha20.
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (ctx == nullptr) return false;
    int outLen = 0;
    bool ok = EVP_EncryptInit_ex(ctx, EVP_chacha20(), nullptr, key32, wire16) == 1 &&
              EVP_EncryptUpdate(ctx, data, &outLen, data, static_cast<int>(n)) == 1;
    EVP_CIPHER_CTX_free(ctx);
    return ok && static_cast<size_t>(outLen) == n;
}

std::vector<uint8_t> mediaMessage(const Media& m, const uint8_t* payload, size_t n,
                                  const uint8_t* key32) {
    std::vector<uint8_t> out(kMagicBytes, kMagicBytes + 4);
    put(out, m.type, 2);
    put(out, kMediaHeader - kHeader + n, 4);
    put(out, m.sequence, 8);
    put(out, m.timestamp, 8);
    put(out, m.kind, 4);
    put(out, m.key, 4);
    put(out, m.encryptMagic, 4);
    put(out, m.width, 2);
    put(out, m.height, 2);
    out.insert(out.end(), m.lanOctets, m.lanOctets + 4);
    put(out, m.lanPort, 2);
    out.push_back(m.resolution);
    out.insert(out.end(), 5, 0);
    if (n > 0) out.insert(out.end(), payload, payload + n);
    if (m.encryptMagic == 1 && key32 != nullptr) {
        chacha(key32, out.data() + 10, out.data() + kMediaHeader, n);
    }
    return out;
}

bool readMedia(const uint8_t* message, size_t n, const uint8_t* key32, Media& m,
               std::vector<uint8_t>& payload) {
    if (n < kMediaHeader) return false;
    m.type = typeOf(message);
    m.sequence = get(message + 10, 8);
    m.timestamp = get(message + 18, 8);
    m.kind = static_cast<uint32_t>(get(message + 26, 4));
    m.key = static_cast<uint32_t>(get(message + 30, 4));
    m.encryptMagic = static_cast<uint32_t>(get(message + 34, 4));
    m.width = static_cast<uint16_t>(get(message + 38, 2));
    m.height = static_cast<uint16_t>(get(message + 40, 2));
    std::memcpy(m.lanOctets, message + 42, 4);
    m.lanPort = static_cast<uint16_t>(get(message + 46, 2));
    m.resolution = message[48];
    payload.assign(message + kMediaHeader, message + n);
    if (m.encryptMagic == 1) {
        if (key32 == nullptr) return false;
        return chacha(key32, message + 10, payload.data(), payload.size());
    }
    return m.encryptMagic == 0;
}

}  // namespace sim::relaywire
