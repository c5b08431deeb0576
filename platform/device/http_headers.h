#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// Header names, schemes and media types are compared and stored without case; these do it
// byte by byte, as the rest of the client does.
bool equalsNoCase(std::string_view a, std::string_view b);
std::string lowerCased(std::string_view s);

// A header field's name or value without the blanks around it and the line end.
std::string trimHeaderText(std::string_view s);

// The media type of a Content-Type value ("text/html" of "Text/HTML; charset=utf-8"),
// lower-cased; empty when the value names none.
std::string mimeTypeOf(std::string_view contentType);

// Header fields in order; names compared without case.
class HttpHeaders {
  public:
    // Replaces every field of that name.
    void set(std::string name, std::string value);
    void add(std::string name, std::string value);
    // The last value of the field.
    std::optional<std::string> get(std::string_view name) const;
    std::vector<std::string> values(std::string_view name) const;
    const std::vector<std::pair<std::string, std::string>>& all() const { return fields_; }
    void clear() { fields_.clear(); }

  private:
    std::vector<std::pair<std::string, std::string>> fields_;
};

}  // namespace platform
