// The store's file as a crash, a full disk or a hand edit may leave it: a store written by
// the store itself, then changed as the input says (any value of any type in any column
// of any row, a table replaced by another, bytes of the file overwritten), and read back
// through every reading call of the store.

#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/store/aes_on_openssl.h"
#include "app/store/ov_db_tool.h"
#include "app/model/ov_user_data_model.h"
#include "app/model/ov_device_info.h"
#include "app/model/ov_device_setting.h"
#include "app/model/ov_sharer_info.h"
#include "app/model/ov_user_info.h"
#include "app/shell/ov_app_hooks.h"
#include "platform/foundation/paths.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/store/store_test_util.h"

namespace {

namespace fs = std::filesystem;

// Names are spliced into the SQL text, since SQLite binds values but not table or column names.
// They come from the fixed list below, never from the input.
struct Table {
    const char* name;
    std::vector<const char*> columns;
};

// Input bytes pick entries by position: byte 7 gives 7 % 6 = 1, mediaFile. Reordering or adding
// entries therefore changes what a saved input does.
const std::vector<Table> kTables = {
    {"cameras", {"cid",          "userName", "sn",       "createtime",  "url",
                 "state",        "title",    "firmware", "description", "master_server",
                 "relay_server", "location", "role",     "mac",         "wifisid",
                 "ip",           "owner",    "status",   "share",       "common",
                 "category"}},
    {"mediaFile", {"mid", "path", "userName", "sn", "createtime", "type", "pubTitle"}},
    {"userInfo", {"userName", "pushKey", "disturMode", "pattern", "createTime"}},
    {"camera_conf",
     {"sn", "alarm", "light", "sound", "online", "resolution", "settingID", "offline", "checked",
      "inversion", "mirror", "mute", "versionName", "ip", "mac", "ssid", "signal"}},
    {"share_info",
     {"mid", "userName", "sqid", "imgUrl", "nickName", "acceptTime", "lastTime", "shareCode",
      "totleNum", "accept", "createTime"}},
    {"db_Version", {"dbVersion"}},
};

// A home of its own, and the bytes of a store the store wrote there for "alice" and "bob".
struct Home {
    fs::path root;
    // Kept untouched after construction: every run starts by writing these bytes back over the
    // file the previous run changed.
    std::vector<char> store;

