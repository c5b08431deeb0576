#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/set_aside.h"

#include "app/model/ov_device_setting.h"
#include "app/store/aes_on_openssl.h"
#include "app/store/ov_db_tool.h"
#include "app/model/ov_sharer_info.h"
#include "app/model/ov_user_data_model.h"
#include "app/shell/ov_app_hooks.h"
#include "platform/foundation/dates.h"
#include "platform/foundation/paths.h"
#include "tests/store/store_test_util.h"
#include "tests/support/app_test.h"

namespace {

using storetest::camera;
using storetest::RawDb;
using storetest::signInAs;

// The schema as installed copies have it (SQLite keeps the text without "IF NOT EXISTS").
const std::vector<std::pair<std::string, std::string>> kSchema = {
    {"db_Version", "CREATE TABLE db_Version (dbVersion varchar(255,0) PRIMARY KEY )"},
    {"cameras",
     "CREATE TABLE cameras (cid INTEGER PRIMARY KEY AUTOINCREMENT, userName varchar(255,0) NOT "
     "NULL, sn varchar(255,0) NOT NULL, createtime varchar(255,0) NOT NULL,url "
     "varchar(255,0),state INTEGER,title varchar(255,0), firmware text,description "
     "varchar(255,0),master_server varchar(255,0),relay_server varchar(255,0),location "
     "varchar(255,0),role INTEGER, mac varchar(255,0),wifisid varchar(255,0),ip "
     "varchar(255,0),owner varchar(255,0),status INTEGER,share INTEGER, common "
     "INTEGER,category varchar(255,0))"},
    {"mediaFile",
     "CREATE TABLE mediaFile (mid integer PRIMARY KEY AUTOINCREMENT, path varchar(255,0), "
     "userName varchar(255,0) NOT NULL, sn varchar(255,0) NOT NULL, createtime varchar(255,0) "
     "NOT NULL, type INTEGER,pubTitle varchar(255,0))"},
    {"userInfo",
     "CREATE TABLE userInfo (userName varchar(255,0) NOT NULL PRIMARY KEY, pushKey "
     "varchar(255,0), disturMode integer, pattern integer, createTime varchar(255,0))"},
    {"camera_conf",
     "CREATE TABLE camera_conf (sn VARCHAR(255, 0) NOT NULL PRIMARY KEY, alarm INTEGER, light "
     "INTEGER, sound INTEGER, online INTEGER,resolution INTEGER, settingID VARCHAR(255, "
     "0),offline INTEGER, checked INTEGER, inversion INTEGER, mirror INTEGER ,mute "
     "INTEGER,versionName VARCHAR(255, 0),ip VARCHAR(255, 0),mac VARCHAR(255, 0),ssid "
     "VARCHAR(255, 0),signal INTEGER)"},
    {"share_info",
     "CREATE TABLE share_info (mid integer PRIMARY KEY AUTOINCREMENT, userName varchar(255,0) "
     "NOT NULL ,sqid varchar(255,0),imgUrl varchar(255,0), nickName varchar(255,0),acceptTime "
     "varchar(255,0), lastTime varchar(255,0), shareCode varchar(255,0), totleNum INTEGER, "
     "accept INTEGER, createTime varchar(255,0))"},
};

std::string enc(const std::string& plain) {
    return AESonOpenSSL::aesEncrypt(plain).value();
}

class StoreTest : public platform::testsupport::AppTest {
  protected:
    // The record reads the store and the user-centre session as at the app's launch.
    void SetUp() override {
        AppTest::SetUp();
        OVAppHooks::install();
    }

    std::filesystem::path dbPath() const { return home() / "Documents" / "okavo.sqlite"; }

    // Closes the store and removes its file, as a fresh install.
    void wipeStore() {
        relaunch();
        storetest::removeStoreAsNewInstall(dbPath());
    }

