// Processor time of a camera command that waits 2 s for an answer that never comes. The
// baseline is the same 2 s of an idle main loop in the same process, so the figures read
// side by side: a wait that sleeps on its condition costs about as much as idling, while
// one that polls the answer table would burn a whole core (cpu_per_wall near 1).
#include <benchmark/benchmark.h>

#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "app/service/app_configuration.h"
#include "app/service/tl_async_request.h"
#include "app/service/ov_master_server_manager.h"
#include "app/shell/ov_app_hooks.h"
#include "bench/support/app_home.h"
#include "platform/foundation/runloop.h"
#include "sim/service/service_server.h"

namespace {

constexpr auto kWait = std::chrono::milliseconds(2000);

double processCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double wallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Runs `work` (which ends when `done` holds) and reports its wall and processor time.
template <class Work>
void measure(benchmark::State& state, Work work) {
    double cpuTotal = 0, wallTotal = 0;
    for (auto _ : state) {
        const double wall0 = wallSeconds(), cpu0 = processCpuSeconds();
        if (!work()) {
            state.SkipWithError("the command did not end as expected");
            return;
        }
        const double wall = wallSeconds() - wall0, cpu = processCpuSeconds() - cpu0;
        state.SetIterationTime(wall);
        cpuTotal += cpu;
        wallTotal += wall;
    }
    state.counters["cpu_ms"] = benchmark::Counter(cpuTotal * 1000.0 / double(state.iterations()));
    state.counters["cpu_per_wall"] = cpuTotal / wallTotal;
}

void BM_Baseline_IdleMainLoop(benchmark::State& state) {
    measure(state, [] {
        const double end = wallSeconds() + std::chrono::duration<double>(kWait).count();
        platform::mainQueue().runUntil([&] { return wallSeconds() >= end; }, 10.0);
        return true;
    });
}
BENCHMARK(BM_Baseline_IdleMainLoop)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_CommandWaitingTwoSeconds(benchmark::State& state) {
    measure(state, [] {
        int failures = 0, successes = 0;
        TLAsyncRequest::sharedTLAsyncRequest().POST(
            OVMasterServerManager::serviceURL("/app/cmd"),
            platform::Dict{{"command", "getInfo"}, {"sn", "OKV0001"}},
            [&](const platform::Dict&) { ++successes; },
            [&](const platform::Dict&) { ++failures; });
        platform::mainQueue().runUntil([&] { return failures + successes > 0; }, 10.0);
        return failures == 1;
    });
}
BENCHMARK(BM_CommandWaitingTwoSeconds)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

std::filesystem::path benchHome() {
    return benchsupport::benchHome("paths");
}

bool setUp(sim::ServiceServer& service) {
    benchsupport::startAppIn(benchHome());
    if (!service.start()) return false;
    AppConfiguration config = AppConfiguration::current();
    config.caFile = sim::ServiceServer::caFile();
    config.serviceBaseURL = service.baseURL();
    AppConfiguration::set(config);
    // The service accepts every command and the camera never answers.
    sim::ServiceScript accepted;
    accepted.errorCode = 0;
    accepted.times = -1;
    service.script("/app/cmd", accepted);
    TLAsyncRequest::sharedTLAsyncRequest().setAnswerWaitLimit(kWait);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    OVAppHooks::install();
    sim::ServiceServer service;
    if (!setUp(service)) {
        std::fprintf(stderr, "could not start the simulated service\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    service.stop();
    std::error_code ignored;
    std::filesystem::remove_all(benchHome(), ignored);
    return 0;
}
