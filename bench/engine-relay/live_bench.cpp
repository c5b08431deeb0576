// Live play through the Quillon_ interface against the simulated relay:
// latency from the relay's send to the picture the renderer pulls, at 15 and
// 25 frames per second, and the engine's CPU and memory for one 720p session.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "engine/decoder/GlobalManager.h"
#include "engine/quillon.h"
#include "engine/relay/relay_config.h"
#include "sim/relay/relay_server.h"

namespace {

const bool kNullOutput = setenv("ALSOFT_DRIVERS", "null", 1) == 0;

uint64_t monoNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

// CPU seconds of this process's threads, leaving out the simulated relay's.
double engineCpuSeconds() {
    double ticks = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            std::ifstream in(std::string("/proc/self/task/") + e->d_name + "/stat");
            std::string line;
            std::getline(in, line);
            const size_t open = line.find('(');
            const size_t close = line.rfind(')');
            if (open == std::string::npos || close == std::string::npos) continue;
            if (line.substr(open + 1, close - open - 1) == "sim-relay") continue;
            std::istringstream rest(line.substr(close + 2));
            std::string field;
            double utime = 0, stime = 0;
            // Fields after the name: state is the 3rd; utime and stime the 14th and 15th.
            for (int i = 3; i <= 15 && rest >> field; ++i) {
                if (i == 14) utime = std::atof(field.c_str());
                if (i == 15) stime = std::atof(field.c_str());
            }
            ticks += utime + stime;
        }
        closedir(d);
    }
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double rssMiB() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    }
    return 0;
}

class LiveSession {
  public:
    LiveSession(int width, int height, int fps) {
        sim::RelaySim::Options o;
        o.width = width;
        o.height = height;
        o.fps = fps;
        o.gop = fps * 2;
        o.frames = fps * 4;
        o.altWidth = 0;
        o.lanCamera = false;
        relay_ = std::make_unique<sim::RelaySim>(o);
        std::string error;
        ok_ = relay_->start(&error);
        if (!ok_) {
            fprintf(stderr, "relay: %s\n", error.c_str());
            return;
        }
        relay_->setSentHook([this](const sim::RelaySentFrame& f) {
            std::lock_guard<std::mutex> lock(mutex_);
            sentAt_[f.timestamp] = f.monotonicNs;
        });
        RelayConfig config;
        config.videoPorts[0] = relay_->videoPort(0);
        config.videoPorts[1] = relay_->videoPort(1);
        config.voicePorts[0] = relay_->voicePort(0);
        config.voicePorts[1] = relay_->voicePort(1);
        relay_set_config(config);
    }

    ~LiveSession() {
        stop_ = true;
        if (renderer_.joinable()) renderer_.join();
        Quillon_Close(handle_);
        relay_.reset();
    }

    bool ok() const { return ok_; }

    bool open() {
        Quillon_Init();
        Quillon_OpenParam p{};
        const auto& o = relay_->options();
        snprintf(p.sn, sizeof p.sn, "%s", o.serial.c_str());
        snprintf(p.play_key, sizeof p.play_key, "%s", o.playKey.c_str());
        snprintf(p.sig, sizeof p.sig, "%s", o.signature.c_str());
        snprintf(p.relays, sizeof p.relays, "127.0.0.1");
        snprintf(p.relayId, sizeof p.relayId, "%s", o.relayId.c_str());
        handle_ = Quillon_Open(&p);
        if (handle_ <= 0 || Quillon_Play_Live(handle_) != 0) return false;
        Quillon_SetAudioDecode(handle_, 48000, 1);
        Quillon_SetAudioEncode(handle_, 48000, 1, 25);
        Quillon_PlaySound(handle_);
        renderer_ = std::thread([this] { render(); });
        return true;
    }

