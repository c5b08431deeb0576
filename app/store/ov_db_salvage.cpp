#include "app/store/ov_db_salvage.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "app/store/aes_on_openssl.h"
#include "app/store/ov_album_files.h"
#include "app/store/ov_db_page_reader.h"
#include "app/store/sqlite_db.h"
#include "platform/foundation/dates.h"
#include "platform/foundation/log.h"
#include "platform/foundation/runloop.h"

namespace fs = std::filesystem;

namespace {

constexpr int64_t kFirst = std::numeric_limits<int64_t>::min();
constexpr int64_t kLast = std::numeric_limits<int64_t>::max();

// Each table's columns besides its row id (which is the id column where a table has one,
// so album and camera ids stay what they were), and the shape of its records as the page
// reader knows it (see OVStorePageReader::Shape: 'k' the id column, kept as NULL).
struct Table {
    const char* name;
    const char* columns;
    int count;
    const char* shape;
};
constexpr Table kTables[] = {
    {"userInfo", "userName, pushKey, disturMode, pattern, createTime", 5, "Ttiit"},
    {"cameras",
     "userName, sn, createtime, url, state, title, firmware, description, master_server, "
     "relay_server, location, role, mac, wifisid, ip, owner, status, share, common, category",
     20, "kTTTtittttttitttiiiit"},
    {"camera_conf",
     "sn, alarm, light, sound, online, resolution, settingID, offline, checked, inversion, "
     "mirror, mute, versionName, ip, mac, ssid, signal",
     17, "Tiiiiitiiiiitttti"},
    {"share_info",
     "userName, sqid, imgUrl, nickName, acceptTime, lastTime, shareCode, totleNum, accept, "
     "createTime",
     10, "kTttttttiit"},
    {"mediaFile", "path, userName, sn, createtime, type, pubTitle", 6, "ktTTTit"},
};
constexpr size_t kTableCount = std::size(kTables);
constexpr size_t tableIndex(std::string_view name) {
    size_t i = 0;
    while (i < kTableCount && kTables[i].name != name) ++i;
    return i;
}
constexpr size_t kAccounts = tableIndex("userInfo");
constexpr size_t kAlbum = tableIndex("mediaFile");
static_assert(kAccounts < kTableCount && kAlbum < kTableCount);
// The page reader's shape of the counters, after the tables' (see pageShapes()).
constexpr size_t kSequenceShape = kTableCount;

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

// Ends the reads of the damaged file once the repair's time is up, or once SQLite holds far
// more memory than any read of ours needs (its temporary store is kept in memory): a
// crafted file can make a read endless. Each table's copy has steps of its own besides, as
// many as a statement of the store may take over that table's pages: a table that runs
// them out costs its own rows only (the page reader takes it), and the time is left for
// the tables after it.
class Guard {
  public:
    explicit Guard(double deadline)
        : deadline_(deadline), memoryCap_(sqlite3_memory_used() + kMemory) {}
    void watch(sqlite3* db) { sqlite3_progress_handler(db, kEvery, &Guard::check, this); }
    bool expired() {
        if (tripped_ == Tripped::no) {
            if (platform::monotonicNow() >= deadline_) {
                tripped_ = Tripped::time;
            } else if (sqlite3_memory_used() > memoryCap_) {
                tripped_ = Tripped::memory;
            }
        }
        return tripped_ != Tripped::no;
    }
    // Why the reads ended, once they did: the time, or SQLite's memory.
    bool outOfTime() const { return tripped_ == Tripped::time; }
    bool outOfMemory() const { return tripped_ == Tripped::memory; }
    // A table's copy begins, with the steps it may take.
    void beginTable(uint64_t mostSteps) {
        tableSteps_ = 0;
        mostTableSteps_ = mostSteps;
    }
    // Reads that are no table's copy: bounded by the time and memory only.
    void endTable() { beginTable(UINT64_MAX); }
    // The table's copy ran out of its steps, or the whole repair out of its bounds.
    bool tableSpent() { return expired() || tableSteps_ > mostTableSteps_; }
    uint64_t tableSteps() const { return tableSteps_; }

