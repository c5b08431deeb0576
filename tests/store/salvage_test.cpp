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

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/foundation/aes_on_openssl.h"
#include "app/foundation/ov_db_tool.h"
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
    void signIn(const std::string& name) {
        platform::UserDefaults::standard().setString(name, "signedUpName");
        platform::UserDefaults::standard().synchronize();
        signInAs(name);
    }

    // A store whose every table spans many pages; alice's account row is in the middle of
    // its table, with a gesture pattern. Album records name files in the album's folder, as
    // the live view saves them ("<serial>-<id>.jpg" or ".mp4"); the album's index keeps
    // when each was saved.
    void fill() {
        std::error_code ec;
        fs::remove_all(platform::AppHome::root() / "Media", ec);
        fs::create_directories(album());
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
        OVDBTool::findUserList();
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
        {"album", "mediaFile", false, [] { return OVDBTool::countMediaFile().failed; }},
        {"album list", "mediaFile", false,
         [] {
             const auto list = OVDBTool::findMediaFileListWithUserName("alice", 2, 0, 5);
             EXPECT_TRUE(list.value.empty());
             return list.failed;
         }},
        {"cameras", "cameras", false,
         [] {
             const auto list = OVDBTool::findCamerasListWithUserName("alice", 0, 100);
             EXPECT_TRUE(list.value.empty());
             return list.failed;
         }},
        {"camera lookup", "cameras", false,
         [] {
             const auto found = OVDBTool::findCameraWithSN(serial(0));
             EXPECT_EQ(found.value, "");
             return found.failed;
         }},
        {"settings", "camera_conf", false,
         [&] {
             const auto setting = OVDBTool::findDeviceSettingWithSN(lostSn);
             EXPECT_FALSE(setting.value) << "no fresh record is an answer";
             return setting.failed;
         }},
        {"shares", "share_info", false,
         [] {
             const auto list = OVDBTool::findShareInfoList();
             EXPECT_TRUE(list.value.empty());
             return list.failed;
         }},
        {"accounts", "userInfo", false,
         [] {
             const auto names = OVDBTool::findUserList();
             EXPECT_TRUE(names.value.empty());
             return names.failed;
         }},
        {"alice's account", "userInfo", true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        relaunch();
        fs::remove(dbPath());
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
        // The read that met it set the file aside as it was and carried what reads.
        const auto aside = testsupport::setAsideCopies(dbPath());
        ASSERT_EQ(aside.size(), asideBefore + 1);
        const auto notice = OVDBTool::takeRepairNotice();
        ASSERT_TRUE(notice);
        EXPECT_EQ(notice->patternReset, c.aliceRow);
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
        EXPECT_FALSE(read.failed);
        const auto& listed = read.value;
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
        EXPECT_FALSE(countRead.failed);
        const auto& counts = countRead.value;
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
        const auto user = OVDBTool::findUserInfoWithUserName("alice").value;
        ASSERT_TRUE(user);
        EXPECT_EQ(user->pattern(), c.aliceRow ? 0 : kPattern);
        EXPECT_EQ(OVDBTool::findDeviceSettingWithSN(serial(kSettings - 1)).value->versionName(),
                  std::string(c.table) == "camera_conf" &&
                          std::find(lostIds.begin(), lostIds.end(),
                                    before["camera_conf"].rbegin()->first) != lostIds.end()
                      ? std::optional<std::string>()
                      : std::optional<std::string>("v1.2." + std::to_string(kSettings - 1)));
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
    EXPECT_EQ(read.value.size(), size_t(kAlbum));
    EXPECT_FALSE(read.failed);
    EXPECT_EQ(OVDBTool::findUserInfoWithUserName("alice").value->pattern(), 0);

    // A file whose record comes only now (the live view saves the file first) is listed
    // once, as its record says.
    const std::string name = saved_.begin()->first;
    auto model = OVUserDataModel::initWithDataType(1, std::string("SN-LATE"), std::string("Late"));
    model->setFilePath("assets-library://asset/TesselOkavo/" + name);
    ASSERT_TRUE(OVDBTool::saveMediaFile(model));
    const auto listed = OVDBTool::findMediaFileListWithUserName("alice", 2, 0, 10000).value;
    EXPECT_EQ(listed.size(), size_t(kAlbum));
    EXPECT_EQ(std::count_if(listed.begin(), listed.end(),
                            [](const auto& r) { return r->title() == "Late"; }),
              1);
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
            EXPECT_TRUE(read.value.empty());
            EXPECT_TRUE(read.failed);
            EXPECT_TRUE(other.exec("rollback"));
        }
        EXPECT_TRUE(consoleCapture().contains("数据库正忙"));
        EXPECT_FALSE(consoleCapture().contains("创表失败"));
        EXPECT_FALSE(consoleCapture().contains("数据库无法读取"));
        // Let go, the store is there with its rows.
        EXPECT_EQ(OVDBTool::findMediaFileListWithUserName("alice", 2, 0, 10).value.size(), 1u);
        EXPECT_FALSE(OVDBTool::takeRepairNotice());
        EXPECT_TRUE(testsupport::setAsideCopies(dbPath()).empty());
    }
}

}  // namespace
