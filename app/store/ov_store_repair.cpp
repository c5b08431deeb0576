#include "app/store/ov_store_repair.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <system_error>

#include "app/store/ov_db_salvage.h"
#include "app/foundation/ov_hook.h"
#include "app/store/ov_store_schema.h"
#include "app/store/sqlite_db.h"
#include "app/model/ov_notifications.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notifications.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/runloop.h"
#include "platform/foundation/user_defaults.h"

namespace {

constexpr const char* kSignedUpNameKey = "signedUpName";
// What a store set aside could not carry over, until a start tells it: 1 rows were lost,
// 2 the account row of the person on this phone with them (and its gesture pattern).
constexpr const char* kRepairNoticeKey = "storeRepairNotice";

// How long a repair may read the damaged file. One that stops there before carrying every
// table replaces nothing; the next start tries again with twice the time, up to the most.
constexpr double kRepairSeconds = 10;
constexpr double kMostRepairSeconds = 80;
// The time the next repair may take, after repairs that stopped at theirs.
constexpr const char* kRepairSecondsKey = "storeRepairSeconds";
// The tables a repair that stopped at its time could not carry, until a start tells them.
constexpr const char* kRepairUnfinishedKey = "storeRepairUnfinished";

OVHook<std::function<bool(std::string_view)>>& repairStepHook() {
    static OVHook<std::function<bool(std::string_view)>> hook;
    return hook;
}

bool repairGoesOn(std::string_view step) {
    const auto hook = repairStepHook().get();
    return !hook || hook(step);
}

double repairSeconds() {
    const double kept =
        platform::UserDefaults::standard().objectForKey(kRepairSecondsKey).doubleValue();
    return std::clamp(kept, kRepairSeconds, kMostRepairSeconds);
}

// A repair stopped at its time: the next one may take longer, and the person is told what
// is not carried yet. A complete one forgets both.
void keepUnfinished(const std::vector<std::string>& tables) {
    auto& defaults = platform::UserDefaults::standard();
    defaults.setDouble(std::min(repairSeconds() * 2, kMostRepairSeconds), kRepairSecondsKey);
    std::string names;
    for (const std::string& table : tables) names += (names.empty() ? "" : ",") + table;
    defaults.setString(names, kRepairUnfinishedKey);
    defaults.synchronize();
}

void forgetUnfinished() {
    auto& defaults = platform::UserDefaults::standard();
    if (!defaults.hasKey(kRepairSecondsKey) && !defaults.hasKey(kRepairUnfinishedKey)) return;
    defaults.removeObjectForKey(kRepairSecondsKey);
    defaults.removeObjectForKey(kRepairUnfinishedKey);
    defaults.synchronize();
}

void keepRepairNotice(bool accountLost) {
    auto& defaults = platform::UserDefaults::standard();
    const int64_t earlier = defaults.objectForKey(kRepairNoticeKey).integerValue();
    defaults.setInteger(std::max<int64_t>(earlier, accountLost ? 2 : 1), kRepairNoticeKey);
    defaults.synchronize();
}

// The name the new store of a repair is made under; it takes the store's place once
// complete.
std::filesystem::path buildingPath(const std::filesystem::path& path) {
    return path.string() + ".repair";
}

void removeWithJournals(const std::filesystem::path& file) {
    std::error_code ec;
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        std::filesystem::remove(file.string() + suffix, ec);
}

// Renames the store, with its journal files, to "<name>.damaged-<time>".
std::optional<std::filesystem::path> setAside(const std::filesystem::path& path) {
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

}  // namespace

bool OVStoreRepair::settleCutShort(const std::filesystem::path& path) {
    const std::filesystem::path building = buildingPath(path);
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(building, ec))) return true;
    if (std::filesystem::exists(std::filesystem::symlink_status(path, ec))) {
        removeWithJournals(building);
        return true;
    }
    std::filesystem::rename(building, path, ec);
    if (!ec) return true;
    platform::consolef("修复后的数据库无法就位: %s: %s", building.c_str(), ec.message().c_str());
    return false;
}

