#include "app/store/ov_store_connection.h"

#include <sqlite3.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>

#include "app/foundation/ov_hook.h"
#include "app/store/ov_db_tool.h"
#include "app/store/ov_store_repair.h"
#include "app/store/ov_store_schema.h"
#include "platform/foundation/log.h"
#include "platform/foundation/reset.h"
#include "platform/foundation/runloop.h"
#include "platform/foundation/user_defaults.h"
#include "platform/foundation/value.h"

namespace {

// About a frame: the longest the window waits for another connection's lock, once while
// the file stays held. Other threads wait longer, in slices, and give way to the window.
constexpr double kMainThreadWait = 0.016;
constexpr double kMainThreadSlice = 0.004;
constexpr double kWorkerWait = 2.0;
constexpr double kWorkerSlice = 0.01;

// Set in the store's header (its user version) once the free pages of a store from before
// deleted content was cleared are cleared too.
constexpr int64_t kFreedPagesCleared = 1;

// Set in the user defaults once the store holds its tables: a store missing or empty after
// that was lost, where one missing before it is a new install's.
constexpr const char* kStoreMadeKey = "storeMade";

// The most free room the one-time clearing of deleted content needs, for each byte of the
// store: a VACUUM holds the store, its copy and the journal at its peak (measured 2.6 to 2.9).
constexpr uint64_t kClearingRoomPerByte = 3;

OVHook<std::function<std::optional<uint64_t>(const std::filesystem::path&)>>& freeSpaceHook() {
    static OVHook<std::function<std::optional<uint64_t>(const std::filesystem::path&)>> hook;
    return hook;
}

// The bytes free for this process on the file system that holds `folder`; none when unknown.
std::optional<uint64_t> freeSpace(const std::filesystem::path& folder) {
    if (const auto hook = freeSpaceHook().get()) return hook(folder);
    struct statvfs fs {};
    if (::statvfs(folder.c_str(), &fs) != 0) return std::nullopt;
    return uint64_t(fs.f_bavail) * uint64_t(fs.f_frsize);
}

// What a statement on the store may take before it counts as damage: the steps follow the
// pages of the tables it reads (see SqliteDatabase::kStepsPerByte), the memory is the
// repair's own. The costliest read of an intact store keeps SQLite busy for seconds; one that
// runs past the time fails, and is no damage: a slow or suspended machine says nothing about
// the file.
SqliteDatabase::Bounds storeBounds() {
    SqliteDatabase::Bounds bounds;
    bounds.seconds = 30;
    bounds.leastSteps = SqliteDatabase::kLeastSteps;
    bounds.stepsPerByte = SqliteDatabase::kStepsPerByte;
    bounds.memory = SqliteDatabase::kMostReadMemory;
    return bounds;
}

}  // namespace

OVStoreConnection& OVStoreConnection::shared() {
    static OVStoreConnection* s = [] {
        auto* created = new OVStoreConnection;
        platform::registerResetHook("OVDBTool", [] { OVDBTool::resetForTesting(); });
        return created;
    }();
    return *s;
}

OVStoreConnection::OVStoreConnection() {
    db_.setBusyHandler(&OVStoreConnection::onBusy, this);
    db_.setBounds(storeBounds());
}

void OVStoreConnection::close() {
    std::unique_lock lock(mutex_);
    // A clearing under way ends first: it writes the file the next set-up reads.
    clearingDone_.wait(lock, [this] { return !clearing_; });
    clearingScheduled_ = false;
    repairDeferred_ = false;
    db_.close();
    path_.clear();
    relisted_.clear();
    busyStreak_ = false;
    mainThreadBusyWait_ = 0;
    db_.resetStepsCharged();
    repairSteps_ = 0;
}

void OVStoreConnection::onFreeSpaceForTesting(
    std::function<std::optional<uint64_t>(const std::filesystem::path&)> answer) {
    freeSpaceHook().set(std::move(answer));
}

