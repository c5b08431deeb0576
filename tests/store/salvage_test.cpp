// One damaged page of the store costs the rows on it and nothing else: the operation that
// meets it fails as a failure and, before it answers, sets the file aside and carries every
// row that still reads into a new store, the album's lost rows come back from its files, and what
// could not be carried is kept to be told once.

#include <sqlite3.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <thread>
#include <tuple>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/store/aes_on_openssl.h"
#include "app/store/ov_album_files.h"
#include "app/store/ov_db_tool.h"
#include "app/store/sqlite_db.h"
#include "app/model/ov_device_setting.h"
#include "app/model/ov_sharer_info.h"
#include "app/model/ov_user_data_model.h"
#include "app/shell/ov_app_hooks.h"
#include "platform/foundation/dates.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/user_defaults.h"
#include "platform/foundation/uuid.h"
#include "tests/store/store_test_util.h"
#include "tests/support/app_test.h"
#include "tests/support/damaged_page.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/set_aside.h"

namespace fs = std::filesystem;

namespace {

using storetest::camera;
using storetest::RawDb;
using storetest::signInAs;

constexpr int64_t kPattern = 14789;
constexpr int kAccounts = 240;
constexpr int kCameras = 300;
constexpr int kSettings = 300;
constexpr int kShares = 300;
constexpr int kAlbum = 600;

std::string enc(const std::string& plain) {
    return AESonOpenSSL::aesEncrypt(plain).value();
}

std::string serial(int i) {
    return "SN" + std::to_string(100000 + i);
}

class SalvageTest : public platform::testsupport::AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        OVAppHooks::install();
    }

    fs::path dbPath() const { return OVDBTool::databasePath(); }
    fs::path album() const { return platform::AppHome::root() / "Media" / "TesselOkavo"; }

    // The person on this phone, as a login leaves them.
    void signIn(const std::string& name) { storetest::signInKept(name); }

    // A store whose every table spans many pages; alice's account row is in the middle of
    // its table, with a gesture pattern. Album records name files in the album's folder, as
    // the live view saves them ("<serial>-<id>.jpg" or ".mp4"); the album's index keeps
    // when each was saved. With a small page size, the trees of the larger tables have
    // interior pages below their roots.
    void fill(int pageSize = 0) {
        std::error_code ec;
        fs::remove_all(platform::AppHome::root() / "Media", ec);
        fs::create_directories(album());
        if (pageSize) {
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open(dbPath().c_str(), &db), SQLITE_OK);
            const std::string sql = "PRAGMA page_size = " + std::to_string(pageSize) +
                                    "; CREATE TABLE t (x); DROP TABLE t;";
            EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(db);
        }
        signIn("alice");
        // Other accounts that signed in on this phone, before and after alice.
        const auto accounts = [](int from, int to) {
            RawDb raw(OVDBTool::databasePath());
            ASSERT_TRUE(raw.exec("begin"));
            for (int i = from; i < to; ++i) {
                ASSERT_TRUE(raw.exec(
                    "insert into userInfo (userName, pushKey, disturMode, pattern, createTime) "
                    "values ('" +
                    enc("user" + std::to_string(i) + "@example.com") + "', '" +
                    enc("push-key-" + std::to_string(i)) + "', 0, 0, '2015-06-01 10:00:00')"));
            }
            ASSERT_TRUE(raw.exec("commit"));
        };
        ASSERT_FALSE(OVDBTool::findUserList().failed());
        accounts(0, kAccounts / 2);
        auto alice = OVUserInfo::init();
        alice->setSignedUpName(std::string("alice"));
        alice->setPushKey(std::string("alice-push-key"));
        alice->setPattern(kPattern);
        ASSERT_TRUE(OVDBTool::saveUser(*alice));
        accounts(kAccounts / 2, kAccounts);
        OVDBTool::Cameras cameras;
        for (int i = 0; i < kCameras; ++i)
            cameras.push_back(camera(serial(i), "Cam " + std::to_string(i)));
        ASSERT_TRUE(OVDBTool::saveCamerasList(cameras));
        OVDBTool::Sharers shares;
        for (int i = 0; i < kShares; ++i) {
            auto info = OVSharerInfo::init();
            info->setSqid("qid-" + std::to_string(i));
            info->setNickName("friend " + std::to_string(i));
            info->setShareCode("code-" + std::to_string(i));
            shares.push_back(info);
        }
        ASSERT_TRUE(OVDBTool::saveShareinfoList(shares));
        RawDb raw(dbPath());
        ASSERT_TRUE(raw.exec("begin"));
        for (int i = 0; i < kSettings; ++i) {
            ASSERT_TRUE(
                raw.exec("insert into camera_conf (sn, alarm, light, versionName, ip) "
                         "values ('" +
                         enc(serial(i)) + "', 1, " + std::to_string(i) + ", 'v1.2." +
                         std::to_string(i) + "', '" + enc("10.0.0.1") + "')"));
        }
        nlohmann::json index = nlohmann::json::object();
        const double start = platform::wallNow() - 86400.0 * 30;
        for (int i = 0; i < kAlbum; ++i) {
            const bool clip = i % 3 == 0;
            const std::string sn = serial(i % 7);
            const std::string name =
                sn + "-" + platform::makeUuidString() + (clip ? ".mp4" : ".jpg");
            std::ofstream(album() / name, std::ios::binary) << "file " << name;
            const double saved = start + 3600.0 * i;
            index["TesselOkavo/" + name] = saved;
            saved_[name] = saved;
            ASSERT_TRUE(raw.exec(
                "insert into mediaFile (userName, sn, pubTitle, path, type, createtime) values "
                "('" +
                enc("alice") + "', '" + enc(sn) +
                "', 'title', "
                "'assets-library://asset/TesselOkavo/" +
                name + "', " + (clip ? "1" : "0") + ", '" +
                platform::formatDate(saved, "yyyy-MM-dd HH:mm:ss") + "')"));
        }
        ASSERT_TRUE(raw.exec("commit"));
        ASSERT_TRUE(platform::writeFileAtomically(
            platform::AppHome::root() / "Media" / "assets.json", index.dump()));
    }

    // Every row of a table by row id, each as its columns' text.
    std::map<int64_t, std::vector<std::string>> rows(const std::string& table) {
        std::map<int64_t, std::vector<std::string>> out;
        RawDb raw(dbPath());
        for (auto& row : raw.rows("select rowid, * from " + table)) {
            const int64_t id = std::stoll(row[0]);
            row.erase(row.begin());
            out[id] = row;
        }
        return out;
    }

    std::map<std::string, double> saved_;
};

const char* const kTables[] = {"userInfo", "cameras", "camera_conf", "share_info", "mediaFile"};

