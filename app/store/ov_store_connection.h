#pragma once

// The store's one connection to "okavo.sqlite" and the lock every operation holds on it.
// Set up at the first operation of a process (the tables made in a new file); a file met
// damaged is handed to the repair. Another connection holding the file (a person with the
// sqlite3 tool) is waited for briefly on the main thread, about a frame and once while it
// stays held, so the window never freezes on it; other threads wait up to 2 s, and let the
// main thread go first.

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "app/store/sqlite_db.h"

class OVStoreConnection {
  public:
    static OVStoreConnection& shared();

    // Holds the store's lock for one operation; db() is null when the file could not open
    // or, on the main thread, while the clearing of deleted content rewrites it. A read that
    // met damage has the file set aside and replaced before the lock goes, so the
    // next operation finds the new store. A write that met it leaves that to the next
    // operation: its caller first undoes what it did beside the store (a file saved for the
    // album), which the new store would otherwise list again.
    class Access {
      public:
        enum Kind { kWrite, kRead };
        explicit Access(OVStoreConnection& s, Kind kind = kWrite)
            : store_(s),
              kind_(kind),
              lock_(s.take()),
              db_(lock_.owns_lock() ? s.connect() : nullptr) {}
        ~Access() {
            if (lock_.owns_lock()) store_.finish(kind_ == kRead);
        }
        Access(const Access&) = delete;
        Access& operator=(const Access&) = delete;
        SqliteDatabase* db() const { return db_; }

      private:
        OVStoreConnection& store_;
        Kind kind_;
        std::unique_lock<std::mutex> lock_;
        SqliteDatabase* db_;
    };

    // Closes the connection; the next operation sets the store up again.
    void close();

    // How long the main thread has waited, in all, for another connection to let go of the
    // file since the store was last set up (seconds, as the waits were measured out).
    double mainThreadBusyWait() const { return mainThreadBusyWait_.load(); }

    // How many times a damaged or lost file was replaced by its repair in this process.
    uint64_t repairsMade() const { return repairs_.load(); }

    // The most virtual-machine steps one statement of the store, or one table's copy in a
    // repair, was charged since the store was last set up.
    uint64_t mostStepsCharged();

    // Whether the album file at `path` was listed again from the album's folder by this
    // process, forgotten once asked. Only with an Access held.
    bool takeRelisted(const std::string& path) { return relisted_.erase(path) > 0; }

    // See OVDBTool::onFreeSpaceForTesting.
    static void onFreeSpaceForTesting(
        std::function<std::optional<uint64_t>(const std::filesystem::path&)> answer);

  private:
    OVStoreConnection();

    std::unique_lock<std::mutex> take();
    void finish(bool repairNow);
    static int onBusy(void* context, int attempts);
    bool waitForOtherConnection();
    void repair();
    SqliteDatabase* connect();
    bool setUp(const std::filesystem::path& path);
    // `lost`: the store is missing or empty where the app had one.
    bool replaceDamaged(const std::filesystem::path& path, bool lost = false);
    std::optional<int64_t> storedVersion();
    bool holdsNoTables();
    void clearFreedPagesOnce();
    void clearFreedPagesAside();
    static bool storeWasMade();
    static void markStoreMade();

    std::mutex mutex_;
    SqliteDatabase db_;
    // The clearing of deleted content was scheduled since the store was set up, and whether
    // it rewrites the file now (guarded by mutex_).
    bool clearingScheduled_ = false;
    bool clearing_ = false;
    // A repair stopped at its time in this process (see connect()).
    bool repairDeferred_ = false;
    std::condition_variable clearingDone_;
    // How many times the main thread is waiting for mutex_ right now.
    std::atomic<int> mainWaiting_{0};
    std::atomic<double> mainThreadBusyWait_{0};
    std::atomic<uint64_t> repairs_{0};
    uint64_t repairSteps_ = 0;
    // Of the operation under way: the time it waited for another connection, and whether it
    // met one at all.
    double waited_ = 0;
    bool metBusy_ = false;
    // An operation gave up on another connection's lock and none got through since.
    bool busyStreak_ = false;
    // The album files a salvage listed again: a file saved just before its record may be
    // among them, and its own record then takes the found one's place.
    std::set<std::string> relisted_;
    std::filesystem::path path_;
};
