#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/value.h"

// The user-centre code's small persistent store: one property-list dictionary in
// Library/Configuration/Config.plist, rewritten atomically on every change.
class Configuration {
  public:
    static Configuration& instace();
    // Forgets the shared store, so the next use reads the current app home's file.
    static void resetForTesting();
    static std::filesystem::path filePath();

    void initDict();
    platform::Value objectForKey(std::string_view key) const;
    platform::Value stringForKey(std::string_view key) const { return objectForKey(key); }
    // A number's value as a 32-bit integer; INT64_MAX when the key holds no number.
    int64_t intForKey(std::string_view key) const;
    bool hasKey(std::string_view key) const { return objectForKey(key).exists(); }
    // A missing or null value removes the key.
    void setObject(const platform::Value& value, std::string_view key);
    void setInt(int64_t value, std::string_view key) { setObject(platform::Value(value), key); }
    void removeObjectForKey(std::string_view key);
    void addEntriesFromDictionary(const platform::Value& entries);
    // Under "<key>_backup" (isBackup) or "<key>_restore".
    platform::Value objectForKey(std::string_view key, bool isBackup) const;
    void setObject(const platform::Value& value, std::string_view key, bool isBackup);

    // Remembered credentials, encrypted with the local cipher.
    static std::optional<std::string> getAccount();
    static void setAccount(std::string_view account);
    static std::optional<std::string> getPassword();
    static void setPassword(std::string_view password);

  private:
    Configuration() = default;
    void write(bool tagBackup);

    mutable std::mutex mutex_;
    std::optional<platform::Value> dict_;
};

// Property-list XML for the values a property list can hold.
namespace plist {
std::string write(const platform::Value& root);
std::optional<platform::Value> read(std::string_view xml);
}  // namespace plist
