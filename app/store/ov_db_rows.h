#pragma once

// What the readers and writers of the store's tables (ov_db_accounts.cpp, ov_db_cameras.cpp,
// ov_db_album.cpp, ov_db_settings.cpp, ov_db_shares.cpp) share.

#include <cstddef>
#include <cstdint>
#include <string>

#include "app/store/ov_db_tool.h"
#include "app/store/ov_store_connection.h"
#include "app/store/sqlite_db.h"

namespace ovdb {

using Text = OVDBTool::Text;
using Param = SqliteStatement::Param;
using Store = OVStoreConnection;

// The fewest bytes of a table's pages a row of it takes: its cell's pointer, payload size,
// row id and record header size (a byte each at the least, the pointer two) and a type byte
// for each column. A read handing back more rows than its tables' pages have room for (see
// SqliteStatement::limitRows) met pages that lead to the same pages again.
constexpr uint64_t kRowCellBytes = 5;
constexpr uint64_t kLeastUserRowBytes = kRowCellBytes + 5;
constexpr uint64_t kLeastCameraRowBytes = kRowCellBytes + 21;
constexpr uint64_t kLeastMediaRowBytes = kRowCellBytes + 7;
constexpr uint64_t kLeastSettingRowBytes = kRowCellBytes + 17;
constexpr uint64_t kLeastShareRowBytes = kRowCellBytes + 11;

// The text cipher, for the columns stored encrypted.
Text encrypt(const Text& plain);
Text decrypt(const Text& stored);
// "yyyy-MM-dd HH:mm:ss", local time.
std::string now();
Text signedInName();
void logFailure(const char* what, SqliteDatabase& db);

// Runs `body` on the store under its lock inside one transaction: all of it lands, or
// none of it.
template <class Body>
bool writeInTransaction(Body&& body) {
    Store::Access access(Store::shared());
    SqliteDatabase* db = access.db();
    if (!db) return false;
    if (!db->begin()) {
        logFailure("事务开始失败", *db);
        return false;
    }
    if (!body(*db) || !db->commit()) {
        db->rollback();
        return false;
    }
    return true;
}

// How many rows of a list landed and how many were skipped.
struct Inserted {
    size_t landed = 0;
    size_t skipped = 0;
    // One bad row does not cost the others; a list of which nothing could be stored is
    // rolled back, so what was stored before stays.
    bool worthCommitting() const { return landed > 0 || skipped == 0; }
    bool complete() const { return skipped == 0; }
};

// Runs `clear` and then `insert` in one transaction, committed when it is worth it (see
// Inserted). Answers yes only when every row landed.
template <class Clear, class Insert>
bool writeList(Clear&& clear, Insert&& insert) {
    bool complete = false;
    bool committed = writeInTransaction([&](SqliteDatabase& db) {
        if (!clear(db)) return false;
        Inserted r = insert(db);
        complete = r.complete();
        return r.worthCommitting();
    });
    return committed && complete;
}

inline bool clearNothing(SqliteDatabase&) {
    return true;
}

// The clear step of a list that replaces the rows matching `key`.
inline auto deleteWhere(const char* sql, const Text& key) {
    return [sql, key](SqliteDatabase& db) {
        if (db.run(sql, {key})) return true;
        logFailure("删除失败", db);
        return false;
    };
}

}  // namespace ovdb
