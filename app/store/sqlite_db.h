#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// A thin layer over SQLite's C API: one connection, statements with bound
// parameters, rows read by column. Values never go into statement text.
class SqliteDatabase;

class SqliteStatement {
  public:
    using Text = std::optional<std::string>;
    // One bound value: no value binds NULL.
    struct Param {
        enum class Kind { Null, Int, Text } kind = Kind::Null;
        int64_t integer = 0;
        std::string text;

        Param() = default;
        Param(std::nullopt_t) {}
        Param(int64_t v) : kind(Kind::Int), integer(v) {}
        Param(int v) : kind(Kind::Int), integer(v) {}
        Param(bool v) : kind(Kind::Int), integer(v ? 1 : 0) {}
        Param(std::optional<int64_t> v) {
            if (v) *this = Param(*v);
        }
        Param(const char* v) : kind(Kind::Text), text(v) {}
        Param(std::string v) : kind(Kind::Text), text(std::move(v)) {}
        Param(const Text& v) {
            if (v) *this = Param(*v);
        }
    };

    SqliteStatement() = default;
    // `owner` is told when a step finds the file is no database or a damaged one, and keeps
    // the step within its bounds, which follow the pages of `tables` (those it reads or writes).
    SqliteStatement(SqliteDatabase* owner, sqlite3_stmt* stmt, std::vector<std::string> tables)
        : owner_(owner), stmt_(stmt), tables_(std::move(tables)) {}
    ~SqliteStatement();
    SqliteStatement(SqliteStatement&& other) noexcept;
    SqliteStatement& operator=(SqliteStatement&& other) noexcept;
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    bool valid() const { return stmt_ != nullptr; }
    // Clears earlier bindings and binds `params` to ?1..?n.
    bool bind(const std::vector<Param>& params);
    // Runs to the next row: true while a row is ready. done() tells the end from an error.
    bool step();
    bool done() const { return done_; }
    bool failed() const { return failed_; }
    // The SQLite result of the failed step (0 while none failed).
    int failure() const { return failure_; }
    // Runs a statement that returns no rows; true when it finished without error.
    bool run();
    // Makes it ready to run again with new bindings.
    void reset();
    // A run that hands back more rows than the pages of its tables can hold, each row taking
    // `leastRowBytes` of them at the least, ends as damage: its pages lead to the same pages
    // again (0: no limit).
    void limitRows(uint64_t leastRowBytes) { leastRowBytes_ = leastRowBytes; }

    bool isNull(int column) const;
    int64_t integer(int column) const;
    Text text(int column) const;

  private:
    SqliteDatabase* owner_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
    bool started_ = false;
    bool done_ = false;
    bool failed_ = false;
    int failure_ = 0;
    std::vector<std::string> tables_;
    uint64_t rows_ = 0;
    uint64_t leastRowBytes_ = 0;
    uint64_t mostRows_ = 0;
};

class SqliteDatabase {
  public:
    // The page size of every file open() makes: a reader that cannot trust a file's header
    // takes it from here.
    static constexpr int kPageSize = 4096;
    // More than any read of the app's own tables holds: a read of the store or of a damaged
    // file that needs more is led astray by the file.
    static constexpr int64_t kMostReadMemory = int64_t(64) << 20;
    // Virtual-machine steps a statement of ours may take: kLeastSteps, and kStepsPerByte more
    // for each byte of the pages that hold the tables it reads. A read of ours visits each row
    // of a table once, an album row also the camera rows before its camera's (a scan for the
    // title): 32 steps a byte are four times what 300,000 album rows take when each scans
    // 300 camera rows. A tree whose pages lead to the same pages again runs out of them soon,
    // however large the file around it.
    static constexpr uint64_t kLeastSteps = 1000000;
    static constexpr uint64_t kStepsPerByte = 32;

    SqliteDatabase() = default;
    ~SqliteDatabase();
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    bool open(const std::filesystem::path& path);

