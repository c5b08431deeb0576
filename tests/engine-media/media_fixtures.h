// Test media made at test time: H.264 streams through the ffmpeg command
// line, Opus tones through libopus, and readers for what the engine writes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace mediatest {

using Bytes = std::vector<uint8_t>;

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

struct StreamSpec {
    int width = 320;
    int height = 240;
    int frames = 10;
    std::string pixFmt = "yuv420p";
    std::string extra;  // more encoder options
};

// A camera-like H.264 elementary stream (no B-frames); true when ffmpeg made it.
bool makeH264(const std::filesystem::path& out, const StreamSpec& spec);
// The stream's access units in decoding order.
std::vector<Bytes> readAccessUnits(const std::filesystem::path& h264);
// The first `frames` pictures as ffmpeg decodes and converts them, raw
// (swsFlags: the scaler flags of the conversion, ffmpeg's default if empty).
Bytes ffmpegRaw(const std::filesystem::path& h264, int frames, const std::string& pixFmt,
                const std::string& swsFlags = "");

Bytes readFile(const std::filesystem::path& path);

// 20 ms (or frameMs) Opus packets of a sine tone, 48 kHz mono.
std::vector<Bytes> opusTone(double hz, double amplitude, int totalMs, int frameMs = 20);

struct Wav {
    int rate = 0;
    int channels = 0;
    std::vector<int16_t> samples;  // first channel only
};
bool readWav(const std::filesystem::path& path, Wav& out);

// A stretch of sound louder than a threshold, in samples.
struct Segment {
    size_t begin = 0;
    size_t end = 0;
    double rms = 0;
};
// Segments separated by more than gapSamples of near silence.
std::vector<Segment> soundSegments(const std::vector<int16_t>& s, int threshold, size_t gapSamples);
// Frequency from the median distance between rising zero crossings of
// samples [begin, end), so a short glitch does not move it.
double zeroCrossingHz(const std::vector<int16_t>& s, size_t begin, size_t end, int rate);
// The longest run of near-silent samples inside [begin, end).
size_t longestQuietRun(const std::vector<int16_t>& s, size_t begin, size_t end, int threshold);

}  // namespace mediatest
