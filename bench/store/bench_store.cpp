// Saving a list of 1,000 cameras and reading it back, as the camera list does after each
// fetch (replace the signed-in user's list, then load it). The baseline writes and reads
// the same 1,000 rows through SQLite directly, clear text and one transaction, so the
// figure reads as the cost of records, encryption and the store's locking on top.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/model/ov_device_info.h"
#include "app/model/ov_user_data_model.h"
#include "app/store/ov_db_tool.h"
#include "app/model/ov_user_info.h"
#include "app/shell/ov_app_hooks.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"

namespace {

constexpr int kCameras = 1000;

struct Home {
    std::filesystem::path root;
    Home() {
        root = std::filesystem::temp_directory_path() /
               ("okavo-bench-store-" + std::to_string(getpid()));
        std::filesystem::create_directories(root);
        platform::AppHome::setRoot(root);
        // The console would otherwise measure the terminal.
        platform::setConsoleSink([](const std::string&) {});
        OVAppHooks::install();
    }
    ~Home() { std::filesystem::remove_all(root); }
};

Home& home() {
    static Home h;
    return h;
}

OVDBTool::Cameras makeCameras() {
    OVDBTool::Cameras cams;
    for (int i = 0; i < kCameras; ++i) {
        auto c = OVDeviceInfo::init();
        c->setSn("TESSEL" + std::to_string(100000 + i));
        c->setTitle("Camera " + std::to_string(i));
        c->setLocation("客厅");
        c->setState(i % 2);
        c->setRole(i % 3 == 0 ? 1 : 0);
        c->setShare(0);
        c->setStatus(0);
        c->setCommon(i % 5 == 0);
        cams.push_back(c);
    }
    return cams;
}

void BM_Baseline_RawSqliteWriteAndRead(benchmark::State& state) {
    std::filesystem::path path = home().root / "baseline.sqlite";
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db,
                 "CREATE TABLE IF NOT EXISTS cameras (cid INTEGER PRIMARY KEY AUTOINCREMENT, "
                 "userName text NOT NULL, sn text NOT NULL, title text, location text, state "
                 "INTEGER, role INTEGER, share INTEGER, common INTEGER, status INTEGER, createtime "
                 "text)",
                 nullptr, nullptr, nullptr);
    for (auto _ : state) {
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "delete from cameras where userName = 'alice'", nullptr, nullptr, nullptr);
        sqlite3_stmt* ins = nullptr;
        sqlite3_prepare_v2(db,
                           "insert into cameras (userName, sn, title, location, state, role, "
                           "share, common, status, createtime) values (?,?,?,?,?,?,?,?,?,?)",
                           -1, &ins, nullptr);
        for (int i = 0; i < kCameras; ++i) {
            std::string sn = "TESSEL" + std::to_string(100000 + i);
            std::string title = "Camera " + std::to_string(i);
            sqlite3_bind_text(ins, 1, "alice", -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(ins, 2, sn.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(ins, 3, title.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(ins, 4, "客厅", -1, SQLITE_TRANSIENT);
            for (int k = 5; k <= 9; ++k) sqlite3_bind_int64(ins, k, i % 2);
            sqlite3_bind_text(ins, 10, "2015-06-01 00:00:00", -1, SQLITE_TRANSIENT);
            sqlite3_step(ins);
            sqlite3_reset(ins);
        }
        sqlite3_finalize(ins);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);

        sqlite3_stmt* sel = nullptr;
        sqlite3_prepare_v2(db,
                           "select userName, sn, title, location, state, role, share, common, "
                           "status, createtime from cameras where userName = 'alice' order by role "
                           "asc, createtime desc",
                           -1, &sel, nullptr);
        std::vector<std::string> sns;
        while (sqlite3_step(sel) == SQLITE_ROW) {
            sns.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(sel, 1)));
        }
        sqlite3_finalize(sel);
        if (sns.size() != size_t(kCameras)) state.SkipWithError("lost rows");
        benchmark::DoNotOptimize(sns);
    }
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * kCameras);
}
BENCHMARK(BM_Baseline_RawSqliteWriteAndRead)->Unit(benchmark::kMillisecond);

