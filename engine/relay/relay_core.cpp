#include "engine/relay/relay_core.h"

#include <netdb.h>
#include <sodium.h>
#include <cstdio>
#include <cstring>

namespace relay_core {

namespace {

uint64_t readBE(const uint8_t* p, size_t n) {
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}

void writeBE(uint8_t* p, uint64_t v, size_t n) {
    for (size_t i = 0; i < n; ++i) p[n - 1 - i] = static_cast<uint8_t>(v >> (8 * i));
}

void writeHeader(uint8_t* out, uint16_t type, uint32_t length) {
    out[0] = kMagic & 0xFF;
    out[1] = (kMagic >> 8) & 0xFF;
    out[2] = (kMagic >> 16) & 0xFF;
    out[3] = (kMagic >> 24) & 0xFF;
    writeBE(out + 4, type, 2);
    writeBE(out + 6, length, 4);
}

bool magicOk(const uint8_t* p) {
    return p[0] == (kMagic & 0xFF) && p[1] == ((kMagic >> 8) & 0xFF) &&
           p[2] == ((kMagic >> 16) & 0xFF) && p[3] == ((kMagic >> 24) & 0xFF);
}

bool sodiumReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

ReadResult failure(int code, bool retry) {
    ReadResult r;
    r.kind = ReadResult::kError;
    r.error = XNET_MAKE_ERROR(code, retry ? 1 : 0);
    return r;
}

}  // namespace

MediaKey makeMediaKey(const char* playKey) {
    MediaKey key{};
    if (playKey == nullptr) return key;
    // The engine keeps the key as a string of at most 255 characters in a
    // zero-filled buffer; the cipher takes its first 32 bytes.
    const size_t n = strnlen(playKey, 255);
    std::memcpy(key.data(), playKey, n < key.size() ? n : key.size());
    return key;
}

int64_t frameLength(const uint8_t* bytes, size_t n) {
    if (n < kHeaderSize) return 0;
    const uint64_t body = readBE(bytes + 6, 4);
    if (!magicOk(bytes) || body > kMaxBodyLength) return -1;
    const uint64_t total = kHeaderSize + body;
    return n >= total ? static_cast<int64_t>(total) : 0;
}

std::string lanAddressText(uint32_t lanAddress) {
    char text[16];
    snprintf(text, sizeof text, "%u.%u.%u.%u", lanAddress & 0xFF, (lanAddress >> 8) & 0xFF,
             (lanAddress >> 16) & 0xFF, (lanAddress >> 24) & 0xFF);
    return text;
}

void readErrorItems(const uint8_t* body, size_t length, int& code, bool& retry) {
    code = kErrFormat;
    retry = true;
    size_t at = 0;
    while (at + 4 <= length) {
        const auto tag = static_cast<uint16_t>(readBE(body + at, 2));
        const size_t n = readBE(body + at + 2, 2);
        if (at + 4 + n > length) break;
        const uint8_t* value = body + at + 4;
        const uint64_t v = (n == 1 || n == 2 || n == 4 || n == 8) ? readBE(value, n) : 0;
        if (tag == kTagErrorCode) {
            code = static_cast<int>(v);
        } else if (tag == kTagRetry) {
            retry = v != 0;
        }
        at += 4 + n;
    }
}

ReadResult readMessage(uint8_t* message, size_t length, const MediaKey& key, int connId,
                       const char* tag) {
    const uint64_t bodyLength = length >= kHeaderSize ? readBE(message + 6, 4) : 0;
    if (length < kHeaderSize || !magicOk(message) || bodyLength > kMaxBodyLength ||
        length != kHeaderSize + bodyLength) {
        printf("[%d%s] relay message format bad, hdr.len=%d, len=%d\n", connId, tag,
               static_cast<int>(bodyLength), static_cast<int>(length));
        return failure(kErrFormat, false);
    }
    const auto type = static_cast<uint16_t>(readBE(message + 4, 2));

    if (type == kTypeError) {
        int code = 0;
        bool retry = true;
        readErrorItems(message + kHeaderSize, length - kHeaderSize, code, retry);
        printf("[%d%s] recv message type err %d, retry:%d\n", connId, tag, code, retry ? 1 : 0);
        if (code == 0) return ReadResult{};
        ReadResult r = failure(code, retry);
        r.type = type;
        return r;
    }
    if (type != kTypeKeyFrame && type != kTypeFrame && type != kTypeAudio) {
        ReadResult r;
        r.type = type;
        return r;
    }
    if (length < kMediaHeaderSize) {
        printf("[%d%s] recv message too small %d\n", connId, tag, static_cast<int>(length));
        return failure(kErrFormat, false);
    }
    const auto magic = static_cast<uint32_t>(readBE(message + 34, 4));
    if (magic != 0 && magic != 1) {
        printf("[%d%s] unknown encrypt magic %x\n", connId, tag, magic);
        return failure(kErrFormat, false);
    }

    ReadResult r;
    r.kind = ReadResult::kMedia;
    r.type = type;
    r.payload = message + kMediaHeaderSize;
    r.payloadLength = length - kMediaHeaderSize;
    // Counter and nonce are the wire bytes as they stand, so decipher before
    // anything is converted to host order.
    if (magic == 1) mediaCipher(key, message + 10, r.payload, r.payloadLength);

    MediaHeader& m = r.media;
    m.type = type;
    m.sequence = readBE(message + 10, 8);
    m.timestamp = readBE(message + 18, 8);
    m.kind = static_cast<uint32_t>(readBE(message + 26, 4));
    m.keyFlag = static_cast<uint32_t>(readBE(message + 30, 4));
    m.encryptMagic = magic;
    m.width = static_cast<uint16_t>(readBE(message + 38, 2));
    m.height = static_cast<uint16_t>(readBE(message + 40, 2));
    m.lanAddress = static_cast<uint32_t>(readBE(message + 42, 4));
    m.lanPort = static_cast<uint16_t>(readBE(message + 46, 2));
    m.resolution = message[48];
    return r;
}

std::vector<uint8_t> buildAuthBody(const std::string& serial, const std::string& signature,
                                   const std::string& relayId, bool withRelayId) {
    std::vector<uint8_t> body;
    auto append = [&body](uint16_t tag, const std::string& value) {
        if (value.size() > 0xFFFF || body.size() + 4 + value.size() > kMaxAuthBody) return false;
        uint8_t head[4];
        writeBE(head, tag, 2);
        writeBE(head + 2, value.size(), 2);
        body.insert(body.end(), head, head + 4);
        body.insert(body.end(), value.begin(), value.end());
        return true;
    };
    if (append(kTagSerial, serial) && append(kTagSignature, signature) && withRelayId) {
        append(kTagRelayId, relayId);
    }
    return body;
}

std::vector<uint8_t> buildMessage(uint16_t type, const uint8_t* body, size_t length) {
    std::vector<uint8_t> out(kHeaderSize + length);
    writeHeader(out.data(), type, static_cast<uint32_t>(length));
    if (length > 0) std::memcpy(out.data() + kHeaderSize, body, length);
    return out;
}

uint16_t mediaTypeFor(uint32_t kind, uint32_t keyFlag) {
    if (kind == kKindVideo) return keyFlag != 0 ? kTypeKeyFrame : kTypeFrame;
    return kTypeAudio;
}

size_t buildMediaMessage(uint8_t* out, size_t capacity, uint64_t sequence, uint64_t timestamp,
                         uint32_t kind, uint32_t keyFlag, const uint8_t* payload, size_t length,
                         const MediaKey* key) {
    if (length > kMaxBodyLength - (kMediaHeaderSize - kHeaderSize)) return 0;
    const size_t total = kMediaHeaderSize + length;
    if (out == nullptr || capacity < total || (length > 0 && payload == nullptr)) return 0;
    std::memset(out, 0, kMediaHeaderSize);
    writeHeader(out, mediaTypeFor(kind, keyFlag),
                static_cast<uint32_t>(kMediaHeaderSize - kHeaderSize + length));
    writeBE(out + 10, sequence, 8);
    writeBE(out + 18, timestamp, 8);
    writeBE(out + 26, kind, 4);
    writeBE(out + 30, keyFlag, 4);
    writeBE(out + 34, key != nullptr ? 1 : 0, 4);
    out[48] = 1;  // the phone always announces resolution code 1
    if (length > 0) std::memcpy(out + kMediaHeaderSize, payload, length);
    if (key != nullptr) mediaCipher(*key, out + 10, out + kMediaHeaderSize, length);
    return total;
}

void mediaCipher(const MediaKey& key, const uint8_t* wire16, uint8_t* payload, size_t length) {
    if (length == 0 || !sodiumReady()) return;
    uint64_t counter = 0;
    for (int i = 7; i >= 0; --i) counter = (counter << 8) | wire16[i];
    crypto_stream_chacha20_xor_ic(payload, payload, length, wire16 + 8, counter, key.data());
}

std::string errorText(int code) {
    switch (code) {
        case 20000:
            return "relay all viewer closed";
        case 20001:
            return "relay sys err";
        case 20002:
            return "relay msg hdr err";
        case 20003:
            return "relay auth error";
        case 20004:
            return "relay sn repeat";
        case 20005:
            return "relay auth error";
        case 20006:
            return "relay get sn error";
        case 20007:
            return "relay cass error";
        case 20008:
            return "relay need sn before frame";
        case 90002:
            return "peer disconnect";
        case 90003:
            return "message format unknown";
        default:
            break;
    }
    // Negative codes come from a failed name lookup.
    char buffer[1024];
    std::string text = code < 0 ? gai_strerror(code) : strerror_r(code, buffer, sizeof buffer);
    if (text.size() > 1023) text.resize(1023);
    return text;
}

}  // namespace relay_core
