// Decode throughput of the video pipeline (packet queue, decode thread,
// picture queue, a renderer that pulls every picture) with the pacing
// waits bypassed, against `ffmpeg -threads 1 -i in.h264 -f null -` on the
// same stream in the same run. Counter "ratio" is pipeline pictures per
// second over ffmpeg's; both take their best of the iterations.
#include <benchmark/benchmark.h>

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

// ffmpeg's own measure of its decode loop, without process start-up.
double ffmpegSeconds(const fs::path& path) {
    const std::string cmd = "ffmpeg -nostdin -hide_banner -benchmark -threads 1 -i '" +
                            path.string() + "' -f null - 2>&1";
    FILE* out = popen(cmd.c_str(), "r");
    if (out == nullptr) return -1;
    double rtime = -1;
    char line[512];
    while (fgets(line, sizeof line, out) != nullptr) {
        const char* at = strstr(line, "rtime=");
        if (at != nullptr) rtime = std::atof(at + 6);
    }
    pclose(out);
    return rtime;
}

// Feeds every access unit (at most `ahead` waiting) while a renderer pulls
// every picture; seconds from the first push to the last picture.
double pipelineSeconds(UnpacedVideoManager& video, std::vector<Bytes>& units) {
    constexpr size_t ahead = 32;
    std::mutex mutex;
    std::condition_variable pulledOne;
    size_t pulled = 0;
    std::atomic<bool> failed{false};

    const auto start = Clock::now();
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
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    video.flush();
    return failed.load() ? -1 : seconds;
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

    double bestOurs = 1e9, bestTheirs = 1e9;
    for (auto _ : state) {
        // Alternate the two so both see the same machine.
        const double theirs = ffmpegSeconds(s.path);
        const double ours = pipelineSeconds(video, units);
        if (ours <= 0 || theirs <= 0) {
            state.SkipWithError("a run failed");
            return;
        }
        bestOurs = std::min(bestOurs, ours);
        bestTheirs = std::min(bestTheirs, theirs);
        state.SetIterationTime(ours);
    }
    const double pictures = static_cast<double>(units.size());
    state.counters["pipeline_fps"] = pictures / bestOurs;
    state.counters["ffmpeg_fps"] = pictures / bestTheirs;
    state.counters["ratio"] = bestTheirs / bestOurs;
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
