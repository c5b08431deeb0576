#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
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

// A kernel lock (flock) on "<home>/.okavo-home.lock", held while it lives, so that no second
// process uses the same home. A process that dies lets go of it with its files.
class HomeLock {
  public:
    static constexpr const char* kFileName = ".okavo-home.lock";
    // Null, with *error naming the home, when another process holds it or the lock file
    // cannot be made.
    static std::unique_ptr<HomeLock> acquire(const std::filesystem::path& home, std::string* error);
    ~HomeLock();
    HomeLock(const HomeLock&) = delete;
    HomeLock& operator=(const HomeLock&) = delete;

  private:
    explicit HomeLock(int fd) : fd_(fd) {}
    int fd_;
};

// The user's data folder for this program: $XDG_DATA_HOME/okavo or ~/.local/share/okavo.
std::filesystem::path userDataDir();

// Turns a name from outside (serial number, title, SSID, account...) into one safe path
// component: keeps A-Z a-z 0-9 . _ - and escapes every other byte as %XX; a whole name of
// "." or ".." is escaped too, so nothing lands outside the folder it is joined to; an empty
// name becomes "%empty", so it never names the folder itself.
std::string safePathComponent(std::string_view name);
// The name a component made by safePathComponent stands for.
std::string nameFromPathComponent(std::string_view component);

// Renames a damaged file or folder to "<name>.damaged-<yyyyMMdd-HHmmss>[-n]" beside it, kept
// for a person to look at; gives the new path, or nothing (with *error) when it could not.
std::optional<std::filesystem::path> setAsideDamaged(const std::filesystem::path& path,
                                                     std::string* error = nullptr);

// Copies `from` over `to`. A copy cut short (a full disk) is removed, never left behind as
// a broken file; false with `ec` set then.
bool copyFileWhole(const std::filesystem::path& from, const std::filesystem::path& to,
                   std::error_code& ec);

// Writes to a temporary file beside `path`, fsyncs it and renames it over `path`, so
// readers see the old or the new content, never a torn one. Creates parent folders.
bool writeFileAtomically(const std::filesystem::path& path, std::string_view bytes);
bool writeFileAtomically(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);
std::optional<std::string> readFile(const std::filesystem::path& path);
std::optional<std::vector<uint8_t>> readFileBytes(const std::filesystem::path& path);

}  // namespace platform
