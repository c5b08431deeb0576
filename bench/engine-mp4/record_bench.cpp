// Cost of recording a one-minute camera clip (640x360 H.264 at 25 pictures a
// second, 20 ms Opus packets) with the recorder thread, from open to the end
// of stop (which includes moving the index before the media), against
// `ffmpeg -c:v copy -c:a aac` of the same pictures and the same sound (as
// 8 kHz PCM) into a faststart MP4 in the same run. Counter "ratio" is the
// recorder's wall time over ffmpeg's; "stop_ms" is how long the final stop
// (drain, index, rewrite) takes; "realtime" is seconds of media recorded a
// second.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/decoder/MP4Recorder.h"
#include "media_fixtures.h"
#include "mp4_support.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kSeconds = 60;
constexpr int kWidth = 640;
constexpr int kHeight = 360;

struct Media {
    fs::path h264;
    fs::path wav;
    std::vector<mp4test::Packet> packets;
};

mediatest::TempDir& workDir() {
    static mediatest::TempDir dir;
    return dir;
}

void writeWav(const fs::path& path, const std::vector<int16_t>& pcm, int rate) {
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    const auto bytes = static_cast<uint32_t>(pcm.size() * 2);
    out.write("RIFF", 4);
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(1);
    u32(static_cast<uint32_t>(rate));
    u32(static_cast<uint32_t>(rate * 2));
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(bytes);
    out.write(reinterpret_cast<const char*>(pcm.data()), bytes);
}

const Media& media() {
    static Media m;
    if (!m.packets.empty()) return m;
    m.h264 = workDir() / "camera.h264";
    const std::string cmd =
        "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=" +
        std::to_string(kWidth) + "x" + std::to_string(kHeight) + ":rate=25 -frames:v " +
        std::to_string(kSeconds * 25) +
        " -c:v libx264 -bf 0 -g 50 -b:v 800k -threads 1 -pix_fmt yuv420p -f h264 '" +
        m.h264.string() + "'";
    if (std::system(cmd.c_str()) != 0) return m;
    const int64_t start = 1700000000000;
    std::vector<mp4test::Packet> video;
    const std::vector<mediatest::Bytes> units = mediatest::readAccessUnits(m.h264);
    for (size_t i = 0; i < units.size(); ++i) {
        mp4test::Packet p;
        p.bytes = units[i];
        p.mediaType = comn::kMediaH264;
        p.key = i % 50 == 0;
        p.timestamp = start + 40 * static_cast<int64_t>(i);
        video.push_back(std::move(p));
    }
    const std::vector<mp4test::Packet> sound = mp4test::silenceThenTone(start, 0, kSeconds * 1000);
    m.packets = mp4test::merged(video, sound);
    std::vector<int16_t> pcm(static_cast<size_t>(kSeconds) * 8000);
    for (size_t i = 0; i < pcm.size(); ++i) {
        pcm[i] =
            static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * static_cast<double>(i) / 8000));
    }
    m.wav = workDir() / "sound.wav";
    writeWav(m.wav, pcm, 8000);
    return m;
}

double ffmpegSeconds(const Media& m) {
    const fs::path out = workDir() / "ffmpeg.mp4";
    const std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y -threads 1 -i '" +
                            m.h264.string() + "' -i '" + m.wav.string() +
                            "' -c:v copy -c:a aac -b:a 24k -ar 8000 -ac 1 -movflags +faststart '" +
                            out.string() + "'";
    const auto t0 = Clock::now();
    if (std::system(cmd.c_str()) != 0) return 0;
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

void BM_RecordOneMinute(benchmark::State& state) {
    const Media& m = media();
    if (m.packets.empty()) {
        state.SkipWithError("ffmpeg made no stream");
        return;
    }
    const fs::path clip = workDir() / "clip.mp4";
    double best = 1e9;
    double bestStop = 1e9;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        MP4Recorder recorder([](long, long) {});
        if (!recorder.open(3, clip.c_str())) {
            state.SkipWithError("open failed");
            return;
        }
        // Paced by what the queue holds, as a live stream would be.
        for (const mp4test::Packet& p : m.packets) {
            while (recorder.count() > 200)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            recorder.pushPacket(p.view());
        }
        while (recorder.count() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(recorder.stop());
        const auto t2 = Clock::now();
        best = std::min(best, std::chrono::duration<double>(t2 - t0).count());
        bestStop = std::min(bestStop, std::chrono::duration<double>(t2 - t1).count());
    }
    double reference = 1e9;
    for (int i = 0; i < 3; ++i) reference = std::min(reference, ffmpegSeconds(m));
    state.counters["ratio"] = reference > 0 ? best / reference : 0;
    state.counters["stop_ms"] = bestStop * 1000;
    state.counters["realtime"] = kSeconds / best;
}
BENCHMARK(BM_RecordOneMinute)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
