#include "app/foundation/ov_db_tool.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "app/model/ov_device_info.h"
#include "app/model/ov_device_setting.h"
#include "app/foundation/aes_on_openssl.h"
#include "app/model/ov_sharer_info.h"
#include "app/model/ov_user_data_model.h"
#include "app/foundation/ov_db_salvage.h"
#include "app/foundation/ov_hook.h"
#include "app/model/ov_notifications.h"
#include "app/foundation/sqlite_db.h"
#include "app/model/ov_user_info.h"
#include "platform/foundation/dates.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notifications.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/reset.h"
#include "platform/foundation/runloop.h"
#include "platform/foundation/user_defaults.h"

namespace {

using Text = OVDBTool::Text;
using Param = SqliteStatement::Param;

constexpr const char* kSignedUpNameKey = "signedUpName";
// What a store set aside could not carry over, until a start tells it: 1 rows were lost,
// 2 the account row of the person on this phone with them (and its gesture pattern).
constexpr const char* kRepairNoticeKey = "storeRepairNotice";

// How long a repair may read the damaged file; what was carried by then is kept.
constexpr double kRepairSeconds = 10;

OVHook<std::function<bool(std::string_view)>>& repairStepHook() {
    static OVHook<std::function<bool(std::string_view)>> hook;
    return hook;
}

bool repairGoesOn(std::string_view step) {
    const auto hook = repairStepHook().get();
    return !hook || hook(step);
}

void keepRepairNotice(bool accountLost) {
    auto& defaults = platform::UserDefaults::standard();
    const int64_t earlier = defaults.objectForKey(kRepairNoticeKey).integerValue();
    defaults.setInteger(std::max<int64_t>(earlier, accountLost ? 2 : 1), kRepairNoticeKey);
    defaults.synchronize();
}

// The schema, exactly as every installed copy has it; run in this order.
constexpr const char* kCreateTables[] = {
    "CREATE TABLE IF NOT EXISTS db_Version (dbVersion varchar(255,0) PRIMARY KEY );",
    "CREATE TABLE IF NOT EXISTS cameras (cid INTEGER PRIMARY KEY AUTOINCREMENT, userName "
    "varchar(255,0) NOT NULL, sn varchar(255,0) NOT NULL, createtime varchar(255,0) NOT "
    "NULL,url varchar(255,0),state INTEGER,title varchar(255,0), firmware text,description "
    "varchar(255,0),master_server varchar(255,0),relay_server varchar(255,0),location "
    "varchar(255,0),role INTEGER, mac varchar(255,0),wifisid varchar(255,0),ip "
    "varchar(255,0),owner varchar(255,0),status INTEGER,share INTEGER, common "
    "INTEGER,category varchar(255,0));",
    "CREATE TABLE IF NOT EXISTS mediaFile (mid integer PRIMARY KEY AUTOINCREMENT, path "
    "varchar(255,0), userName varchar(255,0) NOT NULL, sn varchar(255,0) NOT NULL, createtime "
    "varchar(255,0) NOT NULL, type INTEGER,pubTitle varchar(255,0))",
    "CREATE TABLE IF NOT EXISTS userInfo (userName varchar(255,0) NOT NULL PRIMARY KEY, "
    "pushKey varchar(255,0), disturMode integer, pattern integer, createTime varchar(255,0));",
    "CREATE TABLE IF NOT EXISTS camera_conf (sn VARCHAR(255, 0) NOT NULL PRIMARY KEY, alarm "
    "INTEGER, light INTEGER, sound INTEGER, online INTEGER,resolution INTEGER, settingID "
    "VARCHAR(255, 0),offline INTEGER, checked INTEGER, inversion INTEGER, mirror INTEGER ,mute "
    "INTEGER,versionName VARCHAR(255, 0),ip VARCHAR(255, 0),mac VARCHAR(255, 0),ssid "
    "VARCHAR(255, 0),signal INTEGER);",
    "CREATE TABLE IF NOT EXISTS share_info (mid integer PRIMARY KEY AUTOINCREMENT, userName "
    "varchar(255,0) NOT NULL ,sqid varchar(255,0),imgUrl varchar(255,0), nickName "
    "varchar(255,0),acceptTime varchar(255,0), lastTime varchar(255,0), shareCode "
    "varchar(255,0), totleNum INTEGER, accept INTEGER, createTime varchar(255,0));",
};

constexpr const char* kInsertCamera =
    "insert into cameras (userName, sn, title, location, state, role, share, common, status, "
    "createtime) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
constexpr const char* kInsertShare =
    "insert into share_info (userName, sqid, imgUrl, nickName, acceptTime, lastTime, shareCode, "
    "totleNum, accept, createTime) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

Text encrypt(const Text& plain) {
    if (!plain) return std::nullopt;
    return AESonOpenSSL::aesEncrypt(std::string_view(*plain));
}

Text decrypt(const Text& stored) {
    if (!stored) return std::nullopt;
    return AESonOpenSSL::aesDecrypt(std::string_view(*stored));
}

std::string now() {
    return platform::formatDate(platform::wallNow(), "yyyy-MM-dd HH:mm:ss");
}

Text signedInName() {
    return OVUserInfo::sharedUser().signedUpName();
}

class Store {
  public:
    static Store& shared() {
        static Store* s = [] {
            auto* created = new Store;
            platform::registerResetHook("OVDBTool", [] { OVDBTool::resetForTesting(); });
            return created;
        }();
        return *s;
    }

