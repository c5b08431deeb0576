/*
 * Records the snapshots and clips of each account in mediaFile: one row per saved file, read back
 * in pages, counted by kind and deleted by row id. User name and serial number are stored
 * encrypted, so lookups encrypt the name first and compare the encrypted values; title and path
 * are stored as they are. Reads give a full answer or a failure, never a part.
 */
#include "app/store/ov_db_tool.h"

#include "app/model/ov_user_data_model.h"
#include "platform/foundation/log.h"
#include "app/store/ov_db_rows.h"

using namespace ovdb;

// ---- Album records ----

bool OVDBTool::saveMediaFile(const std::shared_ptr<OVUserDataModel>& model) {
    if (!model) return false;
    Text user = encrypt(model->signedName());
    Text sn = encrypt(model->snCode());
    Store::Access access(Store::shared());
    SqliteDatabase* db = access.db();
    if (!db) return false;
    // When takeRelisted says yes for this path, the row already holding it goes first, so the
    // insert does not list the file twice. Both statements run under the same Access.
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
    // Types 0 and 1 pick one kind and 2 means both; another type gets an empty list, which is an
    // answer and not a failure.
    if (type != 0 && type != 1 && type != 2) return Read<Media>::answered({});
    // Records saved within the same second stay newest first through their id.
    std::string sql =
        "select m.mid, m.pubTitle, m.userName, m.path, m.type, (select title from cameras a "
        "where a.sn = m.sn) title, m.createtime from mediaFile m where m.userName = ?";
    // Parameters are added in the order their question marks appear in the text. Type 1 with index
    // 20 and count 10 binds user, 1, 20, 10; type 2 leaves the kind out and binds user, 20, 10.
    std::vector<Param> params{encrypt(name)};
    if (type != 2) {
        sql += " and m.type = ?";
        params.emplace_back(static_cast<int64_t>(type));
    }
    // In SQLite's two-value limit the offset comes first: 20, 10 skips twenty records and returns
    // up to ten.
    sql += " order by m.createtime desc, m.mid desc limit ?, ?";
    params.emplace_back(index);
    params.emplace_back(count);
    platform::console(sql);

    Store::Access access(Store::shared(), Store::Access::kRead);
    SqliteDatabase* db = access.db();
    SqliteStatement s = db ? db->prepare(sql) : SqliteStatement();
    if (!s.bind(params)) return Read<Media>::failure();
    s.limitRows(kLeastMediaRowBytes);
    Media records;
    while (s.step()) {
        auto model = OVUserDataModel::init();
        model->setModelID(s.integer(0));
        model->setFilePath(s.text(3));
        // The camera's current title when it is still stored, else the one saved.
        Text cameraTitle = s.text(5);
        model->setTitle(cameraTitle ? cameraTitle : s.text(1));
        model->setDataType(static_cast<int32_t>(s.integer(4)));
        Text created = s.text(6);
        // Keeps the day and drops the time: "2024-05-01 08:30:00" becomes "2024-05-01". Shorter
        // text stays as it is.
        if (created && created->size() >= 10) created->resize(10);
        model->setCreateDate(created);
        records.push_back(std::move(model));
    }
    if (!s.done()) {
        // Part of the list is no list: nothing is answered as if it were all.
        logFailure("截图和录像读取失败", *db);
        return Read<Media>::failure();
    }
    return Read<Media>::answered(std::move(records));
}

OVDBTool::Read<platform::Dict> OVDBTool::countMediaFile() {
    Text user = encrypt(signedInName());
    platform::Dict counts = platform::Value::dict();
    Store::Access access(Store::shared(), Store::Access::kRead);
    SqliteDatabase* db = access.db();
    if (!db) return Read<platform::Dict>::failure();
    const std::pair<const char*, int64_t> kinds[] = {{"photoCount", 0}, {"videoCount", 1}};
    for (const auto& [key, type] : kinds) {
        SqliteStatement s = db->prepare(std::string("select count(username) as ") + key +
                                        " from mediaFile where type = ? and username = ?");
        // A count gives one row even when nothing matches, so an account without records reads as
        // 0 and a step without a row is a failure. If either kind fails, neither count is
        // returned.
        if (s.bind({type, user}) && s.step()) {
            counts.set(key, platform::Value(s.integer(0)));
        } else {
            logFailure("截图和录像读取失败", *db);
            return Read<platform::Dict>::failure();
        }
    }
    return Read<platform::Dict>::answered(std::move(counts));
}

bool OVDBTool::deleteMedaFile(const std::vector<int64_t>& modelIDs) {
    if (modelIDs.empty()) return false;
    // SQLite caps the number of parameters of one statement; long lists go in slices.
    constexpr size_t kSlice = 500;
    // All slices share one transaction, and the first that fails ends the loop and reports false
    // to it. Ids that match no row are no error.
    return writeInTransaction([&](SqliteDatabase& db) {
        for (size_t start = 0; start < modelIDs.size(); start += kSlice) {
            // With 1200 ids the slices are 0-499, 500-999 and 1000-1199.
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