std::optional<OVStoreRepair::Replaced> OVStoreRepair::replace(const std::filesystem::path& path,
                                                              bool lost, bool* outOfTime) {
    if (outOfTime) *outOfTime = false;
    const std::filesystem::path building = buildingPath(path);
    removeWithJournals(building);
    std::error_code ec;
    if (lost && !std::filesystem::exists(path, ec)) {
        // An empty file holds the store's place until the new one takes it: a repair cut
        // short then finds the store lost again, never its unfinished replacement alone.
        std::ofstream placeholder(path, std::ios::binary);
    }
    OVStoreSalvage::Report report;
    {
        SqliteDatabase fresh;
        bool complete = false;
        if (!fresh.open(building) || !OVStoreSchema::createTables(fresh, &complete) || !complete) {
            platform::consolef("数据库打开失败: %s", building.c_str());
            fresh.close();
            removeWithJournals(building);
            return std::nullopt;
        }
        if (!repairGoesOn("made")) return std::nullopt;
        // The person on this phone as the session keeps them; the session record itself
        // reads the store and may be waiting for this very operation.
        const platform::Value name =
            platform::UserDefaults::standard().objectForKey(kSignedUpNameKey);
        const std::optional<std::string> signedIn =
            name.isText() ? std::optional<std::string>(name.text()) : std::nullopt;
        OVStoreSalvage::Options options;
        options.deadline = platform::monotonicNow() + repairSeconds();
        options.proceed = [](std::string_view step) { return repairGoesOn(step); };
        options.storeLost = lost;
        report = OVStoreSalvage::run(path, fresh, signedIn, options);
        if (report.stopped) return std::nullopt;
        if (report.outOfTime) {
            // Slowness is no reason to replace the store with less than it holds: the
            // damaged file stays where it is, to be carried again at the next start.
            platform::consolef("修复到了时限，未带出的表留待下次启动时再修复: %s", path.c_str());
            fresh.close();
            removeWithJournals(building);
            keepUnfinished(report.damagedTables);
            if (outOfTime) *outOfTime = true;
            return std::nullopt;
        }
        if (!report.committed) {
            platform::consolef("修复后的数据库未能写完: %s", fresh.lastError().c_str());
            fresh.close();
            removeWithJournals(building);
            return std::nullopt;
        }
    }
    if (!repairGoesOn("committed")) return std::nullopt;
    if (report.lostAnything()) keepRepairNotice(report.accountLost);
    forgetUnfinished();
    if (lost && std::filesystem::file_size(path, ec) == 0 && !ec) {
        // Nothing to keep for a person to look at.
        std::filesystem::remove(path, ec);
    } else if (!setAside(path)) {
        removeWithJournals(building);
        return std::nullopt;
    }
    if (!repairGoesOn("set aside")) return std::nullopt;
    if (!settleCutShort(path)) return std::nullopt;
    return Replaced{std::move(report.relistedPaths), report.lostAnything(), report.mostTableSteps};
}

void OVStoreRepair::announce() {
    // Told on the main thread once the operation under way let go of the store.
    platform::dispatchMain(
        [] { platform::NotificationCenter::shared().post(kNotificationStoreRepaired); });
}

std::optional<bool> OVStoreRepair::takeNotice() {
    auto& defaults = platform::UserDefaults::standard();
    const int64_t notice = defaults.objectForKey(kRepairNoticeKey).integerValue();
    if (notice <= 0) return std::nullopt;
    defaults.removeObjectForKey(kRepairNoticeKey);
    defaults.synchronize();
    return notice >= 2;
}

std::optional<std::vector<std::string>> OVStoreRepair::takeUnfinished() {
    auto& defaults = platform::UserDefaults::standard();
    const platform::Value kept = defaults.objectForKey(kRepairUnfinishedKey);
    if (!kept.isText()) return std::nullopt;
    defaults.removeObjectForKey(kRepairUnfinishedKey);
    defaults.synchronize();
    std::vector<std::string> tables;
    std::string_view rest = kept.text();
    while (!rest.empty()) {
        const size_t comma = rest.find(',');
        tables.emplace_back(rest.substr(0, comma));
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    return tables;
}

void OVStoreRepair::onStepForTesting(std::function<bool(std::string_view step)> step) {
    repairStepHook().set(std::move(step));
}