    // Holds the store's lock for one operation; db() is null when the file could not open.
    // A read that met damage has the file set aside and replaced before the lock goes, so the
    // next operation finds the new store. A write that met it leaves that to the next
    // operation: its caller first undoes what it did beside the store (a file saved for the
    // album), which the new store would otherwise list again.
    class Access {
      public:
        enum Kind { kWrite, kRead };
        explicit Access(Store& s, Kind kind = kWrite)
            : store_(s), kind_(kind), lock_(s.take()), db_(s.connect()) {}
        ~Access() { store_.finish(kind_ == kRead); }
        Access(const Access&) = delete;
        Access& operator=(const Access&) = delete;
        SqliteDatabase* db() const { return db_; }

      private:
        Store& store_;
        Kind kind_;
        std::unique_lock<std::mutex> lock_;
        SqliteDatabase* db_;
    };

    void close() {
        std::lock_guard lock(mutex_);
        db_.close();
        path_.clear();
        relisted_.clear();
        busyStreak_ = false;
        mainThreadBusyWait_ = 0;
    }

    double mainThreadBusyWait() const { return mainThreadBusyWait_.load(); }

  private:
    // About a frame: the longest the window waits for another connection's lock, once while
    // the file stays held. Other threads wait longer, in slices, and give way to the window.
    static constexpr double kMainThreadWait = 0.016;
    static constexpr double kMainThreadSlice = 0.004;
    static constexpr double kWorkerWait = 2.0;
    static constexpr double kWorkerSlice = 0.01;

    Store() { db_.setBusyHandler(&Store::onBusy, this); }

    // The store's lock for one operation. The main thread says when it waits for it, so that
    // a worker waiting for another connection's lock gives way instead of holding the window.
    std::unique_lock<std::mutex> take() {
        std::unique_lock lock(mutex_, std::try_to_lock);
        if (!lock.owns_lock()) {
            const bool main = platform::isMainThread();
            if (main) mainWaiting_.fetch_add(1);
            lock.lock();
            if (main) mainWaiting_.fetch_sub(1);
        }
        waited_ = 0;
        metBusy_ = false;
        return lock;
    }

    // The end of an operation, its lock still held.
    void finish(bool repairNow) {
        // An operation that never met another connection's lock finds the file free again.
        if (!metBusy_) busyStreak_ = false;
        if (repairNow && db_.isOpen() && db_.damaged() && !path_.empty()) repair();
    }

    static int onBusy(void* context, int /*attempts*/) {
        return static_cast<Store*>(context)->waitForOtherConnection() ? 1 : 0;
    }

