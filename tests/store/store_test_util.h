#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/model/ov_device_info.h"
#include "app/model/ov_user_info.h"
#include "platform/foundation/user_defaults.h"

namespace storetest {

// Reads the store's file the way a person with the sqlite3 tool would.
class RawDb {
  public:
    explicit RawDb(const std::filesystem::path& path) {
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            sqlite3_close(db_);
            db_ = nullptr;
        }
    }
    ~RawDb() { sqlite3_close(db_); }
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;

    bool ok() const { return db_ != nullptr; }
    bool exec(const std::string& sql) {
        return db_ && sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    // Every row of a query, each column as text ("NULL" for a null).
    std::vector<std::vector<std::string>> rows(const std::string& sql) {
        std::vector<std::vector<std::string>> out;
        sqlite3_stmt* s = nullptr;
        if (!db_ || sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) return out;
        while (sqlite3_step(s) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int i = 0; i < sqlite3_column_count(s); ++i) {
                const unsigned char* t = sqlite3_column_text(s, i);
                row.push_back(t ? reinterpret_cast<const char*>(t) : "NULL");
            }
            out.push_back(std::move(row));
        }
        sqlite3_finalize(s);
        return out;
    }
    std::vector<std::string> column(const std::string& sql) {
        std::vector<std::string> out;
        for (auto& row : rows(sql)) out.push_back(row.empty() ? "" : row[0]);
        return out;
    }

  private:
    sqlite3* db_ = nullptr;
};

// Removes the store's file and the mark that the app made one, as a new install has
// neither (a store missing where the app had one was lost).
inline void removeStoreAsNewInstall(const std::filesystem::path& store) {
    std::filesystem::remove(store);
    auto& defaults = platform::UserDefaults::standard();
    defaults.removeObjectForKey("storeMade");
    defaults.synchronize();
}

// Signs `name` in as the store sees it: the session's signedUpName.
inline void signInAs(const std::string& name) {
    OVUserInfo::sharedUser().setSignedUpName(name);
}

// Signs `name` in as a kept session has it, in the defaults too: a repair reads the person on
// this phone from there.
inline void signInKept(const std::string& name) {
    platform::UserDefaults::standard().setString(name, "signedUpName");
    platform::UserDefaults::standard().synchronize();
    signInAs(name);
}

inline std::shared_ptr<OVDeviceInfo> camera(const std::string& sn, const std::string& title,
                                            int64_t role = 0) {
    auto c = OVDeviceInfo::init();
    c->setSn(sn);
    c->setTitle(title);
    c->setLocation("客厅");
    c->setState(1);
    c->setRole(role);
    c->setShare(2);
    c->setStatus(4);
    c->setCommon(true);
    return c;
}

}  // namespace storetest