    // Bounds on every statement run on this connection, for every open after this. A
    // statement past its steps, rows or memory ends and counts as damage, as a damaged page
    // does: no read of an intact file of ours comes near them, while a crafted or looping file
    // can make a read endless or make it hold ever more. One past its time only fails.
    struct Bounds {
        // Seconds a statement may spend inside SQLite, on the main loop's clock, not counting
        // waits for another connection's lock nor its caller's work between rows. 0: no limit.
        // A statement past them fails but is no damage: a slow or suspended machine says
        // nothing about the file.
        double seconds = 0;
        // Virtual-machine steps a statement may take: leastSteps, and stepsPerByte more for
        // each byte of the pages of the tables it reads or writes (see tableBytes()), never
        // of the file as it lies: padding buys nothing. Both 0: no limit.
        uint64_t leastSteps = 0;
        uint64_t stepsPerByte = 0;
        // Bytes SQLite may hold beyond what it held when the statement began. 0: no limit.
        int64_t memory = 0;
    };
    void setBounds(const Bounds& bounds) { bounds_ = bounds; }
    // Looks whether the file changed since its tables' pages were counted, for the bounds of
    // the statements after it: at open and at the start of each operation, not at every
    // statement (an operation's own writes are counted from the next operation on). A change
    // by this connection's own writes alone is not counted again: the pages it wrote are added.
    void noteFileChange();
    // The bytes of the pages that hold `tables` as the file lies: each table's tree and its
    // indexes' trees, from their roots in the schema, each page counted once and only when it
    // is a page of that tree's kind. Pages no tree reaches (free pages, padding, junk) count
    // for nothing, so a bound that follows this cannot be bought by making the file larger.
    // Counted once for each change of the file; 0 when the schema does not read.
    uint64_t tableBytes(const std::vector<std::string>& tables);
    // The same for every tree in the file.
    uint64_t allTableBytes();
    // Runs statements without parameters, bounded as one statement over every table in
    // steps and memory (a VACUUM, which rewrites the whole file). It is work, not a read:
    // however long a slow disk makes it, no time limit ends it.
    bool execOverAllTables(std::string_view sql);
    // The most virtual-machine steps one statement on this connection was charged, over
    // every open since the last reset.
    uint64_t mostStepsCharged() const { return mostStepsCharged_; }
    void resetStepsCharged() { mostStepsCharged_ = 0; }
    // Runs each time a running statement's bounds are looked at (every kProgressSteps steps),
    // before they are: a test moves the main loop's clock from here.
    static void onBoundsCheckForTesting(std::function<void()> check);
    // Decides, for every open after this, how long to wait for another connection's lock:
    // called with the number of earlier calls for one lock, it waits and answers non-zero to
    // try again. Without one a connection waits up to 2 s.
    using BusyHandler = int (*)(void* context, int attempts);
    void setBusyHandler(BusyHandler handler, void* context);
    // Reads a file as it lies, without locking it or rolling back a journal beside it: for a
    // copy that nothing else writes and that must stay as it was.
    bool openUntouched(const std::filesystem::path& path);
    void close();
    bool isOpen() const { return db_ != nullptr; }

    // An invalid statement when the text does not compile (the error is kept).
    SqliteStatement prepare(std::string_view sql);
    // Prepares, binds and runs a statement that returns no rows.
    bool run(std::string_view sql, const std::vector<SqliteStatement::Param>& params = {});
    // Runs statements without parameters (schema, transactions).
    bool exec(std::string_view sql);

    bool begin() { return exec("BEGIN IMMEDIATE;"); }
    bool commit() { return exec("COMMIT;"); }
    void rollback();

    std::string lastError() const;
    // The primary result code of the connection's last failing call.
    int lastErrorCode() const;
    // The last failure was another connection's lock: the content says nothing.
    bool busy() const;
    sqlite3* handle() const { return db_; }
    // True once a statement on this connection was told the file is no database or a
    // damaged one. SQLite reads pages only as statements need them, so damage shows where
    // a statement meets it; a busy file or a failing disk says nothing about the content.
    bool damaged() const { return damaged_; }

