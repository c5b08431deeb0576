#pragma once

#include <optional>
#include <string_view>

#include "platform/foundation/value.h"

// Values the user-centre code keeps in the user defaults: archived, then encrypted with the
// local cipher, so the defaults file never shows them in plain text.
namespace uc {
// The value under `key`; no value when absent or when it does not decrypt or unarchive.
std::optional<platform::Value> readProtected(std::string_view key);
// Writes without synchronising; false (and nothing written) when the cipher gives nothing.
bool writeProtected(std::string_view key, const platform::Value& value);
}  // namespace uc
