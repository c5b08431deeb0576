#pragma once

// The user centre's side of the wire format, written independently of the app's client:
// "parad" decoding, signature check and encrypted replies.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim::ucwire {

using Bytes = std::vector<uint8_t>;

std::string md5Hex(std::string_view text);
std::optional<Bytes> desCbc(bool encrypt, bool padding, const Bytes& input, std::string_view key);
std::string base64(const Bytes& data);
std::optional<Bytes> unbase64(std::string_view text);
// Form decoding as a PHP server does it: "+" is a space, %XX a byte.
std::optional<std::string> percentDecode(std::string_view text);
// "a=1&b=2" into its decoded pairs; no value for a malformed pair.
std::optional<std::map<std::string, std::string>> parseQuery(std::string_view query);

// The signature a request must carry: MD5 of the sorted "k=v" pairs (without "sig") with
// every "&" removed, followed by the salt.
std::string signature(const std::map<std::string, std::string>& params, std::string_view salt);

// Decodes a "parad" value (already percent-decoded from the URL) into its parameters.
std::optional<std::map<std::string, std::string>> decodeParad(std::string_view parad,
                                                              std::string_view key);
// The encrypted reply body for a plain text.
std::string encodeReply(std::string_view plain, std::string_view key);
// A Base64 body whose plain text does not end in valid PKCS#7 padding.
std::string encodeWithBadPadding(std::string_view plain, std::string_view key);

}  // namespace sim::ucwire
