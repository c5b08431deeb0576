// The repair of a damaged store: 300,000 album rows, one page of their table overwritten
// (the first leaf, a middle leaf, or an interior page below the root) or page 1 (the header
// and the schema: SQLite's own way in), the album's folder empty. Each iteration times the
// operation that sets the file aside and carries every row that still reads into a new
// store moved into its place, and measures how far the process's peak memory rose above
// what it held before, next to the same for that operation on the intact store.
//
// And a crafted store: a camera table whose root leads through two added interior levels to
// its one leaf, hundreds of times at each, in a file padded with zeroes to 20 MB, 200 MB or
// 2 GB, with intact settings, album and accounts tables. Each iteration times the first read,
// of the camera list, which meets the loop and has the store repaired before it answers, and
// counts the rows carried; next to it, the same read on the store before the loop and the
// padding. The page reader alone is timed over the same files, next to the time their bytes
// take to read at all.
//
// And the page reader over a crafted file of interior pages whose children all lie past the
// file's end, each child's rows on a leaf of its own: each of those missing pages is judged
// against the trees of its table. Its time is shown beside the reader's own count of its
// work: a judging that is not counted shows as a time per step far above the others'.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/store/aes_on_openssl.h"
#include "app/store/ov_db_page_reader.h"
#include "app/store/ov_db_salvage.h"
#include "app/store/ov_db_tool.h"
#include "app/store/sqlite_db.h"
#include "app/shell/ov_app_hooks.h"
#include "bench/support/album_rows.h"
#include "bench/support/app_home.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "tests/store/store_test_util.h"
#include "app/model/ov_device_setting.h"
#include "app/model/ov_user_info.h"
#include "tests/support/damaged_page.h"
#include "tests/support/looping_tree.h"
#include "tests/support/page_file.h"
#include "tests/support/set_aside.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRows = 300000;

struct Bench {
    fs::path home = benchsupport::benchHome("store-repair");
    // The store with its rows, before any damage.
    fs::path pristine;
    Bench() {
        benchsupport::startAppIn(home);
        platform::setConsoleSink([](const std::string&) {});
        OVAppHooks::install();
        if (OVDBTool::findUserList().failed()) std::abort();
        OVDBTool::resetForTesting();
        if (!benchsupport::insertAlbumRows("alice", kRows)) std::abort();
        pristine = home / "pristine.sqlite";
        fs::copy_file(OVDBTool::databasePath(), pristine, fs::copy_options::overwrite_existing);
    }
    ~Bench() {
        OVDBTool::resetForTesting();
        std::error_code ec;
        fs::remove_all(home, ec);
    }
};

// The process's resident memory now and at its peak since the last reset, in bytes.
long long statusBytes(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field, 0) == 0) return std::stoll(line.substr(std::strlen(field))) * 1024;
    }
    return 0;
}
// Starts the peak over from the memory held now.
void resetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

Bench& bench() {
    static Bench b;
    return b;
}