  private:
    // Takes an open handle as this connection's own.
    void adopt(sqlite3* db, const std::string& path);
    // Drops the roots and page counts read of the file, to be read again when next needed.
    void forgetTrees();
    // SQLite's data version (moved by other connections' writes) and schema version.
    struct Versions {
        int64_t data = 0;
        int64_t schema = 0;
    };
    std::optional<Versions> versions();
    // The pages this connection has written to the file since it opened.
    uint64_t pagesWritten() const;
    // Whether the change since the count was this connection's own writes alone, and not more
    // than was counted; if so the bytes they may have added are kept in grownBytes_.
    bool grewByOwnWrites();
    // The bytes counted of `tables`, without what was written since.
    uint64_t countedBytes(const std::vector<std::string>& tables);
    friend class SqliteStatement;
    // Every so many virtual-machine steps a running statement's bounds are looked at.
    static constexpr int kProgressSteps = 1000;

    // A statement (or exec) begins to run: its bounds start over, with `mostSteps` (0: none).
    void beginRun(uint64_t mostSteps = 0);
    // The steps a statement over tables holding `bytes` may take (0: no limit).
    uint64_t stepsFor(uint64_t bytes) const;
    // The tables' roots from the schema, read again after the file changed.
    bool readRoots();
    uint64_t countTree(int fd, uint64_t fileBytes, uint32_t pageSize,
                       const std::vector<uint32_t>& roots);
    static int onAuthorize(void* self, int action, const char* a, const char* b, const char* c,
                           const char* d);
    // SQLite runs the statement from here until leaveStep().
    void enterStep();
    void leaveStep();
    // A statement met damage, or ran past its bounds (`rc` its result).
    void noteFailure(int rc);
    void markDamaged(const char* why);
    static int onProgress(void* self);
    static int onBusy(void* self, int attempts);

    sqlite3* db_ = nullptr;
    std::filesystem::path path_;
    bool damaged_ = false;
    // The statement running now has no time limit.
    bool untimed_ = false;
    // The last read of the tables' roots ran past its time.
    bool rootsLate_ = false;
    // What the file was when its trees were last counted: its size, its change time and
    // which file it is.
    struct Stamp {
        uint64_t size = 0;
        int64_t changedNs = 0;
        uint64_t inode = 0;
        bool operator==(const Stamp&) const = default;
    };
    Stamp stamp_;
    // By table name in lower case: the roots of its tree and its indexes' trees.
    std::optional<std::unordered_map<std::string, std::vector<uint32_t>>> roots_;
    // By table name in lower case: the bytes of its pages, once counted.
    std::unordered_map<std::string, uint64_t> tableBytes_;
    std::optional<uint64_t> allTableBytes_;
    // What the counts started from, and the bytes this connection wrote since (added to them).
    struct Counted {
        Versions versions;
        uint64_t written = 0;
        uint64_t pageSize = 0;
    };
    std::optional<Counted> counted_;
    uint64_t grownBytes_ = 0;
    // While a statement is prepared: the tables SQLite names for it.
    std::vector<std::string>* naming_ = nullptr;
    uint64_t mostStepsCharged_ = 0;
    BusyHandler busyHandler_ = nullptr;
    void* busyContext_ = nullptr;
    Bounds bounds_;
    // The statement running now.
    struct Run {
        // Inside SQLite: since `entered`, and `spent` in the calls before.
        double entered = 0;
        double spent = 0;
        // Spent waiting for another connection's lock.
        double waited = 0;
        uint64_t steps = 0;
        uint64_t mostSteps = 0;
        int64_t mostMemory = 0;
        // Ended by its bounds on the file's content (steps, rows, memory): damage.
        bool outOfBounds = false;
        // Ended by its time: a failure, never damage.
        bool outOfTime = false;
    } run_;
};
