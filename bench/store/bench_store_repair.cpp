// The repair of a damaged store: 300,000 album rows, one page of their table overwritten
// (the first leaf, a middle leaf, or an interior page below the root) or page 1 (the header
// and the schema: SQLite's own way in), the album's folder empty. Each iteration times the
// operation that sets the file aside and carries every row that still reads into a new
// store moved into its place, and measures how far the process's peak memory rose above
// what it held before, next to the same for that operation on the intact store.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/store/aes_on_openssl.h"
#include "app/store/ov_db_tool.h"
#include "app/shell/ov_app_hooks.h"
#include "bench/support/album_rows.h"
#include "bench/support/app_home.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "tests/store/store_test_util.h"
#include "tests/support/damaged_page.h"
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

}  // namespace

BENCHMARK_MAIN();