// 0: the first leaf, 1: a middle leaf, 2: an interior page below the root, 3: page 1.
void BM_RepairOf300000AlbumRows(benchmark::State& state) {
    Bench& b = bench();
    const fs::path store = OVDBTool::databasePath();
    size_t carried = 0;
    size_t intact = 0;
    long long growth = 0, cleanGrowth = 0;
    for (auto _ : state) {
        state.PauseTiming();
        OVDBTool::resetForTesting();
        testsupport::removeSetAsideCopies(store);
        fs::copy_file(b.pristine, store, fs::copy_options::overwrite_existing);
        // A clean start's read of the album, for the memory it takes.
        resetPeak();
        long long before = statusBytes("VmRSS:");
        if (OVDBTool::countMediaFile().failed()) {
            state.SkipWithError("the intact store did not read");
            return;
        }
        cleanGrowth = std::max(cleanGrowth, statusBytes("VmHWM:") - before);
        OVDBTool::resetForTesting();
        testsupport::StoreFile file(store);
        uint32_t page = 1;
        if (state.range(0) == 2) {
            page = file.interiors("mediaFile").at(1);
        } else if (state.range(0) < 2) {
            const auto leaves = file.leaves("mediaFile");
            page = state.range(0) == 0 ? leaves.front() : leaves[leaves.size() / 2];
        }
        // The rows of every intact leaf: what the repair should carry.
        intact = 0;
        const auto leaves = file.leaves("mediaFile");
        for (uint32_t leaf : leaves)
            if (leaf != page) intact += file.rowids(leaf).size();
        file.overwrite(page);
        OVDBTool::takeRepairNotice();
        resetPeak();
        before = statusBytes("VmRSS:");
        state.ResumeTiming();
        // The read that meets the damage repairs before it answers.
        const bool failed = OVDBTool::countMediaFile().failed();
        state.PauseTiming();
        growth = std::max(growth, statusBytes("VmHWM:") - before);
        if (!failed && !testsupport::setAsideCopies(store).size()) {
            state.SkipWithError("the read did not meet the damage: nothing was repaired");
            return;
        }
        const auto rows = storetest::RawDb(store).column("select count(*) from mediaFile");
        carried = rows.empty() ? 0 : std::stoul(rows.front());
        state.ResumeTiming();
    }
    state.counters["rows_kept"] = double(carried);
    state.counters["rows_on_intact_pages"] = double(intact);
    state.counters["peak_growth_MB"] = double(growth) / (1 << 20);
    state.counters["clean_read_peak_growth_MB"] = double(cleanGrowth) / (1 << 20);
}
BENCHMARK(BM_RepairOf300000AlbumRows)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

constexpr int kLoopCameras = 5;
constexpr int kLoopSettings = 50;
constexpr int kLoopAlbum = 3002;

// The looping store, padded to each size once; and the same store before the loop.
struct LoopBench {
    fs::path home = benchsupport::benchHome("store-padded-loop");
    fs::path clean = home / "clean.sqlite";
    std::map<int64_t, fs::path> padded;
    LoopBench() {
        benchsupport::startAppIn(home);
        platform::setConsoleSink([](const std::string&) {});
        OVAppHooks::install();
        storetest::signInKept("alice");
        auto alice = OVUserInfo::init();
        alice->setSignedUpName(std::string("alice"));
        alice->setPushKey(std::string("alice-push-key"));
        if (!OVDBTool::saveUser(*alice)) std::abort();
        OVDBTool::Cameras cameras;
        for (int i = 0; i < kLoopCameras; ++i)
            cameras.push_back(storetest::camera("SN-" + std::to_string(i), "Cam"));
        if (!OVDBTool::saveCamerasList(cameras)) std::abort();
        for (int i = 0; i < kLoopSettings; ++i) {
            auto setting = std::make_shared<OVDeviceSetting>();
            setting->setSn("SN-" + std::to_string(i));
            if (!OVDBTool::saveDeviceSetting(setting)) std::abort();
        }
        OVDBTool::resetForTesting();
        if (!benchsupport::insertAlbumRows("alice", kLoopAlbum)) std::abort();
        fs::copy_file(OVDBTool::databasePath(), clean, fs::copy_options::overwrite_existing);
    }
    const fs::path& paddedTo(int64_t megabytes) {
        auto& file = padded[megabytes];
        if (!file.empty()) return file;
        file = home / ("padded-" + std::to_string(megabytes) + ".sqlite");
        fs::copy_file(clean, file, fs::copy_options::overwrite_existing);
        if (!testsupport::loopTree(file, "cameras", 3)) std::abort();
        testsupport::StoreFile store(file);
        std::string bytes = store.bytes();
        const uint64_t pages = (uint64_t(megabytes) << 20) / store.pageSize();
        for (int i = 0; i < 4; ++i) bytes[28 + i] = char((pages >> (24 - 8 * i)) & 0xff);
        // The zeroes written out, as a file of that size holds them on the disk.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        const std::string zeroes(size_t(1) << 20, '\0');
        for (uint64_t left = pages * store.pageSize() - bytes.size(); left > 0;) {
            const uint64_t n = std::min<uint64_t>(left, zeroes.size());
            out.write(zeroes.data(), std::streamsize(n));
            left -= n;
        }
        out.close();
        if (!out) std::abort();
        return file;
    }
    ~LoopBench() {
        OVDBTool::resetForTesting();
        std::error_code ec;
        fs::remove_all(home, ec);
    }
};