uint64_t OVStoreConnection::mostStepsCharged() {
    std::lock_guard lock(mutex_);
    return std::max(db_.mostStepsCharged(), repairSteps_);
}

// The store's lock for one operation. The main thread says when it waits for it, so that
// a worker waiting for another connection's lock gives way instead of holding the window.
// While the clearing of deleted content rewrites the file, the main thread's operations fail
// at once, as for another connection holding the file, and other threads wait for its end.
std::unique_lock<std::mutex> OVStoreConnection::take() {
    std::unique_lock lock(mutex_, std::try_to_lock);
    const bool main = platform::isMainThread();
    if (!lock.owns_lock()) {
        if (main) mainWaiting_.fetch_add(1);
        lock.lock();
        if (main) mainWaiting_.fetch_sub(1);
    }
    if (clearing_) {
        if (main) {
            platform::console("数据库正在清除旧的已删除内容，稍后再试");
            lock.unlock();
            return lock;
        }
        clearingDone_.wait(lock, [this] { return !clearing_; });
    }
    waited_ = 0;
    metBusy_ = false;
    return lock;
}

// The end of an operation, its lock still held.
void OVStoreConnection::finish(bool repairNow) {
    // An operation that never met another connection's lock finds the file free again.
    if (!metBusy_) busyStreak_ = false;
    if (repairNow && db_.isOpen() && db_.damaged() && !path_.empty()) repair();
}

int OVStoreConnection::onBusy(void* context, int /*attempts*/) {
    return static_cast<OVStoreConnection*>(context)->waitForOtherConnection() ? 1 : 0;
}

// Called by SQLite inside an operation while another connection holds the file: waits a
// slice and answers whether to try again.
bool OVStoreConnection::waitForOtherConnection() {
    metBusy_ = true;
    const bool main = platform::isMainThread();
    // The main thread waits once while the file stays held: every read of a launch
    // waiting its own turn would hold the window black for seconds.
    const double limit = main ? (busyStreak_ ? 0.0 : kMainThreadWait) : kWorkerWait;
    if (!main && mainWaiting_.load() > 0) return false;
    if (waited_ >= limit) {
        busyStreak_ = true;
        return false;
    }
    const double slice = std::min(main ? kMainThreadSlice : kWorkerSlice, limit - waited_);
    std::this_thread::sleep_for(std::chrono::duration<double>(slice));
    waited_ += slice;
    if (main) mainThreadBusyWait_.fetch_add(slice);
    return true;
}

// Sets the file that met damage aside and puts a new store in its place now.
void OVStoreConnection::repair() {
    const std::filesystem::path path = path_;
    db_.close();
    path_.clear();
    if (!replaceDamaged(path)) {
        db_.close();
        return;
    }
    path_ = path;
}

SqliteDatabase* OVStoreConnection::connect() {
    // A repair stopped at its time: the store is used no more in this process, and every
    // operation fails as told; the next start carries it again.
    if (repairDeferred_) return nullptr;
    std::filesystem::path path = OVDBTool::databasePath();
    if (db_.isOpen() && path == path_) {
        if (!db_.damaged()) {
            db_.noteFileChange();
            return &db_;
        }
        // An earlier write met damage: the file goes aside now and a new store takes its
        // place, with what still reads of it.
        repair();
        if (!db_.isOpen() || path_.empty()) return nullptr;
    } else {
        db_.close();
        path_.clear();
        if (!setUp(path)) {
            db_.close();
            return nullptr;
        }
    }
    path_ = path;
    return &db_;
}