  private:
    static constexpr int kEvery = 1000;
    static constexpr int64_t kMemory = SqliteDatabase::kMostReadMemory;
    static int check(void* self) {
        auto& guard = *static_cast<Guard*>(self);
        guard.tableSteps_ += kEvery;
        return guard.tableSpent() ? 1 : 0;
    }
    double deadline_;
    int64_t memoryCap_;
    enum class Tripped { no, time, memory } tripped_ = Tripped::no;
    uint64_t tableSteps_ = 0;
    uint64_t mostTableSteps_ = UINT64_MAX;
};

// The app's own table by that name: a table (no view, no virtual table) named exactly so. A
// file whose schema says otherwise was not written by the app, and nothing of it is read.
enum class Found { missing, ours, foreign };
Found findTable(sqlite3* from, const char* name) {
    Statement s(from, "select type, sql from main.sqlite_master where name = ?1");
    if (!s) return Found::foreign;
    sqlite3_bind_text(s.get(), 1, name, -1, SQLITE_STATIC);
    const int rc = sqlite3_step(s.get());
    if (rc == SQLITE_DONE) return Found::missing;
    if (rc != SQLITE_ROW) return Found::foreign;
    const unsigned char* type = sqlite3_column_text(s.get(), 0);
    const unsigned char* sql = sqlite3_column_text(s.get(), 1);
    if (!type || !sql || std::string_view(reinterpret_cast<const char*>(type)) != "table")
        return Found::foreign;
    std::string head(reinterpret_cast<const char*>(sql), 0, 13);
    std::transform(head.begin(), head.end(), head.begin(),
                   [](unsigned char c) { return char(std::toupper(c)); });
    if (head != "CREATE TABLE ") return Found::foreign;
    return sqlite3_step(s.get()) == SQLITE_DONE ? Found::ours : Found::foreign;
}

// Writes one table's rows into the new store under their old row ids; a row id already
// there (the same row read twice) is kept as it was.
class Writer {
  public:
    Writer(sqlite3* to, const Table& table) {
        const std::string name = std::string("main.\"") + table.name + "\"";
        std::string marks = "?1";
        for (int i = 2; i <= table.count + 1; ++i) marks += ", ?" + std::to_string(i);
        insert_.emplace(to, std::string("insert or ignore into ") + name + " (rowid, " +
                                table.columns + ") values (" + marks + ")");
        present_.emplace(to, "select 1 from " + name + " where rowid = ?1");
        to_ = to;
    }
    explicit operator bool() const { return *insert_ && *present_; }
    // The statement to bind the row id (?1) and the columns to.
    sqlite3_stmt* row() {
        insert_->restart();
        return insert_->get();
    }
    enum class Put { added, had, refused, failed };
    Put put(int64_t rowid) {
        if (sqlite3_step(insert_->get()) != SQLITE_DONE) return Put::failed;
        if (sqlite3_changes(to_) > 0) return Put::added;
        // Read twice (cells out of order, or found again by the page reader), or a row the
        // table refuses.
        present_->restart();
        sqlite3_bind_int64(present_->get(), 1, rowid);
        return sqlite3_step(present_->get()) == SQLITE_ROW ? Put::had : Put::refused;
    }

