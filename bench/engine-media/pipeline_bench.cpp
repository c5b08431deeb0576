// Decode throughput of the video pipeline (packet queue, decode thread,
// picture queue, a renderer that pulls every picture) with the pacing
// waits bypassed, against `ffmpeg -threads 1 -i in.h264 -f null -` on the
// same stream in the same run. Counter "ratio" is pipeline pictures per
// second over ffmpeg's (wall clock), "cpu_ratio" the same on processor time;
// both sides take their best of the iterations.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "engine/decoder/VideoManager.h"
#include "media_fixtures.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using mediatest::Bytes;

namespace {

// Decodes flat out: the pacing waits are what is bypassed.
class UnpacedVideoManager : public VideoManager {
  public:
    ~UnpacedVideoManager() override { stop(); }

  protected:
    void pause(Pause kind, int ms) override {
        if (kind != Pause::Pacing) VideoManager::pause(kind, ms);
    }
};

struct Stream {
    fs::path path;
    std::vector<Bytes> units;
};

mediatest::TempDir& workDir() {
    static mediatest::TempDir dir;
    return dir;
}

// A camera-like stream: sensor noise on a moving picture, no B-frames, a key
// frame every two seconds, 10 seconds at 25 pictures a second.
const Stream& stream(int width, int height, int kbps) {
    static std::map<int, Stream> made;
    Stream& s = made[height];
    if (!s.units.empty()) return s;
    s.path = workDir() / ("cam" + std::to_string(height) + ".h264");
    const std::string cmd =
        "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=" +
        std::to_string(width) + "x" + std::to_string(height) +
        ":rate=25 -vf noise=alls=10:allf=t -frames:v 250 -c:v libx264 -preset veryfast -bf 0 "
        "-g 50 -b:v " +
        std::to_string(kbps) + "k -pix_fmt yuv420p -f h264 '" + s.path.string() + "'";
    if (std::system(cmd.c_str()) == 0) s.units = mediatest::readAccessUnits(s.path);
    return s;
}

struct Run {
    double wall = -1;  // seconds
    double cpu = -1;   // seconds of processor time, all threads
};

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// ffmpeg's own measure of its decode loop, without process start-up.
Run ffmpegRun(const fs::path& path) {
    const std::string cmd = "ffmpeg -nostdin -hide_banner -benchmark -threads 1 -i '" +
                            path.string() + "' -f null - 2>&1";
    FILE* out = popen(cmd.c_str(), "r");
    Run run;
    if (out == nullptr) return run;
    char line[512];
    while (fgets(line, sizeof line, out) != nullptr) {
        const char* utime = strstr(line, "utime=");
        const char* stime = strstr(line, "stime=");
        const char* rtime = strstr(line, "rtime=");
        if (utime != nullptr && stime != nullptr && rtime != nullptr) {
            run.cpu = std::atof(utime + 6) + std::atof(stime + 6);
            run.wall = std::atof(rtime + 6);
        }
    }
    pclose(out);
    return run;
}

// Feeds every access unit (at most `ahead` waiting) while a renderer pulls
// every picture; time from the first push to the last picture.
Run pipelineRun(UnpacedVideoManager& video, std::vector<Bytes>& units) {
    constexpr size_t ahead = 32;
    std::mutex mutex;
    std::condition_variable pulledOne;
    size_t pulled = 0;
    std::atomic<bool> failed{false};

    const auto start = Clock::now();
    const double cpuStart = cpuSeconds();
    std::thread renderer([&] {
        for (size_t n = 0; n < units.size(); ++n) {
            Quillon_MediaFrame f{};
            if (video.popFrame(2000, f) != 0) {
                failed.store(true);
                break;
            }
            video.releaseFrame(f);
            std::lock_guard<std::mutex> lock(mutex);
            ++pulled;
            pulledOne.notify_one();
        }
    });
    for (size_t i = 0; i < units.size() && !failed.load(); ++i) {
        {
            std::unique_lock<std::mutex> lock(mutex);
            pulledOne.wait(lock, [&] { return i < pulled + ahead || failed.load(); });
        }
        comn::StreamPacket p;
        p.data = units[i].data();
        p.size = static_cast<int32_t>(units[i].size());
        p.mediaType = comn::kMediaH264;
        p.seq = static_cast<uint32_t>(i);
        p.timestamp = static_cast<int64_t>(i) * 40;
        video.pushPacket(p);
    }
    renderer.join();
    Run run;
    if (!failed.load()) {
        run.wall = std::chrono::duration<double>(Clock::now() - start).count();
        run.cpu = cpuSeconds() - cpuStart;
    }
    video.flush();
    return run;
}

void BM_DecodeVersusFfmpeg(benchmark::State& state) {
    const int height = static_cast<int>(state.range(0));
    const int width = height * 16 / 9;
    const Stream& s = stream(width, height, height >= 1080 ? 4000 : 2000);
    if (s.units.empty()) {
        state.SkipWithError("ffmpeg could not make the stream");
        return;
    }
    std::vector<Bytes> units = s.units;
    h264Decoder::initLibrary();
    UnpacedVideoManager video;
    if (!video.init()) {
        state.SkipWithError("the pipeline did not start");
        return;
    }

    Run ours{1e9, 1e9}, theirs{1e9, 1e9};
    for (auto _ : state) {
        // Alternate the two so both see the same machine.
        const Run f = ffmpegRun(s.path);
        const Run p = pipelineRun(video, units);
        if (p.wall <= 0 || f.wall <= 0) {
            state.SkipWithError("a run failed");
            return;
        }
        ours = {std::min(ours.wall, p.wall), std::min(ours.cpu, p.cpu)};
        theirs = {std::min(theirs.wall, f.wall), std::min(theirs.cpu, f.cpu)};
        state.SetIterationTime(p.wall);
    }
    const double pictures = static_cast<double>(units.size());
    state.counters["pipeline_fps"] = pictures / ours.wall;
    state.counters["ffmpeg_fps"] = pictures / theirs.wall;
    state.counters["ratio"] = theirs.wall / ours.wall;
    // The same on processor time, which a busy machine disturbs less.
    state.counters["cpu_ratio"] = theirs.cpu / ours.cpu;
    video.uninit();
}

BENCHMARK(BM_DecodeVersusFfmpeg)
    ->Arg(720)
    ->Arg(1080)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
