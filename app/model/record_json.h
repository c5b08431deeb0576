#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/value.h"

// How the camera records read the service's JSON. Wrong types never throw;
// each rule below says what a wrong type gives.
namespace record_json {

// A text field taken as the service sends it: a text stays, a number becomes
// its text form, anything else (absent, null, a list...) leaves no value.
inline std::optional<std::string> text(const platform::Value& v) {
    if (v.isText()) return v.text();
    if (v.isInt() || v.isDouble() || v.isBool()) return v.describe();
    return std::nullopt;
}

// A number field taken as the service sends it: numbers and numeric texts give
// their integer value; absent, null, lists and dictionaries give no value.
inline std::optional<int64_t> number(const platform::Value& v) {
    if (v.isNumber() || v.isText()) return v.integerValue();
    return std::nullopt;
}

// The "%@" form: absent gives "(null)", as formatting an absent object does.
inline std::string describe(const platform::Value& v) {
    return v.describe();
}

}  // namespace record_json
