#include "app/foundation/sqlite_db.h"

#include <sqlite3.h>

#include <string>
#include <utility>

namespace {

bool damageCode(int rc) {
    const int primary = rc & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

}  // namespace

SqliteStatement::~SqliteStatement() {
    if (stmt_) sqlite3_finalize(stmt_);
}

SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      stmt_(std::exchange(other.stmt_, nullptr)),
      damaged_(std::exchange(other.damaged_, nullptr)),
      done_(other.done_),
      failed_(other.failed_),
      failure_(other.failure_) {}

SqliteStatement& SqliteStatement::operator=(SqliteStatement&& other) noexcept {
    if (this != &other) {
        if (stmt_) sqlite3_finalize(stmt_);
        db_ = std::exchange(other.db_, nullptr);
        stmt_ = std::exchange(other.stmt_, nullptr);
        damaged_ = std::exchange(other.damaged_, nullptr);
        done_ = other.done_;
        failed_ = other.failed_;
        failure_ = other.failure_;
    }
    return *this;
}

bool SqliteStatement::bind(const std::vector<Param>& params) {
    if (!stmt_) return false;
    sqlite3_clear_bindings(stmt_);
    if (static_cast<int>(params.size()) != sqlite3_bind_parameter_count(stmt_)) return false;
    int index = 1;
    for (const Param& p : params) {
        int rc = SQLITE_OK;
        switch (p.kind) {
            case Param::Kind::Null:
                rc = sqlite3_bind_null(stmt_, index);
                break;
            case Param::Kind::Int:
                rc = sqlite3_bind_int64(stmt_, index, p.integer);
                break;
            case Param::Kind::Text:
                rc = sqlite3_bind_text(stmt_, index, p.text.data(), static_cast<int>(p.text.size()),
                                       SQLITE_TRANSIENT);
                break;
        }
        if (rc != SQLITE_OK) return false;
        ++index;
    }
    return true;
}

bool SqliteStatement::step() {
    if (!stmt_ || done_ || failed_) return false;
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) {
        done_ = true;
    } else {
        failed_ = true;
        failure_ = rc;
        if (damaged_ && damageCode(rc)) *damaged_ = true;
    }
    return false;
}

bool SqliteStatement::run() {
    while (step()) {
    }
    return done_ && !failed_;
}

void SqliteStatement::reset() {
    if (!stmt_) return;
    sqlite3_reset(stmt_);
    done_ = false;
    failed_ = false;
    failure_ = 0;
}

bool SqliteStatement::isNull(int column) const {
    return !stmt_ || sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

int64_t SqliteStatement::integer(int column) const {
    return stmt_ ? sqlite3_column_int64(stmt_, column) : 0;
}

SqliteStatement::Text SqliteStatement::text(int column) const {
    if (isNull(column)) return std::nullopt;
    const unsigned char* p = sqlite3_column_text(stmt_, column);
    int n = sqlite3_column_bytes(stmt_, column);
    if (!p) return std::string();
    return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
}

SqliteDatabase::~SqliteDatabase() {
    close();
}

bool SqliteDatabase::open(const std::filesystem::path& path) {
    close();
    sqlite3* db = nullptr;
    int rc =
        sqlite3_open_v2(path.c_str(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        if (db) sqlite3_close(db);
        damaged_ = damageCode(rc);
        return false;
    }
    if (busyHandler_) {
        sqlite3_busy_handler(db, busyHandler_, busyContext_);
    } else {
        // Tools that open the file beside us (tests, a person with sqlite3) hold locks briefly.
        sqlite3_busy_timeout(db, 2000);
    }
    // Deleted rows and freed pages are overwritten, so that a repair reading the file page by
    // page never brings back what the person deleted; a new file takes the page size such a
    // reader assumes when the header is gone.
    const std::string pragmas =
        "PRAGMA secure_delete = ON; PRAGMA page_size = " + std::to_string(kPageSize) + ";";
    sqlite3_exec(db, pragmas.c_str(), nullptr, nullptr, nullptr);
    db_ = db;
    damaged_ = false;
    return true;
}

void SqliteDatabase::setBusyHandler(BusyHandler handler, void* context) {
    busyHandler_ = handler;
    busyContext_ = context;
}

bool SqliteDatabase::openUntouched(const std::filesystem::path& path) {
    close();
    // A URI, so that "immutable" applies; the characters a URI gives a meaning are escaped.
    std::string uri = "file:";
    for (const char c : path.string()) {
        if (c == '%' || c == '?' || c == '#') {
            static const char* hex = "0123456789ABCDEF";
            uri += '%';
            uri += hex[(static_cast<unsigned char>(c) >> 4) & 15];
            uri += hex[static_cast<unsigned char>(c) & 15];
        } else {
            uri += c;
        }
    }
    uri += "?immutable=1";
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(
        uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        if (db) sqlite3_close(db);
        damaged_ = damageCode(rc);
        return false;
    }
    db_ = db;
    damaged_ = false;
    return true;
}

void SqliteDatabase::close() {
    if (db_) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
}

SqliteStatement SqliteDatabase::prepare(std::string_view sql) {
    if (!db_) return {};
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
    if (rc != SQLITE_OK || !stmt) {
        if (damageCode(rc)) damaged_ = true;
        if (stmt) sqlite3_finalize(stmt);
        return {};
    }
    return SqliteStatement(db_, stmt, &damaged_);
}

bool SqliteDatabase::run(std::string_view sql, const std::vector<SqliteStatement::Param>& params) {
    SqliteStatement s = prepare(sql);
    if (!s.valid() || !s.bind(params)) return false;
    return s.run();
}

bool SqliteDatabase::exec(std::string_view sql) {
    if (!db_) return false;
    std::string text(sql);
    const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, nullptr);
    if (damageCode(rc)) damaged_ = true;
    return rc == SQLITE_OK;
}

void SqliteDatabase::rollback() {
    if (db_ && !sqlite3_get_autocommit(db_)) exec("ROLLBACK;");
}

int SqliteDatabase::lastErrorCode() const {
    return db_ ? sqlite3_errcode(db_) & 0xff : SQLITE_CANTOPEN;
}

bool SqliteDatabase::busy() const {
    const int code = lastErrorCode();
    return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

std::string SqliteDatabase::lastError() const {
    if (!db_) return "database not open";
    return sqlite3_errmsg(db_);
}
