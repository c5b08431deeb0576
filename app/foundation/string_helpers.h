#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/value.h"

// Text helpers shared by the screens and the service client. Texts are UTF-8;
// lengths the screens count come from StringToWords::words.
namespace AdditionsFunction {

// YES when every character is white space or a line break (also for "").
bool isWhitespaceAndNewlines(std::string_view s);
// YES for "" and for a text that is empty once spaces and tabs (not line
// breaks) are trimmed from both ends.
bool isEmptyOrWhitespace(std::string_view s);

// "a=1&b=x%20y;c" -> {a: 1, b: "x y"}. Pieces are split at runs of "&" or ";";
// a piece without exactly one "=", or whose escapes do not decode in the given
// iconv encoding, is skipped. "+" stays a "+".
std::map<std::string, std::string> queryDictionaryUsingEncoding(std::string_view s,
                                                                const char* encoding = "UTF-8");
// Appends "?k=v&..." (or "&k=v..." when s already holds a "?"); only "?" and
// "=" in values are escaped.
std::string stringByAddingQueryDictionary(std::string_view s,
                                          const std::map<std::string, std::string>& query);

// Compares firmware-style versions split at "a" ("1.2a3"): the first pieces as
// plain text (so "1.10" < "1.9"), then the piece counts (a release sorts after
// its "a" builds), then the second pieces as integers. -1, 0 or 1. Not the
// app-version check, which compares numbers position by position.
int versionStringCompare(std::string_view receiver, std::string_view other);

// YES when no byte is above 127 (pure ASCII); YES for "".
bool checkStringIsValid(std::string_view s);

// Percent-encodes every byte but ASCII letters, digits and "-._~".
std::string URLEncoded(std::string_view s);

// A zero-terminated name read as UTF-8, else GB 18030, else GB 2312; no value
// when none fits (or for a null pointer). The result is UTF-8.
std::optional<std::string> stringWithAppropriateFileName(const char* bytes);

// Removes U+0020 only (tabs, line breaks and other white space stay).
std::optional<std::string> trimBeginAndEnd(std::optional<std::string_view> text);

// The WeChat invitation: pretty-printed {"nick": name, "shareCode": code}.
// No value when either is missing.
std::optional<std::string> jsonEncodeWithShareCode(std::optional<std::string_view> shareCode,
                                                   std::optional<std::string_view> userName);
// The JSON value of a text; a missing value (and a log line) when it does not parse.
platform::Value jsonDcodeWithString(std::string_view text);

}  // namespace AdditionsFunction

namespace StringToWords {

// One text per Unicode scalar value, in order. A byte that cannot start a
// character, or a sequence cut short, becomes one U+FFFD and the scan moves on
// by one byte, so bad input never loops, stops early or yields invalid UTF-8.
std::vector<std::string> words(std::string_view s);

}  // namespace StringToWords
