#pragma once

// The payload of one MESSAGE record: Base64 text of AES-128-CBC ciphertext whose key
// and IV are both the 16-byte push key. The decoder and the padding rule are the ones
// the push servers have always been read with, lenient on purpose; neither reads a
// byte outside its input.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace push {

// Standard alphabet; "=" and any other byte count as 0 (white space too). Whole groups
// of 4 characters only, a trailing shorter group is ignored. With `trim`, trailing zero
// bytes are removed, at most as many as there were "=" in the groups read.
std::vector<uint8_t> push_base64_decode(const char* text, size_t length, bool trim);

// Decrypts whole 16-byte blocks with the padding left on; the last byte n gives the pad
// length, accepted when 1 <= n <= 16 and n <= length (the pad bytes are not compared).
// The text ends there or at its first NUL. No value for an empty input, a length that
// is not whole blocks, a key that is not 16 bytes, or a pad length out of range.
std::optional<std::string> push_payload_decrypt(const uint8_t* bytes, size_t length,
                                                const uint8_t* key, size_t keyLength = 16);

}  // namespace push
