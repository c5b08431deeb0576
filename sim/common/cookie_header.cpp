#include "sim/common/cookie_header.h"

namespace sim {

std::map<std::string, std::string> splitCookieHeader(const std::string& header) {
    std::map<std::string, std::string> out;
    size_t pos = 0;
    while (pos < header.size()) {
        size_t end = header.find(';', pos);
        std::string part =
            header.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? header.size() : end + 1;
        auto b = part.find_first_not_of(' ');
        if (b == std::string::npos) continue;
        part = part.substr(b);
        auto eq = part.find('=');
        if (eq != std::string::npos) out[part.substr(0, eq)] = part.substr(eq + 1);
    }
    return out;
}

}  // namespace sim