    std::shared_ptr<OVUserDataModel> media(const std::string& user, const std::string& sn,
                                           int32_t type, const std::string& title) {
        auto m = OVUserDataModel::init();
        m->setSignedName(user);
        m->setSnCode(sn);
        m->setDataType(type);
        m->setTitle(title);
        m->setFilePath("assets-library://asset/asset.JPG?id=" + title);
        return m;
    }
};

TEST_F(StoreTest, FirstLaunchCreatesTheSixTablesAndVersionOne) {
    EXPECT_TRUE(OVDBTool::findUserList().valueOr({}).empty());
    EXPECT_TRUE(consoleCapture().contains("成功创表"));

    RawDb raw(dbPath());
    ASSERT_TRUE(raw.ok());
    for (const auto& [table, sql] : kSchema) {
        SCOPED_TRACE(table);
        auto stored = raw.column("select sql from sqlite_master where type = 'table' and name = '" +
                                 table + "'");
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_EQ(stored[0], sql);
    }
    EXPECT_EQ(raw.column("select dbVersion from db_Version"), std::vector<std::string>{"1"});
}

TEST_F(StoreTest, SecondLaunchRunsNoCreate) {
    EXPECT_FALSE(OVDBTool::findUserList().failed());
    {
        // A table missing from a versioned file stays missing: nothing is created again.
        RawDb raw(dbPath());
        ASSERT_TRUE(raw.exec("drop table share_info"));
    }
    relaunch();
    consoleCapture().clear();
    signInAs("alice");
    EXPECT_TRUE(OVDBTool::findShareInfoList().valueOr({}).empty());
    EXPECT_FALSE(consoleCapture().contains("成功创表"));
    EXPECT_FALSE(consoleCapture().contains("创表失败"));
    RawDb raw(dbPath());
    EXPECT_TRUE(raw.column("select name from sqlite_master where name = 'share_info'").empty());
    EXPECT_EQ(raw.column("select dbVersion from db_Version"), std::vector<std::string>{"1"});
}

TEST_F(StoreTest, FileWithoutVersionGetsTablesAndKeepsItsRows) {
    struct Case {
        const char* name;
        std::vector<std::string> setup;
    };
    const Case cases[] = {
        {"empty version table",
         {kSchema[0].second, kSchema[1].second,
          "insert into cameras (userName, sn, createtime) values ('u', 's', 't')"}},
        {"no version table",
         {kSchema[1].second,
          "insert into cameras (userName, sn, createtime) values ('u', 's', 't')"}},
        {"version zero",
         {kSchema[0].second, "insert into db_Version values ('0')", kSchema[1].second,
          "insert into cameras (userName, sn, createtime) values ('u', 's', 't')"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        wipeStore();
        std::filesystem::create_directories(dbPath().parent_path());
        {
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open(dbPath().c_str(), &db), SQLITE_OK);
            for (const auto& sql : c.setup) {
                ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
                    << sql;
            }
            sqlite3_close(db);
        }
        EXPECT_FALSE(OVDBTool::findUserList().failed());
        RawDb raw(dbPath());
        EXPECT_EQ(raw.column("select count(*) from sqlite_master where type = 'table' and name "
                             "!= 'sqlite_sequence'"),
                  std::vector<std::string>{"6"});
        EXPECT_EQ(raw.column("select dbVersion from db_Version order by rowid desc limit 1"),
                  std::vector<std::string>{"1"});
        EXPECT_EQ(raw.column("select sn from cameras"), std::vector<std::string>{"s"});
    }
}

TEST_F(StoreTest, GarbageFileIsKeptAsideWithALogLineAndANewStoreWorks) {
    std::filesystem::create_directories(dbPath().parent_path());
    const std::string garbage(4096, '\x5a');
    {
        std::ofstream out(dbPath(), std::ios::binary);
        out << garbage;
    }
    signInAs("alice");
    EXPECT_TRUE(OVDBTool::findUserList().valueOr({}).empty());
    EXPECT_TRUE(consoleCapture().contains("数据库无法读取，已改名为"));
    EXPECT_TRUE(consoleCapture().contains("成功创表"));

    auto user = OVUserInfo::init();
    user->setSignedUpName("alice");
    EXPECT_TRUE(OVDBTool::saveUser(*user));
    EXPECT_TRUE(OVDBTool::saveCamerasList({camera("SN1", "Door")}));
    EXPECT_EQ(OVDBTool::findCameraWithSN("SN1").valueOr({}), "SN1");
    EXPECT_TRUE(OVDBTool::saveMediaFile(media("alice", "SN1", 0, "Door")));
    EXPECT_EQ(OVDBTool::findMediaFileListWithUserName("alice", 2, 0, 10).valueOr({}).size(), 1u);
    // The file is kept as it was, under another name, for a person to look at.
    EXPECT_EQ(testsupport::setAsideCopies(dbPath()), std::vector<std::string>{garbage});
}

// A start reads no more of the store than its first statement needs, so damage shows
// where a statement meets it: at the start when the header, the schema or the file's
// length is wrong, at the first read of a table whose page is damaged. Either way the file
// is kept aside as it was, the operation that met it fails, and a new store serves the
// rest at once.
TEST_F(StoreTest, DamageIsSetAsideWhereAStatementMeetsIt) {
    struct Damage {
        const char* name;
        bool foundAtStart;
        std::function<void(std::string& bytes, RawDb& raw)> make;
    };
    const auto overwritePage = [](std::string& bytes, int64_t page, size_t from) {
        const size_t size = 4096;
        ASSERT_GE(bytes.size(), size_t(page) * size);
        for (size_t i = from; i < size; ++i) bytes[size_t(page - 1) * size + i] = '\x5a';
    };
    const Damage damages[] = {
        {"the schema page behind a sound header", true,
         [&](std::string& bytes, RawDb&) { overwritePage(bytes, 1, 100); }},
        {"cut short", true, [](std::string& bytes, RawDb&) { bytes.resize(bytes.size() - 4096); }},
        {"the album table's page", false,
         [&](std::string& bytes, RawDb& raw) {
             const auto root = raw.column(
                 "select rootpage from sqlite_master where name = "
                 "'mediaFile'");
             ASSERT_EQ(root.size(), 1u);
             overwritePage(bytes, std::stoll(root[0]), 0);
         }},
    };
    for (const auto& damage : damages) {
        SCOPED_TRACE(damage.name);
        wipeStore();
        signInAs("alice");
        auto user = OVUserInfo::init();
        user->setSignedUpName("alice");
        ASSERT_TRUE(OVDBTool::saveUser(*user));
        for (int i = 0; i < 40; ++i)
            ASSERT_TRUE(
                OVDBTool::saveMediaFile(media("alice", "SN1", 0, "Door " + std::to_string(i))));
        relaunch();
        std::string bytes = platform::readFile(dbPath()).value_or("");
        {
            RawDb raw(dbPath());
            damage.make(bytes, raw);
        }
        if (HasFatalFailure()) return;
        ASSERT_TRUE(platform::writeFileAtomically(dbPath(), bytes));
        const size_t asideBefore = testsupport::setAsideCopies(dbPath()).size();
        consoleCapture().clear();

        signInAs("alice");
        // The start reads the account list; a damaged table elsewhere does not show yet.
        // SQLite's own way in broken, the rows of the intact pages come back page by page:
        // the account's, and the album's but those of the page cut off.
        EXPECT_EQ(OVDBTool::findUserList().valueOr({}), std::vector<std::string>{"alice"});
        EXPECT_EQ(testsupport::setAsideCopies(dbPath()).size(),
                  asideBefore + (damage.foundAtStart ? 1 : 0));
        // Met by a read: the read fails as a failure, not as an empty album, and the file
        // goes aside before it answers.
        const auto met = OVDBTool::findMediaFileListWithUserName("alice", 2, 0, 100);
        // Met by a read, the album's root page leads to leaves that all read: its rows come
        // back too, after the read that failed.
        const size_t kept = damage.foundAtStart ? met.valueOr({}).size() : 40u;
        if (!damage.foundAtStart) {
            EXPECT_TRUE(met.valueOr({}).empty());
        } else if (damage.name == std::string_view("cut short")) {
            EXPECT_TRUE(kept > 0 && kept < 40u) << kept;
        } else {
            EXPECT_EQ(kept, 40u);
        }
        EXPECT_EQ(met.failed(), !damage.foundAtStart);
        EXPECT_EQ(testsupport::setAsideCopies(dbPath()).size(), asideBefore + 1);

        // From the next operation on, a new store takes what is saved.
        EXPECT_TRUE(OVDBTool::saveMediaFile(media("alice", "SN1", 1, "Gate")));
        const auto listed = OVDBTool::findMediaFileListWithUserName("alice", 2, 0, 100).valueOr({});
        ASSERT_EQ(listed.size(), kept + 1);
        EXPECT_EQ(listed[0]->title(), "Gate");
        EXPECT_TRUE(consoleCapture().contains("数据库无法读取，已改名为 " + dbPath().string() +
                                              ".damaged-"));
        const auto aside = testsupport::setAsideCopies(dbPath());
        EXPECT_EQ(aside.size(), asideBefore + 1);
        EXPECT_NE(std::find(aside.begin(), aside.end(), bytes), aside.end())
            << "the damaged file is kept as it was";
        relaunch();
        signInAs("alice");
        EXPECT_EQ(OVDBTool::findMediaFileListWithUserName("alice", 2, 0, 100).valueOr({}).size(),
                  kept + 1);
    }
}

TEST_F(StoreTest, EveryOperationRoundTripsAndEncryptedColumnsAreUnreadableInTheFile) {
    signInAs("alice@example.com");
    auto user = OVUserInfo::init();
    user->setSignedUpName("alice@example.com");
    user->setPushKey("push-key-123");
    user->setPattern(14789);
    user->setIsOpenDisturb(true);
    ASSERT_TRUE(OVDBTool::saveUser(*user));
    auto back = OVDBTool::findUserInfoWithUserName("alice@example.com").valueOr({});
    ASSERT_TRUE(back);
    EXPECT_EQ(back->signedUpName(), "alice@example.com");
    EXPECT_EQ(back->pushKey(), "push-key-123");
    EXPECT_EQ(back->pattern(), 14789);
    EXPECT_TRUE(back->isOpenDisturb());
    EXPECT_EQ(OVDBTool::findUserList().valueOr({}), std::vector<std::string>{"alice@example.com"});

    ASSERT_TRUE(
        OVDBTool::saveCamerasList({camera("SN-OWN-1", "Door"), camera("SN-SHARED", "Gate", 1)}));
    auto cams = OVDBTool::findCamerasListWithUserName("alice@example.com", 0, 1).valueOr({});
    ASSERT_EQ(cams.size(), 2u);  // index and count are not applied
    EXPECT_EQ(cams[0]->sn(), "SN-OWN-1");
    EXPECT_EQ(cams[0]->title(), "Door");
    EXPECT_EQ(cams[0]->location(), "客厅");
    EXPECT_EQ(cams[0]->state(), 1);
    EXPECT_EQ(cams[0]->role(), 0);
    EXPECT_EQ(cams[0]->share(), 2);
    EXPECT_EQ(cams[0]->status(), 4);
    EXPECT_TRUE(cams[0]->common());
    EXPECT_EQ(cams[1]->sn(), "SN-SHARED");
    EXPECT_EQ(OVDBTool::findCameraWithSN("SN-SHARED").valueOr({}), "SN-SHARED");

    cams[0]->setTitle("Front door");
    cams[0]->setState(0);
    ASSERT_TRUE(OVDBTool::updateCamera(cams[0]));
    EXPECT_EQ(
        OVDBTool::findCamerasListWithUserName("alice@example.com", 0, 0).valueOr({})[0]->title(),
        "Front door");

    auto setting = std::make_shared<OVDeviceSetting>();
    setting->setSn("SN-OWN-1");
    setting->setAlarm(1);
    setting->setLight(1);
    setting->setSound(5000000000);
    setting->setOnline(1);
    setting->setCheck(1);
    setting->setResolution(2);
    setting->setMirror(1);
    setting->setMute(true);
    setting->setSignal(-67);
    setting->setVersionName("V2.1.0");
    setting->setIp("192.168.1.23");
    setting->setMac("AA:BB:CC:DD:EE:FF");
    setting->setSsid("HomeNet");
    ASSERT_TRUE(OVDBTool::saveDeviceSetting(setting));
    auto s = OVDBTool::findDeviceSettingWithSN("SN-OWN-1").valueOr({})->snapshot();
    auto want = setting->snapshot();
    EXPECT_EQ(s.sn, want.sn);
    EXPECT_EQ(s.alarm, 1);
    EXPECT_EQ(s.light, 1);
    EXPECT_EQ(s.sound, 5000000000);
    EXPECT_EQ(s.online, 1);
    EXPECT_EQ(s.offline, 0);
    EXPECT_EQ(s.check, 1);
    EXPECT_EQ(s.resolution, 2);
    EXPECT_EQ(s.mirror, 1);
    EXPECT_TRUE(s.mute);
    EXPECT_EQ(s.signal, -67);
    EXPECT_EQ(s.versionName, want.versionName);
    EXPECT_EQ(s.ip, want.ip);
    EXPECT_EQ(s.mac, want.mac);
    EXPECT_EQ(s.ssid, want.ssid);

    ASSERT_TRUE(OVDBTool::saveMediaFile(media("alice@example.com", "SN-GONE", 0, "Porch")));
    ASSERT_TRUE(OVDBTool::saveMediaFile(media("alice@example.com", "SN-GONE", 1, "Porch")));
    auto records =
        OVDBTool::findMediaFileListWithUserName("alice@example.com", 2, 0, 10).valueOr({});
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]->dataType(), 1);
    EXPECT_EQ(records[0]->title(), "Porch");
    EXPECT_EQ(records[0]->filePath(), "assets-library://asset/asset.JPG?id=Porch");
    EXPECT_EQ(records[0]->createDate(), platform::formatDate(platform::wallNow(), "yyyy-MM-dd"));
    EXPECT_FALSE(records[0]->signedName());
    EXPECT_FALSE(records[0]->snCode());
    platform::Dict counts = OVDBTool::countMediaFile().valueOr({});
    EXPECT_EQ(counts["photoCount"].integerValue(), 1);
    EXPECT_EQ(counts["videoCount"].integerValue(), 1);

