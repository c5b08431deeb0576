// The relay's side of the message format, written from the relay's point of
// view: a 10-byte header (magic stored low byte first, big-endian type and
// body length), item lists, 54-byte media headers, and the ChaCha20 media
// cipher through OpenSSL.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sim::relaywire {

constexpr size_t kHeader = 10;
constexpr size_t kMediaHeader = 54;
constexpr uint32_t kMaxBody = 0x800000;

enum Type : uint16_t {
    kAuth = 1,
    kKeyFrame = 2,
    kFrame = 3,
    kAudio = 4,
    kError = 5,
    kVoiceAuth = 6,
    kProbe = 7,
};

struct Item {
    uint16_t tag = 0;
    std::string value;
};

// Bytes of one whole message at the front of buf: 0 incomplete, -1 broken.
long frame(const uint8_t* buf, size_t n);
uint16_t typeOf(const uint8_t* message);

std::vector<uint8_t> message(uint16_t type, const std::vector<uint8_t>& body);
std::vector<Item> readItems(const uint8_t* body, size_t n);
std::vector<uint8_t> items(const std::vector<Item>& list);
// An error body: code in tag 3 (4 bytes), retry in tag 4 (1 byte) unless retry < 0.
std::vector<uint8_t> errorBody(uint32_t code, int retry);

struct Media {
    uint16_t type = kKeyFrame;
    uint64_t sequence = 0;
    uint64_t timestamp = 0;
    uint32_t kind = 1;
    uint32_t key = 0;
    uint32_t encryptMagic = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t lanOctets[4] = {0, 0, 0, 0};  // as on the wire: last octet first
    uint16_t lanPort = 0;
    uint8_t resolution = 0;
};

// A media message; with magic 1 the payload is enciphered under key32.
std::vector<uint8_t> mediaMessage(const Media& m, const uint8_t* payload, size_t n,
                                  const uint8_t* key32);
// Reads a media message; deciphers a magic-1 payload. False when malformed.
bool readMedia(const uint8_t* message, size_t n, const uint8_t* key32, Media& m,
               std::vector<uint8_t>& payload);

// The 32-byte cipher key: the play key's first bytes, zero padded.
std::vector<uint8_t> cipherKey(const std::string& playKey);
// XORs the keystream: 64-bit counter from wire bytes 10..17, nonce 18..25.
bool chacha(const uint8_t* key32, const uint8_t* wire16, uint8_t* data, size_t n);

}  // namespace sim::relaywire
