#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/relay/relay_core.h"

using namespace relay_core;
using Bytes = std::vector<uint8_t>;

namespace {

Bytes header(uint16_t type, uint32_t length) {
    return {0x20,
            0x14,
            0x11,
            0x04,
            static_cast<uint8_t>(type >> 8),
            static_cast<uint8_t>(type),
            static_cast<uint8_t>(length >> 24),
            static_cast<uint8_t>(length >> 16),
            static_cast<uint8_t>(length >> 8),
            static_cast<uint8_t>(length)};
}

Bytes withBody(uint16_t type, const Bytes& body) {
    Bytes m = header(type, static_cast<uint32_t>(body.size()));
    m.insert(m.end(), body.begin(), body.end());
    return m;
}

Bytes item(uint16_t tag, const Bytes& value) {
    Bytes out{static_cast<uint8_t>(tag >> 8), static_cast<uint8_t>(tag),
              static_cast<uint8_t>(value.size() >> 8), static_cast<uint8_t>(value.size())};
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// A media message as a camera sends it: 54 bytes of header, then the payload.
Bytes mediaMessage(uint16_t type, uint32_t magic, const Bytes& payload) {
    Bytes fields = {
        0,
        0,
        0,
        0,
        0,
        0,
        0x01,
        0x02,  // sequence 258
        0,
        0,
        0x01,
        0x8B,
        0xAD,
        0xF0,
        0x0D,
        0x00,  // timestamp
        0,
        0,
        0,
        1,  // kind: video
        0,
        0,
        0,
        1,  // key flag
        static_cast<uint8_t>(magic >> 24),
        static_cast<uint8_t>(magic >> 16),
        static_cast<uint8_t>(magic >> 8),
        static_cast<uint8_t>(magic),
        0x02,
        0x80,  // width 640
        0x01,
        0xE0,  // height 480
        0x05,
        0x01,
        0xA8,
        0xC0,  // LAN address
        0x1F,
        0x90,  // LAN port 8080
        0x03,  // resolution code
        0,
        0,
        0,
        0,
        0,  // reserved
    };
    return withBody(type, fields + payload);
}

const MediaKey kNoKey{};

}  // namespace

TEST(RelayFraming, CompleteIncompleteAndBad) {
    struct Case {
        const char* what;
        Bytes bytes;
        int64_t expected;
    };
    Bytes badMagic = header(1, 0);
    badMagic[3] = 0x05;
    Bytes nine = header(1, 0);
    nine.pop_back();
    const Case cases[] = {
        {"9 bytes", nine, 0},
        {"header with length 0", header(1, 0), 10},
        {"body still coming", header(4, 5) + Bytes(4, 0), 0},
        {"body complete", header(4, 5) + Bytes(5, 0), 15},
        {"a second message behind", header(4, 1) + Bytes(1, 0) + header(1, 0), 11},
        {"length 0x800000 accepted", header(2, 0x800000), 0},
        {"length 0x800001 refused", header(2, 0x800001), -1},
        {"wrong magic", badMagic, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(frameLength(c.bytes.data(), c.bytes.size()), c.expected) << c.what;
    }
    Bytes full = header(2, 0x800000);
    full.resize(10 + 0x800000);
    EXPECT_EQ(frameLength(full.data(), full.size()), 10 + 0x800000);
}

TEST(RelayRead, ErrorItems) {
    struct Case {
        const char* what;
        Bytes body;
        ReadResult::Kind kind;
        int code;
        int flag;
    };
    const Case cases[] = {
        {"no items", {}, ReadResult::kError, 90003, 1},
        {"retry 0 without a code", item(4, {0}), ReadResult::kError, 90003, 0},
        {"code 0 is no error", item(3, {0, 0, 0, 0}), ReadResult::kIgnored, 0, 0},
        {"code and retry", item(3, {0, 0, 0x4E, 0x23}) + item(4, {0, 1}), ReadResult::kError, 20003,
         1},
        {"code, retry forbidden", item(4, {0, 0, 0, 0, 0, 0, 0, 0}) + item(3, {0x4E, 0x20}),
         ReadResult::kError, 20000, 0},
        {"3-byte code reads as 0", item(3, {0, 0x4E, 0x23}), ReadResult::kIgnored, 0, 0},
        {"3-byte retry reads as 0", item(3, {0x4E, 0x21}) + item(4, {1, 1, 1}), ReadResult::kError,
         20001, 0},
        {"other tags skipped", item(9, text("junk")) + item(3, {0x4E, 0x24}), ReadResult::kError,
         20004, 1},
        {"truncated item ends the list", item(3, {0x4E, 0x25}) + Bytes{0, 4, 0, 9, 0},
         ReadResult::kError, 20005, 1},
        {"1-byte code", item(3, {7}), ReadResult::kError, 7, 1},
    };
    for (const Case& c : cases) {
        Bytes m = withBody(kTypeError, c.body);
        const ReadResult r = readMessage(m.data(), m.size(), kNoKey, 1, ".V");
        EXPECT_EQ(r.kind, c.kind) << c.what;
        EXPECT_EQ(r.error.code, c.code) << c.what;
        EXPECT_EQ(r.error.flag, c.flag) << c.what;
    }
}

TEST(RelayRead, MediaFields) {
    const Bytes payload = text("frame bytes");
    Bytes m = mediaMessage(kTypeKeyFrame, 0, payload);
    ASSERT_EQ(m.size(), 54 + payload.size());
    const ReadResult r = readMessage(m.data(), m.size(), kNoKey, 3, ".L");
    ASSERT_EQ(r.kind, ReadResult::kMedia);
    EXPECT_EQ(r.type, kTypeKeyFrame);
    EXPECT_EQ(r.media.sequence, 258u);
    EXPECT_EQ(r.media.timestamp, 0x018BADF00D00u);
    EXPECT_EQ(r.media.kind, 1u);
    EXPECT_EQ(r.media.keyFlag, 1u);
    EXPECT_EQ(r.media.encryptMagic, 0u);
    EXPECT_EQ(r.media.width, 640);
    EXPECT_EQ(r.media.height, 480);
    EXPECT_EQ(lanAddressText(r.media.lanAddress), "192.168.1.5");
    EXPECT_EQ(r.media.lanPort, 8080);
    EXPECT_EQ(r.media.resolution, 3);
    EXPECT_EQ(Bytes(r.payload, r.payload + r.payloadLength), payload);
}

TEST(RelayRead, RefusedAndIgnoredMessages) {
    struct Case {
        const char* what;
        Bytes message;
        ReadResult::Kind kind;
        int code;
    };
    Bytes shortMedia = withBody(kTypeFrame, Bytes(43, 0));
    Bytes lengthMismatch = header(kTypeAudio, 50) + Bytes(40, 0);
    Bytes badMagic = header(kTypeAuth, 0);
    badMagic[0] = 0;
    const Case cases[] = {
        {"54-byte media with magic 1", mediaMessage(kTypeKeyFrame, 1, {}), ReadResult::kMedia, 0},
        {"audio with magic 0", mediaMessage(kTypeAudio, 0, {1, 2}), ReadResult::kMedia, 0},
        {"encrypt magic 2", mediaMessage(kTypeFrame, 2, {1}), ReadResult::kError, 90003},
        {"53-byte media", shortMedia, ReadResult::kError, 90003},
        {"length field and bytes differ", lengthMismatch, ReadResult::kError, 90003},
        {"bad magic", badMagic, ReadResult::kError, 90003},
        {"unknown type", withBody(9, text("x")), ReadResult::kIgnored, 0},
        {"authentication echoed", withBody(kTypeAuth, item(1, text("sn"))), ReadResult::kIgnored,
         0},
    };
    for (const Case& c : cases) {
        Bytes m = c.message;
        const ReadResult r = readMessage(m.data(), m.size(), kNoKey, 2, ".A");
        EXPECT_EQ(r.kind, c.kind) << c.what;
        EXPECT_EQ(r.error.code, c.code) << c.what;
        if (c.kind == ReadResult::kError) {
            EXPECT_EQ(r.error.flag, 0) << c.what << ": no reconnection";
        }
    }
    Bytes empty = mediaMessage(kTypeKeyFrame, 1, {});
    const ReadResult r = readMessage(empty.data(), empty.size(), kNoKey, 2, ".A");
    EXPECT_EQ(r.payloadLength, 0u);
}

TEST(RelayBuild, AuthenticationBodies) {
    const Bytes expected = item(1, text("SN123")) + item(2, text("sig")) + item(5, text("r-9"));
    EXPECT_EQ(buildAuthBody("SN123", "sig", "r-9", true), expected);
    EXPECT_EQ(buildAuthBody("SN123", "sig", "r-9", false),
              item(1, text("SN123")) + item(2, text("sig")))
        << "the LAN type 1 carries no relay id";

    EXPECT_EQ(buildMessage(kTypeAuth, buildAuthBody("A", "B", "C", true)),
              (Bytes{0x20, 0x14, 0x11, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00, 0x0F,  //
                     0x00, 0x01, 0x00, 0x01, 'A',                                 //
                     0x00, 0x02, 0x00, 0x01, 'B',                                 //
                     0x00, 0x05, 0x00, 0x01, 'C'}));
    EXPECT_EQ(buildMessage(kTypeSpeedProbe, Bytes{})[5], 7);
    EXPECT_EQ(buildMessage(kTypeVoiceAuth, Bytes{})[5], 6);
}

TEST(RelayBuild, AuthenticationBodyStaysWithin8192Bytes) {
    struct Case {
        size_t sigLength;
        size_t relayIdLength;
        size_t bodyLength;
        int items;
    };
    // Item 1 takes 4 + 3 bytes; each further item 4 + its value.
    const Case cases[] = {
        {4095, 511, 7 + 4099 + 515, 3},
        {8177, 0, 8192, 3},  // exactly 8192 with an empty relay id
        {8177, 1, 8188, 2},  // the relay id would pass the cap
        {8182, 0, 7, 1},     // the signature does not fit: the body ends
    };
    for (const Case& c : cases) {
        const Bytes body = buildAuthBody("abc", std::string(c.sigLength, 's'),
                                         std::string(c.relayIdLength, 'r'), true);
        EXPECT_EQ(body.size(), c.bodyLength) << c.sigLength << "/" << c.relayIdLength;
        int items = 0;
        for (size_t at = 0; at + 4 <= body.size(); at += 4 + (body[at + 2] << 8 | body[at + 3])) {
            ++items;
        }
        EXPECT_EQ(items, c.items);
    }
}

TEST(RelayBuild, OutgoingMedia) {
    struct Case {
        uint32_t kind;
        uint32_t key;
        uint8_t type;
    };
    const Case cases[] = {{1, 1, 2}, {1, 0, 3}, {2, 0, 4}, {2, 1, 4}, {0, 0, 4}, {7, 1, 4}};
    const Bytes payload = text("opus");
    uint8_t out[128];
    for (const Case& c : cases) {
        EXPECT_EQ(mediaTypeFor(c.kind, c.key), c.type);
        // The built header carries the type, and kind and key flag as given.
        ASSERT_EQ(buildMediaMessage(out, sizeof out, 1, 2, c.kind, c.key, payload.data(),
                                    payload.size(), nullptr),
                  58u);
        EXPECT_EQ(Bytes(out, out + 10), header(c.type, 48)) << c.kind << "/" << c.key;
        EXPECT_EQ(Bytes(out + 26, out + 34),
                  (Bytes{0, 0, 0, uint8_t(c.kind), 0, 0, 0, uint8_t(c.key)}));
    }

    const size_t n =
        buildMediaMessage(out, sizeof out, 0x0102030405060708ull, 0x1122334455667788ull, 2, 0,
                          payload.data(), payload.size(), nullptr);
    const Bytes expected = header(4, 44 + 4) +
                           Bytes{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,  // sequence
                                 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,  // time
                                 0,    0,    0,    2,                             // kind
                                 0,    0,    0,    0,                             // key flag
                                 0,    0,    0,    0,                             // plain
                                 0,    0,    0,    0,                             // size
                                 0,    0,    0,    0,    0,    0,                 // LAN
                                 1,                                               // resolution
                                 0,    0,    0,    0,    0} +
                           payload;
    EXPECT_EQ(Bytes(out, out + n), expected);

    // With a key: magic 1, the payload enciphered, the header as before.
    const MediaKey key = makeMediaKey("k");
    const size_t m =
        buildMediaMessage(out, sizeof out, 0x0102030405060708ull, 0x1122334455667788ull, 2, 0,
                          payload.data(), payload.size(), &key);
    ASSERT_EQ(m, n);
    EXPECT_EQ(out[37], 1);
    EXPECT_NE(Bytes(out + 54, out + m), payload);
    Bytes back(out, out + m);
    const ReadResult r = readMessage(back.data(), back.size(), key, 1, ".A");
    ASSERT_EQ(r.kind, ReadResult::kMedia);
    EXPECT_EQ(Bytes(r.payload, r.payload + r.payloadLength), payload);

    EXPECT_EQ(buildMediaMessage(out, 57, 1, 1, 2, 0, payload.data(), payload.size(), nullptr), 0u)
        << "too small an output buffer";
    EXPECT_EQ(buildMediaMessage(out, sizeof out, 9, 1, 2, 0, nullptr, 0, nullptr), 54u)
        << "an empty talk-back marker";
}

TEST(RelayBuild, PlayKeyIsPaddedOrCutTo32Bytes) {
    const MediaKey five = makeMediaKey("abcde");
    EXPECT_EQ(Bytes(five.begin(), five.begin() + 5), text("abcde"));
    for (size_t i = 5; i < 32; ++i) EXPECT_EQ(five[i], 0) << i;

    const std::string longKey = "0123456789abcdef0123456789ABCDEFtail";
    const MediaKey cut = makeMediaKey(longKey.c_str());
    EXPECT_EQ(Bytes(cut.begin(), cut.end()), text(longKey.substr(0, 32)));
    EXPECT_EQ(makeMediaKey(""), MediaKey{});
    EXPECT_EQ(makeMediaKey(nullptr), MediaKey{});
}

TEST(RelayErrors, TextsForCodes) {
    EXPECT_EQ(errorText(20000), "relay all viewer closed");
    EXPECT_EQ(errorText(20005), "relay auth error");
    EXPECT_EQ(errorText(20008), "relay need sn before frame");
    EXPECT_EQ(errorText(90002), "peer disconnect");
    EXPECT_EQ(errorText(90003), "message format unknown");
    EXPECT_EQ(errorText(ETIMEDOUT), "Connection timed out");
    EXPECT_FALSE(errorText(-2).empty()) << "a failed name lookup has a text too";
}
