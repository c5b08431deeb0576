/*
 * Keeps header fields as a plain list of name and value pairs in the order they were put in.
 * Lookups walk the whole list and compare names byte by byte without case, so one name may occur
 * several times. The text helpers return new strings and leave their input untouched.
 */
#include "platform/device/http_headers.h"

#include <algorithm>
#include <cctype>

namespace platform {

bool equalsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // A byte above 127 may be a negative char, which tolower() must not be given, hence
               // the casts.
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string lowerCased(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string trimHeaderText(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n'))
        --e;
    return std::string(s.substr(b, e - b));
}

std::string mimeTypeOf(std::string_view contentType) {
    // Without a ';' find() gives npos and substr() takes the whole value.
    return lowerCased(trimHeaderText(contentType.substr(0, contentType.find(';'))));
}

void HttpHeaders::set(std::string name, std::string value) {
    // The scan reads name, so name is moved only afterwards; the new field goes to the end of the
    // list.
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