void BM_Store_Save1000CamerasAndReadBack(benchmark::State& state) {
    home();
    OVUserInfo::sharedUser().setSignedUpName(std::string("alice"));
    OVDBTool::Cameras cams = makeCameras();
    for (auto _ : state) {
        if (!OVDBTool::replaceCamerasList(cams)) state.SkipWithError("save failed");
        auto back = OVDBTool::findCamerasListWithUserName(std::string("alice"), 0, 100).valueOr({});
        if (back.size() != size_t(kCameras)) state.SkipWithError("lost cameras");
        benchmark::DoNotOptimize(back);
    }
    state.SetItemsProcessed(state.iterations() * kCameras);
}
BENCHMARK(BM_Store_Save1000CamerasAndReadBack)->Unit(benchmark::kMillisecond);

// One album record saved after another, as snapshots are, on a store of 1,000 and of 300,000
// album records. Each save changes the file, and the next save's statement is bounded by the
// pages of the album's tree: the pages the store's own writes add are added to the counts
// instead of counting the tree again, so the two figures stay close. The third case has
// another connection write beside each save, which makes each save count the tree again, as
// every save did before. "pages_MB" is the album's tree.
void BM_Store_SaveOneAlbumRecord(benchmark::State& state) {
    home();
    const int64_t rows = state.range(0);
    const std::string name = "alice";
    OVUserInfo::sharedUser().setSignedUpName(name);
    OVDBTool::resetForTesting();
    std::filesystem::remove(OVDBTool::databasePath());
    const auto record = [](int64_t i) {
        auto m =
            OVUserDataModel::initWithDataType(0, std::string("TESSEL100001"), std::string("Door"));
        m->setFilePath("assets-library://asset/TesselOkavo/" + std::to_string(i) + ".jpg");
        return m;
    };
    if (!OVDBTool::saveMediaFile(record(0))) state.SkipWithError("save failed");
    OVDBTool::resetForTesting();
    {
        // The rows as the store writes them, in one transaction.
        sqlite3* db = nullptr;
        sqlite3_open(OVDBTool::databasePath().c_str(), &db);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* ins = nullptr;
        sqlite3_prepare_v2(db,
                           "insert into mediaFile (userName, sn, pubTitle, path, type, createtime) "
                           "select userName, sn, pubTitle, path || ?1, type, createtime from "
                           "mediaFile where mid = 1",
                           -1, &ins, nullptr);
        for (int64_t i = 1; i < rows; ++i) {
            sqlite3_bind_int64(ins, 1, i);
            sqlite3_step(ins);
            sqlite3_reset(ins);
        }
        sqlite3_finalize(ins);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    OVUserInfo::sharedUser().setSignedUpName(name);
    int64_t saved = rows;
    // The first save counts the album's pages once.
    if (!OVDBTool::saveMediaFile(record(++saved))) state.SkipWithError("save failed");
    // With a second argument of 1 another connection writes a row beside each save, as a
    // person with the sqlite3 tool might: the album's tree is then counted again at each
    // save, which is what every save cost before.
    sqlite3* other = nullptr;
    if (state.range(1)) sqlite3_open(OVDBTool::databasePath().c_str(), &other);
    for (auto _ : state) {
        if (other)
            sqlite3_exec(other, "insert or replace into db_Version (dbVersion) values ('1')",
                         nullptr, nullptr, nullptr);
        if (!OVDBTool::saveMediaFile(record(++saved))) state.SkipWithError("save failed");
    }
    sqlite3_close(other);
    sqlite3* db = nullptr;
    sqlite3_open(OVDBTool::databasePath().c_str(), &db);
    sqlite3_stmt* pages = nullptr;
    int64_t bytes = 0;
    if (sqlite3_prepare_v2(db, "select count(*) * 4096 from dbstat where name = 'mediaFile'", -1,
                           &pages, nullptr) == SQLITE_OK &&
        sqlite3_step(pages) == SQLITE_ROW)
        bytes = sqlite3_column_int64(pages, 0);
    sqlite3_finalize(pages);
    sqlite3_close(db);
    state.counters["rows"] = double(saved);
    state.counters["pages_MB"] = double(bytes) / (1 << 20);
}
BENCHMARK(BM_Store_SaveOneAlbumRecord)
    ->Args({1000, 0})
    ->Args({300000, 0})
    ->Args({300000, 1})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

}  // namespace

BENCHMARK_MAIN();
