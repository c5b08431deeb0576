#pragma once

#include <string>
#include <vector>

namespace comn {

struct StringUtil {
    // Every separator ends an entry (so empty entries are kept); the text
    // after the last separator counts only when it is not empty. Returns the
    // number of entries added.
    static int split(const std::string& text, const std::string& separator,
                     std::vector<std::string>& out);
};

}  // namespace comn