    // Latencies (ms) of the pictures pulled since `sinceNs`.
    std::vector<double> latencies(uint64_t sinceNs) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<double> out;
        for (const auto& [at, ms] : samples_) {
            if (at >= sinceNs) out.push_back(ms);
        }
        return out;
    }

  private:
    void render() {
        while (!stop_.load()) {
            Quillon_MediaFrame f{};
            if (Quillon_PopMediaFrame(100, &f) != 0) continue;
            const uint64_t now = monoNs();
            {
                std::lock_guard<std::mutex> lock(mutex_);
                auto it = sentAt_.find(f.timestamp);
                if (it != sentAt_.end()) {
                    samples_.emplace_back(now, static_cast<double>(now - it->second) / 1e6);
                    sentAt_.erase(it);
                }
            }
            Quillon_ReleaseMediaFrame(&f);
        }
    }

    std::unique_ptr<sim::RelaySim> relay_;
    bool ok_ = false;
    Quillon_Handle handle_ = 0;
    std::atomic<bool> stop_{false};
    std::thread renderer_;
    std::mutex mutex_;
    std::unordered_map<uint64_t, uint64_t> sentAt_;
    std::vector<std::pair<uint64_t, double>> samples_;
};

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

void sleepSeconds(int s) {
    std::this_thread::sleep_for(std::chrono::seconds(s));
}

// Warm-up long enough for the decoder's pacing to settle: at 25 fps the
// packet queue grows by about two a second until its depth reaches 45.
void BM_LiveLatency(benchmark::State& state) {
    const int fps = static_cast<int>(state.range(0));
    const int warmSeconds = fps >= 25 ? 25 : 6;
    const int measureSeconds = 10;
    for (auto _ : state) {
        LiveSession live(1280, 720, fps);
        if (!live.ok() || !live.open()) {
            state.SkipWithError("live session did not start");
            return;
        }
        sleepSeconds(warmSeconds);
        const uint64_t from = monoNs();
        double depth = 0;
        int depthSamples = 0;
        for (int i = 0; i < measureSeconds * 10; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            depth += static_cast<double>(GlobalManager::instance().videoManager().count());
            ++depthSamples;
        }
        const std::vector<double> ms = live.latencies(from);
        double sum = 0;
        for (double v : ms) sum += v;
        state.SetIterationTime(static_cast<double>(monoNs() - from) / 1e9);
        state.counters["latency_mean_ms"] = ms.empty() ? 0 : sum / static_cast<double>(ms.size());
        state.counters["latency_p50_ms"] = percentile(ms, 0.5);
        state.counters["latency_p95_ms"] = percentile(ms, 0.95);
        state.counters["pictures_per_s"] = static_cast<double>(ms.size()) / measureSeconds;
        state.counters["queued_packets"] = depth / depthSamples;
    }
}
BENCHMARK(BM_LiveLatency)
    ->Arg(15)
    ->Arg(25)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// One 720p session at 25 fps with sound on: the engine's threads' CPU share
// (the simulated relay's thread left out) and the process's resident memory.
void BM_Live720pResources(benchmark::State& state) {
    for (auto _ : state) {
        LiveSession live(1280, 720, 25);
        if (!live.ok()) {
            state.SkipWithError("relay did not start");
            return;
        }
        const double rssBefore = rssMiB();
        if (!live.open()) {
            state.SkipWithError("live session did not start");
            return;
        }
        sleepSeconds(5);
        const double cpu0 = engineCpuSeconds();
        const uint64_t t0 = monoNs();
        sleepSeconds(10);
        const double cpu1 = engineCpuSeconds();
        const double wall = static_cast<double>(monoNs() - t0) / 1e9;
        state.SetIterationTime(wall);
        state.counters["cpu_percent"] = 100.0 * (cpu1 - cpu0) / wall;
        state.counters["rss_MiB"] = rssMiB();
        state.counters["rss_session_MiB"] = rssMiB() - rssBefore;
        state.counters["pictures_per_s"] = static_cast<double>(live.latencies(t0).size()) / wall;
    }
}
BENCHMARK(BM_Live720pResources)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