  private:
    sqlite3* to_ = nullptr;
    std::optional<Statement> insert_, present_;
};

struct Copied {
    size_t rows = 0;
    // The steps the copy took, and whether it ran past what the table's pages can hold (in
    // rows or in steps).
    uint64_t steps = 0;
    bool outOfBounds = false;
    // The row ids carried, in order: the page reader passes over them.
    std::vector<int64_t> ids;
    bool lost = false;
    // The new store could not take a row (the disk full): the repair cannot be complete.
    bool writeFailed = false;
};

// Copies one table in row-id order. A read that meets a damaged page ends there; the next
// read starts past the highest row id read so far (or past the start that failed), at the
// first row id from which a read gets going again (the damaged stretch is one run of row
// ids: those whose search leads into the bad page), found by doubling the distance and then
// halving it. The start only grows, so the copy ends; and a tree whose pages lead to the
// same pages over and over, which hands out more rows than the file has room for, is read
// no further.
Copied copyTable(SqliteDatabase& fromDb, sqlite3* to, const Table& table, Guard& guard) {
    Copied copied;
    sqlite3* from = fromDb.handle();
    // Finding the table and counting its pages read the schema: bounded as a statement of
    // no table.
    guard.beginTable(SqliteDatabase::kLeastSteps);
    const Found found = findTable(from, table.name);
    if (found != Found::ours) {
        // A table missing from the old file lost nothing; one that is not the app's did.
        copied.lost = found == Found::foreign;
        return copied;
    }
    const std::string name = std::string("main.\"") + table.name + "\"";
    const std::string columns = table.columns;
    Statement select(
        from, "select rowid, " + columns + " from " + name + " where rowid >= ?1 order by rowid");
    if (!select) {
        copied.lost = true;
        return copied;
    }
    Writer writer(to, table);
    if (!writer) {
        copied.writeFailed = true;
        return copied;
    }
    // Whether a read from row id `at` gets its first row (or the end) without error.
    auto readsFrom = [&](int64_t at) {
        sqlite3_reset(select.get());
        sqlite3_bind_int64(select.get(), 1, at);
        const int rc = sqlite3_step(select.get());
        return rc == SQLITE_ROW || rc == SQLITE_DONE;
    };
    // The first start after `after` from which a read gets going; none when none does or
    // time is up. Distances are unsigned: a stretch may span most of the row-id range.
    auto nextStart = [&](int64_t after) -> std::optional<int64_t> {
        const uint64_t span = uint64_t(kLast) - uint64_t(after);
        if (span == 0) return std::nullopt;
        int64_t low = after;
        std::optional<int64_t> high;
        for (uint64_t step = 1;;) {
            const int64_t probe = int64_t(uint64_t(after) + step);
            if (readsFrom(probe)) {
                high = probe;
                break;
            }
            if (guard.tableSpent() || step == span) return std::nullopt;
            low = probe;
            step = step > span / 2 ? span : step * 2;
        }
        while (uint64_t(*high) - uint64_t(low) > 1) {
            const int64_t mid = int64_t(uint64_t(low) + (uint64_t(*high) - uint64_t(low)) / 2);
            if (readsFrom(mid)) {
                high = mid;
            } else {
                if (guard.tableSpent()) return std::nullopt;
                low = mid;
            }
        }
        return high;
    };
    // What the table's own pages can hold: a row takes a few bytes of them at the least,
    // and each row a few steps, however large the file around them.
    const uint64_t bytes = fromDb.tableBytes({table.name});
    const uint64_t room = bytes / 4 + 1000;
    guard.beginTable(SqliteDatabase::kLeastSteps + SqliteDatabase::kStepsPerByte * bytes);
    const auto report = [&](Copied& out) -> Copied& {
        out.steps = guard.tableSteps();
        out.outOfBounds = out.outOfBounds || (!guard.expired() && guard.tableSpent());
        return out;
    };
    uint64_t read = 0;
    int64_t at = kFirst;
    for (;;) {
        sqlite3_reset(select.get());
        sqlite3_bind_int64(select.get(), 1, at);
        int rc = SQLITE_OK;
        // The highest row id read in this pass, at or past its start (a page whose cells
        // are out of order may hand lower ones too).
        std::optional<int64_t> highest;
        while ((rc = sqlite3_step(select.get())) == SQLITE_ROW && ++read <= room) {
            const int64_t id = sqlite3_column_int64(select.get(), 0);
            if (id >= at && (!highest || id > *highest)) highest = id;
            sqlite3_stmt* row = writer.row();
            for (int i = 0; i <= table.count; ++i)
                sqlite3_bind_value(row, i + 1, sqlite3_column_value(select.get(), i));
            const Writer::Put put = writer.put(id);
            if (put == Writer::Put::failed) {
                copied.writeFailed = true;
                return report(copied);
            }
            if (put == Writer::Put::added) {
                ++copied.rows;
                copied.ids.push_back(id);
            }
            if (put == Writer::Put::refused) copied.lost = true;
        }
        if (rc == SQLITE_DONE) break;
        copied.lost = true;
        if (read > room) {
            copied.outOfBounds = true;
            break;
        }
        // Another fault than damage (the disk, memory, the time, the table's steps): nothing
        // further is read.
        if (!damageCode(rc) || guard.tableSpent()) break;
        const std::optional<int64_t> next = nextStart(highest ? *highest : at);
        if (!next) break;
        at = *next;
    }
    return report(copied);
}

// The highest ids handed out stay handed out: a new album row never takes a lost one's id.
// A counter beyond what the carried rows and the file's size can account for is no record
// of ids handed out (at its maximum, it would fail every later save): the new store counts
// from its highest row then.
// False when the new store could not take them.
using Counters = std::vector<std::pair<std::string, int64_t>>;
bool raiseSequences(sqlite3* to, const Counters& counters, uint64_t fileBytes) {
    Statement raise(to, "update sqlite_sequence set seq = ?2 where name = ?1 and seq < ?2");
    Statement add(to,
                  "insert into sqlite_sequence (name, seq) select ?1, ?2 where not exists "
                  "(select 1 from sqlite_sequence where name = ?1)");
    if (!raise || !add) return false;
    // No table of a file holds more rows than it has bytes for (a row takes a few).
    const int64_t room = int64_t(std::min<uint64_t>(fileBytes / 4, uint64_t(1) << 40));
    for (const auto& entry : counters) {
        const std::string& table = entry.first;
        const int64_t counter = entry.second;
        if (std::none_of(std::begin(kTables), std::end(kTables),
                         [&](const Table& t) { return table == t.name; }))
            continue;
        Statement highest(to, "select coalesce(max(rowid), 0) from main.\"" + table + "\"");
        if (!highest || sqlite3_step(highest.get()) != SQLITE_ROW) continue;
        const int64_t top = std::max<int64_t>(sqlite3_column_int64(highest.get(), 0), 0);
        const int64_t seq = std::min<int64_t>(counter, top > kLast - room ? kLast : top + room);
        if (seq <= top) continue;
        for (Statement* s : {&raise, &add}) {
            s->restart();
            sqlite3_bind_text(s->get(), 1, table.data(), int(table.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int64(s->get(), 2, seq);
            if (sqlite3_step(s->get()) != SQLITE_DONE) return false;
        }
    }
    return true;
}

// The counters as SQLite reads them from the damaged file.
Counters readSequences(sqlite3* from) {
    Counters counters;
    if (findTable(from, "sqlite_sequence") != Found::ours) return counters;
    Statement old(from, "select name, seq from main.sqlite_sequence");
    while (old && sqlite3_step(old.get()) == SQLITE_ROW) {
        const unsigned char* text = sqlite3_column_text(old.get(), 0);
        if (text)
            counters.emplace_back(reinterpret_cast<const char*>(text),
                                  sqlite3_column_int64(old.get(), 1));
    }
    return counters;
}

struct PagesRead {
    // By table: rows of it did not come back.
    std::vector<bool> lost;
    size_t rows = 0;
    // Why the page reader ended early, if it did.
    OVStorePageReader::Stop stop = OVStorePageReader::Stop::none;
    Counters counters;
    bool writeFailed = false;
};

// Reads the damaged file page by page (for when SQLite's own way in is what broke) and adds
// the rows of the tables `wanted` names that are not carried yet. A wanted table lost
// nothing only when every page that could have held its rows read.
PagesRead readPages(const fs::path& damaged, sqlite3* to, const std::vector<bool>& wanted,
                    const std::vector<std::vector<int64_t>>& carried, Guard& guard) {
    PagesRead out;
    out.lost = wanted;
    std::vector<std::optional<Writer>> writers(kTableCount);
    for (size_t i = 0; i < kTableCount; ++i) {
        if (!wanted[i]) continue;
        writers[i].emplace(to, kTables[i]);
        if (!*writers[i]) {
            out.writeFailed = true;
            return out;
        }
    }
    std::vector<bool> refused(kTableCount, false);
    OVStorePageReader::Options options;
    options.expired = [&] { return guard.expired(); };
    options.pageSize = SqliteDatabase::kPageSize;
    options.memory = size_t(SqliteDatabase::kMostReadMemory);
    using Value = OVStorePageReader::Value;
    const auto bind = [](sqlite3_stmt* s, int at, const Value& v) {
        switch (v.kind) {
            case Value::Kind::null:
                return sqlite3_bind_null(s, at);
            case Value::Kind::integer:
                return sqlite3_bind_int64(s, at, v.integer);
            case Value::Kind::real:
                return sqlite3_bind_double(s, at, v.real);
            case Value::Kind::text:
                return sqlite3_bind_text(s, at, v.bytes.data(), int(v.bytes.size()),
                                         SQLITE_TRANSIENT);
            case Value::Kind::blob:
                return sqlite3_bind_blob(s, at, v.bytes.data(), int(v.bytes.size()),
                                         SQLITE_TRANSIENT);
        }
        return SQLITE_MISUSE;
    };
    const OVStorePageReader::Result result = OVStorePageReader::read(
        damaged, OVStoreSalvage::pageShapes(), options,
        [&](size_t shape, int64_t rowid, const std::vector<Value>& values) {
            if (shape == kSequenceShape) {
                out.counters.emplace_back(
                    std::string(values[0].bytes),
                    values[1].kind == Value::Kind::integer ? values[1].integer : 0);
                return true;
            }
            if (shape >= kTableCount || !writers[shape] ||
                std::binary_search(carried[shape].begin(), carried[shape].end(), rowid))
                return true;
            Writer& writer = *writers[shape];
            sqlite3_stmt* row = writer.row();
            // The id column is the row id itself.
            int at = 2;
            for (size_t i = 0; i < values.size(); ++i)
                if (kTables[shape].shape[i] != 'k') bind(row, at++, values[i]);
            sqlite3_bind_int64(row, 1, rowid);
            switch (writer.put(rowid)) {
                case Writer::Put::failed:
                    out.writeFailed = true;
                    return false;
                case Writer::Put::added:
                    ++out.rows;
                    break;
                case Writer::Put::refused:
                    refused[shape] = true;
                    break;
                case Writer::Put::had:
                    break;
            }
            return true;
        });
    if (out.writeFailed) return out;
    const bool whole = result.opened && !result.stopped() && !result.unplaced;
    for (size_t i = 0; i < kTableCount; ++i)
        if (wanted[i]) out.lost[i] = !whole || result.lost[i] || refused[i];
    out.stop = result.stop;
    // The reader's time is the guard's, which SQLite's memory ends too.
    if (out.stop == OVStorePageReader::Stop::time && guard.outOfMemory())
        out.stop = OVStorePageReader::Stop::memory;
    const char* why = out.stop == OVStorePageReader::Stop::time ? "（到了时限，未读完）"
                      : out.stop == OVStorePageReader::Stop::memory ? "（到了内存上限，未读完）"
                      : result.noTables ? "（没有一页是表的页，按数据库丢失处理）"
                      : result.unplaced ? "（有读不出且无从归属的页）"
                                        : "";
    platform::consolef("逐页读出 %zu 页，带出 %zu 行%s", result.pages, out.rows, why);
    return out;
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
// `unlisted` counts the files that could not be listed (no account to file them under);
// `writeFailed` is set when the new store could not take one.
std::vector<std::string> relistAlbum(sqlite3* to, const std::optional<std::string>& signedIn,
                                     size_t& unlisted, bool& writeFailed) {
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
    OVAlbumFiles::Listing album = OVAlbumFiles::list();
    // A file the deleted list cannot tell about may be one the person deleted: it stays
    // unlisted, and is told as not recovered.
    for (const OVAlbumFiles::File& file : album.undecided) {
        if (listed.count(OVAlbumFiles::address(file.name))) continue;
        platform::console("相册文件无法确定是否已删除，未找回: " + file.name);
        ++unlisted;
    }
    std::vector<OVAlbumFiles::File> files;
    for (auto& file : album.files) {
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
    if (!insert) {
        writeFailed = true;
        return relisted;
    }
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
            ++unlisted;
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
        if (sqlite3_step(insert.get()) != SQLITE_DONE) {
            writeFailed = true;
            return relisted;
        }
        relisted.push_back(path);
        // The next file of that camera goes to the same account, as a query would find.
        recordOwner[sn] = *owner;
    }
    return relisted;
}

}  // namespace

std::vector<OVStorePageReader::Shape> OVStoreSalvage::pageShapes() {
    std::vector<OVStorePageReader::Shape> shapes;
    for (const Table& table : kTables) shapes.push_back({table.name, table.shape});
    shapes.push_back({"sqlite_sequence", "Ti"});
    shapes.push_back({"db_Version", "T"});
    return shapes;
}

OVStoreSalvage::Report OVStoreSalvage::run(const fs::path& damaged, SqliteDatabase& into,
                                           const std::optional<std::string>& signedIn,
                                           const Options& options) {
    Report report;
    SqliteDatabase from;
    sqlite3* to = into.handle();
    const bool readable = !options.storeLost && from.openUntouched(damaged);
    Guard guard(options.deadline);
    if (readable) {
        // Only what the app wrote is read, and nothing in the file's schema runs on its own.
        sqlite3* db = from.handle();
        sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
        sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
        from.exec("PRAGMA temp_store = MEMORY;");
        // No value the app stores comes near this; a crafted one would be held whole.
        sqlite3_limit(db, SQLITE_LIMIT_LENGTH, 1 << 24);
        guard.watch(db);
    }
    std::error_code ec;
    const uintmax_t size = fs::file_size(damaged, ec);
    const uint64_t fileBytes = ec ? 0 : uint64_t(size);
    // One transaction: the new store gets what was carried all at once.
    if (!into.begin()) return report;
    bool writeFailed = false;
    // First through SQLite, table by table; then, for the tables that lost rows that way,
    // page by page.
    std::vector<bool> lost(kTableCount, false);
    std::vector<std::vector<int64_t>> carried(kTableCount);
    for (size_t i = 0; i < kTableCount; ++i) {
        const Table& table = kTables[i];
        Copied copied;
        if (readable && !guard.expired()) {
            copied = copyTable(from, to, table, guard);
            guard.endTable();
            report.mostTableSteps = std::max(report.mostTableSteps, copied.steps);
            if (copied.outOfBounds)
                platform::consolef("表 %s 经 SQLite 复制超出其页所能容纳的界限，改为逐页读出",
                                   table.name);
        } else {
            copied.lost = true;
        }
        if (copied.writeFailed) {
            writeFailed = true;
            break;
        }
        report.carried += copied.rows;
        lost[i] = copied.lost;
        if (copied.lost) {
            std::sort(copied.ids.begin(), copied.ids.end());
            carried[i] = std::move(copied.ids);
        }
        if (options.proceed && !options.proceed(std::string("carried ") + table.name)) {
            report.stopped = true;
            return report;
        }
    }
    Counters counters;
    if (!writeFailed && readable && !guard.expired()) {
        // The counters' table is bounded as any other: a loop in it leaves the page reader
        // its time.
        guard.beginTable(SqliteDatabase::kLeastSteps);
        const uint64_t bytes = from.tableBytes({"sqlite_sequence"});
        guard.beginTable(SqliteDatabase::kLeastSteps + SqliteDatabase::kStepsPerByte * bytes);
        counters = readSequences(from.handle());
        guard.endTable();
    }
    // A store lost holds nothing to read: every table lost its rows.
    if (!writeFailed && !options.storeLost && !guard.expired() &&
        std::find(lost.begin(), lost.end(), true) != lost.end()) {
        PagesRead pages = readPages(damaged, to, lost, carried, guard);
        writeFailed = pages.writeFailed;
        report.carried += pages.rows;
        lost = pages.lost;
        report.outOfMemory = pages.stop == OVStorePageReader::Stop::memory;
        counters.insert(counters.end(), pages.counters.begin(), pages.counters.end());
    }
    for (size_t i = 0; i < kTableCount; ++i)
        if (lost[i]) report.damagedTables.push_back(kTables[i].name);
    const bool boundsReached = guard.expired();
    report.outOfTime = guard.outOfTime();
    report.outOfMemory = report.outOfMemory || guard.outOfMemory();
    if (!writeFailed && !boundsReached) writeFailed = !raiseSequences(to, counters, fileBytes);
    if (!writeFailed && lost[kAlbum]) {
        report.relistedPaths = relistAlbum(to, signedIn, report.unlisted, writeFailed);
        report.relisted = report.relistedPaths.size();
    }
    if (writeFailed) {
        // Half a store is no store: the damaged file stays to be carried again.
        platform::consolef("修复时新数据库写入失败: %s", sqlite3_errmsg(to));
        into.rollback();
        return report;
    }
    if (lost[kAccounts] && signedIn && !signedIn->empty()) {
        const auto name = AESonOpenSSL::aesEncrypt(signedIn).value_or("");
        report.accountLost =
            !firstText(to, "select userName from userInfo where userName = ?1", name);
    }
    report.committed = into.commit();
    if (!report.committed) into.rollback();
    platform::consolef("从损坏的数据库带出 %zu 行，按相册文件找回 %zu 条；读不全的表: %zu 张%s%s",
                       report.carried, report.relisted, report.damagedTables.size(),
                       report.outOfTime ? "（超时）" : "",
                       report.outOfMemory ? "（内存超限）" : "");
    return report;
}
