#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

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