// Reads no more of an existing file than its first statement needs: damage elsewhere
// shows when a statement reaches it (connect() then sets the file aside).
bool OVStoreConnection::setUp(const std::filesystem::path& path) {
    if (!OVStoreRepair::settleCutShort(path)) return false;
    std::error_code ec;
    const bool existed = std::filesystem::exists(path, ec);
    if (existed && !std::filesystem::is_regular_file(path, ec) && !ec) {
        // A folder in the store's place: no operation could ever use it, and nothing of
        // the store is left but the album's files.
        return replaceDamaged(path);
    }
    const bool opened = db_.open(path);
    if (!opened && !db_.damaged()) {
        platform::consolef("数据库打开失败: %s", path.c_str());
        return false;
    }
    int64_t version = 0;
    if (opened && existed) {
        const std::optional<int64_t> stored = storedVersion();
        if (!stored) {
            // Another connection holds the file: its tables are not ours to judge now.
            platform::consolef("数据库正忙，稍后再试: %s", db_.lastError().c_str());
            return false;
        }
        version = *stored;
    }
    if (db_.damaged()) {
        // No database, or one whose header or schema SQLite cannot read: every operation
        // on it would fail for good. It is kept under another name for a person to look
        // at, and a new store takes its place with whatever of it still reads.
        db_.close();
        return replaceDamaged(path);
    }
    if (existed && version != 0) {
        markStoreMade();
        clearFreedPagesOnce();
        return true;
    }
    if (storeWasMade() && (!existed || holdsNoTables())) {
        // Missing or emptied where the app had made it: a store lost, not a new install.
        // Its album is listed again from the files, and the person told.
        db_.close();
        platform::consolef("数据库丢失或为空，按损坏处理: %s", path.c_str());
        return replaceDamaged(path, /*lost=*/true);
    }
    bool complete = false;
    if (!OVStoreSchema::createTables(db_, &complete)) return false;
    if (complete) markStoreMade();
    clearFreedPagesOnce();
    return true;
}

// A store written before deleted content was overwritten keeps the rows the person deleted
// in its free pages. A repair that cannot trust the free list (its trunk page damaged) would
// take such a page for a table's leaf, and the rows would come back: once, the file is
// rewritten without them and says so in it. A new or repaired store has none and is only
// marked. The rewrite is work that may take seconds on a large store or a busy disk: it
// starts after the first screen, on a worker, and only where the disk has room for it.
void OVStoreConnection::clearFreedPagesOnce() {
    int64_t version = 0;
    int64_t freePages = 0;
    {
        SqliteStatement mark = db_.prepare("PRAGMA user_version;");
        if (!mark.step()) return;
        version = mark.integer(0);
        if (version & kFreedPagesCleared) return;
        SqliteStatement count = db_.prepare("PRAGMA freelist_count;");
        if (!count.step()) return;
        freePages = count.integer(0);
    }
    if (freePages == 0) {
        db_.exec("PRAGMA user_version = " + std::to_string(version | kFreedPagesCleared) + ";");
        return;
    }
    if (clearingScheduled_) return;
    clearingScheduled_ = true;
    // A later turn of the main loop comes after the launch and its first screen.
    platform::dispatchMain(
        [this] { platform::dispatchGlobal([this] { clearFreedPagesAside(); }); });
}

