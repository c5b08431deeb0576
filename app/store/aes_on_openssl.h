#pragma once

#include <optional>
#include <string>
#include <string_view>

// AES-128-CBC text cipher for the store's encrypted columns and the pairing
// payload. The camera reads the payload, so key, mode, padding and the
// web-safe Base64 form are a wire format, not a private choice.
// Deterministic on purpose: the store looks rows up by encrypted value.
class AESonOpenSSL {
  public:
    // Plain text up to its first NUL -> web-safe Base64 with "=" padding.
    // No value for no value (or if libcrypto fails, which it should not).
    static std::optional<std::string> aesEncrypt(std::optional<std::string_view> text);

    // The reverse. No value for no value, bad Base64, a length that is not a
    // whole number of blocks, bad PKCS#7 padding or a result that is not UTF-8.
    static std::optional<std::string> aesDecrypt(std::optional<std::string_view> text);
};
