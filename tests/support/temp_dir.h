#pragma once

#include <filesystem>
#include <string>

namespace platform::testsupport {

// A fresh folder under the system's temporary folder, removed with everything in it when
// this goes away.
class TempDir {
  public:
    explicit TempDir(const std::string& prefix = "okavo");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& p) const { return path_ / p; }

  private:
    std::filesystem::path path_;
};

}  // namespace platform::testsupport
