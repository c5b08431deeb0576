// The relay message format: a 10-byte header (magic, type, body length) and a
// body of items or of media fields and payload. Media payloads are enciphered
// with ChaCha20 (64-bit nonce and counter) under the play key.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/relay/xnet/xnet_error.h"

namespace relay_core {

constexpr uint32_t kMagic = 0x04111420;  // stored least significant byte first
constexpr size_t kHeaderSize = 10;
constexpr size_t kMediaHeaderSize = 54;
constexpr uint32_t kMaxBodyLength = 0x800000;
constexpr size_t kMaxAuthBody = 8192;

enum MessageType : uint16_t {
    kTypeAuth = 1,
    kTypeKeyFrame = 2,
    kTypeFrame = 3,
    kTypeAudio = 4,
    kTypeError = 5,
    kTypeVoiceAuth = 6,
    kTypeSpeedProbe = 7,
};

enum ItemTag : uint16_t {
    kTagSerial = 1,
    kTagSignature = 2,
    kTagErrorCode = 3,
    kTagRetry = 4,
    kTagRelayId = 5,
};

enum MediaKind : uint32_t { kKindVideo = 1, kKindAudio = 2 };

enum : int {
    kErrAllViewerClosed = 20000,
    kErrPeerDisconnect = 90002,
    kErrFormat = 90003,
};

// The first 32 bytes of the play key; a shorter key is padded with zeros.
using MediaKey = std::array<uint8_t, 32>;
MediaKey makeMediaKey(const char* playKey);

// Framing: length of the complete message at the front of the bytes, 0 when
// more are needed, -1 for a format error (bad magic or over-long body).
int64_t frameLength(const uint8_t* bytes, size_t n);

// Media fields of types 2, 3 and 4, in host order.
struct MediaHeader {
    uint16_t type = 0;
    uint64_t sequence = 0;
    uint64_t timestamp = 0;
    uint32_t kind = 0;
    uint32_t keyFlag = 0;
    uint32_t encryptMagic = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint32_t lanAddress = 0;
    uint16_t lanPort = 0;
    uint8_t resolution = 0;
};

// The camera's home address as dotted text (its octets travel last first).
std::string lanAddressText(uint32_t lanAddress);

// What reading one framed message gave.
struct ReadResult {
    enum Kind { kIgnored, kError, kMedia };
    Kind kind = kIgnored;
    XNET_ERROR error;  // kError: code, and flag 1 when reconnection is allowed
    uint16_t type = 0;
    MediaHeader media;
    uint8_t* payload = nullptr;  // points into the message (deciphered in place)
    size_t payloadLength = 0;
};

// Reads one framed message; enciphered media is deciphered in place with key.
// connId and tag only name the connection in the log lines.
ReadResult readMessage(uint8_t* message, size_t length, const MediaKey& key, int connId,
                       const char* tag);

// Error items of a type 5 body: code (90003 when absent) and retry (true when absent).
void readErrorItems(const uint8_t* body, size_t length, int& code, bool& retry);

// Authentication body: items 1 (serial), 2 (signature) and, when withRelayId,
// 5 (relay id). Items are appended in order while the body stays within 8192
// bytes; the first that does not fit ends the body.
std::vector<uint8_t> buildAuthBody(const std::string& serial, const std::string& signature,
                                   const std::string& relayId, bool withRelayId);

// A whole message: header with the magic, type and body length, then the body.
std::vector<uint8_t> buildMessage(uint16_t type, const uint8_t* body, size_t length);
inline std::vector<uint8_t> buildMessage(uint16_t type, const std::vector<uint8_t>& body) {
    return buildMessage(type, body.data(), body.size());
}

// The type of an outgoing media message: 2 for a video key frame, 3 for other
// video, 4 for anything else.
uint16_t mediaTypeFor(uint32_t kind, uint32_t keyFlag);

// Writes an outgoing media message into out (capacity bytes). With a key the
// payload is enciphered (magic 1), without one it goes plain (magic 0).
// Returns the message length, or 0 when it does not fit.
size_t buildMediaMessage(uint8_t* out, size_t capacity, uint64_t sequence, uint64_t timestamp,
                         uint32_t kind, uint32_t keyFlag, const uint8_t* payload, size_t length,
                         const MediaKey* key);

// XORs the ChaCha20 keystream onto the payload. wire16 is the 16 bytes at
// offsets 10 to 25 of the media header as they stand on the wire: the first
// eight are the block counter (little-endian), the last eight the nonce.
void mediaCipher(const MediaKey& key, const uint8_t* wire16, uint8_t* payload, size_t length);

// Text the error log prints for a code.
std::string errorText(int code);

}  // namespace relay_core