LoopBench& loopBench() {
    static LoopBench b;
    return b;
}

// The first read of a start on `file`, put in the store's place: its time, in seconds.
double firstRead(const fs::path& file, bool* failed) {
    const fs::path store = OVDBTool::databasePath();
    OVDBTool::resetForTesting();
    testsupport::removeSetAsideCopies(store);
    fs::copy_file(file, store, fs::copy_options::overwrite_existing);
    OVDBTool::takeRepairNotice();
    OVDBTool::resetForTesting();
    const auto start = std::chrono::steady_clock::now();
    *failed = OVDBTool::findCamerasListWithUserName("alice", 0, 100).failed();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

size_t rowsOf(const char* table) {
    const auto rows = storetest::RawDb(OVDBTool::databasePath())
                          .column(std::string("select count(*) from ") + table);
    return rows.empty() ? 0 : std::stoul(rows.front());
}

// The argument: the size the file is padded to, in MB.
void BM_FirstReadOfAPaddedLoopingStore(benchmark::State& state) {
    LoopBench& b = loopBench();
    const fs::path& file = b.paddedTo(state.range(0));
    double cleanTotal = 0;
    uint64_t steps = 0;
    size_t cameras = 0, settings = 0, album = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bool failed = false;
        cleanTotal += firstRead(b.clean, &failed);
        if (failed) {
            state.SkipWithError("the clean store did not read");
            return;
        }
        state.ResumeTiming();
        const double seconds = firstRead(file, &failed);
        state.SetIterationTime(seconds);
        state.PauseTiming();
        if (!failed || testsupport::setAsideCopies(OVDBTool::databasePath()).size() != 1) {
            state.SkipWithError("the read did not meet the loop");
            return;
        }
        steps = OVDBTool::mostStepsCharged();
        cameras = rowsOf("cameras");
        settings = rowsOf("camera_conf");
        album = rowsOf("mediaFile");
        state.ResumeTiming();
    }
    state.counters["file_MB"] = double(fs::file_size(file)) / (1 << 20);
    state.counters["clean_first_read_ms"] = cleanTotal / double(state.iterations()) * 1000;
    state.counters["most_steps"] = double(steps);
    state.counters["cameras_of_5"] = double(cameras);
    state.counters["settings_of_50"] = double(settings);
    state.counters["album_of_3002"] = double(album);
}
BENCHMARK(BM_FirstReadOfAPaddedLoopingStore)
    ->Arg(20)
    ->Arg(200)
    ->Arg(2048)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The page reader over `file` as the repair runs it, with no time limit: what it found.
struct ReaderRun {
    OVStorePageReader::Result result;
    size_t rows = 0;
};
ReaderRun readPages(const fs::path& file, uint32_t pageSize) {
    ReaderRun run;
    OVStorePageReader::Options options;
    options.pageSize = pageSize;
    options.memory = size_t(SqliteDatabase::kMostReadMemory);
    run.result = OVStorePageReader::read(file, OVStoreSalvage::pageShapes(), options,
                                         [&](size_t, int64_t, const auto&) {
                                             ++run.rows;
                                             return true;
                                         });
    return run;
}

