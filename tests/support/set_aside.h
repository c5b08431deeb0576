#pragma once

// The copies of a damaged file that were set aside beside it ("<name>.damaged-..."), as
// their contents.

#include <filesystem>
#include <string>
#include <vector>

#include "platform/foundation/paths.h"

namespace testsupport {

inline std::string setAsidePrefix(const std::filesystem::path& file) {
    return file.filename().string() + ".damaged-";
}

inline std::vector<std::string> setAsideCopies(const std::filesystem::path& file) {
    std::vector<std::string> kept;
    std::error_code ec;
    const std::string prefix = setAsidePrefix(file);
    for (const auto& e : std::filesystem::directory_iterator(file.parent_path(), ec)) {
        if (e.path().filename().string().rfind(prefix, 0) == 0)
            kept.push_back(platform::readFile(e.path()).value_or("(not a file)"));
    }
    return kept;
}

// Removes them, so the next damage is set aside alone.
inline void removeSetAsideCopies(const std::filesystem::path& file) {
    std::error_code ec;
    const std::string prefix = setAsidePrefix(file);
    for (const auto& e : std::filesystem::directory_iterator(file.parent_path(), ec)) {
        if (e.path().filename().string().rfind(prefix, 0) == 0)
            std::filesystem::remove(e.path(), ec);
    }
}

}  // namespace testsupport
