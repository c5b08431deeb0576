#include "engine/comn/StringUtil.h"

namespace comn {

int StringUtil::split(const std::string& text, const std::string& separator,
                      std::vector<std::string>& out) {
    if (text.empty() || separator.empty()) {
        if (!text.empty()) {
            out.push_back(text);
            return 1;
        }
        return 0;
    }
    int added = 0;
    size_t from = 0;
    for (size_t at = text.find(separator); at != std::string::npos;
         at = text.find(separator, from)) {
        out.push_back(text.substr(from, at - from));
        ++added;
        from = at + separator.size();
    }
    if (from < text.size()) {
        out.push_back(text.substr(from));
        ++added;
    }
    return added;
}

}  // namespace comn
