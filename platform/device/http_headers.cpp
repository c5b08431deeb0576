#include "platform/device/http_headers.h"

#include <algorithm>
#include <cctype>

namespace platform {

namespace {

bool equalsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

void HttpHeaders::set(std::string name, std::string value) {
    fields_.erase(std::remove_if(fields_.begin(), fields_.end(),
                                 [&](const auto& f) { return equalsNoCase(f.first, name); }),
                  fields_.end());
    fields_.emplace_back(std::move(name), std::move(value));
}

void HttpHeaders::add(std::string name, std::string value) {
    fields_.emplace_back(std::move(name), std::move(value));
}

std::optional<std::string> HttpHeaders::get(std::string_view name) const {
    std::optional<std::string> found;
    for (const auto& [k, v] : fields_) {
        if (equalsNoCase(k, name)) found = v;
    }
    return found;
}

std::vector<std::string> HttpHeaders::values(std::string_view name) const {
    std::vector<std::string> out;
    for (const auto& [k, v] : fields_) {
        if (equalsNoCase(k, name)) out.push_back(v);
    }
    return out;
}

}  // namespace platform
