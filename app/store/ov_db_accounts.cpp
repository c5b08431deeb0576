/*
 * Keeps one row per account in userInfo, found by its encrypted user name. The three savers hand
 * their own SQL to one shared writer and differ just in which columns of an existing row they
 * change. The readers answer either a value or a failure, so a database error is not taken for a
 * missing account.
 */
#include "app/store/ov_db_tool.h"

#include "app/model/ov_user_info.h"
#include "app/store/ov_db_rows.h"

using namespace ovdb;

// ---- Accounts ----

namespace {

// Writes the record's account row with `sql`, which binds the row's five columns in order.
bool writeUserRow(const OVUserInfo& user, const char* sql) {
    // The name is the row's key, so a record without one is refused before the store is opened.
    Text name = user.signedUpName();
    if (!name || name->empty()) return false;
    Text pushKey = encrypt(user.pushKey());
    Store::Access access(Store::shared());
    SqliteDatabase* db = access.db();
    if (!db) return false;
    // The order must match the column list in each caller's SQL: disturMode, pattern, pushKey,
    // userName, createTime.
    bool ok = db->run(sql, {user.isOpenDisturb(), user.pattern(), pushKey, encrypt(name), now()});
    if (!ok) logFailure("用户保存失败", *db);
    return ok;
}

}  // namespace

bool OVDBTool::saveUser(const OVUserInfo& user) {
    // Replaces the whole row: an account already stored takes all five values from this record.
    return writeUserRow(
        user,
        "Insert or Replace INTO userInfo (disturMode, pattern, pushKey, userName, createTime) "
        "VALUES (?, ?, ?, ?, ?);");
}

bool OVDBTool::saveUserPattern(const OVUserInfo& user) {
    // On an existing row pushKey and disturMode keep their stored values; a new account gets all
    // five. The fresh createTime also moves the account to the front of findUserList.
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
    using Answer = Read<std::shared_ptr<OVUserInfo>>;
    if (!name) return Answer::answered(nullptr);
    auto user = OVUserInfo::init();
    user->setSignedUpName(name);
    Text key = encrypt(name);
    Store::Access access(Store::shared(), Store::Access::kRead);
    SqliteDatabase* db = access.db();
    if (!db) return Answer::failure();
    SqliteStatement s = db->prepare(
        "select disturMode, pattern, pushKey, createTime from userInfo where userName = ?;");
    if (!s.bind({key})) return Answer::failure();
    s.limitRows(kLeastUserRowBytes);
    while (s.step()) {
        user->setIsOpenDisturb(s.integer(0) != 0);
        user->setPattern(s.integer(1));
        user->setPushKey(decrypt(s.text(2)));
    }
    if (!s.done()) {
        // A fresh record here would read as an account without a lock.
        logFailure("用户读取失败", *db);
        return Answer::failure();
    }
    // Without a matching row the loop never ran, and the answer is a fresh record that carries
    // just the name.
    return Answer::answered(std::move(user));
}

OVDBTool::Read<std::vector<std::string>> OVDBTool::findUserList() {
    using Answer = Read<std::vector<std::string>>;
    Store::Access access(Store::shared(), Store::Access::kRead);
    SqliteDatabase* db = access.db();
    if (!db) return Answer::failure();
    // Rows saved within the same second keep their save order through the row id.
    SqliteStatement s =
        db->prepare("select userName from userInfo order by createtime desc, rowid desc;");
    s.limitRows(kLeastUserRowBytes);
    std::vector<std::string> names;
    while (s.step()) {
        // A name that does not decrypt is left out; the rest of the list still counts.
        if (Text name = decrypt(s.text(0))) names.push_back(std::move(*name));
    }
    if (!s.done()) {
        logFailure("用户读取失败", *db);
        return Answer::failure();
    }
    return Answer::answered(std::move(names));
}