    auto member = OVSharerInfo::init();
    member->setSqid("98765");
    member->setNickName("Bob");
    member->setImgUrl("http://img/bob.png");
    member->setAcceptTime("2015-05-01 10:00:00");
    member->setLastTime("2015-05-30 21:00:00");
    member->setShareCode("SHARE-1");
    member->setAccept(1);
    member->setTotleNum(12);
    ASSERT_TRUE(OVDBTool::saveShareinfoList({member, OVSharerInfo::initWithShareCode("SHARE-2")}));
    auto shares = OVDBTool::findShareInfoList().valueOr({});
    ASSERT_EQ(shares.size(), 2u);
    EXPECT_EQ(shares[0]->sqid(), "98765");
    EXPECT_EQ(shares[0]->nickName(), "Bob");
    EXPECT_EQ(shares[0]->imgUrl(), "http://img/bob.png");
    EXPECT_EQ(shares[0]->acceptTime(), "2015-05-01 10:00:00");
    EXPECT_EQ(shares[0]->lastTime(), "2015-05-30 21:00:00");
    EXPECT_EQ(shares[0]->shareCode(), "SHARE-1");
    EXPECT_EQ(shares[0]->accept(), 1);
    EXPECT_EQ(shares[0]->totleNum(), 12);
    EXPECT_EQ(shares[1]->shareCode(), "SHARE-2");
    EXPECT_EQ(shares[1]->accept(), 0);