// The clearing itself, on a worker: its own connection rewrites the file (a VACUUM, which a
// kill leaves undone or whole), while the store's operations wait or fail as told in take().
// Damage it meets shows at the store's next read, as any damage does.
void OVStoreConnection::clearFreedPagesAside() {
    std::filesystem::path path;
    {
        std::unique_lock lock(mutex_);
        // The store was closed or moved since: its next set-up looks again.
        if (!clearingScheduled_ || path_.empty() || !db_.isOpen() || db_.damaged()) return;
        path = path_;
        std::error_code ec;
        const uintmax_t size = std::filesystem::file_size(path, ec);
        const std::optional<uint64_t> room = freeSpace(path.parent_path());
        const uint64_t needed = ec ? 0 : uint64_t(size) * kClearingRoomPerByte;
        if (ec || !room || *room < needed) {
            // Nothing is written: the next start looks again.
            platform::consolef(
                "磁盘空间不足，旧的已删除内容留待下次清除（需要 %llu MB，可用 %llu MB）",
                static_cast<unsigned long long>(needed >> 20),
                static_cast<unsigned long long>(room.value_or(0) >> 20));
            return;
        }
        clearing_ = true;
    }
    bool cleared = false;
    int64_t freePages = 0;
    std::string error;
    {
        SqliteDatabase clearer;
        SqliteDatabase::Bounds bounds = storeBounds();
        bounds.seconds = 0;
        clearer.setBounds(bounds);
        if (clearer.open(path)) {
            int64_t version = 0;
            int64_t pageSize = 0;
            {
                SqliteStatement mark = clearer.prepare("PRAGMA user_version;");
                SqliteStatement count = clearer.prepare("PRAGMA freelist_count;");
                SqliteStatement size = clearer.prepare("PRAGMA page_size;");
                if (mark.step() && count.step() && size.step()) {
                    version = mark.integer(0);
                    freePages = count.integer(0);
                    pageSize = size.integer(0);
                }
            }
            const std::string marked =
                "PRAGMA user_version = " + std::to_string(version | kFreedPagesCleared) + ";";
            // The file keeps its page size: only the deleted content goes.
            cleared = pageSize > 0 &&
                      ((version & kFreedPagesCleared) ||
                       (clearer.exec("PRAGMA page_size = " + std::to_string(pageSize) + ";") &&
                        (freePages == 0 || clearer.execOverAllTables("VACUUM;")) &&
                        clearer.exec(marked)));
            if (!cleared) error = clearer.lastError();
        } else {
            error = clearer.lastError();
        }
    }
    if (cleared && freePages > 0) {
        platform::consolef("已清除数据库空闲页中旧的已删除内容（%lld 页）",
                           static_cast<long long>(freePages));
    } else if (!cleared) {
        platform::consolef("旧的已删除内容未能清除，下次再试: %s", error.c_str());
    }
    {
        std::lock_guard lock(mutex_);
        clearing_ = false;
    }
    clearingDone_.notify_all();
}

bool OVStoreConnection::holdsNoTables() {
    SqliteStatement s = db_.prepare("select count(*) from sqlite_master");
    return s.step() && s.integer(0) == 0;
}

bool OVStoreConnection::storeWasMade() {
    return platform::UserDefaults::standard().objectForKey(kStoreMadeKey).integerValue() != 0;
}

void OVStoreConnection::markStoreMade() {
    auto& defaults = platform::UserDefaults::standard();
    if (defaults.objectForKey(kStoreMadeKey).integerValue() != 0) return;
    defaults.setInteger(1, kStoreMadeKey);
    defaults.synchronize();
}

// The repair of the file at `path`, and the new store it leaves there opened.
bool OVStoreConnection::replaceDamaged(const std::filesystem::path& path, bool lost) {
    bool outOfTime = false;
    const std::optional<OVStoreRepair::Replaced> replaced =
        OVStoreRepair::replace(path, lost, &outOfTime);
    if (outOfTime) {
        repairDeferred_ = true;
        OVStoreRepair::announce();
    }
    if (!replaced) return false;
    if (!db_.open(path)) {
        platform::consolef("数据库打开失败: %s", path.c_str());
        return false;
    }
    markStoreMade();
    repairs_.fetch_add(1);
    repairSteps_ = std::max(repairSteps_, replaced->mostTableSteps);
    relisted_.insert(replaced->relistedPaths.begin(), replaced->relistedPaths.end());
    if (replaced->lostAnything) OVStoreRepair::announce();
    return true;
}

// The version the file was made with (0 for none); none while another connection
// holds the file.
std::optional<int64_t> OVStoreConnection::storedVersion() {
    SqliteStatement s = db_.prepare("select dbVersion from db_version;");
    if (!s.valid()) return db_.busy() ? std::nullopt : std::optional<int64_t>(0);
    std::optional<std::string> last;
    while (s.step()) last = s.text(0);
    const int failure = s.failure() & 0xff;
    if (failure == SQLITE_BUSY || failure == SQLITE_LOCKED) return std::nullopt;
    return last ? platform::Value(*last).integerValue() : 0;
}
