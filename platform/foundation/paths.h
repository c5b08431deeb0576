#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The application home, chosen at start (--home DIR; tests use a fresh temporary one):
//   Documents/  Library/{Caches,Configuration,Documentation,Preferences}/  tmp/
// Getters create their folder when it is missing.
class AppHome {
  public:
    static void setRoot(const std::filesystem::path& root);
    static std::filesystem::path root();
    static std::filesystem::path documents();
    static std::filesystem::path library();
    static std::filesystem::path caches();
    static std::filesystem::path configuration();
    static std::filesystem::path documentation();
    static std::filesystem::path preferences();
    static std::filesystem::path tmp();
    // $XDG_DATA_HOME/okavo/home, or ~/.local/share/okavo/home.
    static std::filesystem::path defaultRoot();
};

// The user's data folder for this program: $XDG_DATA_HOME/okavo or ~/.local/share/okavo.
std::filesystem::path userDataDir();

// Turns a name from outside (serial number, title, SSID, account...) into one safe path
// component: keeps A-Z a-z 0-9 . _ - and escapes every other byte as %XX; a whole name of
// "." or ".." is escaped too, so nothing lands outside the folder it is joined to; an empty
// name becomes "%empty", so it never names the folder itself.
std::string safePathComponent(std::string_view name);

// Writes to a temporary file beside `path`, fsyncs it and renames it over `path`, so
// readers see the old or the new content, never a torn one. Creates parent folders.
bool writeFileAtomically(const std::filesystem::path& path, std::string_view bytes);
bool writeFileAtomically(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);
std::optional<std::string> readFile(const std::filesystem::path& path);
std::optional<std::vector<uint8_t>> readFileBytes(const std::filesystem::path& path);

}  // namespace platform
