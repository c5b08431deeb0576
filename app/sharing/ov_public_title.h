#pragma once

// The length rule of a public camera's name, shared by the publish and rename screens:
// UTF-16 units, with every character from U+4E00 to U+9FA5 weighing one unit more.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace OVPublicTitle {

// Names weighing this much or more are refused when saved.
inline constexpr size_t kRefusedLength = 34;

size_t lenghtWithString(std::string_view text);
// The characters appended one by one, stopping before the first one that comes when
// what was built already weighs more than 31.
std::string arrayToString(const std::vector<std::string>& characters);
// Whether a name can be saved: not empty and lighter than kRefusedLength.
inline bool acceptable(std::string_view text) {
    return !text.empty() && lenghtWithString(text) < kRefusedLength;
}

}  // namespace OVPublicTitle
