// A web view loading a page file to the end of its load: a device that never runs dry
// (refused once it passes the 32 MB limit) and a file of exactly 32 MB (shown). Each load is
// a fresh worker's read into fresh memory, as in the app; the figures are wall time and the
// process's CPU time a load. The goal is well under a second for either, a busy machine's
// share of a core included.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/foundation/runloop.h"
#include "platform/ui/web_view.h"

namespace {

using namespace platform;

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

class Ends : public WebViewDelegate {
  public:
    void webViewDidFinishLoad(WebView&) override { ++finished; }
    void webViewDidFailLoad(WebView&, const WebError& e) override {
        ++failed;
        code = e.code;
    }
    int finished = 0, failed = 0, code = 0;
};

void loadToTheEnd(benchmark::State& state, const std::string& url, bool refused) {
    mainQueue().adoptCurrentThread();
    auto web = std::make_shared<WebView>();
    auto ends = std::make_shared<Ends>();
    web->setDelegate(ends);
    const double cpuStart = cpuSeconds();
    int loads = 0;
    for (auto _ : state) {
        // Each load reads anew: the cache would answer an earlier page without reading.
        WebView::clearCache();
        const int before = ends->finished + ends->failed;
        web->loadRequest(URLRequest::make(url));
        mainQueue().runUntil([&] { return ends->finished + ends->failed > before; }, 600);
        ++loads;
        if ((ends->failed > 0) != refused) state.SkipWithError("the load ended otherwise");
    }
    state.counters["cpu_ms"] = (cpuSeconds() - cpuStart) * 1000 / std::max(1, loads);
    web->setDelegate({});
    mainQueue().drain();
}

void BM_EndlessDevicePastTheLimit(benchmark::State& state) {
    loadToTheEnd(state, "file:///dev/zero", true);
}
BENCHMARK(BM_EndlessDevicePastTheLimit)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FileAtTheLimit(benchmark::State& state) {
    const auto path = std::filesystem::temp_directory_path() /
                      ("okavo-bench-web-" + std::to_string(::getpid()) + ".html");
    std::ofstream(path).flush();
    std::filesystem::resize_file(path, 32 * 1024 * 1024);
    loadToTheEnd(state, "file://" + path.string(), false);
    std::filesystem::remove(path);
}
BENCHMARK(BM_FileAtTheLimit)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
