#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/foundation/value.h"

namespace platform {

// Typed per-device settings in one JSON file (Library/Preferences/defaults.json under the
// app home), rewritten atomically on each change and read back at the next start.
class UserDefaults {
  public:
    // The store of the current app home.
    static UserDefaults& standard();
    explicit UserDefaults(std::filesystem::path file);
    ~UserDefaults();

    Value objectForKey(std::string_view key) const;
    std::string stringForKey(std::string_view key) const;  // "" unless a text
    int64_t integerForKey(std::string_view key) const;
    double doubleForKey(std::string_view key) const;
    bool boolForKey(std::string_view key) const;
    bool hasKey(std::string_view key) const;

    // A missing or null value removes the key.
    void setObject(const Value& value, std::string_view key);
    void setString(std::string_view value, std::string_view key) { setObject(Value(value), key); }
    void setInteger(int64_t value, std::string_view key) { setObject(Value(value), key); }
    void setDouble(double value, std::string_view key) { setObject(Value(value), key); }
    void setBool(bool value, std::string_view key) { setObject(Value(value), key); }
    void removeObjectForKey(std::string_view key);

    // Writes the file now; false when it could not be written.
    bool synchronize();
    // Drops the values in memory and reads the file again, as at a relaunch.
    void reloadFromDisk();
    // Points the store at another file and reads it.
    void reopen(std::filesystem::path file);
    Value dictionaryRepresentation() const;
    std::filesystem::path filePath() const;

    // Reopens the standard store on the current app home's file.
    static void resetForTesting();
    static std::filesystem::path defaultFilePath();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
