#include "app/store/sqlite_db.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <string>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "app/store/sqlite_file_format.h"
#include "platform/foundation/log.h"
#include "platform/foundation/runloop.h"

namespace {

bool damageCode(int rc) {
    const int primary = rc & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

std::string lowered(std::string_view name) {
    std::string out(name);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

std::mutex& boundsCheckMutex() {
    static std::mutex m;
    return m;
}
std::function<void()>& boundsCheckHook() {
    static std::function<void()> hook;
    return hook;
}

using sqlite_file::u16;
using sqlite_file::u32;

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
      tables_(std::move(other.tables_)),
      rows_(other.rows_),
      leastRowBytes_(other.leastRowBytes_),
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
        tables_ = std::move(other.tables_);
        rows_ = other.rows_;
        leastRowBytes_ = other.leastRowBytes_;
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
    if (!started_ && owner_) {
        // Counted before the run's bounds start: the count reads the schema itself.
        owner_->rootsLate_ = false;
        const uint64_t bytes =
            owner_->bounds_.stepsPerByte || leastRowBytes_ ? owner_->tableBytes(tables_) : 0;
        if (owner_->rootsLate_) {
            // The schema's read ran past its time: without the tables' pages there is no
            // bound to run by, and no damage either.
            failed_ = true;
            failure_ = SQLITE_INTERRUPT;
            return false;
        }
        mostRows_ = leastRowBytes_ ? bytes / leastRowBytes_ + 1 : 0;
        owner_->beginRun(owner_->stepsFor(bytes));
    }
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
    adopt(db, path);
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

void SqliteDatabase::noteFileChange() {
    struct stat st {};
    Stamp now;
    if (!path_.empty() && ::stat(path_.c_str(), &st) == 0) {
        now.size = uint64_t(st.st_size);
        now.changedNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        now.inode = uint64_t(st.st_ino);
    }
    if (now == stamp_ && roots_) return;
    const bool sameFile = roots_ && now.inode == stamp_.inode && now.inode != 0;
    stamp_ = now;
    if (sameFile && grewByOwnWrites()) return;
    forgetTrees();
}

// Counting a large table's pages again after each write of ours would cost a read of all of
// them: while only this connection wrote since they were counted (SQLite's data version, which
// moves for other connections' writes only, and the schema stayed), each table grew by at most
// the pages this connection wrote since, which the counts are given instead, until those
// outgrow what was counted. Pages written are the app's own rows: padding buys nothing.
bool SqliteDatabase::grewByOwnWrites() {
    if (!counted_ || tableBytes_.empty()) return false;
    const std::optional<Versions> now = versions();
    if (!now || now->data != counted_->versions.data || now->schema != counted_->versions.schema)
        return false;
    const uint64_t grown = (pagesWritten() - counted_->written) * counted_->pageSize;
    uint64_t counted = 0;
    for (const auto& [table, bytes] : tableBytes_) counted += bytes;
    if (grown > counted) return false;
    grownBytes_ = grown;
    return true;
}

std::optional<SqliteDatabase::Versions> SqliteDatabase::versions() {
    Versions v;
    const auto read = [&](const char* sql, int64_t& into) {
        sqlite3_stmt* s = nullptr;
        bool ok = sqlite3_prepare_v2(db_, sql, -1, &s, nullptr) == SQLITE_OK &&
                  sqlite3_step(s) == SQLITE_ROW;
        if (ok) into = sqlite3_column_int64(s, 0);
        sqlite3_finalize(s);
        return ok;
    };
    if (!db_ || !read("PRAGMA data_version", v.data) || !read("PRAGMA schema_version", v.schema))
        return std::nullopt;
    return v;
}

uint64_t SqliteDatabase::pagesWritten() const {
    int now = 0;
    int highest = 0;
    if (!db_ || sqlite3_db_status(db_, SQLITE_DBSTATUS_CACHE_WRITE, &now, &highest, 0) != SQLITE_OK)
        return 0;
    return uint64_t(uint32_t(now));
}

int SqliteDatabase::onAuthorize(void* self, int action, const char* a, const char*, const char*,
                                const char*) {
    auto& d = *static_cast<SqliteDatabase*>(self);
    if (!d.naming_ || !a) return SQLITE_OK;
    switch (action) {
        case SQLITE_READ:
        case SQLITE_INSERT:
        case SQLITE_UPDATE:
        case SQLITE_DELETE: {
            std::string name = lowered(a);
            if (std::find(d.naming_->begin(), d.naming_->end(), name) == d.naming_->end())
                d.naming_->push_back(std::move(name));
            break;
        }
        default:
            break;
    }
    return SQLITE_OK;
}

bool SqliteDatabase::readRoots() {
    if (roots_) return true;
    if (!db_) return false;
    std::unordered_map<std::string, std::vector<uint32_t>> roots;
    roots["sqlite_master"] = {1};
    roots["sqlite_schema"] = {1};
    sqlite3_stmt* s = nullptr;
    const char* sql =
        "select tbl_name, rootpage from main.sqlite_master where type in ('table', 'index')";
    // Bounded as any statement without tables: a schema whose pages loop ends here.
    const Run outer = run_;
    beginRun(stepsFor(0));
    enterStep();
    int rc = sqlite3_prepare_v2(db_, sql, -1, &s, nullptr);
    if (rc == SQLITE_OK) {
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            const unsigned char* table = sqlite3_column_text(s, 0);
            const int64_t root = sqlite3_column_int64(s, 1);
            if (!table || root < 1 || root > int64_t(UINT32_MAX)) continue;
            roots[lowered(reinterpret_cast<const char*>(table))].push_back(uint32_t(root));
        }
    }
    leaveStep();
    sqlite3_finalize(s);
    const uint64_t steps = run_.steps;
    const bool out = run_.outOfBounds;
    rootsLate_ = run_.outOfTime;
    run_ = outer;
    if (rc != SQLITE_DONE) {
        noteFailure(out ? SQLITE_INTERRUPT : rc);
        if (out) damaged_ = true;
        return false;
    }
    mostStepsCharged_ = std::max(mostStepsCharged_, steps);
    roots_ = std::move(roots);
    return true;
}

// The pages of the trees from `roots`, each once: an interior page names its children, a
// leaf only counts. A page that is not of its tree's kind (zeroes, junk, a page of another
// kind) counts for nothing and leads nowhere. A tree is read a level at a time, its pages in
// file order and neighbouring pages in one read: a large table's leaves mostly lie side by
// side.
uint64_t SqliteDatabase::countTree(int fd, uint64_t fileBytes, uint32_t pageSize,
                                   const std::vector<uint32_t>& roots) {
    const uint64_t pages = fileBytes / pageSize;
    // Pages read at once at the most, and the gap between two pages still read as one run.
    const uint32_t mostRun = std::max<uint32_t>(1, (uint32_t(1) << 20) / pageSize);
    constexpr uint32_t kGap = 8;
    // As many as the trees name: a file that only claims to be large holds nothing here.
    std::unordered_set<uint32_t> seen;
    std::vector<unsigned char> run;
    uint64_t counted = 0;
    for (const uint32_t root : roots) {
        if (root == 0 || root > pages || !seen.insert(root).second) continue;
        // The kind of tree is its first page's: a table's (1) or an index's (2).
        int treeKind = 0;
        std::vector<uint32_t> level{root};
        while (!level.empty()) {
            std::sort(level.begin(), level.end());
            std::vector<uint32_t> next;
            for (size_t first = 0; first < level.size();) {
                size_t last = first;
                while (last + 1 < level.size() && level[last + 1] - level[last] <= kGap &&
                       level[last + 1] - level[first] < mostRun)
                    ++last;
                const uint32_t from = level[first];
                const uint32_t count = level[last] - from + 1;
                run.resize(size_t(count) * pageSize);
                const uint64_t at = uint64_t(from - 1) * pageSize;
                const uint64_t readable =
                    std::min<uint64_t>(run.size(), fileBytes > at ? fileBytes - at : 0);
                if (!sqlite_file::readAt(fd, at, run.data(), size_t(readable))) {
                    first = last + 1;
                    continue;
                }
                for (size_t i = first; i <= last; ++i) {
                    const unsigned char* page = run.data() + size_t(level[i] - from) * pageSize;
                    const uint32_t header = sqlite_file::headerAt(level[i]);
                    const int kind = page[header];
                    const bool leaf = sqlite_file::isLeaf(kind);
                    if (!leaf && !sqlite_file::isInterior(kind)) continue;
                    if (!treeKind) treeKind = sqlite_file::isTableKind(kind) ? 1 : 2;
                    if ((treeKind == 1) != sqlite_file::isTableKind(kind)) continue;
                    const uint32_t cells = u16(page + header + 3);
                    const uint32_t pointers = sqlite_file::pointersAt(level[i], kind);
                    if (uint64_t(pointers) + 2 * uint64_t(cells) > pageSize) continue;
                    ++counted;
                    if (leaf) continue;
                    const auto descend = [&](uint32_t child) {
                        if (child == 0 || child > pages || !seen.insert(child).second) return;
                        next.push_back(child);
                    };
                    descend(u32(page + header + 8));
                    for (uint32_t c = 0; c < cells; ++c) {
                        const uint32_t cell = u16(page + pointers + 2 * c);
                        if (cell < pointers || uint64_t(cell) + 4 > pageSize) continue;
                        descend(u32(page + cell));
                    }
                }
                first = last + 1;
            }
            level = std::move(next);
        }
    }
    return counted * pageSize;
}

uint64_t SqliteDatabase::tableBytes(const std::vector<std::string>& named) {
    if (named.empty()) return 0;
    return countedBytes(named) + grownBytes_;
}

uint64_t SqliteDatabase::countedBytes(const std::vector<std::string>& named) {
    if (named.empty() || !readRoots()) return 0;
    if (!counted_) {
        // What the counts start from: the pages this connection writes after this are added.
        const std::optional<Versions> now = versions();
        if (now) counted_ = Counted{*now, pagesWritten(), kPageSize};
    }
    std::vector<std::string> tables;
    for (const std::string& table : named) tables.push_back(lowered(table));
    std::vector<std::string> missing;
    for (const std::string& table : tables)
        if (!tableBytes_.count(table)) missing.push_back(table);
    if (!missing.empty()) {
        const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        unsigned char header[100];
        uint32_t pageSize = kPageSize;
        if (fd >= 0 && ::fstat(fd, &st) == 0 && sqlite_file::readAt(fd, 0, header, sizeof header)) {
            const uint32_t stored = u16(header + 16) == 1 ? 65536 : u16(header + 16);
            if (stored >= 512 && stored <= 65536 && (stored & (stored - 1)) == 0) pageSize = stored;
        }
        if (counted_) counted_->pageSize = pageSize;
        for (const std::string& table : missing) {
            const auto roots = roots_->find(table);
            tableBytes_[table] = fd >= 0 && roots != roots_->end()
                                     ? countTree(fd, uint64_t(st.st_size), pageSize, roots->second)
                                     : 0;
        }
        if (fd >= 0) ::close(fd);
    }
    uint64_t bytes = 0;
    for (const std::string& table : tables) bytes += tableBytes_[table];
    return bytes;
}

uint64_t SqliteDatabase::allTableBytes() {
    if (allTableBytes_) return *allTableBytes_ + grownBytes_;
    if (!readRoots()) return 0;
    std::vector<std::string> tables;
    for (const auto& [table, roots] : *roots_)
        if (table != "sqlite_schema") tables.push_back(table);
    allTableBytes_ = countedBytes(tables);
    return *allTableBytes_ + grownBytes_;
}

uint64_t SqliteDatabase::stepsFor(uint64_t bytes) const {
    if (!bounds_.leastSteps && !bounds_.stepsPerByte) return 0;
    return bounds_.leastSteps + bounds_.stepsPerByte * bytes;
}

void SqliteDatabase::beginRun(uint64_t mostSteps) {
    run_ = Run{};
    if (bounds_.seconds > 0) run_.entered = platform::monotonicNow();
    run_.mostSteps = mostSteps;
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
    if (run.outOfBounds || run.outOfTime) return 1;
    {
        std::function<void()> check;
        {
            std::lock_guard lock(boundsCheckMutex());
            check = boundsCheckHook();
        }
        if (check) check();
    }
    run.steps += kProgressSteps;
    d.mostStepsCharged_ = std::max(d.mostStepsCharged_, run.steps);
    const char* why = nullptr;
    if (run.mostSteps && run.steps > run.mostSteps) {
        why = "步数";
    } else if (d.bounds_.memory > 0 && sqlite3_memory_used() > run.mostMemory) {
        why = "内存";
    } else if (d.bounds_.seconds > 0 && !d.untimed_ &&
               run.spent + (platform::monotonicNow() - run.entered) - run.waited >
                   d.bounds_.seconds) {
        // A slow or suspended machine says nothing about the pages: the statement fails and
        // the file stays as it is, to be read again later. A loop in the file runs out of its
        // steps, rows or memory, whatever the clock says.
        run.outOfTime = true;
        platform::consolef("数据库读取超时，未按损坏处理，稍后再试: %s", d.path_.c_str());
        return 1;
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
    adopt(db, path);
    return true;
}

void SqliteDatabase::adopt(sqlite3* db, const std::string& path) {
    // Tells which tables each statement reads or writes, as it is prepared.
    sqlite3_set_authorizer(db, &SqliteDatabase::onAuthorize, this);
    db_ = db;
    path_ = path;
    stamp_ = Stamp{};
    noteFileChange();
    damaged_ = false;
}

void SqliteDatabase::forgetTrees() {
    roots_.reset();
    tableBytes_.clear();
    allTableBytes_.reset();
    counted_.reset();
    grownBytes_ = 0;
}

void SqliteDatabase::onBoundsCheckForTesting(std::function<void()> check) {
    std::lock_guard lock(boundsCheckMutex());
    boundsCheckHook() = std::move(check);
}

void SqliteDatabase::close() {
    if (db_) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
    path_.clear();
    forgetTrees();
}

SqliteStatement SqliteDatabase::prepare(std::string_view sql) {
    if (!db_) return {};
    sqlite3_stmt* stmt = nullptr;
    // Preparing reads the file's schema the first time: bounded as a statement of no table.
    beginRun(stepsFor(0));
    std::vector<std::string> tables;
    naming_ = &tables;
    enterStep();
    int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
    leaveStep();
    naming_ = nullptr;
    if (rc != SQLITE_OK || !stmt) {
        noteFailure(rc);
        if (stmt) sqlite3_finalize(stmt);
        return {};
    }
    return SqliteStatement(this, stmt, std::move(tables));
}

bool SqliteDatabase::run(std::string_view sql, const std::vector<SqliteStatement::Param>& params) {
    SqliteStatement s = prepare(sql);
    if (!s.valid() || !s.bind(params)) return false;
    return s.run();
}

bool SqliteDatabase::exec(std::string_view sql) {
    if (!db_) return false;
    std::string text(sql);
    // Transactions, the schema and settings: none of them visits rows.
    beginRun(stepsFor(0));
    enterStep();
    const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, nullptr);
    leaveStep();
    if (rc != SQLITE_OK) noteFailure(rc);
    return rc == SQLITE_OK;
}

bool SqliteDatabase::execOverAllTables(std::string_view sql) {
    if (!db_) return false;
    std::string text(sql);
    beginRun(stepsFor(allTableBytes()));
    untimed_ = true;
    enterStep();
    const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, nullptr);
    leaveStep();
    untimed_ = false;
    if (rc != SQLITE_OK) noteFailure(rc);
    // The trees may have moved: they are counted again when next needed.
    forgetTrees();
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
