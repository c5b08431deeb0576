/*
 * Reads and writes the share_info rows of the signed-in account. The account name, sqid and
 * shareCode are encrypted on the way in, and the latter two decrypted on the way out, so lookups
 * compare encrypted text. The saving methods all end in insertShares, which reports how many
 * records landed and how many were skipped. List writes reach it through writeList, while
 * single-record operations take their own store access.
 */
#include "app/store/ov_db_tool.h"

#include "app/model/ov_sharer_info.h"
#include "platform/foundation/log.h"
#include "app/store/ov_db_rows.h"

using namespace ovdb;

namespace {

constexpr const char* kInsertShare =
    "insert into share_info (userName, sqid, imgUrl, nickName, acceptTime, lastTime, shareCode, "
    "totleNum, accept, createTime) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

// A record that fails is logged and counted, and the loop goes on: three records with a null
// second one give landed 2, skipped 1. If the statement cannot be prepared, the whole list counts
// as skipped.
Inserted insertShares(SqliteDatabase& db, const OVDBTool::Sharers& list, const Text& user) {
    SqliteStatement insert = db.prepare(kInsertShare);
    if (!insert.valid()) {
        logFailure("插入失败1", db);
        return {0, list.size()};
    }
    std::string stamp = now();
    Inserted r;
    for (const auto& info : list) {
        // SQLite refuses new bindings on a statement that has been stepped, so the previous row's
        // run must be reset first.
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

}  // namespace

// ---- Share records ----

OVDBTool::Read<OVDBTool::Sharers> OVDBTool::findShareInfoList() {
    Text user = encrypt(signedInName());
    Store::Access access(Store::shared(), Store::Access::kRead);
    SqliteDatabase* db = access.db();
    if (!db) return Read<Sharers>::failure();
    SqliteStatement s = db->prepare(
        "select imgUrl, sqid,nickName, acceptTime, lastTime, shareCode, totleNum, "
        "accept,createTime from share_info where userName = ? order by mid ;");
    if (!s.bind({user})) return Read<Sharers>::failure();
    s.limitRows(kLeastShareRowBytes);
    Sharers list;
    while (s.step()) {
        auto info = OVSharerInfo::init();
        // Column numbers follow the select, not the insert: imgUrl is 0 and sqid 1 here.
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
    // step() also ends the loop on an error, so rows read before it are dropped rather than passed
    // off as the full list.
    if (!s.done()) {
        logFailure("分享列表读取失败", *db);
        return Read<Sharers>::failure();
    }
    return Read<Sharers>::answered(std::move(list));
}

bool OVDBTool::saveShareinfoList(const Sharers& list) {
    if (list.empty()) return false;
    Text user = encrypt(signedInName());
    return writeList(clearNothing,
                     [&](SqliteDatabase& db) { return insertShares(db, list, user); });
}

bool OVDBTool::replaceShareInfoList(const Sharers& list) {
    Text user = encrypt(signedInName());
    // In SQL, userName = NULL matches no row, so without a name the delete would clear nothing
    // before the insert. An empty list is not refused here, unlike in saveShareinfoList: it leaves
    // the account without records.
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

// The delete names no account, so rows with this code go whichever account saved them.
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
