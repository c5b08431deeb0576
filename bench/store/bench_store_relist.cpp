// A store whose album table no longer reads, on a phone whose album holds 20,000 snapshots
// and clips, each of a camera of its own (eight of them still in the camera list): the
// store sets the file aside, carries the other tables and lists every album record again
// from its file, finding each one's account and title by its camera. The time is from
// a closed store to the end of that repair: the album's first read, which meets the
// damage, and the next operation, which repairs. The goal: under 1 s, so the repair grows
// with the album in one pass, not with its square.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/store/aes_on_openssl.h"
#include "app/store/ov_album_files.h"
#include "app/store/ov_db_tool.h"
#include "app/model/ov_device_info.h"
#include "app/model/ov_user_info.h"
#include "app/shell/ov_app_hooks.h"
#include "bench/support/app_home.h"
#include "platform/foundation/dates.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/user_defaults.h"
#include "platform/foundation/value.h"
#include "tests/store/store_test_util.h"
#include "tests/support/damaged_page.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kAccount = "alice@example.com";
constexpr int kFiles = 20000;
constexpr int kCameras = 8;
// Records the person deleted, whose files stay: the relisting skips them.
constexpr int kDeleted = 200;

struct Bench {
    fs::path home = benchsupport::benchHome("store-relist");
    fs::path damaged;
    bool ready = false;

    Bench() {
        benchsupport::startAppIn(home);
        platform::setConsoleSink([](const std::string&) {});
        OVAppHooks::install();
        ready = fill();
    }
    ~Bench() {
        OVDBTool::resetForTesting();
        fs::remove_all(home);
    }

    static std::string serial(int i) { return "TESSEL" + std::to_string(100000 + i); }

    // The cameras and the album's files as the app leaves them, then the album table's
    // page overwritten; the damaged file is kept to be put in place for every run.
    bool fill() {
        platform::UserDefaults::standard().setObject(platform::Value(std::string(kAccount)),
                                                     "signedUpName");
        OVUserInfo::resetForTesting();
        auto user = OVUserInfo::init();
        user->setSignedUpName(kAccount);
        if (!OVDBTool::saveUser(*user)) return false;
        OVDBTool::Cameras cameras;
        for (int i = 0; i < kCameras; ++i) {
            auto camera = OVDeviceInfo::init();
            camera->setSn(serial(i));
            camera->setTitle("客厅 " + std::to_string(i));
            cameras.push_back(camera);
        }
        if (!OVDBTool::saveCamerasList(cameras)) return false;
        OVDBTool::resetForTesting();

        // The library's index is written once here; saving 20,000 files one by one would
        // rewrite it each time.
        const fs::path album = OVAlbumFiles::folder();
        fs::create_directories(album);
        nlohmann::json index = nlohmann::json::object();
        std::vector<std::string> deleted;
        const double start = platform::wallNow() - 86400.0 * 365;
        for (int i = 0; i < kFiles; ++i) {
            const int type = i % 5 == 0 ? 1 : 0;
            const std::string name = OVAlbumFiles::newFileName(serial(i), type);
            std::ofstream(album / name, std::ios::binary) << "picture " << i;
            index[std::string(OVAlbumFiles::kAlbumName) + "/" + name] = start + 60.0 * i;
            if (i % (kFiles / kDeleted) == 0) deleted.push_back(OVAlbumFiles::address(name));
        }
        if (!platform::writeFileAtomically(album.parent_path() / "assets.json", index.dump()))
            return false;
        if (!OVAlbumFiles::noteDeleted(deleted)) return false;

        const fs::path store = OVDBTool::databasePath();
        testsupport::StoreFile file(store);
        const auto root = file.rootOf("mediaFile");
        if (!root || *root < 2 || !file.overwrite(*root)) return false;
        damaged = home / "damaged.sqlite";
        std::error_code ec;
        fs::rename(store, damaged, ec);
        return !ec;
    }

    // The records the repair left in the album table.
    static int64_t albumRows() {
        const auto rows =
            storetest::RawDb(OVDBTool::databasePath()).column("select count(*) from mediaFile");
        return rows.empty() ? -1 : std::stoll(rows.front());
    }

    // Everything but the damaged file and the album goes, the set-aside copies too.
    void clearStore() {
        OVDBTool::resetForTesting();
        const fs::path store = OVDBTool::databasePath();
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(store.parent_path(), ec)) {
            if (entry.path().filename().string().starts_with(store.filename().string()))
                fs::remove(entry.path(), ec);
        }
    }
};

void BM_RelistTwentyThousandAlbumFiles(benchmark::State& state) {
    static Bench b;
    if (!b.ready) {
        state.SkipWithError("the store and the album could not be made");
        return;
    }
    int64_t rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        b.clearStore();
        std::error_code ec;
        fs::copy_file(b.damaged, OVDBTool::databasePath(), ec);
        state.ResumeTiming();
        // The album's first read meets the damage; the next operation repairs the store.
        benchmark::DoNotOptimize(OVDBTool::countMediaFile().failed());
        const auto notice = OVDBTool::takeRepairNotice();
        benchmark::DoNotOptimize(notice);
        state.PauseTiming();
        rows = Bench::albumRows();
        state.ResumeTiming();
    }
    if (rows != kFiles - kDeleted) state.SkipWithError("the album was not listed again whole");
    state.counters["files"] = kFiles;
    state.counters["relisted"] = double(rows);
}
BENCHMARK(BM_RelistTwentyThousandAlbumFiles)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
