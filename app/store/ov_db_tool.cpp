#include "app/store/ov_db_tool.h"

// The face of the store. Its parts: the connection with its lock and bounds
// (ov_store_connection), the tables (ov_store_schema), the repair of a damaged file
// (ov_store_repair, which reads it through ov_db_salvage), and the tables' readers and
// writers (ov_db_accounts, ov_db_cameras, ov_db_album, ov_db_settings, ov_db_shares).

#include "app/store/ov_store_connection.h"
#include "app/store/ov_store_repair.h"
#include "app/store/sqlite_db.h"
#include "platform/foundation/paths.h"

std::filesystem::path OVDBTool::databasePath() {
    return platform::AppHome::documents() / "okavo.sqlite";
}

std::optional<OVDBTool::RepairNotice> OVDBTool::takeRepairNotice() {
    { OVStoreConnection::Access access(OVStoreConnection::shared()); }
    const std::optional<bool> accountLost = OVStoreRepair::takeNotice();
    std::optional<std::vector<std::string>> unfinished = OVStoreRepair::takeUnfinished();
    if (!accountLost && !unfinished) return std::nullopt;
    return RepairNotice{accountLost.value_or(false), unfinished.has_value(),
                        std::move(unfinished).value_or(std::vector<std::string>{})};
}

double OVDBTool::mainThreadBusyWait() {
    return OVStoreConnection::shared().mainThreadBusyWait();
}

uint64_t OVDBTool::repairsMade() {
    return OVStoreConnection::shared().repairsMade();
}

uint64_t OVDBTool::mostStepsCharged() {
    return OVStoreConnection::shared().mostStepsCharged();
}

void OVDBTool::onBoundsCheckForTesting(std::function<void()> check) {
    SqliteDatabase::onBoundsCheckForTesting(std::move(check));
}

void OVDBTool::onRepairStepForTesting(std::function<bool(std::string_view step)> step) {
    OVStoreRepair::onStepForTesting(std::move(step));
}

void OVDBTool::onFreeSpaceForTesting(
    std::function<std::optional<uint64_t>(const std::filesystem::path& folder)> answer) {
    OVStoreConnection::onFreeSpaceForTesting(std::move(answer));
}

void OVDBTool::resetForTesting() {
    OVStoreConnection::shared().close();
}
