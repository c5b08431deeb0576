#pragma once

// Album records of `account` written into the app's store in one transaction straight through
// SQLite, as the app would write them one by one (which takes minutes for 100,000s of rows).

#include <sqlite3.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "app/store/aes_on_openssl.h"
#include "app/store/ov_db_tool.h"

namespace benchsupport {

// The store must already hold its tables (the app made them); false when a write failed.
inline bool insertAlbumRows(const std::string& account, int rows) {
    sqlite3* db = nullptr;
    if (sqlite3_open(OVDBTool::databasePath().c_str(), &db) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    const std::string name = AESonOpenSSL::aesEncrypt(std::string_view(account)).value_or("");
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(db,
                       "Insert INTO mediaFile (userName,sn,pubTitle, path, type,createTime) "
                       "VALUES (?,?,?,?,?,?)",
                       -1, &ins, nullptr);
    bool ok = ins != nullptr;
    for (int i = 0; ok && i < rows; ++i) {
        const std::string camera = "TESSEL" + std::to_string(100000 + i % 8);
        const std::string sn = AESonOpenSSL::aesEncrypt(std::string_view(camera)).value_or("");
        const std::string path = "assets-library://asset/TesselOkavo/" + camera + "-" +
                                 std::to_string(0x10000000 + i) + "-4C2B-9A1E-7D3F2B6C8A90.jpg";
        char when[32];
        std::snprintf(when, sizeof when, "2026-%02d-%02d %02d:%02d:%02d", 1 + i % 12, 1 + i % 28,
                      i % 24, i % 60, (i / 60) % 60);
        sqlite3_bind_text(ins, 1, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, 2, sn.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, 3, "客厅的摄像机", -1, SQLITE_STATIC);
        sqlite3_bind_text(ins, 4, path.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(ins, 5, i % 2);
        sqlite3_bind_text(ins, 6, when, -1, SQLITE_TRANSIENT);
        ok = sqlite3_step(ins) == SQLITE_DONE;
        sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    ok = sqlite3_exec(db, ok ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr) == SQLITE_OK && ok;
    sqlite3_close(db);
    return ok;
}

}  // namespace benchsupport
