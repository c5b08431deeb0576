#include "app/foundation/ov_db_salvage.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "app/foundation/aes_on_openssl.h"
#include "app/foundation/ov_album_files.h"
#include "app/foundation/sqlite_db.h"
#include "platform/foundation/dates.h"
#include "platform/foundation/log.h"

namespace fs = std::filesystem;

namespace {

constexpr int64_t kFirst = std::numeric_limits<int64_t>::min();
constexpr int64_t kLast = std::numeric_limits<int64_t>::max();

// Each table's columns besides its row id (which is the id column where a table has one,
// so album and camera ids stay what they were).
struct Table {
    const char* name;
    const char* columns;
    int count;
};
constexpr Table kTables[] = {
    {"userInfo", "userName, pushKey, disturMode, pattern, createTime", 5},
    {"cameras",
     "userName, sn, createtime, url, state, title, firmware, description, master_server, "
     "relay_server, location, role, mac, wifisid, ip, owner, status, share, common, category",
     20},
    {"camera_conf",
     "sn, alarm, light, sound, online, resolution, settingID, offline, checked, inversion, "
     "mirror, mute, versionName, ip, mac, ssid, signal",
     17},
    {"share_info",
     "userName, sqid, imgUrl, nickName, acceptTime, lastTime, shareCode, totleNum, accept, "
     "createTime",
     10},
    {"mediaFile", "path, userName, sn, createtime, type, pubTitle", 6},
};

bool damageCode(int rc) {
    const int primary = rc & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

class Statement {
  public:
    Statement(sqlite3* db, const std::string& sql) {
        if (db && sqlite3_prepare_v2(db, sql.c_str(), -1, &s_, nullptr) != SQLITE_OK) {
            sqlite3_finalize(s_);
            s_ = nullptr;
        }
    }
    ~Statement() { sqlite3_finalize(s_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    explicit operator bool() const { return s_ != nullptr; }
    sqlite3_stmt* get() const { return s_; }
    void restart() {
        sqlite3_reset(s_);
        sqlite3_clear_bindings(s_);
    }

  private:
    sqlite3_stmt* s_ = nullptr;
};

struct Copied {
    size_t rows = 0;
    bool lost = false;
};

// Copies one table in row-id order. A step that meets a damaged page ends that read; the
// next start is the first row id from which a read gets going again (the damaged stretch
// is one run of row ids: those whose search leads into the bad page), found by doubling
// the distance and then halving it.
Copied copyTable(sqlite3* from, sqlite3* to, const Table& table) {
    Copied copied;
    const std::string columns = table.columns;
    Statement select(from, "select rowid, " + columns + " from " + table.name +
                               " where rowid >= ?1 order by rowid");
    if (!select) {
        // A table missing from the old file lost nothing; one whose schema does not read did.
        copied.lost = damageCode(sqlite3_errcode(from));
        return copied;
    }
    std::string marks = "?1";
    for (int i = 2; i <= table.count + 1; ++i) marks += ", ?" + std::to_string(i);
    Statement insert(to, std::string("insert or ignore into ") + table.name + " (rowid, " +
                             columns + ") values (" + marks + ")");
    if (!insert) {
        copied.lost = true;
        return copied;
    }
    // Whether a read from row id `at` gets its first row (or the end) without error.
    auto readsFrom = [&](int64_t at) {
        sqlite3_reset(select.get());
        sqlite3_bind_int64(select.get(), 1, at);
        const int rc = sqlite3_step(select.get());
        return rc == SQLITE_ROW || rc == SQLITE_DONE;
    };
    int64_t at = kFirst;
    for (;;) {
        sqlite3_reset(select.get());
        sqlite3_bind_int64(select.get(), 1, at);
        int rc = SQLITE_OK;
        bool any = false;
        int64_t last = at;
        while ((rc = sqlite3_step(select.get())) == SQLITE_ROW) {
            any = true;
            last = sqlite3_column_int64(select.get(), 0);
            insert.restart();
            for (int i = 0; i <= table.count; ++i)
                sqlite3_bind_value(insert.get(), i + 1, sqlite3_column_value(select.get(), i));
            if (sqlite3_step(insert.get()) == SQLITE_DONE && sqlite3_changes(to) > 0) {
                ++copied.rows;
            } else {
                copied.lost = true;
            }
            if (last == kLast) break;
        }
        if (rc == SQLITE_DONE || (rc == SQLITE_ROW && last == kLast)) break;
        copied.lost = true;
        // Another fault than damage (the disk, memory): nothing further is trusted.
        if (!damageCode(rc)) break;
        const int64_t bad = any ? last + 1 : at;
        // Doubling: the first distance from which a read gets going.
        int64_t low = bad;
        std::optional<int64_t> high;
        for (uint64_t step = 1;; step *= 2) {
            if (step > uint64_t(kLast) || bad > kLast - int64_t(step)) {
                if (low < kLast && readsFrom(kLast)) high = kLast;
                break;
            }
            const int64_t probe = bad + int64_t(step);
            if (readsFrom(probe)) {
                high = probe;
                break;
            }
            low = probe;
        }
        if (!high) break;
        // Halving: the first row id after the damaged stretch.
        while (*high - low > 1) {
            const int64_t mid = low + (*high - low) / 2;
            if (readsFrom(mid)) {
                high = mid;
            } else {
                low = mid;
            }
        }
        at = *high;
    }
    return copied;
}

// The highest ids handed out stay handed out: a new album row never takes a lost one's id.
void carrySequences(sqlite3* from, sqlite3* to) {
    Statement old(from, "select name, seq from sqlite_sequence");
    if (!old) return;
    Statement raise(to, "update sqlite_sequence set seq = ?2 where name = ?1 and seq < ?2");
    Statement add(to,
                  "insert into sqlite_sequence (name, seq) select ?1, ?2 where not exists "
                  "(select 1 from sqlite_sequence where name = ?1)");
    if (!raise || !add) return;
    while (sqlite3_step(old.get()) == SQLITE_ROW) {
        for (Statement* s : {&raise, &add}) {
            s->restart();
            sqlite3_bind_value(s->get(), 1, sqlite3_column_value(old.get(), 0));
            sqlite3_bind_int64(s->get(), 2, sqlite3_column_int64(old.get(), 1));
            sqlite3_step(s->get());
        }
    }
}

std::optional<std::string> firstText(sqlite3* db, const char* sql, const std::string& key) {
    Statement s(db, sql);
    if (!s) return std::nullopt;
    sqlite3_bind_text(s.get(), 1, key.data(), int(key.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(s.get()) != SQLITE_ROW) return std::nullopt;
    const unsigned char* text = sqlite3_column_text(s.get(), 0);
    if (!text) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(text));
}

std::string columnText(sqlite3_stmt* s, int column) {
    const unsigned char* text = sqlite3_column_text(s, column);
    return text ? std::string(reinterpret_cast<const char*>(text)) : std::string();
}

// Lists again the album's files that no carried row names, and none whose record the
// person deleted. One pass over the carried rows, the cameras and the files: whose each
// file is and its title come from maps by serial number, not from a query per file.
std::vector<std::string> relistAlbum(sqlite3* to, const std::optional<std::string>& signedIn) {
    std::unordered_set<std::string> listed;
    // By encrypted serial number: the account of the newest album row, of the newest
    // camera row, and the first camera title.
    std::unordered_map<std::string, std::string> recordOwner, cameraOwner, cameraTitle;
    {
        Statement rows(to, "select path, sn, userName from mediaFile order by mid");
        while (rows && sqlite3_step(rows.get()) == SQLITE_ROW) {
            if (sqlite3_column_type(rows.get(), 0) != SQLITE_NULL)
                listed.insert(columnText(rows.get(), 0));
            recordOwner[columnText(rows.get(), 1)] = columnText(rows.get(), 2);
        }
        Statement cameras(to, "select sn, userName, title from cameras order by cid");
        while (cameras && sqlite3_step(cameras.get()) == SQLITE_ROW) {
            const std::string sn = columnText(cameras.get(), 0);
            cameraOwner[sn] = columnText(cameras.get(), 1);
            if (sqlite3_column_type(cameras.get(), 2) != SQLITE_NULL)
                cameraTitle.emplace(sn, columnText(cameras.get(), 2));
        }
    }
    std::vector<OVAlbumFiles::File> files;
    for (auto& file : OVAlbumFiles::list()) {
        if (!listed.count(OVAlbumFiles::address(file.name))) files.push_back(std::move(file));
    }
    // Oldest first, so the ids follow the order they were saved in.
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
        return a.saved != b.saved ? a.saved < b.saved : a.name < b.name;
    });
    const std::optional<std::string> person = AESonOpenSSL::aesEncrypt(signedIn);
    Statement insert(to,
                     "insert into mediaFile (userName, sn, pubTitle, path, type, createtime) "
                     "values (?1, ?2, ?3, ?4, ?5, ?6)");
    std::vector<std::string> relisted;
    if (!insert) return relisted;
    std::unordered_map<std::string, std::string> encrypted;
    for (const OVAlbumFiles::File& file : files) {
        auto known = encrypted.find(file.sn);
        if (known == encrypted.end())
            known = encrypted
                        .emplace(file.sn,
                                 AESonOpenSSL::aesEncrypt(std::string_view(file.sn)).value_or(""))
                        .first;
        const std::string& sn = known->second;
        // Whose it is: the account of another record or of a camera with that serial number,
        // else the person on this phone.
        std::optional<std::string> owner;
        if (auto r = recordOwner.find(sn); r != recordOwner.end()) {
            owner = r->second;
        } else if (auto c = cameraOwner.find(sn); c != cameraOwner.end()) {
            owner = c->second;
        } else {
            owner = person;
        }
        if (!owner) {
            platform::console("相册文件无法找回（不知属于哪个账号）: " + file.name);
            continue;
        }
        const auto titled = cameraTitle.find(sn);
        const std::string& title = titled != cameraTitle.end() ? titled->second : file.sn;
        const std::string path = OVAlbumFiles::address(file.name);
        const std::string created = platform::formatDate(file.saved, "yyyy-MM-dd HH:mm:ss");
        insert.restart();
        sqlite3_bind_text(insert.get(), 1, owner->data(), int(owner->size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert.get(), 2, sn.data(), int(sn.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert.get(), 3, title.data(), int(title.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert.get(), 4, path.data(), int(path.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert.get(), 5, file.dataType);
        sqlite3_bind_text(insert.get(), 6, created.data(), int(created.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(insert.get()) == SQLITE_DONE) {
            relisted.push_back(path);
            // The next file of that camera goes to the same account, as a query would find.
            recordOwner[sn] = *owner;
        }
    }
    return relisted;
}

}  // namespace

OVStoreSalvage::Report OVStoreSalvage::run(const fs::path& damaged, SqliteDatabase& into,
                                           const std::optional<std::string>& signedIn) {
    Report report;
    SqliteDatabase from;
    sqlite3* to = into.handle();
    const bool readable = from.openUntouched(damaged);
    // One transaction: the new store gets what was carried all at once.
    into.begin();
    bool accountsLost = !readable;
    for (const Table& table : kTables) {
        Copied copied;
        if (readable) {
            copied = copyTable(from.handle(), to, table);
        } else {
            copied.lost = true;
        }
        report.carried += copied.rows;
        if (copied.lost) {
            report.damagedTables.push_back(table.name);
            if (std::string_view(table.name) == "userInfo") accountsLost = true;
        }
    }
    if (readable) carrySequences(from.handle(), to);
    if (std::find(report.damagedTables.begin(), report.damagedTables.end(), "mediaFile") !=
        report.damagedTables.end()) {
        report.relistedPaths = relistAlbum(to, signedIn);
        report.relisted = report.relistedPaths.size();
    }
    if (accountsLost && signedIn && !signedIn->empty()) {
        const auto name = AESonOpenSSL::aesEncrypt(signedIn).value_or("");
        report.accountLost =
            !firstText(to, "select userName from userInfo where userName = ?1", name);
    }
    if (!into.commit()) into.rollback();
    platform::consolef("从损坏的数据库带出 %zu 行，按相册文件找回 %zu 条；读不全的表: %zu 张",
                       report.carried, report.relisted, report.damagedTables.size());
    return report;
}
