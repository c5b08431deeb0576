#pragma once

// Digests, DES and Base64 used by the user-centre code.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace uc {

using Bytes = std::vector<uint8_t>;

Bytes toBytes(std::string_view text);
std::string toText(const Bytes& bytes);

// Lowercase hexadecimal MD5 (RFC 1321), 32 characters.
std::string TLMD5String(std::string_view text);
std::string TLMD5(const Bytes& data);
// MD5 of the file at `path`, read in pieces of 4096 bytes, or "ERROR GETTING FILE MD5".
std::string TLFileMD5Hash(const std::string& path);

// Single DES with PKCS#7 padding. Decryption checks the padding and the block length:
// anything malformed gives no value. The key (and the IV) must be 8 bytes.
std::optional<Bytes> desCbcEncrypt(const Bytes& plain, std::string_view key, std::string_view iv);
std::optional<Bytes> desCbcDecrypt(const Bytes& cipher, std::string_view key, std::string_view iv);
std::optional<Bytes> desEcbEncrypt(const Bytes& plain, std::string_view key);
std::optional<Bytes> desEcbDecrypt(const Bytes& cipher, std::string_view key);
// Raw single-block DES without padding, for known-answer checks.
std::optional<Bytes> desEcbEncryptNoPadding(const Bytes& plain, std::string_view key);
std::optional<Bytes> desCbcEncryptNoPadding(const Bytes& plain, std::string_view key,
                                            std::string_view iv);

// Base64 of RFC 4648: standard alphabet with "=" padding and no line breaks.
std::string TLEncodeBase64ForData(const Bytes& data);
// Strict: bad characters, bad length or bad padding give no value.
std::optional<Bytes> TLDecodeBase64ForString(std::string_view text);
// Web-safe pair: "-" and "_" in place of "+" and "/".
std::string TLEncodeWebSafeBase64ForData(const Bytes& data);
std::optional<Bytes> TLDecodeWebSafeBase64ForString(std::string_view text);
// Standard Base64 broken into lines of 72 characters separated by CR LF.
std::string TLEncodeWrappedBase64ForData(const Bytes& data);

}  // namespace uc
