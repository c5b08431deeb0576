// Main-queue throughput: post 1,000,000 tasks, then drain them. The baseline is the same
// work on a reserved std::vector of std::function (no lock, no allocation), so the
// figure reads as a ratio.
#include <benchmark/benchmark.h>

#include <deque>
#include <functional>
#include <thread>
#include <vector>

#include "platform/foundation/runloop.h"
#include "platform/foundation/value.h"

namespace {

constexpr int kTasks = 1'000'000;

void BM_Baseline_VectorOfFunctions(benchmark::State& state) {
    // The floor: store and call 1M std::function with no lock and no allocation.
    std::vector<std::function<void()>> q;
    q.reserve(kTasks);
    for (auto _ : state) {
        int64_t sum = 0;
        for (int i = 0; i < kTasks; ++i) q.emplace_back([&sum, i] { sum += i; });
        for (auto& fn : q) fn();
        q.clear();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kTasks);
}
BENCHMARK(BM_Baseline_VectorOfFunctions)->Unit(benchmark::kMillisecond);

void BM_MainQueue_Post1MThenDrain(benchmark::State& state) {
    platform::mainQueue().resetForTesting();
    for (auto _ : state) {
        int64_t sum = 0;
        for (int i = 0; i < kTasks; ++i) platform::dispatchMain([&sum, i] { sum += i; });
        size_t ran = platform::mainQueue().drain();
        if (ran != size_t(kTasks)) state.SkipWithError("lost tasks");
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kTasks);
}
BENCHMARK(BM_MainQueue_Post1MThenDrain)->Unit(benchmark::kMillisecond);

// Four workers post 250,000 tasks each while the main thread drains.
void BM_MainQueue_Post1MFromFourWorkers(benchmark::State& state) {
    platform::mainQueue().resetForTesting();
    for (auto _ : state) {
        int64_t done = 0;
        std::vector<std::thread> workers;
        for (int w = 0; w < 4; ++w) {
            workers.emplace_back([&done] {
                for (int i = 0; i < kTasks / 4; ++i) platform::dispatchMain([&done] { ++done; });
            });
        }
        platform::mainQueue().runUntil([&] { return done == kTasks; }, 60);
        for (auto& t : workers) t.join();
        platform::mainQueue().drain();
    }
    state.SetItemsProcessed(state.iterations() * kTasks);
}
BENCHMARK(BM_MainQueue_Post1MFromFourWorkers)->Unit(benchmark::kMillisecond);

void BM_Value_ParseAndWriteReply(benchmark::State& state) {
    const std::string reply =
        R"({"errorCode":0,"errorMsg":"ok","data":{"devices":[{"sn":"ABC123","title":"客厅","status":1,"thumbnail":"https://img.example/1.jpg"},{"sn":"DEF456","title":"door","status":0}]}})";
    for (auto _ : state) {
        auto v = platform::Value::fromJson(reply);
        benchmark::DoNotOptimize(v->toJson());
    }
}
BENCHMARK(BM_Value_ParseAndWriteReply);

}  // namespace

BENCHMARK_MAIN();