// One overwritten leaf page in each table in turn. The operation that reads it fails as a
// failure and has every row off that page carried over, the other tables whole.
TEST_F(SalvageTest, ADamagedLeafCostsOnlyItsOwnRows) {
    struct Case {
        const char* name;
        const char* table;
        bool aliceRow;  // the page holding alice's account row
        // An operation that reads the page (none: the start's own read of alice's row
        // meets it); true when it told its failure.
        std::function<bool()> meet;
    };
    std::string lostSn;  // a camera whose settings row was on the damaged page
    const Case cases[] = {
        {"album", "mediaFile", false, [] { return OVDBTool::countMediaFile().failed(); }},
        {"album list", "mediaFile", false,
         [] {
             const auto list = OVDBTool::findMediaFileListWithUserName("alice", 2, 0, 5);
             EXPECT_TRUE(list.valueOr({}).empty());
             return list.failed();
         }},
        {"cameras", "cameras", false,
         [] {
             const auto list = OVDBTool::findCamerasListWithUserName("alice", 0, 100);
             EXPECT_TRUE(list.valueOr({}).empty());
             return list.failed();
         }},
        {"camera lookup", "cameras", false,
         [] {
             const auto found = OVDBTool::findCameraWithSN(serial(0));
             EXPECT_EQ(found.valueOr({}), "");
             return found.failed();
         }},
        {"settings", "camera_conf", false,
         [&] {
             const auto setting = OVDBTool::findDeviceSettingWithSN(lostSn);
             EXPECT_FALSE(setting.valueOr({})) << "no fresh record is an answer";
             return setting.failed();
         }},
        {"shares", "share_info", false,
         [] {
             const auto list = OVDBTool::findShareInfoList();
             EXPECT_TRUE(list.valueOr({}).empty());
             return list.failed();
         }},
        {"accounts", "userInfo", false,
         [] {
             const auto names = OVDBTool::findUserList();
             EXPECT_TRUE(names.valueOr({}).empty());
             return names.failed();
         }},
        {"alice's account", "userInfo", true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        relaunch();
        storetest::removeStoreAsNewInstall(dbPath());
        fill();
        if (HasFatalFailure()) return;
        relaunch();
        std::map<std::string, std::map<int64_t, std::vector<std::string>>> before;
        for (const char* table : kTables) before[table] = rows(table);
        const int64_t aliceRowid = [&] {
            for (const auto& [id, row] : before["userInfo"])
                if (row[0] == enc("alice")) return id;
            return int64_t(0);
        }();

        testsupport::StoreFile file(dbPath());
        const auto leaves = file.leaves(c.table);
        ASSERT_GE(leaves.size(), 3u);
        uint32_t page = leaves[leaves.size() / 2];
        if (std::string(c.table) == "userInfo") {
            const auto holding = file.leafHolding("userInfo", aliceRowid);
            ASSERT_TRUE(holding);
            if (c.aliceRow) {
                page = *holding;
            } else {
                page = leaves[1] == *holding ? leaves[2] : leaves[1];
            }
        }
        const auto lostIds = file.rowids(page);
        ASSERT_FALSE(lostIds.empty());
        if (std::string(c.table) == "camera_conf")
            lostSn = AESonOpenSSL::aesDecrypt(std::string_view(before[c.table][lostIds[0]][0]))
                         .value_or("");
        ASSERT_TRUE(file.overwrite(page));
        const std::string damaged = platform::readFile(dbPath()).value_or("");
        const size_t asideBefore = testsupport::setAsideCopies(dbPath()).size();
        // The start: the session reads alice's account row.
        signIn("alice");

        if (c.meet) {
            EXPECT_TRUE(c.meet());
            const bool album = std::string(c.table) == "mediaFile";
            EXPECT_TRUE(!album || consoleCapture().contains("截图和录像读取失败"))
                << "the album's read fails as a failure";
        }
        // The read that met it set the file aside as it was and carried what reads. Album
        // rows all come back from their files: nothing is told of them.
        const auto aside = testsupport::setAsideCopies(dbPath());
        ASSERT_EQ(aside.size(), asideBefore + 1);
        const auto notice = OVDBTool::takeRepairNotice();
        if (std::string(c.table) == "mediaFile") {
            EXPECT_FALSE(notice);
        } else {
            ASSERT_TRUE(notice);
            EXPECT_EQ(notice->patternReset, c.aliceRow);
        }
        EXPECT_FALSE(OVDBTool::takeRepairNotice()) << "told once";
        EXPECT_NE(std::find(aside.begin(), aside.end(), damaged), aside.end());

        for (const char* table : kTables) {
            SCOPED_TRACE(table);
            auto expected = before[table];
            if (std::string(table) == c.table) {
                for (int64_t id : lostIds) EXPECT_EQ(expected.erase(id), 1u);
            }
            auto after = rows(table);
            if (std::string(table) == "mediaFile") {
                // Lost album rows come back from their files, as new rows.
                for (const auto& [id, row] : expected) {
                    ASSERT_TRUE(after.count(id));
                    EXPECT_EQ(after[id], row);
                }
                EXPECT_EQ(after.size(), before[table].size());
            } else {
                EXPECT_EQ(after, expected);
            }
        }

        // The album lists every file, lost rows and all, with what the file tells.
        const auto read = OVDBTool::findMediaFileListWithUserName("alice", 2, 0, 10000);
        EXPECT_FALSE(read.failed());
        const auto& listed = read.valueOr({});
        ASSERT_EQ(listed.size(), size_t(kAlbum));
        std::set<std::string> paths;
        for (const auto& record : listed) {
            const std::string path = record->filePath().value_or("");
            paths.insert(path);
            const std::string name = path.substr(path.rfind('/') + 1);
            ASSERT_TRUE(saved_.count(name)) << path;
            EXPECT_EQ(record->dataType(), name.ends_with(".mp4") ? 1 : 0) << name;
            EXPECT_EQ(record->createDate(), platform::formatDate(saved_[name], "yyyy-MM-dd"));
        }
        EXPECT_EQ(paths.size(), size_t(kAlbum));
        const auto countRead = OVDBTool::countMediaFile();
        EXPECT_FALSE(countRead.failed());
        const auto& counts = countRead.valueOr({});
        EXPECT_EQ(counts["photoCount"].integerValue() + counts["videoCount"].integerValue(),
                  kAlbum);
        if (std::string(c.table) == "mediaFile") {
            // A found-again record is filed under its camera (its serial number and title).
            RawDb raw(dbPath());
            for (const auto& row : raw.rows("select sn, pubTitle from mediaFile where mid > " +
                                            std::to_string(before["mediaFile"].rbegin()->first))) {
                const auto sn = AESonOpenSSL::aesDecrypt(std::string_view(row[0]));
                ASSERT_TRUE(sn);
                EXPECT_TRUE(sn->starts_with("SN10000")) << *sn;
                EXPECT_EQ(row[1], "Cam " + sn->substr(sn->size() - 1));
            }
        }

        // The gesture pattern survives with its row; without it, the lock is off and told.
        const auto user = OVDBTool::findUserInfoWithUserName("alice").valueOr({});
        ASSERT_TRUE(user);
        EXPECT_EQ(user->pattern(), c.aliceRow ? 0 : kPattern);
        EXPECT_EQ(
            OVDBTool::findDeviceSettingWithSN(serial(kSettings - 1)).valueOr({})->versionName(),
            std::string(c.table) == "camera_conf" &&
                    std::find(lostIds.begin(), lostIds.end(),
                              before["camera_conf"].rbegin()->first) != lostIds.end()
                ? std::optional<std::string>()
                : std::optional<std::string>("v1.2." + std::to_string(kSettings - 1)));
    }
}

// Wherever the damage lies, whatever the file's schema claims and wherever a repair is cut
// short: each table keeps every row that still reads, the album gets back what its files
// tell, and the start tells what was lost, once, and nothing when nothing was.
TEST_F(SalvageTest, EveryDamageKeepsWhatStillReadsAndTellsOnlyWhatWasLost) {
    using Rows = std::map<int64_t, std::vector<std::string>>;
    using Before = std::map<std::string, Rows>;
    // The row ids each table loses.
    using Lost = std::map<std::string, std::set<int64_t>>;
    const auto all = [](const Rows& rows) {
        std::set<int64_t> ids;
        for (const auto& [id, row] : rows) ids.insert(id);
        return ids;
    };
    const auto onPages = [](const testsupport::StoreFile& file,
                            const std::vector<uint32_t>& pages) {
        std::set<int64_t> ids;
        for (uint32_t page : pages)
            for (int64_t id : file.rowids(page)) ids.insert(id);
        return ids;
    };
    // Overwrites the leaf `pick` chooses of a table's leaves.
    const auto leaf = [&](const char* table,
                          std::function<uint32_t(const std::vector<uint32_t>&)> pick) {
        return [=](Before&) {
            testsupport::StoreFile file(dbPath());
            const auto leaves = file.leaves(table);
            EXPECT_GE(leaves.size(), 3u);
            const uint32_t page = pick(leaves);
            Lost lost{{table, onPages(file, {page})}};
            EXPECT_FALSE(lost[table].empty());
            EXPECT_TRUE(file.overwrite(page));
            return lost;
        };
    };
    const auto first = [](const std::vector<uint32_t>& l) { return l.front(); };
    const auto middle = [](const std::vector<uint32_t>& l) { return l[l.size() / 2]; };
    const auto last = [](const std::vector<uint32_t>& l) { return l.back(); };
    // Changes the file as SQLite would let a person with its tool, then damages a leaf.
    const auto crafted = [&](std::vector<std::string> sql, const char* table) {
        return [=](Before& before) {
            {
                RawDb raw(dbPath());
                for (const std::string& statement : sql) EXPECT_TRUE(raw.exec(statement));
            }
            return leaf(table, middle)(before);
        };
    };
    const auto aliceRowid = [](Before& before) {
        for (const auto& [id, row] : before["userInfo"])
            if (row[0] == enc("alice")) return id;
        return int64_t(0);
    };

    // Bytes of the file changed in place, as a torn write leaves them.
    const auto patch = [&](uint64_t offset, const std::string& bytes) {
        std::fstream out(dbPath(), std::ios::in | std::ios::out | std::ios::binary);
        out.seekp(std::streamoff(offset));
        out.write(bytes.data(), std::streamsize(bytes.size()));
        EXPECT_TRUE(out.good());
    };
    // The rows of every table on the given pages.
    const auto onAnyPages = [&](const testsupport::StoreFile& file,
                                const std::function<bool(uint32_t)>& damaged) {
        Lost lost;
        for (const char* table : kTables) {
            for (uint32_t page : file.leaves(table))
                if (damaged(page))
                    for (int64_t id : file.rowids(page)) lost[table].insert(id);
        }
        return lost;
    };
    // Rows the person deleted before the damage: cameras (whole pages of them), shares (a
    // few cells of a page) and accounts, deleted as the app's connection does now
    // (overwriting them) or as it did before.
    const auto deleteRows = [&](Before& before, bool overwrite) {
        RawDb raw(dbPath());
        EXPECT_TRUE(raw.exec(std::string("PRAGMA secure_delete = ") + (overwrite ? "ON" : "OFF")));
        EXPECT_TRUE(raw.exec("delete from cameras where cid > 20 and cid <= 200"));
        EXPECT_TRUE(raw.exec("delete from share_info where mid % 10 = 3"));
        EXPECT_TRUE(raw.exec("delete from userInfo where rowid % 7 = 2 and userName != '" +
                             enc("alice") + "'"));
        for (const char* table : {"cameras", "share_info", "userInfo"}) before[table] = rows(table);
        const auto free = raw.column("PRAGMA freelist_count");
        EXPECT_NE(free, std::vector<std::string>{"0"}) << "whole pages were freed";
    };

    // Operations that meet the damage; each answers whether it told a failure.
    const auto album = [] { return OVDBTool::countMediaFile().failed(); };
    const auto accounts = [] { return OVDBTool::findUserList().failed(); };
    // The start's own read of alice's row meets it first: the file is set aside by then.
    const auto aliceRow = [&] {
        static_cast<void>(OVDBTool::findUserInfoWithUserName("alice"));
        return testsupport::setAsideCopies(dbPath()).size() == 1;
    };
    const auto cameras = [] {
        return OVDBTool::findCamerasListWithUserName("alice", 0, 100).failed();
    };
    const auto shares = [] { return OVDBTool::findShareInfoList().failed(); };

    struct Case {
        const char* name;
        std::function<Lost(Before&)> damage;
        std::function<bool()> meet;
        // What the start tells: nothing, or rows lost and whether the lock was reset.
        std::optional<bool> patternReset;
        // The first repair is cut short at this step, as if the app were killed.
        const char* stopAt = nullptr;
        // The repair's time runs out, or SQLite's memory passes the repair's cap, once it
        // has carried this table.
        const char* outOfTimeAfter = nullptr;
        const char* outOfMemoryAfter = nullptr;
        // The first repair finds the disk full past this many bytes of a file.
        uint64_t diskFull = 0;
        // The store's page size (0: the app's own): small pages give the larger tables
        // interior pages below their roots.
        int pageSize = 512;
    };
    const std::vector<std::string> viewForAlbum = {
        "PRAGMA writable_schema = ON",
        "update sqlite_master set type = 'view', rootpage = 0, sql = 'CREATE VIEW mediaFile AS "
        "WITH RECURSIVE r(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM r) SELECT i AS rowid, i AS "
        "mid, "
        "''p'' "
        "AS path, ''u'' AS userName, ''s'' AS sn, ''t'' AS createtime, 0 AS type, ''x'' AS "
        "pubTitle FROM r' where name = 'mediaFile'"};
    const Case cases[] = {
        {"first album leaf", leaf("mediaFile", first), album, std::nullopt},
        {"first account leaf", leaf("userInfo", first), accounts, false},
        {"last camera leaf", leaf("cameras", last), cameras, false},
        {"alice's account leaf",
         [&](Before& before) {
             testsupport::StoreFile file(dbPath());
             const auto page = file.leafHolding("userInfo", aliceRowid(before));
             EXPECT_TRUE(page);
             Lost lost{{"userInfo", onPages(file, {page.value_or(0)})}};
             EXPECT_TRUE(file.overwrite(page.value_or(0)));
             return lost;
         },
         aliceRow, true},
        {"camera interior page",
         [&](Before&) {
             testsupport::StoreFile file(dbPath());
             const auto interiors = file.interiors("cameras");
             EXPECT_GE(interiors.size(), 3u) << "a root with interior pages below it";
             // Its pages below stay whole: read page by page, they cost nothing.
             EXPECT_TRUE(file.overwrite(interiors.at(1)));
             return Lost{};
         },
         cameras, std::nullopt},
        {"account index",
         [&](Before&) {
             testsupport::StoreFile file(dbPath());
             const auto root = file.rootOf("sqlite_autoindex_userInfo_1");
             EXPECT_TRUE(root);
             EXPECT_TRUE(file.overwrite(root.value_or(0)));
             return Lost{};
         },
         aliceRow, std::nullopt},
        {"share cells out of order",
         [&](Before&) {
             testsupport::StoreFile file(dbPath());
             const auto leaves = file.leaves("share_info");
             const size_t at = leaves.size() / 2;
             const size_t cells = file.rowids(leaves[at]).size();
             EXPECT_GE(cells, 2u);
             // The highest row first and the lowest last; the next leaf does not read.
             EXPECT_TRUE(file.swapCells(leaves[at], 0, uint32_t(cells - 1)));
             Lost lost{{"share_info", onPages(file, {leaves[at + 1]})}};
             EXPECT_TRUE(file.overwrite(leaves[at + 1]));
             return lost;
         },
         shares, false},
        {"a view in the album's place",
         [&](Before& before) {
             // The album's pages are still there, and its rows are read from them.
             return crafted(viewForAlbum, "share_info")(before);
         },
         shares, false},
        {"album pages leading to the same pages over and over",
         [&](Before& before) {
             Lost lost = leaf("cameras", middle)(before);
             testsupport::StoreFile file(dbPath());
             const auto interiors = file.interiors("mediaFile");
             const auto leaves = file.leaves("mediaFile");
             EXPECT_GE(interiors.size(), 4u);
             // The root leads only to the next interior page, that one to the next, the
             // last to the first leaf: every path through the tree ends there.
             for (size_t i = 0; i + 1 < interiors.size(); ++i)
                 EXPECT_TRUE(file.pointChildrenAt(interiors[i], interiors[i + 1]));
             EXPECT_TRUE(file.pointChildrenAt(interiors.back(), leaves.front()));
             // Every leaf of the album still reads, page by page.
             return lost;
         },
         cameras, false},
        {"album counter at its maximum",
         crafted({"update sqlite_sequence set seq = 9223372036854775807 where name = "
                  "'mediaFile'"},
                 "mediaFile"),
         album, std::nullopt},
        // The first repair stops at its time: the next start carries the rest.
        {"out of time", leaf("cameras", middle), cameras, false, nullptr, "userInfo"},
        {"out of memory",
         [&](Before& before) {
             Lost lost = leaf("cameras", middle)(before);
             for (const char* table : {"cameras", "camera_conf", "share_info", "mediaFile"})
                 lost[table] = all(before[table]);
             return lost;
         },
         cameras, false, nullptr, nullptr, "userInfo"},
        // SQLite's own way in broken: nothing else damaged, nothing lost.
        {.name = "the header's page size",
         .damage =
             [&](Before&) {
                 patch(16, std::string("\x00\x03", 2));
                 return Lost{};
             },
         .meet = aliceRow,
         .pageSize = 0},
        {.name = "the header's page count",
         .damage =
             [&](Before&) {
                 patch(28, std::string("\x00\x10\x00\x00", 4));
                 return Lost{};
             },
         .meet = aliceRow,
         .pageSize = 0},
        {.name = "page 1, with values longer than a page",
         .damage =
             [&](Before& before) {
                 {
                     RawDb raw(dbPath());
                     EXPECT_TRUE(
                         raw.exec("update cameras set title = printf('%.*c', 9000 + cid, "
                                  "'x') where cid % 50 = 7"));
                     EXPECT_TRUE(
                         raw.exec("update mediaFile set pubTitle = printf('%.*c', "
                                  "20000, 'y') where mid = 5"));
                 }
                 before["cameras"] = rows("cameras");
                 before["mediaFile"] = rows("mediaFile");
                 testsupport::StoreFile file(dbPath());
                 EXPECT_TRUE(file.overwrite(1));
                 return Lost{};
             },
         .meet = aliceRow,
         .pageSize = 0},
        {.name = "the album's root page",
         .damage =
             [&](Before&) {
                 testsupport::StoreFile file(dbPath());
                 EXPECT_TRUE(file.overwrite(file.rootOf("mediaFile").value_or(0)));
                 return Lost{};
             },
         .meet = album},
        // Rows on the pages lost: those are told.
        {.name = "cut short at a page boundary",
         .damage =
             [&](Before& before) {
                 testsupport::StoreFile file(dbPath());
                 const uint32_t kept = uint32_t(file.bytes().size() / file.pageSize() / 3);
                 EXPECT_LT(*file.leafHolding("userInfo", aliceRowid(before)), kept);
                 Lost lost = onAnyPages(file, [&](uint32_t page) { return page > kept; });
                 EXPECT_TRUE(lost.count("camera_conf")) << "rows besides the album's";
                 fs::resize_file(dbPath(), uint64_t(kept) * file.pageSize());
                 return lost;
             },
         .meet = aliceRow,
         .patternReset = false},
        {.name = "cut short mid-page",
         .damage =
             [&](Before& before) {
                 testsupport::StoreFile file(dbPath());
                 const uint32_t kept = uint32_t(file.bytes().size() / file.pageSize() / 2);
                 EXPECT_LT(*file.leafHolding("userInfo", aliceRowid(before)), kept);
                 Lost lost = onAnyPages(file, [&](uint32_t page) { return page > kept; });
                 fs::resize_file(dbPath(), uint64_t(kept) * file.pageSize() + 1000);
                 return lost;
             },
         .meet = aliceRow,
         .patternReset = false,
         .pageSize = 0},
        // SQLite opens none of these: nothing of a store is in them.
        {.name = "a file of a page of text, no more",
         .damage =
             [&](Before& before) {
                 EXPECT_TRUE(platform::writeFileAtomically(dbPath(), std::string(2000, 'x')));
                 Lost lost;
                 for (const char* table : kTables) lost[table] = all(before[table]);
                 return lost;
             },
         .meet = aliceRow,
         .patternReset = true,
         .pageSize = 0},
        {.name = "a file of a page of zeroes",
         .damage =
             [&](Before& before) {
                 EXPECT_TRUE(platform::writeFileAtomically(dbPath(), std::string(4096, '\0')));
                 Lost lost;
                 for (const char* table : kTables) lost[table] = all(before[table]);
                 return lost;
             },
         .meet = aliceRow,
         .patternReset = true,
         .pageSize = 0},
        // The header whole, page 1's schema and the file's end gone, with the whole tree of a
        // table made after the others (as for a table an older store lacked) in that end:
        // nothing left names its pages, but the header counts them.
        {.name = "page 1 and the file's end",
         .damage =
             [&](Before& before) {
                 {
                     RawDb raw(dbPath());
                     EXPECT_TRUE(raw.exec("PRAGMA secure_delete = ON"));
                     EXPECT_TRUE(raw.exec("ALTER TABLE share_info RENAME TO share_old"));
                     EXPECT_TRUE(raw.exec(
                         "CREATE TABLE share_info (mid integer PRIMARY KEY AUTOINCREMENT, "
                         "userName varchar(255,0) NOT NULL ,sqid varchar(255,0),imgUrl "
                         "varchar(255,0), nickName varchar(255,0),acceptTime varchar(255,0), "
                         "lastTime varchar(255,0), shareCode varchar(255,0), totleNum INTEGER, "
                         "accept INTEGER, createTime varchar(255,0))"));
                     EXPECT_TRUE(raw.exec("INSERT INTO share_info SELECT * FROM share_old"));
                     EXPECT_TRUE(raw.exec("DROP TABLE share_old"));
                 }
                 before["share_info"] = rows("share_info");
                 testsupport::StoreFile file(dbPath());
                 const uint32_t kept = file.rootOf("share_info").value_or(1) - 1;
                 EXPECT_GT(kept, *file.leafHolding("userInfo", aliceRowid(before)));
                 Lost lost = onAnyPages(file, [&](uint32_t page) { return page > kept; });
                 EXPECT_EQ(lost.size(), 1u);
                 EXPECT_EQ(lost["share_info"], all(before["share_info"]));
                 patch(100, std::string(file.pageSize() - 100, '\x5a'));
                 fs::resize_file(dbPath(), uint64_t(kept) * file.pageSize());
                 return lost;
             },
         .meet = aliceRow,
         .patternReset = false,
         .pageSize = 0},
        // Page 1 gone with its header, and the file cut before the trees of two tables made
        // after the others (as for tables an older store lacked): no page of theirs is left,
        // and nothing tells how long the file was. Both are lost, as they are where page 1
        // still names their roots.
        {.name = "page 1 with its header, and the file's end with two tables",
         .damage =
             [&](Before& before) {
                 {
                     RawDb raw(dbPath());
                     EXPECT_TRUE(raw.exec("PRAGMA secure_delete = ON"));
                     std::vector<std::string> made;
                     for (const char* table : {"mediaFile", "userInfo"}) {
                         const auto sql = raw.column(
                             std::string("select sql from sqlite_master where name = '") + table +
                             "'");
                         EXPECT_EQ(sql.size(), 1u);
                         made.push_back(sql.empty() ? "" : sql[0]);
                         EXPECT_TRUE(raw.exec(std::string("ALTER TABLE ") + table +
                                              " RENAME TO old_" + table));
                     }
                     for (const std::string& sql : made) EXPECT_TRUE(raw.exec(sql));
                     EXPECT_TRUE(raw.exec("INSERT INTO mediaFile SELECT * FROM old_mediaFile"));
                     EXPECT_TRUE(
                         raw.exec("INSERT INTO userInfo (rowid, userName, pushKey, disturMode, "
                                  "pattern, createTime) SELECT rowid, * FROM old_userInfo"));
                     EXPECT_TRUE(raw.exec("DROP TABLE old_mediaFile"));
                     EXPECT_TRUE(raw.exec("DROP TABLE old_userInfo"));
                 }
                 const Before was = before;
                 for (const char* table : {"mediaFile", "userInfo"}) {
                     before[table] = rows(table);
                     EXPECT_EQ(before[table], was.at(table));
                 }
                 testsupport::StoreFile file(dbPath());
                 const uint32_t kept = std::min(file.rootOf("mediaFile").value_or(1),
                                                file.rootOf("userInfo").value_or(1)) -
                                       1;
                 Lost lost = onAnyPages(file, [&](uint32_t page) { return page > kept; });
                 EXPECT_EQ(lost.size(), 2u);
                 EXPECT_EQ(lost["mediaFile"], all(before["mediaFile"]));
                 EXPECT_EQ(lost["userInfo"], all(before["userInfo"]));
                 EXPECT_TRUE(file.overwrite(1));
                 fs::resize_file(dbPath(), uint64_t(kept) * file.pageSize());
                 return lost;
             },
         .meet = aliceRow,
         .patternReset = true,
         .pageSize = 0},
        // Made page by page elsewhere: an accounts table alone, page 1 gone. Every other
        // table is lost.
        {.name = "a file whose pages hold only account rows",
         .damage =
             [&](Before& before) {
                 const fs::path accounts = dbPath().string() + ".accounts";
                 fs::remove(accounts);
                 sqlite3* db = nullptr;
                 EXPECT_EQ(sqlite3_open(accounts.c_str(), &db), SQLITE_OK);
                 const std::string sql =
                     "CREATE TABLE userInfo (userName varchar(255,0) NOT NULL PRIMARY KEY, "
                     "pushKey varchar(255,0), disturMode integer, pattern integer, createTime "
                     "varchar(255,0)); ATTACH '" +
                     dbPath().string() +
                     "' AS store; INSERT INTO userInfo (rowid, userName, pushKey, disturMode, "
                     "pattern, createTime) SELECT rowid, * FROM store.userInfo; DETACH store;";
                 EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
                 sqlite3_close(db);
                 fs::rename(accounts, dbPath());
                 testsupport::StoreFile file(dbPath());
                 EXPECT_TRUE(file.overwrite(1));
                 Lost lost;
                 for (const char* table : kTables)
                     if (std::string(table) != "userInfo") lost[table] = all(before[table]);
                 return lost;
             },
         .meet = aliceRow,
         .patternReset = false,
         .pageSize = 0},
        {.name = "a run of pages from an interior page of the cameras",
         .damage =
             [&](Before& before) {
                 testsupport::StoreFile file(dbPath());
                 const uint32_t from = file.interiors("cameras").at(1);
                 const auto run = [&](uint32_t page) { return page >= from && page < from + 6; };
                 EXPECT_FALSE(run(*file.leafHolding("userInfo", aliceRowid(before))));
                 Lost lost = onAnyPages(file, run);
                 EXPECT_FALSE(lost.empty());
                 for (uint32_t page = from; page < from + 6; ++page)
                     EXPECT_TRUE(file.overwrite(page));
                 return lost;
             },
         .meet = cameras,
         .patternReset = false},
        // What the person deleted stays deleted, whatever is left of the header.
        {.name = "deleted rows, the header's page size",
         .damage =
             [&](Before& before) {
                 deleteRows(before, true);
                 patch(16, std::string("\x00\x03", 2));
                 return Lost{};
             },
         .meet = aliceRow,
         .pageSize = 0},
        {.name = "deleted rows, page 1",
         .damage =
             [&](Before& before) {
                 deleteRows(before, true);
                 testsupport::StoreFile file(dbPath());
                 EXPECT_TRUE(file.overwrite(1));
                 return Lost{};
             },
         .meet = aliceRow,
         .pageSize = 0},
        {.name = "rows deleted before deletes overwrote them, page 1",
         .damage =
             [&](Before& before) {
                 deleteRows(before, false);
                 testsupport::StoreFile file(dbPath());
                 EXPECT_TRUE(file.overwrite(1));
                 return Lost{};
             },
         .meet = aliceRow,
         .pageSize = 0},
        {.name = "deleted rows and a damaged leaf",
         .damage =
             [&](Before& before) {
                 deleteRows(before, false);
                 return leaf("cameras", middle)(before);
             },
         .meet = cameras,
         .patternReset = false},
    };
    std::vector<Case> all_cases(std::begin(cases), std::end(cases));
    for (const char* step : {"made", "carried cameras", "committed", "set aside"})
        all_cases.push_back({step, leaf("cameras", middle), cameras, false, step});
    all_cases.push_back({"disk full", leaf("cameras", middle), cameras, false});
    all_cases.back().diskFull = 64 * 1024;

    for (const Case& c : all_cases) {
        SCOPED_TRACE(c.name);
        relaunch();
        storetest::removeStoreAsNewInstall(dbPath());
        fs::remove(dbPath().string() + ".repair");
        testsupport::removeSetAsideCopies(dbPath());
        fill(c.pageSize);
        if (HasFatalFailure()) return;
        relaunch();
        Before before;
        for (const char* table : kTables) before[table] = rows(table);
        const Lost lost = c.damage(before);
        const std::string damaged = platform::readFile(dbPath()).value_or("");
        signIn("alice");
        // The read that meets the damage has the store repaired before it answers: the
        // repair cut short, out of disk or out of time there.
        if (c.stopAt) {
            OVDBTool::onRepairStepForTesting(
                [&](std::string_view step) { return step != c.stopAt; });
        }
        // Held as SQLite's own, past the repair's cap, until the operation answered.
        void* held = nullptr;
        if (c.outOfMemoryAfter) {
            OVDBTool::onRepairStepForTesting([&](std::string_view step) {
                if (step == std::string("carried ") + c.outOfMemoryAfter && !held)
                    held = sqlite3_malloc64(uint64_t(SqliteDatabase::kMostReadMemory) + (1 << 20));
                return true;
            });
        }
        if (c.outOfTimeAfter) {
            OVDBTool::onRepairStepForTesting([&](std::string_view step) {
                if (step == std::string("carried ") + c.outOfTimeAfter)
                    clock().setNow(clock().now() + 3600);
                return true;
            });
        }
        consoleCapture().clear();
        {
            std::unique_ptr<testsupport::FileSizeLimit> full;
            if (c.diskFull) {
                full = std::make_unique<testsupport::FileSizeLimit>(c.diskFull);
                EXPECT_TRUE(full->ok());
            }
            EXPECT_TRUE(c.meet()) << "the operation that meets the damage fails";
        }
        OVDBTool::onRepairStepForTesting(nullptr);
        sqlite3_free(held);
        // The repair says why it stopped as it was.
        EXPECT_EQ(consoleCapture().contains("（超时）"), c.outOfTimeAfter != nullptr);
        EXPECT_EQ(consoleCapture().contains("（内存超限）"), c.outOfMemoryAfter != nullptr);

        if (c.stopAt) {
            relaunch();
            signIn("alice");
            // Unless the damaged file was set aside after all, its damage shows again.
            if (std::string_view(c.stopAt) != "set aside") EXPECT_TRUE(c.meet());
        }
        if (c.outOfTimeAfter) {
            // Slowness replaced nothing: the damaged file is still the store, told what was not
            // carried, and used no more by this process.
            EXPECT_TRUE(testsupport::setAsideCopies(dbPath()).empty());
            EXPECT_FALSE(fs::exists(dbPath().string() + ".repair"));
            EXPECT_EQ(platform::readFile(dbPath()).value_or(""), damaged);
            const auto unfinished = OVDBTool::takeRepairNotice();
            EXPECT_TRUE(unfinished && unfinished->notCarriedYet ==
                                          std::vector<std::string>({"cameras", "camera_conf",
                                                                    "share_info", "mediaFile"}));
            consoleCapture().clear();
            EXPECT_TRUE(c.meet());
            EXPECT_FALSE(consoleCapture().contains("从损坏的数据库带出"))
                << "not repaired again now";
            relaunch();
            signIn("alice");
            EXPECT_TRUE(c.meet()) << "the next start repairs it";
        }
        if (c.diskFull) {
            // The damaged file is still the store: its damage shows again.
            EXPECT_TRUE(testsupport::setAsideCopies(dbPath()).empty());
            EXPECT_FALSE(fs::exists(dbPath().string() + ".repair"));
            EXPECT_TRUE(c.meet());
        }
        const auto notice = OVDBTool::takeRepairNotice();
        EXPECT_EQ(notice.has_value(), c.patternReset.has_value());
        if (notice && c.patternReset) EXPECT_EQ(notice->patternReset, *c.patternReset);
        EXPECT_FALSE(OVDBTool::takeRepairNotice()) << "told once";
        EXPECT_EQ(testsupport::setAsideCopies(dbPath()), std::vector<std::string>{damaged});
        EXPECT_FALSE(fs::exists(dbPath().string() + ".repair"));

        for (const char* table : kTables) {
            SCOPED_TRACE(table);
            Rows expected = before[table];
            if (lost.count(table)) {
                for (int64_t id : lost.at(table)) EXPECT_EQ(expected.erase(id), 1u);
            }
            Rows after = rows(table);
            if (std::string(table) == "mediaFile") {
                for (const auto& [id, row] : expected) {
                    ASSERT_TRUE(after.count(id)) << id;
                    EXPECT_EQ(after[id], row);
                }
                // The rest comes back from the album's files.
                EXPECT_EQ(after.size(), before[table].size());
            } else {
                EXPECT_EQ(after, expected);
            }
        }
        const auto listed = OVDBTool::findMediaFileListWithUserName("alice", 2, 0, 10000);
        EXPECT_EQ(listed.valueOr({}).size(), size_t(kAlbum));
        EXPECT_FALSE(listed.failed());
        EXPECT_EQ(OVDBTool::findUserInfoWithUserName("alice").valueOr({})->pattern(),
                  c.patternReset.value_or(false) ? 0 : kPattern);
        // A new album record gets an id past every earlier one.
        auto model =
            OVUserDataModel::initWithDataType(0, std::string(serial(1)), std::string("New"));
        model->setFilePath(std::string("assets-library://asset/TesselOkavo/new.jpg"));
        EXPECT_TRUE(OVDBTool::saveMediaFile(model));
        RawDb raw(dbPath());
        EXPECT_EQ(raw.column("select pubTitle from mediaFile order by mid desc limit 1"),
                  std::vector<std::string>{"New"});
    }
}

// A file of which nothing reads: every album file is listed again for the person on this
// phone, and the lock's reset is told.
TEST_F(SalvageTest, AnUnreadableFileStillListsTheAlbumFromItsFiles) {
    fill();
    relaunch();
    std::string garbage(8192, '\0');
    for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = char(i * 131 + 7);
    ASSERT_TRUE(platform::writeFileAtomically(dbPath(), garbage));
    signIn("alice");

    const auto notice = OVDBTool::takeRepairNotice();
    ASSERT_TRUE(notice);
    EXPECT_TRUE(notice->patternReset);
    EXPECT_EQ(testsupport::setAsideCopies(dbPath()), std::vector<std::string>{garbage});
    const auto read = OVDBTool::findMediaFileListWithUserName("alice", 2, 0, 10000);
    EXPECT_EQ(read.valueOr({}).size(), size_t(kAlbum));
    EXPECT_FALSE(read.failed());
    EXPECT_EQ(OVDBTool::findUserInfoWithUserName("alice").valueOr({})->pattern(), 0);

    // A file whose record comes only now (the live view saves the file first) is listed
    // once, as its record says.
    const std::string name = saved_.begin()->first;
    auto model = OVUserDataModel::initWithDataType(1, std::string("SN-LATE"), std::string("Late"));
    model->setFilePath("assets-library://asset/TesselOkavo/" + name);
    ASSERT_TRUE(OVDBTool::saveMediaFile(model));
    const auto listed = OVDBTool::findMediaFileListWithUserName("alice", 2, 0, 10000).valueOr({});
    EXPECT_EQ(listed.size(), size_t(kAlbum));
    EXPECT_EQ(std::count_if(listed.begin(), listed.end(),
                            [](const auto& r) { return r->title() == "Late"; }),
              1);
}

// A crafted file of more interior pages than the page reader may hold the children of: the
// reading ends there, what was carried is kept, and the console says why.
TEST_F(SalvageTest, APageReadingOutOfMemorySaysSo) {
    signIn("alice");
    ASSERT_FALSE(OVDBTool::findUserList().failed());
    relaunch();
    constexpr uint32_t kSize = 4096;
    constexpr uint32_t kKids = 450;
    std::string page(kSize, '\0');
    page[0] = char(0x05);
    page[3] = char(kKids >> 8);
    page[4] = char(kKids & 0xff);
    uint32_t content = kSize;
    for (uint32_t i = 0; i < kKids; ++i) {
        // A child (page 2) and a key, rising.
        std::string cell{'\0', '\0', '\0', '\2'};
        const uint32_t key = i + 1;
        if (key >= 128) cell += char(0x80 | (key >> 7));
        cell += char(key & 0x7f);
        content -= uint32_t(cell.size());
        page.replace(content, cell.size(), cell);
        page[12 + 2 * i] = char(content >> 8);
        page[13 + 2 * i] = char(content & 0xff);
    }
    page[5] = char(content >> 8);
    page[6] = char(content & 0xff);
    constexpr int kPages = 9000;
    std::string bytes(kSize, '\x5a');
    bytes.reserve(size_t(kPages + 1) * kSize);
    for (int i = 0; i < kPages; ++i) bytes += page;
    ASSERT_TRUE(platform::writeFileAtomically(dbPath(), bytes));
    consoleCapture().clear();
    signIn("alice");

    static_cast<void>(OVDBTool::findUserInfoWithUserName("alice"));
    EXPECT_EQ(testsupport::setAsideCopies(dbPath()).size(), 1u);
    EXPECT_TRUE(consoleCapture().contains("到了内存上限")) << "the page reader's line";
    EXPECT_TRUE(consoleCapture().contains("（内存超限）")) << "the repair's";
    EXPECT_TRUE(OVDBTool::takeRepairNotice());
}

// A store written before deleted content was overwritten holds the rows the person deleted in
// its free pages. The first start that keeps deleted content cleared rewrites the file without
// them, once: when page 1 and the free list's trunk page later go bad, none of them comes back.
TEST_F(SalvageTest, RowsDeletedBeforeDeletedContentWasClearedStayDeleted) {
    fill();
    std::vector<std::string> deleted;
    {
        RawDb raw(dbPath());
        // As a store of an earlier version was left: no mark, deletions not overwritten.
        ASSERT_TRUE(raw.exec("PRAGMA user_version = 0"));
        ASSERT_TRUE(raw.exec("PRAGMA secure_delete = OFF"));
        deleted = raw.column("select path from mediaFile where mid > 200");
        ASSERT_TRUE(raw.exec("delete from mediaFile where mid > 200"));
        ASSERT_TRUE(raw.exec("delete from cameras where cid > 20"));
        ASSERT_NE(raw.column("PRAGMA freelist_count"), std::vector<std::string>{"0"});
    }
    ASSERT_FALSE(deleted.empty());
    // Their files went with them: only the store could bring them back.
    for (const std::string& path : deleted) fs::remove(album() / fs::path(path).filename());
    const auto holdsDeleted = [&] {
        const std::string bytes = platform::readFile(dbPath()).value_or("");
        return std::count_if(deleted.begin(), deleted.end(), [&](const std::string& path) {
            return bytes.find(path) != std::string::npos;
        });
    };
    ASSERT_GT(holdsDeleted(), 0) << "the free pages hold deleted rows";

    // Without room on the disk for the rewrite it is not begun: nothing is written, and a
    // later start tries again.
    const std::string before = platform::readFile(dbPath()).value_or("");
    OVDBTool::onFreeSpaceForTesting(
        [&](const fs::path&) -> std::optional<uint64_t> { return fs::file_size(dbPath()) * 2; });
    relaunch();
    consoleCapture().clear();
    signIn("alice");
    ASSERT_FALSE(OVDBTool::findUserList().failed());
    EXPECT_TRUE(runUntil([&] { return consoleCapture().contains("磁盘空间不足"); }));
    OVDBTool::onFreeSpaceForTesting({});
    EXPECT_EQ(platform::readFile(dbPath()).value_or(""), before);

    // With room, the start rewrites it after the first operation, on a worker.
    relaunch();
    consoleCapture().clear();
    signIn("alice");
    ASSERT_FALSE(OVDBTool::findUserList().failed());
    EXPECT_TRUE(
        runUntil([&] { return consoleCapture().contains("已清除数据库空闲页中旧的已删除内容"); }));
    EXPECT_EQ(holdsDeleted(), 0);
    EXPECT_EQ(RawDb(dbPath()).column("PRAGMA freelist_count"), std::vector<std::string>{"0"});
    // Once: later deletions are overwritten as they happen, and a later start rewrites nothing.
    relaunch();
    consoleCapture().clear();
    signIn("alice");
    ASSERT_FALSE(OVDBTool::findUserList().failed());
    EXPECT_FALSE(consoleCapture().contains("已清除数据库空闲页中旧的已删除内容"));

    relaunch();
    {
        testsupport::StoreFile file(dbPath());
        const std::string& bytes = file.bytes();
        uint32_t trunk = 0;
        for (int i = 0; i < 4; ++i) trunk = (trunk << 8) | uint8_t(bytes[32 + i]);
        if (trunk != 0) ASSERT_TRUE(file.overwrite(trunk));
        ASSERT_TRUE(file.overwrite(1));
    }
    signIn("alice");
    static_cast<void>(OVDBTool::findMediaFileListWithUserName("alice", 2, 0, 10000));
    EXPECT_EQ(testsupport::setAsideCopies(dbPath()).size(), 1u);
    const auto records = OVDBTool::findMediaFileListWithUserName("alice", 2, 0, 10000);
    ASSERT_FALSE(records.failed());
    std::set<std::string> paths;
    for (const auto& record : *records.answer()) paths.insert(record->filePath().value_or(""));
    EXPECT_EQ(paths.size(), size_t(200));
    EXPECT_EQ(std::count_if(deleted.begin(), deleted.end(),
                            [&](const std::string& path) { return paths.count(path) > 0; }),
              0)
        << "deleted records came back";
    const auto cameras = OVDBTool::findCamerasListWithUserName("alice", 0, 1000);
    ASSERT_FALSE(cameras.failed());
    EXPECT_EQ(cameras.answer()->size(), size_t(20)) << "no deleted camera came back";
}

// Another connection holding the file at the start: the console says the store was busy,
// not that its tables could not be made, and a later operation finds them.
TEST_F(SalvageTest, ABusyStoreIsToldAsBusy) {
    signIn("alice");
    ASSERT_TRUE(OVDBTool::saveMediaFile([] {
        auto m = OVUserDataModel::initWithDataType(0, std::string("SN1"), std::string("Door"));
        m->setFilePath("assets-library://asset/TesselOkavo/a.jpg");
        return m;
    }()));
    // With its version row gone the start would make the tables; with it, it only reads.
    for (const bool versionRemoved : {false, true}) {
        SCOPED_TRACE(versionRemoved ? "no version" : "version");
        relaunch();
        if (versionRemoved) {
            RawDb raw(dbPath());
            ASSERT_TRUE(raw.exec("delete from db_Version"));
        }
        consoleCapture().clear();
        {
            RawDb other(dbPath());
            ASSERT_TRUE(other.exec("begin exclusive"));
            signIn("alice");
            const auto read = OVDBTool::findMediaFileListWithUserName("alice", 2, 0, 10);
            EXPECT_TRUE(read.valueOr({}).empty());
            EXPECT_TRUE(read.failed());
            EXPECT_TRUE(other.exec("rollback"));
        }
        EXPECT_TRUE(consoleCapture().contains("数据库正忙"));
        EXPECT_FALSE(consoleCapture().contains("创表失败"));
        EXPECT_FALSE(consoleCapture().contains("数据库无法读取"));
        // Let go, the store is there with its rows.
        EXPECT_EQ(OVDBTool::findMediaFileListWithUserName("alice", 2, 0, 10).valueOr({}).size(),
                  1u);
        EXPECT_FALSE(OVDBTool::takeRepairNotice());
        EXPECT_TRUE(testsupport::setAsideCopies(dbPath()).empty());
    }
}

// Album rows lost with a page are listed again from the files no carried row names: each
// under the account of its camera's newest record, else of its camera's newest row, else
// of the person on this phone; titled after the camera, else its serial number; its kind
// and time from the file and the library's index. A file whose record the person deleted
// stays unlisted through every repair.
TEST_F(SalvageTest, RelistedFilesGoToTheirCamerasOwnersAndDeletedOnesStayDeleted) {
    signIn("alice");
    ASSERT_FALSE(OVDBTool::findUserList().failed());
    fs::create_directories(album());
    struct Case {
        const char* name;
        std::string sn;
        int type;
        std::string owner, title;
    };
    const Case cases[] = {
        {"a camera with a carried record of another account", "SN-B", 0, "bob", "Erin Cam"},
        {"a camera stored for other accounts", "SN-C", 1, "carol", "Dave Cam"},
        {"an unknown camera", "SN/U", 0, "alice", "SN/U"},
    };
    const double start = platform::wallNow() - 86400.0 * 10;
    std::vector<std::string> files;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string name = OVAlbumFiles::newFileName(cases[i].sn, cases[i].type);
        std::ofstream(album() / name) << name;
        ASSERT_TRUE(OVAlbumFiles::noteSaved(OVAlbumFiles::kAlbumName, name, start + 3600.0 * i));
        files.push_back(name);
    }
    // Saved, then deleted by the person: the file stays in the library.
    const std::string deleted = OVAlbumFiles::newFileName("SN-C", 0);
    std::ofstream(album() / deleted) << deleted;
    ASSERT_TRUE(OVAlbumFiles::noteDeleted({OVAlbumFiles::address(deleted)}));
    std::ofstream(album() / "notes.txt") << "not a picture";
    {
        RawDb raw(dbPath());
        ASSERT_TRUE(raw.exec("begin"));
        for (const auto& [sn, owner, title] :
             {std::tuple{"SN-B", "erin", "Erin Cam"}, std::tuple{"SN-C", "dave", "Dave Cam"},
              std::tuple{"SN-C", "carol", "Carol Cam"}}) {
            ASSERT_TRUE(raw.exec("insert into cameras (userName, sn, createtime, title) values ('" +
                                 enc(owner) + "', '" + enc(sn) + "', '2015-06-01 10:00:00', '" +
                                 title + "')"));
        }
        // Records of no file, many pages of them, then bob's of camera SN-B.
        for (int i = 0; i < 400; ++i) {
            ASSERT_TRUE(
                raw.exec("insert into mediaFile (userName, sn, pubTitle, path, type, "
                         "createtime) values ('" +
                         enc("alice") + "', '" + enc("SN-F") + "', 'filler', '" +
                         OVAlbumFiles::address("gone-" + std::to_string(i) + ".jpg") +
                         "', 0, '2015-06-01 10:00:00')"));
        }
        ASSERT_TRUE(raw.exec(
            "insert into mediaFile (userName, sn, pubTitle, path, type, createtime) values ('" +
            enc("bob") + "', '" + enc("SN-B") + "', 'Bob', '" +
            OVAlbumFiles::address("SN-B-kept.jpg") + "', 0, '2015-06-01 10:00:00')"));
        ASSERT_TRUE(raw.exec("commit"));
    }
    relaunch();
    testsupport::StoreFile file(dbPath());
    const auto leaves = file.leaves("mediaFile");
    ASSERT_GE(leaves.size(), 3u);
    ASSERT_TRUE(file.overwrite(leaves[leaves.size() / 2]));
    signIn("alice");
    EXPECT_TRUE(OVDBTool::countMediaFile().failed());
    // Repaired, and nothing told: the rows lost named files that are gone, and every file
    // there was listed again.
    EXPECT_FALSE(OVDBTool::takeRepairNotice());
    ASSERT_EQ(testsupport::setAsideCopies(dbPath()).size(), 1u);

    RawDb raw(dbPath());
    const auto rowOf = [&](const std::string& name) {
        return raw.rows(
            "select userName, sn, pubTitle, type, createtime from mediaFile where path = '" +
            OVAlbumFiles::address(name) + "'");
    };
    EXPECT_EQ(rowOf("SN-B-kept.jpg").size(), 1u) << "carried";
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const auto rows = rowOf(files[i]);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0], (std::vector<std::string>{
                               enc(cases[i].owner), enc(cases[i].sn), cases[i].title,
                               std::to_string(cases[i].type),
                               platform::formatDate(start + 3600.0 * i, "yyyy-MM-dd HH:mm:ss")}));
    }
    EXPECT_TRUE(rowOf(deleted).empty());
    EXPECT_TRUE(rowOf("notes.txt").empty());

    // A file of which nothing reads: every file is listed again but the deleted one.
    relaunch();
    std::string garbage(8192, '\0');
    for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = char(i * 131 + 7);
    ASSERT_TRUE(platform::writeFileAtomically(dbPath(), garbage));
    signIn("alice");
    ASSERT_TRUE(OVDBTool::takeRepairNotice());
    RawDb again(dbPath());
    std::vector<std::string> paths = again.column("select path from mediaFile order by mid");
    std::vector<std::string> expected;
    for (const auto& name : files) expected.push_back(OVAlbumFiles::address(name));
    EXPECT_EQ(paths, expected);
    EXPECT_TRUE(fs::exists(album() / deleted)) << "deleting keeps the file";
}

}  // namespace