    // Called by SQLite inside an operation while another connection holds the file: waits a
    // slice and answers whether to try again.
    bool waitForOtherConnection() {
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
    void repair() {
        const std::filesystem::path path = path_;
        db_.close();
        path_.clear();
        if (!replaceDamaged(path)) {
            db_.close();
            return;
        }
        path_ = path;
    }

    SqliteDatabase* connect() {
        std::filesystem::path path = OVDBTool::databasePath();
        if (db_.isOpen() && path == path_) {
            if (!db_.damaged()) return &db_;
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
    bool setUp(const std::filesystem::path& path) {
        if (!settleCutShortRepair(path)) return false;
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
        if (existed && version != 0) return true;
        return createTables(db_);
    }

    // Makes the tables `db` lacks; false only when another connection held the file.
    // `complete` (when given) tells whether every table was made.
    static bool createTables(SqliteDatabase& db, bool* complete = nullptr) {
        bool created = true;
        bool busy = false;
        for (const char* sql : kCreateTables) {
            if (db.exec(sql)) continue;
            created = false;
            busy = busy || db.busy();
        }
        if (complete) *complete = created;
        if (busy) {
            // The tables may well be there: another connection held the file.
            platform::consolef("数据库正忙，未能建表，稍后再试: %s", db.lastError().c_str());
            return false;
        }
        platform::console(created ? "成功创表" : "创表失败");
        if (!created) platform::consolef("%s", db.lastError().c_str());
        if (!db.run("Insert or Replace INTO db_version (dbVersion) values (?)", {Param("1")}) &&
            complete)
            *complete = false;
        return true;
    }

    // The name the new store of a repair is made under; it takes the store's place once
    // complete.
    static std::filesystem::path buildingPath(const std::filesystem::path& path) {
        return path.string() + ".repair";
    }

    static void removeWithJournals(const std::filesystem::path& file) {
        std::error_code ec;
        for (const char* suffix : {"", "-journal", "-wal", "-shm"})
            std::filesystem::remove(file.string() + suffix, ec);
    }

    // What a repair cut short (the app killed, the disk full) left beside the store. The
    // damaged file is set aside only once its replacement is complete: with the store gone,
    // the new one is moved into place; with the store still there, the unfinished one is
    // dropped and the store repaired again when its damage shows. False when the store
    // cannot be used now.
    static bool settleCutShortRepair(const std::filesystem::path& path) {
        const std::filesystem::path building = buildingPath(path);
        std::error_code ec;
        if (!std::filesystem::exists(std::filesystem::symlink_status(building, ec))) return true;
        if (std::filesystem::exists(std::filesystem::symlink_status(path, ec))) {
            removeWithJournals(building);
            return true;
        }
        std::filesystem::rename(building, path, ec);
        if (!ec) return true;
        platform::consolef("修复后的数据库无法就位: %s: %s", building.c_str(),
                           ec.message().c_str());
        return false;
    }

    // Carries every row of the damaged file at `path` that still reads into a new store made
    // beside it, and only then sets the damaged file aside and moves the new store into its
    // place: a repair cut short at any moment leaves the damaged file to be carried again.
    // What could not be carried is kept to be told, at once when this is not the start.
    bool replaceDamaged(const std::filesystem::path& path) {
        const std::filesystem::path building = buildingPath(path);
        removeWithJournals(building);
        OVStoreSalvage::Report report;
        {
            SqliteDatabase fresh;
            bool complete = false;
            if (!fresh.open(building) || !createTables(fresh, &complete) || !complete) {
                platform::consolef("数据库打开失败: %s", building.c_str());
                fresh.close();
                removeWithJournals(building);
                return false;
            }
            if (!repairGoesOn("made")) return false;
            // The person on this phone as the session keeps them; the session record itself
            // reads the store and may be waiting for this very operation.
            const platform::Value name =
                platform::UserDefaults::standard().objectForKey(kSignedUpNameKey);
            const Text signedIn = name.isText() ? Text(name.text()) : std::nullopt;
            OVStoreSalvage::Options options;
            options.deadline = platform::monotonicNow() + kRepairSeconds;
            options.proceed = [](std::string_view step) { return repairGoesOn(step); };
            report = OVStoreSalvage::run(path, fresh, signedIn, options);
            if (report.stopped) return false;
            if (!report.committed) {
                platform::consolef("修复后的数据库未能写完: %s", fresh.lastError().c_str());
                fresh.close();
                removeWithJournals(building);
                return false;
            }
        }
        if (!repairGoesOn("committed")) return false;
        if (report.lostAnything()) keepRepairNotice(report.accountLost);
        if (!setAside(path)) {
            removeWithJournals(building);
            return false;
        }
        if (!repairGoesOn("set aside")) return false;
        if (!settleCutShortRepair(path)) return false;
        if (!db_.open(path)) {
            platform::consolef("数据库打开失败: %s", path.c_str());
            return false;
        }
        relisted_.insert(report.relistedPaths.begin(), report.relistedPaths.end());
        if (report.lostAnything()) {
            // Told on the main thread once this operation let go of the store.
            platform::dispatchMain(
                [] { platform::NotificationCenter::shared().post(kNotificationStoreRepaired); });
        }
        return true;
    }

    // Renames the store, with its journal files, to "<name>.damaged-<time>".
    static std::optional<std::filesystem::path> setAside(const std::filesystem::path& path) {
        std::string error;
        const std::optional<std::filesystem::path> aside = platform::setAsideDamaged(path, &error);
        if (!aside) {
            platform::consolef("数据库无法读取，也无法改名: %s: %s", path.c_str(), error.c_str());
            return std::nullopt;
        }
        std::error_code ec;
        for (const char* suffix : {"-journal", "-wal", "-shm"}) {
            const std::filesystem::path side = path.string() + suffix;
            if (std::filesystem::exists(side, ec))
                std::filesystem::rename(side, aside->string() + suffix, ec);
        }
        platform::consolef("数据库无法读取，已改名为 %s，新建数据库", aside->c_str());
        return aside;
    }

    // The version the file was made with (0 for none); none while another connection
    // holds the file.
    std::optional<int64_t> storedVersion() {
        SqliteStatement s = db_.prepare("select dbVersion from db_version;");
        if (!s.valid()) return db_.busy() ? std::nullopt : std::optional<int64_t>(0);
        Text last;
        while (s.step()) last = s.text(0);
        const int failure = s.failure() & 0xff;
        if (failure == SQLITE_BUSY || failure == SQLITE_LOCKED) return std::nullopt;
        return last ? platform::Value(*last).integerValue() : 0;
    }

  public:
    // Whether the album file at `path` was listed again from the album's folder by this
    // process, forgotten once asked. Only with an Access held.
    bool takeRelisted(const std::string& path) { return relisted_.erase(path) > 0; }

  private:
    std::mutex mutex_;
    SqliteDatabase db_;
    // How many times the main thread is waiting for mutex_ right now.
    std::atomic<int> mainWaiting_{0};
    std::atomic<double> mainThreadBusyWait_{0};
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

void logFailure(const char* what, SqliteDatabase& db) {
    platform::consolef("%s %s", what, db.lastError().c_str());
}

// One account's row of a camera (both keys encrypted); other accounts' rows stay.
bool deleteCameraOf(SqliteDatabase& db, const Text& sn, const Text& user) {
    if (db.run("delete from cameras where sn = ? and userName = ?;", {sn, user})) return true;
    logFailure("删除失败", db);
    return false;
}

bool insertCamera(SqliteDatabase& db, SqliteStatement& insert, const Text& encryptedUser,
                  const OVDeviceInfo& camera, const std::string& stamp) {
    OVDeviceInfo::Fields f = camera.snapshot();
    insert.reset();
    if (!insert.bind({encryptedUser, encrypt(f.sn), f.title, f.location,
                      static_cast<int64_t>(f.state), f.role, f.share, f.common, f.status, stamp}) ||
        !insert.run()) {
        logFailure("插入失败1", db);
        return false;
    }
    return true;
}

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

Inserted insertCameras(SqliteDatabase& db, const OVDBTool::Cameras& list, const Text& user) {
    SqliteStatement insert = db.prepare(kInsertCamera);
    if (!insert.valid()) {
        logFailure("插入失败1", db);
        return {0, list.size()};
    }
    std::string stamp = now();
    Inserted r;
    for (const auto& camera : list) {
        if (!camera) platform::console("插入失败1 (no camera)");
        if (camera && insertCamera(db, insert, user, *camera, stamp)) {
            ++r.landed;
        } else {
            ++r.skipped;
        }
    }
    return r;
}

Inserted insertShares(SqliteDatabase& db, const OVDBTool::Sharers& list, const Text& user) {
    SqliteStatement insert = db.prepare(kInsertShare);
    if (!insert.valid()) {
        logFailure("插入失败1", db);
        return {0, list.size()};
    }
    std::string stamp = now();
    Inserted r;
    for (const auto& info : list) {
        if (info) insert.reset();
        if (!info ||
            !insert.bind({user, encrypt(info->sqid()), info->imgUrl(), info->nickName(),
                          info->acceptTime(), info->lastTime(), encrypt(info->shareCode()),
                          static_cast<int64_t>(info->totleNum()),
                          static_cast<int64_t>(info->accept()), stamp}) ||
            !insert.run()) {
            if (info) {
                logFailure("插入失败1", db);
            } else {
                platform::console("插入失败1 (no record)");
            }
            ++r.skipped;
            continue;
        }
        ++r.landed;
    }
    return r;
}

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

bool clearNothing(SqliteDatabase&) {
    return true;
}

// The clear step of a list that replaces the rows matching `key`.
auto deleteWhere(const char* sql, const Text& key) {
    return [sql, key](SqliteDatabase& db) {
        if (db.run(sql, {key})) return true;
        logFailure("删除失败", db);
        return false;
    };
}

}  // namespace

std::filesystem::path OVDBTool::databasePath() {
    return platform::AppHome::documents() / "okavo.sqlite";
}

std::optional<OVDBTool::RepairNotice> OVDBTool::takeRepairNotice() {
    { Store::Access access(Store::shared()); }
    auto& defaults = platform::UserDefaults::standard();
    const int64_t notice = defaults.objectForKey(kRepairNoticeKey).integerValue();
    if (notice <= 0) return std::nullopt;
    defaults.removeObjectForKey(kRepairNoticeKey);
    defaults.synchronize();
    return RepairNotice{notice >= 2};
}

double OVDBTool::mainThreadBusyWait() {
    return Store::shared().mainThreadBusyWait();
}

void OVDBTool::onRepairStepForTesting(std::function<bool(std::string_view step)> step) {
    repairStepHook().set(std::move(step));
}

void OVDBTool::resetForTesting() {
    Store::shared().close();
}

// ---- Accounts ----

namespace {

// Writes the record's account row with `sql`, which binds the row's five columns in order.
bool writeUserRow(const OVUserInfo& user, const char* sql) {
    Text name = user.signedUpName();
    if (!name || name->empty()) return false;
    Text pushKey = encrypt(user.pushKey());
    Store::Access access(Store::shared());
    SqliteDatabase* db = access.db();
    if (!db) return false;
    bool ok = db->run(sql, {user.isOpenDisturb(), user.pattern(), pushKey, encrypt(name), now()});
    if (!ok) logFailure("用户保存失败", *db);
    return ok;
}

}  // namespace

bool OVDBTool::saveUser(const OVUserInfo& user) {
    return writeUserRow(
        user,
        "Insert or Replace INTO userInfo (disturMode, pattern, pushKey, userName, createTime) "
        "VALUES (?, ?, ?, ?, ?);");
}

bool OVDBTool::saveUserPattern(const OVUserInfo& user) {
    return writeUserRow(
        user,
        "INSERT INTO userInfo (disturMode, pattern, pushKey, userName, createTime) "
        "VALUES (?, ?, ?, ?, ?) ON CONFLICT(userName) DO UPDATE SET pattern = excluded.pattern, "
        "createTime = excluded.createTime;");
}

bool OVDBTool::saveUserDisturbMode(const OVUserInfo& user) {
    return writeUserRow(user,
                        "INSERT INTO userInfo (disturMode, pattern, pushKey, userName, createTime) "
                        "VALUES (?, ?, ?, ?, ?) ON CONFLICT(userName) DO UPDATE SET disturMode = "
                        "excluded.disturMode, createTime = excluded.createTime;");
}

OVDBTool::Read<std::shared_ptr<OVUserInfo>> OVDBTool::findUserInfoWithUserName(const Text& name) {
    Read<std::shared_ptr<OVUserInfo>> read;
    if (!name) return read;
    read.failed = true;
    auto user = OVUserInfo::init();
    user->setSignedUpName(name);
    Text key = encrypt(name);
    Store::Access access(Store::shared(), Store::Access::kRead);
    SqliteDatabase* db = access.db();
    if (!db) return read;
    SqliteStatement s = db->prepare(
        "select disturMode, pattern, pushKey, createTime from userInfo where userName = ?;");
    if (!s.bind({key})) return read;
    while (s.step()) {
        user->setIsOpenDisturb(s.integer(0) != 0);
        user->setPattern(s.integer(1));
        user->setPushKey(decrypt(s.text(2)));
    }
    if (!s.done()) {
        // A fresh record here would read as an account without a lock.
        logFailure("用户读取失败", *db);
        return read;
    }
    return {std::move(user), false};
}

OVDBTool::Read<std::vector<std::string>> OVDBTool::findUserList() {
    Read<std::vector<std::string>> read{{}, true};
    Store::Access access(Store::shared(), Store::Access::kRead);
    SqliteDatabase* db = access.db();
    if (!db) return read;
    // Rows saved within the same second keep their save order through the row id.
    SqliteStatement s =
        db->prepare("select userName from userInfo order by createtime desc, rowid desc;");
    while (s.step()) {
        if (Text name = decrypt(s.text(0))) read.value.push_back(std::move(*name));
    }
    if (!s.done()) {
        logFailure("用户读取失败", *db);
        return {{}, true};
    }
    read.failed = false;
    return read;
}

// ---- Cameras ----

OVDBTool::Read<OVDBTool::Cameras> OVDBTool::findCamerasListWithUserName(const Text& name,
                                                                        int /*index*/,
                                                                        int /*count*/) {
    Read<Cameras> read{{}, true};
    Text key = encrypt(name);
    Store::Access access(Store::shared(), Store::Access::kRead);
    SqliteDatabase* db = access.db();
    if (!db) return read;
    SqliteStatement s = db->prepare(
        "select userName,sn, title, location, state, role, share, common, status, createtime "
        "from cameras where userName = ? order by role asc, createtime desc, cid asc ;");
    if (!s.bind({key})) return read;
    Cameras& cameras = read.value;
    while (s.step()) {
        OVDeviceInfo::Fields f;
        f.sn = decrypt(s.text(1));
        f.title = s.text(2);
        f.location = s.text(3);
        f.state = static_cast<int32_t>(s.integer(4));
        f.role = s.integer(5);
        f.share = s.integer(6);
        f.common = s.integer(7) != 0;
        f.status = s.integer(8);
        cameras.push_back(std::make_shared<OVDeviceInfo>(std::move(f)));
    }
    if (!s.done()) {
        // Part of the list is no list.
        logFailure("设备列表读取失败", *db);
        return {{}, true};
    }
    read.failed = false;
    return read;
}

bool OVDBTool::saveCamerasList(const Cameras& list) {
    if (list.empty()) return false;
    Text user = encrypt(signedInName());
    return writeList(clearNothing,
                     [&](SqliteDatabase& db) { return insertCameras(db, list, user); });
}

bool OVDBTool::replaceCamerasList(const Cameras& list) {
    Text user = encrypt(signedInName());
    if (!user) return false;
    return writeList(deleteWhere("delete from cameras where userName = ?;", user),
                     [&](SqliteDatabase& db) { return insertCameras(db, list, user); });
}

OVDBTool::Read<std::string> OVDBTool::findCameraWithSN(const Text& sn) {
    Text key = encrypt(sn);
    Store::Access access(Store::shared(), Store::Access::kRead);
    SqliteDatabase* db = access.db();
    if (!db) return {{}, true};
    SqliteStatement s = db->prepare("select sn from cameras where sn = ?");
    if (!s.bind({key})) return {{}, true};
    Text found;
    while (s.step()) found = decrypt(s.text(0));
    if (!s.done()) {
        logFailure("设备列表读取失败", *db);
        return {{}, true};
    }
    return {found.value_or(std::string()), false};
}

bool OVDBTool::saveCamera(const std::shared_ptr<OVDeviceInfo>& camera) {
    if (!camera) return false;
    Text user = encrypt(signedInName());
    if (!user) return false;
    Text key = encrypt(camera->sn());
    // One row per serial number and account: another account signed in on this phone
    // before keeps its offline copy of the same camera.
    return writeList([&](SqliteDatabase& db) { return deleteCameraOf(db, key, user); },
                     [&](SqliteDatabase& db) { return insertCameras(db, {camera}, user); });
}

bool OVDBTool::updateCamera(const std::shared_ptr<OVDeviceInfo>& camera) {
    if (!camera) return false;
    OVDeviceInfo::Fields f = camera->snapshot();
    Text user = encrypt(signedInName());
    Store::Access access(Store::shared());
    SqliteDatabase* db = access.db();
    if (!db) return false;
    bool ok = db->run(
        "update cameras set title = ?, location = ?, state = ?, role = ?, share = ?, common = ?, "
        "status = ? where sn = ? and userName = ?",
        {f.title, f.location, static_cast<int64_t>(f.state), f.role, f.share, f.common, f.status,
         encrypt(f.sn), user});
    if (!ok) logFailure("插入失败1", *db);
    return ok;
}

bool OVDBTool::delteCameras() {
    Text user = encrypt(signedInName());
    Store::Access access(Store::shared());
    SqliteDatabase* db = access.db();
    if (!db) return false;
    bool ok = db->run("delete from cameras where userName = ?;", {user});
    if (!ok) logFailure("删除失败", *db);
    return ok;
}

bool OVDBTool::delteCamerasWithSn(const Text& sn) {
    Text key = encrypt(sn);
    Store::Access access(Store::shared());
    SqliteDatabase* db = access.db();
    if (!db) return false;
    bool ok = db->run("delete from cameras where sn = ?;", {key});
    if (!ok) logFailure("删除失败", *db);
    return ok;
}

bool OVDBTool::delteSignedInCameraWithSn(const Text& sn) {
    Text user = encrypt(signedInName());
    Text key = encrypt(sn);
    if (!user || !key) return false;
    Store::Access access(Store::shared());
    SqliteDatabase* db = access.db();
    return db && deleteCameraOf(*db, key, user);
}

// ---- Album records ----

bool OVDBTool::saveMediaFile(const std::shared_ptr<OVUserDataModel>& model) {
    if (!model) return false;
    Text user = encrypt(model->signedName());
    Text sn = encrypt(model->snCode());
    Store::Access access(Store::shared());
    SqliteDatabase* db = access.db();
    if (!db) return false;
    if (model->filePath() && Store::shared().takeRelisted(*model->filePath()))
        db->run("delete from mediaFile where path = ?", {model->filePath()});
    bool ok = db->run(
        "Insert INTO mediaFile (userName,sn,pubTitle, path, type,createTime) VALUES (?,?,?,?, "
        "?,?);",
        {user, sn, model->title(), model->filePath(), static_cast<int64_t>(model->dataType()),
         now()});
    if (!ok) logFailure("截图和录像插入失败", *db);
    return ok;
}

OVDBTool::Read<OVDBTool::Media> OVDBTool::findMediaFileListWithUserName(const Text& name, int type,
                                                                        int64_t index,
                                                                        int64_t count) {
    Read<Media> read;
    if (type != 0 && type != 1 && type != 2) return read;
    // Records saved within the same second stay newest first through their id.
    std::string sql =
        "select m.mid, m.pubTitle, m.userName, m.path, m.type, (select title from cameras a "
        "where a.sn = m.sn) title, m.createtime from mediaFile m where m.userName = ?";
    std::vector<Param> params{encrypt(name)};
    if (type != 2) {
        sql += " and m.type = ?";
        params.emplace_back(static_cast<int64_t>(type));
    }
    sql += " order by m.createtime desc, m.mid desc limit ?, ?";
    params.emplace_back(index);
    params.emplace_back(count);
    platform::console(sql);

    Store::Access access(Store::shared(), Store::Access::kRead);
    SqliteDatabase* db = access.db();
    SqliteStatement s = db ? db->prepare(sql) : SqliteStatement();
    if (!s.bind(params)) return {{}, true};
    Media& records = read.value;
    while (s.step()) {
        auto model = OVUserDataModel::init();
        model->setModelID(s.integer(0));
        model->setFilePath(s.text(3));
        // The camera's current title when it is still stored, else the one saved.
        Text cameraTitle = s.text(5);
        model->setTitle(cameraTitle ? cameraTitle : s.text(1));
        model->setDataType(static_cast<int32_t>(s.integer(4)));
        Text created = s.text(6);
        if (created && created->size() >= 10) created->resize(10);
        model->setCreateDate(created);
        records.push_back(std::move(model));
    }
    if (!s.done()) {
        // Part of the list is no list: nothing is answered as if it were all.
        logFailure("截图和录像读取失败", *db);
        return {{}, true};
    }
    return read;
}

OVDBTool::Read<platform::Dict> OVDBTool::countMediaFile() {
    Text user = encrypt(signedInName());
    const auto none = [] {
        platform::Dict zero = platform::Value::dict();
        zero.set("photoCount", platform::Value(int64_t{0}));
        zero.set("videoCount", platform::Value(int64_t{0}));
        return zero;
    };
    platform::Dict counts = none();
    Store::Access access(Store::shared(), Store::Access::kRead);
    SqliteDatabase* db = access.db();
    if (!db) return {counts, true};
    const std::pair<const char*, int64_t> kinds[] = {{"photoCount", 0}, {"videoCount", 1}};
    for (const auto& [key, type] : kinds) {
        SqliteStatement s = db->prepare(std::string("select count(username) as ") + key +
                                        " from mediaFile where type = ? and username = ?");
        if (s.bind({type, user}) && s.step()) {
            counts.set(key, platform::Value(s.integer(0)));
        } else {
            logFailure("截图和录像读取失败", *db);
            return {none(), true};
        }
    }
    return {counts, false};
}

bool OVDBTool::deleteMedaFile(const std::vector<int64_t>& modelIDs) {
    if (modelIDs.empty()) return false;
    // SQLite caps the number of parameters of one statement; long lists go in slices.
    constexpr size_t kSlice = 500;
    return writeInTransaction([&](SqliteDatabase& db) {
        for (size_t start = 0; start < modelIDs.size(); start += kSlice) {
            size_t end = std::min(modelIDs.size(), start + kSlice);
            std::string sql = "delete from mediaFile where mid in (";
            std::vector<Param> params;
            for (size_t i = start; i < end; ++i) {
                sql += i == start ? "?" : ", ?";
                params.emplace_back(modelIDs[i]);
            }
            sql += ")";
            if (!db.run(sql, params)) {
                logFailure("删除失败", db);
                return false;
            }
        }
        return true;
    });
}

// ---- Camera settings ----

bool OVDBTool::saveDeviceSetting(const std::shared_ptr<OVDeviceSetting>& setting) {
    if (!setting) return false;
    OVDeviceSetting::Fields f = setting->snapshot();
    Store::Access access(Store::shared());
    SqliteDatabase* db = access.db();
    if (!db) return false;
    bool ok = db->run(
        "INSERT OR REPLACE INTO camera_conf (sn, alarm, light, sound, online, offline, checked, "
        "resolution, inversion, mirror, mute, versionName, ip, mac, ssid, signal) values (?, ?, "
        "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {encrypt(f.sn), static_cast<int64_t>(f.alarm), static_cast<int64_t>(f.light), f.sound,
         static_cast<int64_t>(f.online), static_cast<int64_t>(f.offline),
         static_cast<int64_t>(f.check), static_cast<int64_t>(f.resolution),
         static_cast<int64_t>(f.inversion), static_cast<int64_t>(f.mirror), f.mute, f.versionName,
         encrypt(f.ip), encrypt(f.mac), f.ssid, static_cast<int64_t>(f.signal)});
    if (!ok) logFailure("设置保存失败", *db);
    return ok;
}

OVDBTool::Read<std::shared_ptr<OVDeviceSetting>> OVDBTool::findDeviceSettingWithSN(const Text& sn) {
    if (!sn) return {};
    Text key = encrypt(sn);
    Store::Access access(Store::shared(), Store::Access::kRead);
    SqliteDatabase* db = access.db();
    if (!db) return {nullptr, true};
    SqliteStatement s = db->prepare(
        "select sn, alarm, light, sound, online, offline, checked, resolution, inversion, "
        "mirror, mute, ip, mac, versionName, ssid, signal from camera_conf where sn = ?");
    if (!s.bind({key})) return {nullptr, true};
    auto setting = std::make_shared<OVDeviceSetting>();
    auto int32 = [&s](int column) { return static_cast<int32_t>(s.integer(column)); };
    while (s.step()) {
        OVDeviceSetting::Fields f;
        f.sn = decrypt(s.text(0));
        f.alarm = int32(1);
        f.light = int32(2);
        f.sound = s.integer(3);
        f.online = int32(4);
        f.offline = int32(5);
        f.check = int32(6);
        f.resolution = int32(7);
        f.inversion = int32(8);
        f.mirror = int32(9);
        f.mute = s.integer(10) != 0;
        f.ip = decrypt(s.text(11));
        f.mac = decrypt(s.text(12));
        f.versionName = s.text(13);
        f.ssid = s.text(14);
        f.signal = int32(15);
        setting = std::make_shared<OVDeviceSetting>(std::move(f));
    }
    if (!s.done()) {
        // The initial values are no camera's settings.
        logFailure("设备设置读取失败", *db);
        return {nullptr, true};
    }
    return {std::move(setting), false};
}

// ---- Share records ----

OVDBTool::Read<OVDBTool::Sharers> OVDBTool::findShareInfoList() {
    Text user = encrypt(signedInName());
    Store::Access access(Store::shared(), Store::Access::kRead);
    SqliteDatabase* db = access.db();
    if (!db) return {{}, true};
    SqliteStatement s = db->prepare(
        "select imgUrl, sqid,nickName, acceptTime, lastTime, shareCode, totleNum, "
        "accept,createTime from share_info where userName = ? order by mid ;");
    if (!s.bind({user})) return {{}, true};
    Sharers list;
    while (s.step()) {
        auto info = OVSharerInfo::init();
        info->setImgUrl(s.text(0));
        info->setSqid(decrypt(s.text(1)));
        info->setNickName(s.text(2));
        info->setAcceptTime(s.text(3));
        info->setLastTime(s.text(4));
        info->setShareCode(decrypt(s.text(5)));
        info->setTotleNum(static_cast<int32_t>(s.integer(6)));
        info->setAccept(static_cast<int32_t>(s.integer(7)));
        list.push_back(std::move(info));
    }
    if (!s.done()) {
        logFailure("分享列表读取失败", *db);
        return {{}, true};
    }
    return {std::move(list), false};
}

bool OVDBTool::saveShareinfoList(const Sharers& list) {
    if (list.empty()) return false;
    Text user = encrypt(signedInName());
    return writeList(clearNothing,
                     [&](SqliteDatabase& db) { return insertShares(db, list, user); });
}

bool OVDBTool::replaceShareInfoList(const Sharers& list) {
    Text user = encrypt(signedInName());
    if (!user) return false;
    return writeList(deleteWhere("delete from share_info where userName = ?", user),
                     [&](SqliteDatabase& db) { return insertShares(db, list, user); });
}

bool OVDBTool::saveShareInfo(const std::shared_ptr<OVSharerInfo>& info) {
    if (!info) return false;
    Text user = encrypt(signedInName());
    Store::Access access(Store::shared());
    SqliteDatabase* db = access.db();
    if (!db) return false;
    return insertShares(*db, {info}, user).complete();
}

bool OVDBTool::deleteShareInfoWithShareCode(const Text& shareCode) {
    Text key = encrypt(shareCode);
    Store::Access access(Store::shared());
    SqliteDatabase* db = access.db();
    if (!db) return false;
    bool ok = db->run("delete from share_info where shareCode = ?", {key});
    if (!ok) logFailure("删除失败", *db);
    return ok;
}

bool OVDBTool::deleteShareInfo() {
    Text user = encrypt(signedInName());
    Store::Access access(Store::shared());
    SqliteDatabase* db = access.db();
    if (!db) return false;
    bool ok = db->run("delete from share_info where userName = ?", {user});
    if (!ok) logFailure("删除失败", *db);
    return ok;
}
