// What a huge service reply costs the app in memory. The service offers 400 MB, made piece
// by piece as it goes (declared with its length, or chunked); the app must refuse it without
// holding it. The figure is the growth of the process's peak resident memory during one
// request, against the baseline of one ordinary request in the same process: near 1 when the
// refusal holds no more than an ordinary reply's worth, in the hundreds when the reply is
// read whole.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/model/ov_user_info.h"
#include "app/service/app_configuration.h"
#include "app/service/ov_master_server_manager.h"
#include "app/shell/ov_app_hooks.h"
#include "bench/support/app_home.h"
#include "bench/support/signed_in.h"
#include "platform/foundation/runloop.h"
#include "sim/service/service_server.h"
#include "sim/usercentre/usercentre_server.h"

namespace {

constexpr uint64_t kHugeReply = 400ull << 20;

sim::ServiceServer* gService = nullptr;

// A field of /proc/self/status in kB ("VmHWM", "VmRSS"); -1 when it cannot be read.
double statusKB(const std::string& field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1));
    }
    return -1;
}

// Starts a new peak from the present resident size.
bool resetPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

struct Outcome {
    double peakGrowthMB = 0;
    double seconds = 0;
    double sentMB = 0;
    double residentMB = 0;  // before the request
    std::string errorMsg;
    bool answered = false;
};

// One request to `path`; the peak memory it added, its time and what the service sent.
Outcome request(const std::string& path) {
    Outcome out;
    const uint64_t sentBefore = gService->streamedBytesSent();
    platform::mainQueue().drain();
    resetPeak();
    const double rssBefore = statusKB("VmRSS");
    out.residentMB = rssBefore / 1024.0;
    const auto start = std::chrono::steady_clock::now();
    // Shared with the callbacks: an answer after the wait gave up lands in it, not in a
    // frame that is gone.
    auto reply = std::make_shared<Outcome>();
    OVMasterServerManager::sharedMaster().helpRequest(
        OVMasterServerManager::serviceURL(path), platform::Dict{{"n", 1}},
        [reply](const platform::Dict&) { reply->answered = true; },
        [reply](const platform::Dict& failure) {
            reply->answered = true;
            reply->errorMsg = failure["errorMsg"].isText() ? failure["errorMsg"].text() : "";
        });
    platform::mainQueue().runUntil([&] { return reply->answered; }, 120);
    out.answered = reply->answered;
    out.errorMsg = reply->errorMsg;
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    out.peakGrowthMB = (statusKB("VmHWM") - rssBefore) / 1024.0;
    out.sentMB = static_cast<double>(gService->streamedBytesSent() - sentBefore) / (1 << 20);
    return out;
}

void run(benchmark::State& state, const std::string& path, bool mustFail) {
    Outcome last;
    for (auto _ : state) {
        last = request(path);
        if (!last.answered) {
            state.SkipWithError("no answer");
            return;
        }
        if (mustFail && last.errorMsg.empty()) {
            state.SkipWithError("the huge reply was not refused");
            return;
        }
        state.SetIterationTime(last.seconds);
    }
    state.counters["peak_growth_MB"] = last.peakGrowthMB;
    state.counters["service_sent_MB"] = last.sentMB;
    state.counters["resident_MB"] = last.residentMB;
    if (!last.errorMsg.empty()) state.SetLabel(last.errorMsg);
}

void BM_Baseline_OrdinaryRequest(benchmark::State& state) {
    run(state, "/app/ordinary", false);
}
BENCHMARK(BM_Baseline_OrdinaryRequest)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

void BM_Refused400MBReply_Declared(benchmark::State& state) {
    run(state, "/app/huge-declared", true);
}
BENCHMARK(BM_Refused400MBReply_Declared)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

void BM_Refused400MBReply_Chunked(benchmark::State& state) {
    run(state, "/app/huge-chunked", true);
}
BENCHMARK(BM_Refused400MBReply_Chunked)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

void prepare(sim::ServiceServer& service) {
    service.setHandler("/app/ordinary", [](const sim::ServiceRequestRecord&, const std::string&) {
        return nlohmann::json{{"errorCode", 0}, {"errorMsg", "ok"}};
    });
    for (bool declared : {true, false}) {
        sim::ServiceScript huge;
        huge.streamedBytes = kHugeReply;
        huge.declareLength = declared;
        huge.times = -1;
        service.script(declared ? "/app/huge-declared" : "/app/huge-chunked", huge);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (!resetPeak()) {
        std::fprintf(stderr, "the process's peak memory cannot be reset here\n");
        return 1;
    }
    return benchsupport::runSignedIn(
        argc, argv, "reply-limit",
        [](sim::ServiceServer& service) {
            gService = &service;
            prepare(service);
        },
        120);
}