    // What a person reading the file sees: the cipher's output, never the clear text.
    RawDb raw(dbPath());
    struct Column {
        const char* sql;
        std::vector<std::string> plain;
    };
    const Column encrypted[] = {
        {"select userName from userInfo", {"alice@example.com"}},
        {"select pushKey from userInfo", {"push-key-123"}},
        {"select userName from cameras order by cid", {"alice@example.com", "alice@example.com"}},
        {"select sn from cameras order by cid", {"SN-OWN-1", "SN-SHARED"}},
        {"select userName from mediaFile order by mid", {"alice@example.com", "alice@example.com"}},
        {"select sn from mediaFile order by mid", {"SN-GONE", "SN-GONE"}},
        {"select sn from camera_conf", {"SN-OWN-1"}},
        {"select ip from camera_conf", {"192.168.1.23"}},
        {"select mac from camera_conf", {"AA:BB:CC:DD:EE:FF"}},
        {"select userName from share_info order by mid",
         {"alice@example.com", "alice@example.com"}},
        {"select sqid from share_info where mid = 1", {"98765"}},
        {"select shareCode from share_info order by mid", {"SHARE-1", "SHARE-2"}},
    };
    for (const auto& c : encrypted) {
        SCOPED_TRACE(c.sql);
        std::vector<std::string> stored = raw.column(c.sql);
        std::vector<std::string> expected;
        for (const auto& p : c.plain) expected.push_back(enc(p));
        EXPECT_EQ(stored, expected);
    }
    auto bytes = platform::readFile(dbPath()).value();
    for (const char* secret : {"alice@example.com", "push-key-123", "SN-OWN-1", "SHARE-1", "98765",
                               "192.168.1.23", "AA:BB:CC:DD:EE:FF"}) {
        EXPECT_EQ(bytes.find(secret), std::string::npos) << secret;
    }