    // The order matters: the root is set before anything asks for a path under it, and the hooks
    // are installed before the first user is touched.
    Home() {
        std::string pattern = (fs::temp_directory_path() / "okavo-fuzz-store-XXXXXX").string();
        // mkdtemp writes the chosen name over the X's in place, so the pattern has to be a
        // writable string.
        if (!mkdtemp(pattern.data())) std::abort();
        root = pattern;
        platform::AppHome::setRoot(root);
        fs::create_directories(platform::AppHome::documents());
        // The session record reads the store as at the app's launch.
        OVAppHooks::install();

        // "alice" comes second, so the shared user still carries her name when the saves below
        // run.
        for (const char* name : {"bob", "alice"}) {
            OVUserInfo::sharedUser().setSignedUpName(std::string(name));
            OVUserInfo::sharedUser().setPushKey(std::string("key-") + name);
            OVUserInfo::sharedUser().setPattern(3);
            OVDBTool::saveUser(OVUserInfo::sharedUser());
        }
        OVDBTool::saveCamerasList({storetest::camera("SN1", "Door"),
                                   storetest::camera("SN2", "Gate"),
                                   storetest::camera("SN3", "Shared", 1)});
        // i = 0, 1, 2 gives types 0, 1, 0 on SN1, SN2, SN1, so both types and both cameras have
        // media rows.
        for (int i = 0; i < 3; ++i) {
            auto m = OVUserDataModel::initWithDataType(i % 2, std::string("SN") + "12"[i % 2],
                                                       std::string("clip"));
            m->setSignedName(std::string("alice"));
            m->setFilePath("Documents/" + std::to_string(i) + ".mp4");
            OVDBTool::saveMediaFile(m);
        }
        for (const char* sn : {"SN1", "SN2"}) {
            auto s = std::make_shared<OVDeviceSetting>();
            s->setSn(std::string(sn));
            s->setIp(std::string("10.0.0.2"));
            s->setMac(std::string("00:11:22:33:44:55"));
            s->setSsid(std::string("home"));
            s->setVersionName(std::string("1.2.3"));
            OVDBTool::saveDeviceSetting(s);
        }
        OVDBTool::Sharers sharers;
        for (const char* code : {"C1", "C2"}) {
            auto s = OVSharerInfo::initWithShareCode(std::string(code));
            s->setSqid(std::string("q-") + code);
            s->setNickName(std::string("nick"));
            sharers.push_back(s);
        }
        OVDBTool::saveShareinfoList(sharers);
        // The store is reset before its file is read from outside, the same order each run keeps
        // before overwriting it.
        OVDBTool::resetForTesting();
        std::ifstream in(OVDBTool::databasePath(), std::ios::binary);
        store.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // A file that could not be opened also ends up here as empty. The patch step relies on
        // this check: its upper offset, size() - 1, would wrap around for an empty store.
        if (store.empty()) std::abort();
    }
    // Runs at process exit, as the one Home is static. The error_code form of remove_all keeps a
    // failed removal from throwing out of a destructor.
    ~Home() {
        OVDBTool::resetForTesting();
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

// A value of the input's choosing, of any type SQLite keeps.
void bindValue(sqlite3_stmt* s, int index, fuzz::Input& in) {
    switch (in.take<uint8_t>() % 8) {
        case 0:
            sqlite3_bind_null(s, index);
            break;
        case 1:
            sqlite3_bind_int64(s, index, in.take<int64_t>());
            break;
        case 2:
            sqlite3_bind_double(s, index, in.take<double>());
            break;
        case 3: {
            const std::string t = in.takeText(256);
            // SQLITE_TRANSIENT makes SQLite take its own copy. The string dies at the end of this
            // case, before change() steps the statement.
            sqlite3_bind_text(s, index, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
            break;
        }
        case 4: {
            const auto b = in.takeBytes(in.take<uint8_t>());
            // With no bytes the pointer may be null, which SQLite binds as NULL rather than as an
            // empty blob.
            sqlite3_bind_blob(s, index, b.data(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
            break;
        }
        case 5: {
            // Any plain text, sealed as the store seals names and keys.
            const auto sealed = AESonOpenSSL::aesEncrypt(std::string_view(in.takeText(256)));
            const std::string t = sealed.value_or("");
            sqlite3_bind_text(s, index, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
            break;
        }
        case 6: {
            // A name the readers look up.
            const char* names[] = {"alice", "bob", "SN1", "SN2"};
            const std::string t =
                AESonOpenSSL::aesEncrypt(std::string_view(names[in.take<uint8_t>() % 4]))
                    .value_or("");
            sqlite3_bind_text(s, index, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
            break;
        }
        default:
            // Up to 255 zero bytes; a length of 0 is an empty blob, which is not the same as NULL.
            sqlite3_bind_zeroblob(s, index, in.take<uint8_t>());
            break;
    }
}

// Makes one change to one table: of eight op values one replaces the table, one empties it and six
// update a column. Errors are ignored, so a change SQLite refuses leaves the store as it was and
// the run goes on.
void change(sqlite3* db, fuzz::Input& in) {
    const Table& table = kTables[in.take<uint8_t>() % kTables.size()];
    const uint8_t op = in.take<uint8_t>() % 8;
    std::string sql;
    if (op == 0) {
        // Another table under the same name: the readers' statements no longer fit it.
        sql = std::string("drop table ") + table.name + "; create table " + table.name + " (x)";
        // sqlite3_exec runs both statements of the string; a single prepare would compile only the
        // first.
        sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
        return;
    }
    if (op == 1) {
        sql = std::string("delete from ") + table.name;
        sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
        return;
    }
    const char* column = table.columns[in.take<uint8_t>() % table.columns.size()];
    // Row 0 names every row.
    const int64_t row = in.takeIn(0, 4);
    // Row 2 gives "update cameras set sn = ?1 where rowid = ?2". Row 0 leaves the where clause
    // out, and with it ?2, so the second bind below is skipped too.
    sql = std::string("update ") + table.name + " set " + column + " = ?1" +
          (row ? " where rowid = ?2" : "");
    sqlite3_stmt* s = nullptr;
    // Fails, for one, when an earlier change replaced this table by one that has only column x.
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) return;
    bindValue(s, 1, in);
    if (row) sqlite3_bind_int64(s, 2, row);
    sqlite3_step(s);
    sqlite3_finalize(s);
}

void touch(const std::shared_ptr<OVDeviceInfo>& c) {
    if (!c) __builtin_trap();
    c->snapshot();
}

}  // namespace

// Each run restores the store, changes values through a separate SQLite connection, patches raw
// bytes, then reads through the store. The input is consumed in that order, with the paging
// numbers last.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quietConsole();
    static Home home;
    fuzz::Input in(data, size);
    storetest::signInAs("alice");
    const fs::path path = OVDBTool::databasePath();
    OVDBTool::resetForTesting();
    // A leftover journal or write-ahead log belongs to the previous run's file, and SQLite could
    // apply it to the fresh one.
    for (const char* extra : {"-journal", "-wal", "-shm"}) fs::remove(path.string() + extra);
    {
        // The inner scope closes the stream, so all bytes are written out before SQLite opens the
        // file.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(home.store.data(), static_cast<std::streamsize>(home.store.size()));
    }

    // Values first, then bytes of the file itself.
    const int changes = static_cast<int>(in.take<uint8_t>() % 16);
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) == SQLITE_OK) {
        // The file is thrown away, so waiting for the disk to sync would only slow the runs.
        sqlite3_exec(db, "pragma synchronous = off", nullptr, nullptr, nullptr);
        for (int i = 0; i < changes && !in.empty(); ++i) change(db, in);
    }
    // Also needed after a failed open, which can still leave a handle; closing null does nothing.
    // The connection must be gone before the bytes beneath it are patched.
    sqlite3_close(db);
    const int patches = static_cast<int>(in.take<uint8_t>() % 8);
    if (patches > 0) {
        // Opening for both in and out keeps the contents; out alone would truncate the file.
        std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
        for (int i = 0; i < patches && !in.empty(); ++i) {
            // Offsets cover the original length only, so pages added by the changes are not aimed
            // at. A patch starting on the last byte can run up to 15 bytes beyond that length.
            file.seekp(static_cast<std::streamoff>(in.takeIn(0, home.store.size() - 1)));
            const auto bytes = in.takeBytes(in.takeIn(1, 16));
            file.write(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<std::streamsize>(bytes.size()));
        }
    }

    // Even with userInfo emptied or replaced, a lookup must give a user bearing the name asked
    // for; a failed read counts as a miss and traps.
    for (const char* name : {"alice", "bob"}) {
        auto user = OVDBTool::findUserInfoWithUserName(std::string(name)).valueOr({});
        if (!user || user->signedUpName() != name) __builtin_trap();
    }
    // Reads whose answers the fuzzer does not judge: only that they end.
    static_cast<void>(OVDBTool::findUserList());
    // Here a failed read becomes an empty list, which is accepted; only a null entry traps.
    for (const auto& c :
         OVDBTool::findCamerasListWithUserName(std::string("alice"), 0, 100).valueOr({})) {
        touch(c);
    }
    static_cast<void>(OVDBTool::findCameraWithSN(std::string("SN1")));
    // The range reaches negative values and, with three media rows seeded, positions past the end.
    const int64_t index = in.takeIn(-2, 4);
    const int64_t count = in.takeIn(-2, 4);
    for (int type = 0; type <= 2; ++type) {
        for (const auto& m :
             OVDBTool::findMediaFileListWithUserName(std::string("alice"), type, index, count)
                 .valueOr({})) {
            if (!m) __builtin_trap();
            // No date is fine, but whatever value createtime was given, the date read from it must
            // stay within 10 bytes.
            if (m->createDate() && m->createDate()->size() > 10) __builtin_trap();
        }
    }
    static_cast<void>(OVDBTool::countMediaFile());
    for (const char* sn : {"SN1", "SN2"}) {
        // A settings record is required even when its row was deleted, unlike the lists, which may
        // come back empty.
        auto setting = OVDBTool::findDeviceSettingWithSN(std::string(sn)).valueOr({});
        if (!setting) __builtin_trap();
        setting->snapshot();
    }
    for (const auto& s : OVDBTool::findShareInfoList().valueOr({})) {
        if (!s) __builtin_trap();
    }
    return 0;
}
