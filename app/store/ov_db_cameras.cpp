/*
 * Keeps each account's offline list of cameras, with serial number and user name encrypted and the
 * other columns stored as they are. Saving goes through writeList, which takes one step that
 * clears old rows and one that inserts the new ones and counts what landed. Updates and deletes
 * run single statements. Most work is bound to the signed-in account, but looking up a serial
 * number and delteCamerasWithSn reach across accounts.
 */
#include "app/store/ov_db_tool.h"

#include "app/model/ov_device_info.h"
#include "platform/foundation/log.h"
#include "app/store/ov_db_rows.h"

using namespace ovdb;

namespace {

// The ten columns must stay in the order insertCamera binds them.
constexpr const char* kInsertCamera =
    "insert into cameras (userName, sn, title, location, state, role, share, common, status, "
    "createtime) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

// One account's row of a camera (both keys encrypted); other accounts' rows stay.
bool deleteCameraOf(SqliteDatabase& db, const Text& sn, const Text& user) {
    // Deleting nothing also succeeds, so a camera not stored yet passes through here on its first
    // save.
    if (db.run("delete from cameras where sn = ? and userName = ?;", {sn, user})) return true;
    logFailure("删除失败", db);
    return false;
}

bool insertCamera(SqliteDatabase& db, SqliteStatement& insert, const Text& encryptedUser,
                  const OVDeviceInfo& camera, const std::string& stamp) {
    OVDeviceInfo::Fields f = camera.snapshot();
    // One prepared statement serves the whole list; SQLite takes new values only after the
    // previous run has been reset.
    insert.reset();
    if (!insert.bind({encryptedUser, encrypt(f.sn), f.title, f.location,
                      static_cast<int64_t>(f.state), f.role, f.share, f.common, f.status, stamp}) ||
        !insert.run()) {
        logFailure("插入失败1", db);
        return false;
    }
    return true;
}

Inserted insertCameras(SqliteDatabase& db, const OVDBTool::Cameras& list, const Text& user) {
    SqliteStatement insert = db.prepare(kInsertCamera);
    // Without a statement no camera can be stored, so the whole list counts as skipped.
    if (!insert.valid()) {
        logFailure("插入失败1", db);
        return {0, list.size()};
    }
    // One stamp for the whole list: its rows tie on createtime, and the cid order in
    // findCamerasListWithUserName then keeps cameras of equal role in the order they were saved.
    std::string stamp = now();
    Inserted r;
    for (const auto& camera : list) {
        if (!camera) platform::console("插入失败1 (no camera)");
        // A missing or failed camera does not stop the others: three entries with one null give
        // landed 2, skipped 1 when both inserts succeed.
        if (camera && insertCamera(db, insert, user, *camera, stamp)) {
            ++r.landed;
        } else {
            ++r.skipped;
        }
    }
    return r;
}

}  // namespace

// ---- Cameras ----

OVDBTool::Read<OVDBTool::Cameras> OVDBTool::findCamerasListWithUserName(const Text& name,
                                                                        int /*index*/,
                                                                        int /*count*/) {
    // Returns the account's whole list; the index and count arguments are ignored.
    Text key = encrypt(name);
    Store::Access access(Store::shared(), Store::Access::kRead);
    SqliteDatabase* db = access.db();
    if (!db) return Read<Cameras>::failure();
    SqliteStatement s = db->prepare(
        "select userName,sn, title, location, state, role, share, common, status, createtime "
        "from cameras where userName = ? order by role asc, createtime desc, cid asc ;");
    if (!s.bind({key})) return Read<Cameras>::failure();
    s.limitRows(kLeastCameraRowBytes);
    Cameras cameras;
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
        return Read<Cameras>::failure();
    }
    return Read<Cameras>::answered(std::move(cameras));
}

bool OVDBTool::saveCamerasList(const Cameras& list) {
    if (list.empty()) return false;
    Text user = encrypt(signedInName());
    // Clears nothing first, so the new rows are added beside those already stored.
    return writeList(clearNothing,
                     [&](SqliteDatabase& db) { return insertCameras(db, list, user); });
}

bool OVDBTool::replaceCamerasList(const Cameras& list) {
    Text user = encrypt(signedInName());
    // In SQL a comparison with NULL matches no row: without a user the clearing step would remove
    // nothing and the new rows would belong to no account.
    if (!user) return false;
    // An empty list is not turned away here as it is in saveCamerasList; its insert step simply
    // adds no rows.
    return writeList(deleteWhere("delete from cameras where userName = ?;", user),
                     [&](SqliteDatabase& db) { return insertCameras(db, list, user); });
}

OVDBTool::Read<std::string> OVDBTool::findCameraWithSN(const Text& sn) {
    Text key = encrypt(sn);
    Store::Access access(Store::shared(), Store::Access::kRead);
    SqliteDatabase* db = access.db();
    if (!db) return Read<std::string>::failure();
    SqliteStatement s = db->prepare("select sn from cameras where sn = ?");
    if (!s.bind({key})) return Read<std::string>::failure();
    s.limitRows(kLeastCameraRowBytes);
    Text found;
    while (s.step()) found = decrypt(s.text(0));
    if (!s.done()) {
        logFailure("设备列表读取失败", *db);
        return Read<std::string>::failure();
    }
    // An empty string says that no account has this camera stored; a failed read is reported apart
    // from it.
    return Read<std::string>::answered(found.value_or(std::string()));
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

// Changes the signed-in account's row in place. The serial number and user name only select the
// row, and createtime is left alone, so an update does not reorder cameras of equal role. Matching
// no row is no error to SQLite, and no row is added.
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
    // Removes this camera for every account on the phone; delteSignedInCameraWithSn is the one
    // that leaves other accounts' rows.
    bool ok = db->run("delete from cameras where sn = ?;", {key});
    if (!ok) logFailure("删除失败", *db);
    return ok;
}

bool OVDBTool::delteSignedInCameraWithSn(const Text& sn) {
    Text user = encrypt(signedInName());
    Text key = encrypt(sn);
    // Both keys are needed to single out the row, so a missing one is refused before the store is
    // opened.
    if (!user || !key) return false;
    Store::Access access(Store::shared());
    SqliteDatabase* db = access.db();
    return db && deleteCameraOf(*db, key, user);
}