    // Deletions.
    ASSERT_TRUE(OVDBTool::deleteShareInfoWithShareCode("SHARE-2"));
    EXPECT_EQ(OVDBTool::findShareInfoList().valueOr({}).size(), 1u);
    ASSERT_TRUE(OVDBTool::deleteShareInfo());
    EXPECT_TRUE(OVDBTool::findShareInfoList().valueOr({}).empty());
    ASSERT_TRUE(OVDBTool::deleteMedaFile({records[0]->modelID(), records[1]->modelID()}));
    EXPECT_TRUE(
        OVDBTool::findMediaFileListWithUserName("alice@example.com", 2, 0, 10).valueOr({}).empty());
    ASSERT_TRUE(OVDBTool::delteCamerasWithSn("SN-SHARED"));
    EXPECT_EQ(OVDBTool::findCameraWithSN("SN-SHARED").valueOr({}), "");
    ASSERT_TRUE(OVDBTool::delteCameras());
    EXPECT_TRUE(
        OVDBTool::findCamerasListWithUserName("alice@example.com", 0, 100).valueOr({}).empty());
}

// The edge cases, one row each, each on a fresh store.
TEST_F(StoreTest, EdgeCases) {
    struct Case {
        const char* name;
        std::function<void()> check;
    };
    const Case cases[] = {
        {"apostrophes in names, titles and nicknames",
         [&] {
             signInAs("o'brien");
             auto u = OVUserInfo::init();
             u->setSignedUpName("o'brien");
             u->setPushKey("k'ey");
             ASSERT_TRUE(OVDBTool::saveUser(*u));
             EXPECT_EQ(OVDBTool::findUserInfoWithUserName("o'brien").valueOr({})->pushKey(),
                       "k'ey");
             EXPECT_EQ(OVDBTool::findUserList().valueOr({}), std::vector<std::string>{"o'brien"});
             auto c = camera("SN'1", "Tom's door'); drop table cameras; --");
             c->setLocation("Kid's room");
             ASSERT_TRUE(OVDBTool::saveCamerasList({c}));
             auto back = OVDBTool::findCamerasListWithUserName("o'brien", 0, 10).valueOr({});
             ASSERT_EQ(back.size(), 1u);
             EXPECT_EQ(back[0]->sn(), "SN'1");
             EXPECT_EQ(back[0]->title(), "Tom's door'); drop table cameras; --");
             EXPECT_EQ(back[0]->location(), "Kid's room");
             auto sharer = OVSharerInfo::initWithShareCode("c'ode");
             sharer->setNickName("D'Arcy");
             ASSERT_TRUE(OVDBTool::saveShareInfo(sharer));
             EXPECT_EQ(OVDBTool::findShareInfoList().valueOr({}).at(0)->nickName(), "D'Arcy");
             ASSERT_TRUE(OVDBTool::deleteShareInfoWithShareCode("c'ode"));
             EXPECT_TRUE(OVDBTool::findShareInfoList().valueOr({}).empty());
         }},
        {"album newest first with a stepped clock, then paging",
         [&] {
             for (int i = 0; i < 45; ++i) {
                 ASSERT_TRUE(OVDBTool::saveMediaFile(
                     media("alice", "SN1", i % 2, "shot" + std::to_string(i))));
                 advance(61);  // a minute and a second later each time
             }
             auto page = OVDBTool::findMediaFileListWithUserName("alice", 2, 20, 20).valueOr({});
             ASSERT_EQ(page.size(), 20u);
             // The 21st to 40th newest: shot24 down to shot5.
             for (size_t i = 0; i < page.size(); ++i) {
                 EXPECT_EQ(page[i]->title(), "shot" + std::to_string(24 - i));
             }
             auto clips = OVDBTool::findMediaFileListWithUserName("alice", 1, 0, 3).valueOr({});
             ASSERT_EQ(clips.size(), 3u);
             EXPECT_EQ(clips[0]->title(), "shot43");
             EXPECT_EQ(clips[2]->title(), "shot39");
             EXPECT_EQ(
                 OVDBTool::findMediaFileListWithUserName("alice", 2, 40, 20).valueOr({}).size(),
                 5u);
             EXPECT_EQ(OVDBTool::findMediaFileListWithUserName("alice", 0, 0, 2147483647)
                           .valueOr({})
                           .size(),
                       23u);
             EXPECT_TRUE(
                 OVDBTool::findMediaFileListWithUserName("alice", 3, 0, 20).valueOr({}).empty());
             EXPECT_TRUE(
                 OVDBTool::findMediaFileListWithUserName("bob", 2, 0, 20).valueOr({}).empty());
         }},
        {"records saved within one second stay newest first",
         [&] {
             for (int i = 0; i < 5; ++i) {
                 ASSERT_TRUE(OVDBTool::saveMediaFile(media("alice", "SN1", 0, std::to_string(i))));
             }
             auto all = OVDBTool::findMediaFileListWithUserName("alice", 2, 0, 10).valueOr({});
             ASSERT_EQ(all.size(), 5u);
             EXPECT_EQ(all.front()->title(), "4");
             EXPECT_EQ(all.back()->title(), "0");
         }},
        {"an empty delete runs nothing and answers no",
         [&] {
             ASSERT_TRUE(OVDBTool::saveMediaFile(media("alice", "SN1", 0, "kept")));
             EXPECT_FALSE(OVDBTool::deleteMedaFile({}));
             EXPECT_EQ(
                 OVDBTool::findMediaFileListWithUserName("alice", 2, 0, 10).valueOr({}).size(), 1u);
         }},
        {"a setting never saved gives a fresh record, no serial number gives none",
         [&] {
             auto s = OVDBTool::findDeviceSettingWithSN("NEVER").valueOr({});
             ASSERT_TRUE(s);
             EXPECT_FALSE(s->sn());
             EXPECT_EQ(s->light(), 0);
             EXPECT_FALSE(OVDBTool::findDeviceSettingWithSN(std::nullopt).valueOr({}));
         }},
        {"an account without a row gives a fresh record; no name gives none",
         [&] {
             auto u = OVDBTool::findUserInfoWithUserName("nobody").valueOr({});
             ASSERT_TRUE(u);
             EXPECT_EQ(u->signedUpName(), "nobody");
             EXPECT_EQ(u->pattern(), 0);
             EXPECT_FALSE(u->isOpenDisturb());
             EXPECT_FALSE(u->pushKey());
             EXPECT_FALSE(OVDBTool::findUserInfoWithUserName(std::nullopt).valueOr({}));
         }},
        {"logins as A, B, A list A before B",
         [&] {
             for (const char* name : {"A", "B", "A"}) {
                 auto u = OVUserInfo::init();
                 u->setSignedUpName(std::string(name));
                 ASSERT_TRUE(OVDBTool::saveUser(*u));
             }
             EXPECT_EQ(OVDBTool::findUserList().valueOr({}), (std::vector<std::string>{"A", "B"}));
         }},
        {"saving a stored camera again replaces only this account's row",
         [&] {
             // Both accounts have the camera; alice binds it again, then accepts it shared.
             signInAs("bob");
             ASSERT_TRUE(
                 OVDBTool::saveCamerasList({camera("SN9", "Bob's"), camera("SN8", "Hall")}));
             signInAs("alice");
             ASSERT_TRUE(OVDBTool::saveCamera(camera("SN9", "Old")));
             ASSERT_TRUE(OVDBTool::saveCamera(camera("SN9", "New")));
             ASSERT_TRUE(OVDBTool::saveCamera(camera("SN9", "Shared", 1)));
             RawDb raw(dbPath());
             using Rows = std::vector<std::vector<std::string>>;
             EXPECT_EQ(raw.rows("select userName, title, role from cameras where sn = '" +
                                enc("SN9") + "' order by cid"),
                       (Rows{{enc("bob"), "Bob's", "0"}, {enc("alice"), "Shared", "1"}}));
             auto bobs = OVDBTool::findCamerasListWithUserName("bob", 0, 10).valueOr({});
             ASSERT_EQ(bobs.size(), 2u);
             EXPECT_EQ(bobs[0]->title(), "Bob's");
             EXPECT_EQ(bobs[1]->title(), "Hall");
         }},
        {"a clip shows its camera's current title",
         [&] {
             ASSERT_TRUE(OVDBTool::saveCamerasList({camera("SN5", "Garden")}));
             ASSERT_TRUE(OVDBTool::saveMediaFile(media("alice", "SN5", 1, "Old name")));
             auto c = camera("SN5", "Back garden");
             ASSERT_TRUE(OVDBTool::updateCamera(c));
             EXPECT_EQ(OVDBTool::findMediaFileListWithUserName("alice", 1, 0, 1)
                           .valueOr({})
                           .at(0)
                           ->title(),
                       "Back garden");
         }},
        {"a column that does not decrypt reads as no value",
         [&] {
             ASSERT_TRUE(OVDBTool::saveCamerasList({camera("SN1", "Door"), camera("SN2", "Gate")}));
             auto setting = std::make_shared<OVDeviceSetting>();
             setting->setSn("SN1");
             setting->setIp("10.0.0.2");
             ASSERT_TRUE(OVDBTool::saveDeviceSetting(setting));
             {
                 RawDb raw(dbPath());
                 // Not Base64; a whole block of the wrong key; a length that is no block.
                 ASSERT_TRUE(raw.exec("update cameras set sn = '%%%' where title = 'Door'"));
                 ASSERT_TRUE(
                     raw.exec("update cameras set sn = 'AAAAAAAAAAAAAAAAAAAAAA==' where "
                              "title = 'Gate'"));
                 ASSERT_TRUE(raw.exec("update camera_conf set ip = 'QUJD'"));
             }
             auto cams = OVDBTool::findCamerasListWithUserName("alice", 0, 10).valueOr({});
             ASSERT_EQ(cams.size(), 2u);
             EXPECT_FALSE(cams[0]->sn());
             EXPECT_FALSE(cams[1]->sn());
             auto back = OVDBTool::findDeviceSettingWithSN("SN1").valueOr({});
             EXPECT_EQ(back->sn(), "SN1");
             EXPECT_FALSE(back->ip());
         }},
        {"a saved pattern keeps the row's push key and do-not-disturb flag",
         [&] {
             auto stored = OVUserInfo::init();
             stored->setSignedUpName("alice");
             stored->setPushKey("key");
             stored->setIsOpenDisturb(true);
             ASSERT_TRUE(OVDBTool::saveUser(*stored));
             // A record that knows neither, as after a launch with a kept session.
             auto session = OVUserInfo::init();
             session->setSignedUpName("alice");
             session->setPattern(1598);
             ASSERT_TRUE(OVDBTool::saveUserPattern(*session));
             auto back = OVDBTool::findUserInfoWithUserName("alice").valueOr({});
             EXPECT_EQ(back->pattern(), 1598);
             EXPECT_TRUE(back->isOpenDisturb());
             EXPECT_EQ(back->pushKey(), "key");
             // An account without a row gets the whole record.
             auto fresh = OVUserInfo::init();
             fresh->setSignedUpName("bob");
             fresh->setPattern(2589);
             fresh->setIsOpenDisturb(true);
             ASSERT_TRUE(OVDBTool::saveUserPattern(*fresh));
             auto bob = OVDBTool::findUserInfoWithUserName("bob").valueOr({});
             EXPECT_EQ(bob->pattern(), 2589);
             EXPECT_TRUE(bob->isOpenDisturb());
             EXPECT_EQ(OVDBTool::findUserList().valueOr({}),
                       (std::vector<std::string>{"bob", "alice"}));
             EXPECT_FALSE(OVDBTool::saveUserPattern(*OVUserInfo::init()));
         }},
        {"empty lists and absent records are refused",
         [&] {
             EXPECT_FALSE(OVDBTool::saveCamerasList({}));
             EXPECT_FALSE(OVDBTool::saveShareinfoList({}));
             EXPECT_FALSE(OVDBTool::saveCamera(nullptr));
             EXPECT_FALSE(OVDBTool::updateCamera(nullptr));
             EXPECT_FALSE(OVDBTool::saveMediaFile(nullptr));
             EXPECT_FALSE(OVDBTool::saveDeviceSetting(nullptr));
             EXPECT_FALSE(OVDBTool::saveShareInfo(nullptr));
             auto nameless = OVUserInfo::init();
             EXPECT_FALSE(OVDBTool::saveUser(*nameless));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        wipeStore();
        signInAs("alice");
        c.check();
    }
}

// A write of several rows lands whole or not at all.
TEST_F(StoreTest, ABadRowIsSkippedAndOnlyAListOfBadRowsKeepsWhatWasStored) {
    signInAs("alice");
    ASSERT_TRUE(OVDBTool::replaceCamerasList({camera("SN1", "One"), camera("SN2", "Two")}));
    auto broken = camera("", "Broken");
    broken->setSn(std::nullopt);  // a camera without a serial number cannot be stored
    auto sns = [] {
        std::vector<std::string> out;
        for (const auto& c : OVDBTool::findCamerasListWithUserName("alice", 0, 100).valueOr({})) {
            out.push_back(c->sn().value_or("-"));
        }
        std::sort(out.begin(), out.end());
        return out;
    };

    // Nothing of the list can be stored: the old list stays.
    consoleCapture().clear();
    EXPECT_FALSE(OVDBTool::replaceCamerasList({broken, nullptr}));
    EXPECT_EQ(sns(), (std::vector<std::string>{"SN1", "SN2"}));
    EXPECT_EQ(consoleCapture().count("插入失败1"), 2u);

    // One bad row: it is logged and skipped, the rest lands, and the answer says so.
    consoleCapture().clear();
    EXPECT_FALSE(OVDBTool::replaceCamerasList({camera("SN3", "Three"), broken}));
    EXPECT_EQ(sns(), (std::vector<std::string>{"SN3"}));
    EXPECT_EQ(consoleCapture().count("插入失败1"), 1u);
    EXPECT_FALSE(OVDBTool::saveCamerasList({broken, camera("SN4", "Four")}));
    EXPECT_EQ(sns(), (std::vector<std::string>{"SN3", "SN4"}));
    EXPECT_FALSE(OVDBTool::saveCamerasList({broken}));
    EXPECT_EQ(sns(), (std::vector<std::string>{"SN3", "SN4"}));

    ASSERT_TRUE(OVDBTool::replaceCamerasList({camera("SN3", "Three")}));
    EXPECT_EQ(sns(), (std::vector<std::string>{"SN3"}));

    ASSERT_TRUE(OVDBTool::replaceShareInfoList({OVSharerInfo::initWithShareCode("A")}));
    EXPECT_FALSE(OVDBTool::replaceShareInfoList({nullptr}));
    ASSERT_EQ(OVDBTool::findShareInfoList().valueOr({}).size(), 1u);
    EXPECT_FALSE(OVDBTool::replaceShareInfoList({nullptr, OVSharerInfo::initWithShareCode("B")}));
    auto shares = OVDBTool::findShareInfoList().valueOr({});
    ASSERT_EQ(shares.size(), 1u);
    EXPECT_EQ(shares[0]->shareCode(), "B");
}

// The main thread writes while a worker reads, for a second: nothing is lost and a
// reader never sees half a list.
TEST_F(StoreTest, WriterAndReaderOnTwoThreadsLoseNothing) {
    signInAs("alice");
    auto list = [](int generation) {
        OVDBTool::Cameras cams;
        for (int i = 0; i < 10; ++i) {
            cams.push_back(camera("SN" + std::to_string(i), "gen" + std::to_string(generation)));
        }
        return cams;
    };
    ASSERT_TRUE(OVDBTool::replaceCamerasList(list(0)));

    std::atomic<bool> stop{false};
    std::atomic<int> badReads{0};
    std::atomic<int> reads{0};
    std::thread reader([&] {
        int64_t lastCount = 0;
        while (!stop.load()) {
            auto cams = OVDBTool::findCamerasListWithUserName("alice", 0, 100).valueOr({});
            bool whole = cams.size() == 10 &&
                         std::all_of(cams.begin(), cams.end(),
                                     [&](const auto& c) { return c->title() == cams[0]->title(); });
            int64_t count = OVDBTool::countMediaFile().valueOr({})["photoCount"].integerValue();
            if (!whole || count < lastCount) ++badReads;
            lastCount = count;
            ++reads;
        }
    });

    int written = 0;
    // A second of writing, and on until the reader has read amid the writes, however few
    // turns a loaded machine gives it.
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + std::chrono::seconds(1);
    const auto limit = Clock::now() + std::chrono::seconds(20);
    for (int generation = 1; (Clock::now() < until || reads.load() < 2) && Clock::now() < limit;
         ++generation) {
        ASSERT_TRUE(OVDBTool::replaceCamerasList(list(generation)));
        ASSERT_TRUE(OVDBTool::saveMediaFile(media("alice", "SN1", 0, "shot")));
        ++written;
    }
    stop = true;
    reader.join();

    EXPECT_EQ(badReads.load(), 0);
    EXPECT_GE(reads.load(), 2);
    EXPECT_EQ(OVDBTool::countMediaFile().valueOr({})["photoCount"].integerValue(), written);
    EXPECT_EQ(OVDBTool::findCamerasListWithUserName("alice", 0, 100).valueOr({}).size(), 10u);
}

}  // namespace
