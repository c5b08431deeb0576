#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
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
    // the step within its bounds.
    SqliteStatement(SqliteDatabase* owner, sqlite3_stmt* stmt) : owner_(owner), stmt_(stmt) {}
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
    // A run that hands back more than `most` rows ends as damage (0: no limit); see
    // SqliteDatabase::mostRows.
    void limitRows(uint64_t most) { mostRows_ = most; }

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
    uint64_t rows_ = 0;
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

    SqliteDatabase() = default;
    ~SqliteDatabase();
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    bool open(const std::filesystem::path& path);

    // Bounds on every statement run on this connection, for every open after this. A
    // statement past one of them ends and counts as damage, as a damaged page does: no read
    // of an intact file of ours comes near them, while a crafted or looping file can make a
    // read endless or make it hold ever more.
    struct Bounds {
        // Seconds a statement may spend inside SQLite, on the main loop's clock, not counting
        // waits for another connection's lock nor its caller's work between rows. 0: no limit.
        double seconds = 0;
        // Virtual-machine steps a statement may take: leastSteps, and stepsPerByte more for
        // each byte of the file. Both 0: no limit.
        uint64_t leastSteps = 0;
        uint64_t stepsPerByte = 0;
        // Bytes SQLite may hold beyond what it held when the statement began. 0: no limit.
        int64_t memory = 0;
    };
    void setBounds(const Bounds& bounds) { bounds_ = bounds; }
    // Takes the file's size again, for the bounds of the statements after it: at open and at
    // the start of each operation, not at every statement.
    void noteFileSize();
    // The most rows a table whose rows take `leastRowBytes` of the file at the least can
    // hold in the file, as large as it was last noted.
    uint64_t mostRows(uint64_t leastRowBytes) const;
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
    friend class SqliteStatement;
    // Every so many virtual-machine steps a running statement's bounds are looked at.
    static constexpr int kProgressSteps = 1000;

    // A statement (or exec) begins to run: its bounds start over.
    void beginRun();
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
    uint64_t fileBytes_ = 0;
    bool damaged_ = false;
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
        // Ended by its bounds.
        bool outOfBounds = false;
    } run_;
};
