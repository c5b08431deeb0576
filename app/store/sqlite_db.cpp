#include "app/store/sqlite_db.h"

#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <system_error>
#include <utility>

#include "platform/foundation/log.h"
#include "platform/foundation/runloop.h"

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
    : owner_(std::exchange(other.owner_, nullptr)),
      stmt_(std::exchange(other.stmt_, nullptr)),
      started_(other.started_),
      done_(other.done_),
      failed_(other.failed_),
      failure_(other.failure_),
      rows_(other.rows_),
      mostRows_(other.mostRows_) {}

SqliteStatement& SqliteStatement::operator=(SqliteStatement&& other) noexcept {
    if (this != &other) {
        if (stmt_) sqlite3_finalize(stmt_);
        owner_ = std::exchange(other.owner_, nullptr);
        stmt_ = std::exchange(other.stmt_, nullptr);
        started_ = other.started_;
        done_ = other.done_;
        failed_ = other.failed_;
        failure_ = other.failure_;
        rows_ = other.rows_;
        mostRows_ = other.mostRows_;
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
    if (!started_ && owner_) owner_->beginRun();
    started_ = true;
    if (owner_) owner_->enterStep();
    const int rc = sqlite3_step(stmt_);
    if (owner_) owner_->leaveStep();
    if (rc == SQLITE_ROW) {
        if (mostRows_ == 0 || ++rows_ <= mostRows_) return true;
        // More rows than the file has room for: its pages lead to the same pages again.
        failed_ = true;
        failure_ = SQLITE_CORRUPT;
        if (owner_) owner_->markDamaged("行数超出文件所能容纳");
        return false;
    }
    if (rc == SQLITE_DONE) {
        done_ = true;
    } else {
        failed_ = true;
        failure_ = rc;
        if (owner_) owner_->noteFailure(rc);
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
    started_ = false;
    done_ = false;
    failed_ = false;
    failure_ = 0;
    rows_ = 0;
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
        sqlite3_busy_handler(db, &SqliteDatabase::onBusy, this);
    } else {
        // Tools that open the file beside us (tests, a person with sqlite3) hold locks briefly.
        sqlite3_busy_timeout(db, 2000);
    }
    if (bounds_.seconds > 0 || bounds_.leastSteps || bounds_.stepsPerByte || bounds_.memory > 0)
        sqlite3_progress_handler(db, kProgressSteps, &SqliteDatabase::onProgress, this);
    db_ = db;
    path_ = path;
    noteFileSize();
    damaged_ = false;
    // Deleted rows and freed pages are overwritten, so that a repair reading the file page by
    // page never brings back what the person deleted; a new file takes the page size such a
    // reader assumes when the header is gone. (These may read the file's schema: bounded.)
    exec("PRAGMA secure_delete = ON; PRAGMA page_size = " + std::to_string(kPageSize) + ";");
    return true;
}

void SqliteDatabase::enterStep() {
    if (bounds_.seconds > 0) run_.entered = platform::monotonicNow();
}

void SqliteDatabase::leaveStep() {
    if (bounds_.seconds > 0) run_.spent += platform::monotonicNow() - run_.entered;
}

void SqliteDatabase::noteFileSize() {
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(path_, ec);
    fileBytes_ = ec ? 0 : uint64_t(size);
}

uint64_t SqliteDatabase::mostRows(uint64_t leastRowBytes) const {
    return fileBytes_ / std::max<uint64_t>(leastRowBytes, 1) + 1;
}

void SqliteDatabase::beginRun() {
    run_ = Run{};
    if (bounds_.seconds > 0) run_.entered = platform::monotonicNow();
    if (bounds_.leastSteps || bounds_.stepsPerByte)
        run_.mostSteps = bounds_.leastSteps + bounds_.stepsPerByte * fileBytes_;
    if (bounds_.memory > 0) run_.mostMemory = sqlite3_memory_used() + bounds_.memory;
}

void SqliteDatabase::noteFailure(int rc) {
    if (damageCode(rc) || run_.outOfBounds) damaged_ = true;
}

void SqliteDatabase::markDamaged(const char* why) {
    damaged_ = true;
    platform::consolef("数据库读取超出界限（%s），按损坏处理: %s", why, path_.c_str());
}

int SqliteDatabase::onProgress(void* self) {
    SqliteDatabase& d = *static_cast<SqliteDatabase*>(self);
    Run& run = d.run_;
    if (run.outOfBounds) return 1;
    run.steps += kProgressSteps;
    const char* why = nullptr;
    if (run.mostSteps && run.steps > run.mostSteps) {
        why = "步数";
    } else if (d.bounds_.seconds > 0 &&
               run.spent + (platform::monotonicNow() - run.entered) - run.waited >
                   d.bounds_.seconds) {
        why = "时间";
    } else if (d.bounds_.memory > 0 && sqlite3_memory_used() > run.mostMemory) {
        why = "内存";
    }
    if (!why) return 0;
    run.outOfBounds = true;
    d.markDamaged(why);
    return 1;
}

int SqliteDatabase::onBusy(void* self, int attempts) {
    SqliteDatabase& d = *static_cast<SqliteDatabase*>(self);
    const double before = platform::monotonicNow();
    const int again = d.busyHandler_(d.busyContext_, attempts);
    d.run_.waited += platform::monotonicNow() - before;
    return again;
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
    path_.clear();
}

SqliteStatement SqliteDatabase::prepare(std::string_view sql) {
    if (!db_) return {};
    sqlite3_stmt* stmt = nullptr;
    // Preparing reads the file's schema the first time.
    beginRun();
    enterStep();
    int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
    leaveStep();
    if (rc != SQLITE_OK || !stmt) {
        noteFailure(rc);
        if (stmt) sqlite3_finalize(stmt);
        return {};
    }
    return SqliteStatement(this, stmt);
}

bool SqliteDatabase::run(std::string_view sql, const std::vector<SqliteStatement::Param>& params) {
    SqliteStatement s = prepare(sql);
    if (!s.valid() || !s.bind(params)) return false;
    return s.run();
}

bool SqliteDatabase::exec(std::string_view sql) {
    if (!db_) return false;
    std::string text(sql);
    beginRun();
    enterStep();
    const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, nullptr);
    leaveStep();
    if (rc != SQLITE_OK) noteFailure(rc);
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
