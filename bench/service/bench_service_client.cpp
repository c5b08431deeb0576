// Twenty service requests at once against a service that takes 200 ms for each. The
// baseline is one such request alone, in the same process, so the figure reads as a
// ratio: close to 1 when the client and the service both run twenty at a time, about 20
// when either runs them one by one.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "app/service/ov_master_server_manager.h"
#include "bench/support/signed_in.h"
#include "platform/foundation/runloop.h"
#include "sim/service/service_server.h"

namespace {

constexpr double kServiceDelay = 0.2;

sim::ServiceServer* gService = nullptr;

// Sends `count` requests at once and waits for every answer; the wall time taken.
double burst(int count) {
    int answered = 0;
    int failed = 0;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
        OVMasterServerManager::sharedMaster().helpRequest(
            OVMasterServerManager::serviceURL("/app/slow"), platform::Dict{{"n", i}},
            [&](const platform::Dict&) { ++answered; },
            [&](const platform::Dict&) {
                ++answered;
                ++failed;
            });
    }
    platform::mainQueue().runUntil([&] { return answered == count; }, 30);
    if (failed) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void run(benchmark::State& state, int count) {
    for (auto _ : state) {
        double seconds = burst(count);
        if (seconds < 0) {
            state.SkipWithError("a request failed");
            return;
        }
        state.SetIterationTime(seconds);
    }
    state.counters["requests"] = count;
}

void BM_Baseline_OneRequest(benchmark::State& state) {
    run(state, 1);
}
BENCHMARK(BM_Baseline_OneRequest)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_TwentyRequestsAtOnce(benchmark::State& state) {
    run(state, 20);
    // How many ran at once on each side: the client's queue and the service's pool.
    state.counters["client_peak"] = static_cast<double>(
        OVMasterServerManager::sharedMaster().operationQueue().peakConcurrency());
    state.counters["service_peak"] = static_cast<double>(gService->peakConcurrency());
}
BENCHMARK(BM_TwentyRequestsAtOnce)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void prepare(sim::ServiceServer& service) {
    sim::ServiceScript slow;
    slow.delaySeconds = kServiceDelay;
    slow.times = -1;
    service.script("/app/slow", slow);
}

}  // namespace

int main(int argc, char** argv) {
    return benchsupport::runSignedIn(argc, argv, "service", [](sim::ServiceServer& service) {
        gService = &service;
        prepare(service);
    });
}
