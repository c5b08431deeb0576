// The push channel's costs.
// - Idle: CPU the process burns while one link sits bound and quiet, against the same
//   window with no link at all (the baseline). The loop blocks in poll(), so the two
//   should read the same; the keep-alive variant adds one PING/PONG per second.
// - Reading: the staged reader over a 64 KiB MESSAGE in one piece and byte by byte.
// - Payload: Base64, AES and the notifications of one typical message.
// - Round trip: a message from the simulated server to its ACK over loopback.
#include <benchmark/benchmark.h>

#include <pthread.h>
#include <time.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "app/messages/push_engine.h"
#include "app/messages/push_messages.h"
#include "app/messages/push_wire.h"
#include "app/messages/tl_push_service.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "sim/push/push_server.h"

namespace {

const std::string kKey = "0123456789abcdef";

double cpuSeconds(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The CPU clock of the push queue's worker thread.
clockid_t pushThreadClock() {
    clockid_t clock = CLOCK_THREAD_CPUTIME_ID;
    TLPushService::sharedTLPushService().q().sync(
        [&] { pthread_getcpuclockid(pthread_self(), &clock); });
    return clock;
}

double processCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

struct Home {
    Home() {
        path = std::filesystem::temp_directory_path() /
               ("okavo-bench-push-" + std::to_string(getpid()));
        std::filesystem::create_directories(path);
        platform::AppHome::setRoot(path);
        platform::setConsoleSink([](const std::string&) {});
    }
    ~Home() { std::filesystem::remove_all(path); }
    std::filesystem::path path;
};

Home& home() {
    static Home h;
    return h;
}

void configure(const sim::PushServer& server, double keepAlive) {
    push::PushOptions o;
    o.listServer = server.listBase();
    o.keepAliveSeconds = keepAlive;
    o.console = [](const std::string&) {};
    push::push_configure(o);
}

// CPU milliseconds per second of wall time over `window`, with or without a bound link.
void idleWindow(benchmark::State& state, bool link, double keepAlive) {
    home();
    sim::PushServer server;
    server.start();
    configure(server, keepAlive);
    auto& service = TLPushService::sharedTLPushService();
    // Taken while the worker is free; a run then occupies it for the whole window.
    clockid_t loopClock = pushThreadClock();
    if (link) {
        service.startPushService(kKey, "bench");
        server.waitFor([&] { return server.pingCount() >= 1; }, 10);
    }
    // Let the servers' worker threads settle before the window opens.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const double window = 3.0;
    double cpuMs = 0;
    double loopMs = 0;
    for (auto _ : state) {
        double before = processCpuSeconds();
        double loopBefore = cpuSeconds(loopClock);
        std::this_thread::sleep_for(std::chrono::duration<double>(window));
        cpuMs = (processCpuSeconds() - before) * 1000.0;
        loopMs = (cpuSeconds(loopClock) - loopBefore) * 1000.0;
    }
    state.counters["cpu_ms_per_s"] = cpuMs / window;
    state.counters["push_thread_cpu_ms_per_s"] = loopMs / window;
    state.counters["links"] = server.acceptedCount();
    TLPushService::resetForTesting();
    server.stop();
}

void BM_Idle_Baseline_NoLink(benchmark::State& state) {
    idleWindow(state, false, 5.0);
}
BENCHMARK(BM_Idle_Baseline_NoLink)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Idle_BoundLink(benchmark::State& state) {
    idleWindow(state, true, 5.0);
}
BENCHMARK(BM_Idle_BoundLink)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Idle_BoundLink_PingEverySecond(benchmark::State& state) {
    idleWindow(state, true, 1.0);
}
BENCHMARK(BM_Idle_BoundLink_PingEverySecond)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

std::vector<uint8_t> bigMessage() {
    std::string payload(65536 - 16 - 12, 'A');
    return sim::PushServer::encodeMessage("m", sim::PushServer::encodeRecord(payload));
}

void BM_Reader_64KiB_Whole(benchmark::State& state) {
    auto bytes = bigMessage();
    push::PackageReader reader;
    std::vector<push::Package> out;
    for (auto _ : state) {
        out.clear();
        reader.feed(bytes.data(), bytes.size(), out);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_Reader_64KiB_Whole);

void BM_Reader_64KiB_Bytewise(benchmark::State& state) {
    auto bytes = bigMessage();
    push::PackageReader reader;
    std::vector<push::Package> out;
    for (auto _ : state) {
        out.clear();
        for (uint8_t b : bytes) reader.feed(&b, 1, out);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_Reader_64KiB_Bytewise);

void BM_Payload_DecodeAndPost(benchmark::State& state) {
    home();
    std::string payload = sim::PushServer::encryptPayload(
        R"({"type":4,"sn":"CAM0001","value":{"command":"getInfo","errorCode":0,"taskid":"1234567890","data":{"a":1,"b":"two"}}})",
        kKey);
    push::push_set_key(kKey);
    push::push_set_callback(push_on_event, nullptr);
    for (auto _ : state) {
        push::push_handle_payload(reinterpret_cast<const uint8_t*>(payload.data()), payload.size());
    }
    state.SetItemsProcessed(state.iterations());
    push::push_engine_reset_for_testing();
}
BENCHMARK(BM_Payload_DecodeAndPost);

void BM_RoundTrip_MessageToAck(benchmark::State& state) {
    home();
    sim::PushServer server;
    server.start();
    configure(server, 5.0);
    auto& service = TLPushService::sharedTLPushService();
    service.startPushService(kKey, "bench");
    server.waitFor([&] { return server.pingCount() >= 1; }, 10);
    nlohmann::json message = {{"type", 3}, {"sn", "CAM"}};
    for (auto _ : state) {
        size_t acks = server.acks().size();
        server.pushMessage("bench", message, kKey);
        server.waitFor([&] { return server.acks().size() > acks; }, 10);
    }
    state.SetItemsProcessed(state.iterations());
    TLPushService::resetForTesting();
    server.stop();
}
BENCHMARK(BM_RoundTrip_MessageToAck)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