// Every byte of `file` read in blocks of 1 MB: its time, in seconds.
double readThrough(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<char> block(size_t(1) << 20);
    uint64_t sum = 0;
    const auto start = std::chrono::steady_clock::now();
    while (in.read(block.data(), std::streamsize(block.size())) || in.gcount() > 0) {
        sum += uint8_t(block[size_t(in.gcount()) - 1]);
        if (in.gcount() < std::streamsize(block.size())) break;
    }
    benchmark::DoNotOptimize(sum);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The argument: the size the looping store is padded to, in MB.
void BM_PageReaderOverAPaddedLoopingStore(benchmark::State& state) {
    const fs::path& file = loopBench().paddedTo(state.range(0));
    ReaderRun run;
    double reading = 0;
    for (auto _ : state) {
        state.PauseTiming();
        reading = std::max(reading, readThrough(file));
        state.ResumeTiming();
        run = readPages(file, uint32_t(SqliteDatabase::kPageSize));
    }
    state.counters["file_MB"] = double(fs::file_size(file)) / (1 << 20);
    state.counters["pages"] = double(run.result.pages);
    state.counters["steps"] = double(run.result.steps);
    state.counters["rows"] = double(run.rows);
    state.counters["file_read_ms"] = reading * 1000;
    state.counters["stopped"] = run.result.stopped() ? 1 : 0;
    // What it would tell lost: pages that could have held any rows, and tables.
    state.counters["unplaced"] = run.result.unplaced ? 1 : 0;
    state.counters["tables_lost"] =
        double(std::count(run.result.lost.begin(), run.result.lost.end(), true));
}
BENCHMARK(BM_PageReaderOverAPaddedLoopingStore)
    ->Arg(200)
    ->Arg(2048)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// Interior pages whose children lie past the file's end, the rows of each on a leaf nothing
// names: `interiors` pages of `kids` children each.
const fs::path& missingChildrenFile(int interiors, int kids) {
    static std::map<std::pair<int, int>, fs::path> files;
    fs::path& file = files[{interiors, kids}];
    if (!file.empty()) return file;
    file = loopBench().home /
           ("missing-children-" + std::to_string(interiors) + "x" + std::to_string(kids));
    testsupport::PageFile f(4096);
    f.add(testsupport::garbage(4096));
    std::vector<uint32_t> pages;
    for (int i = 0; i < interiors; ++i) pages.push_back(f.add(""));
    for (int i = 0; i < interiors; ++i) {
        std::vector<std::pair<uint32_t, int64_t>> named;
        const int64_t base = int64_t(i) * 1000000;
        for (int k = 0; k < kids; ++k) {
            const int64_t key = base + 10 * (k + 1);
            named.emplace_back(100000000 + uint32_t(i * kids + k), key);
            f.add(f.leaf({f.cell(key - 5, testsupport::albumRow(key - 5))}));
        }
        const int64_t last = base + 999999;
        const uint32_t right = f.add(f.leaf({f.cell(last, testsupport::albumRow(last))}));
        f.page(pages[size_t(i)]) = f.interior(named, right);
    }
    f.write(file);
    return file;
}

void BM_PageReaderJudgingMissingChildren(benchmark::State& state) {
    const int interiors = int(state.range(0)), kids = int(state.range(1));
    const fs::path& file = missingChildrenFile(interiors, kids);
    ReaderRun run;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        run = readPages(file, 4096);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["file_MB"] = double(fs::file_size(file)) / (1 << 20);
    state.counters["missing_pages"] = double(interiors) * kids;
    state.counters["steps"] = double(run.result.steps);
    state.counters["ns_per_step"] = seconds * 1e9 / double(std::max<uint64_t>(1, run.result.steps));
    state.counters["rows"] = double(run.rows);
    const auto shapes = OVStoreSalvage::pageShapes();
    for (size_t i = 0; i < shapes.size(); ++i)
        if (std::string_view(shapes[i].table) == "mediaFile")
            state.counters["album_lost"] = run.result.lost[i] ? 1 : 0;
}
BENCHMARK(BM_PageReaderJudgingMissingChildren)
    ->Args({10, 300})
    ->Args({100, 300})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
