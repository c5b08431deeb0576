/*
 * Makes the store's tables in an open database and then records version 1. The statements run one
 * after another with no transaction of their own, and each passes over a table that already
 * exists, so a repeated call adds only what is lacking and never alters an existing table's
 * columns.
 */
#include "app/store/ov_store_schema.h"

#include "app/store/sqlite_db.h"
#include "platform/foundation/log.h"

namespace {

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

}  // namespace

// The two results answer different questions: with five tables made and one refused for a reason
// other than a lock, this returns true and sets `complete` to false. A caller that needs every
// table, as the repair does, must check both.
bool OVStoreSchema::createTables(SqliteDatabase& db, bool* complete) {
    bool created = true;
    bool busy = false;
    for (const char* sql : kCreateTables) {
        if (db.exec(sql)) continue;
        created = false;
        // Asked right after the failure, because busy() reads the connection's latest error code
        // and the next exec overwrites it.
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
    // The write runs even when `complete` is null. The version is the primary key, so repeated
    // calls replace the row "1" instead of adding another.
    if (!db.run("Insert or Replace INTO db_version (dbVersion) values (?)",
                {SqliteStatement::Param("1")}) &&
        complete)
        *complete = false;
    return true;
}
