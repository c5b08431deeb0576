// Helpers of the recording tests: a camera-like packet stream made at test
// time, a collector of the recorder's messages, and a reader of what landed
// in the MP4 file (through libavformat and the file's own boxes).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/comn/StreamPacket.h"
#include "media_fixtures.h"

namespace mp4test {

using mediatest::Bytes;

// One packet as the relay client hands it to the player.
struct Packet {
    Bytes bytes;
    int32_t mediaType = 0;
    bool key = false;
    int64_t timestamp = 0;

    comn::StreamPacket view() const;
};

struct StreamOptions {
    int width = 320;
    int height = 240;
    int videoFrames = 60;           // 25 a second, a key frame every 25
    bool audio = true;              // 20 ms Opus packets over the same time
    int64_t start = 1700000000000;  // wall-clock milliseconds, as cameras stamp
};

// Video and audio interleaved in time order. Empty when ffmpeg failed.
std::vector<Packet> cameraStream(const StreamOptions& options);
// The video access units alone of a stream (cached per size and length).
const std::vector<Bytes>& accessUnits(int width, int height, int frames);

std::vector<Packet> onlyType(const std::vector<Packet>& packets, int32_t mediaType);

// 20 ms Opus packets (48 kHz mono) stamped from start: silence for silentMs,
// then a 440 Hz tone, totalMs in all.
std::vector<Packet> silenceThenTone(int64_t start, int silentMs, int totalMs);
// Packets of both lists in time order (a before b at equal times).
std::vector<Packet> merged(const std::vector<Packet>& a, const std::vector<Packet>& b);

// Collects (code, value1) pairs, and the thread each came on, from any thread.
class Messages {
  public:
    void add(long code, long value1);
    std::vector<std::pair<long, long>> all();
    std::vector<std::thread::id> threads();
    std::vector<long> codes();
    size_t count(long code);
    bool waitFor(long code, int timeoutMs, size_t times = 1);
    // An end message: -988 or -987.
    bool waitEnd(int timeoutMs);
    void clear();

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::pair<long, long>> items_;
    std::vector<std::thread::id> threads_;
};

struct Mp4Packet {
    int64_t pts = 0;
    int64_t dts = 0;
    bool key = false;
    int size = 0;
};

struct Mp4Track {
    bool present = false;
    int num = 0;  // time base
    int den = 0;
    int width = 0;
    int height = 0;
    int sampleRate = 0;
    int channels = 0;
    std::vector<Mp4Packet> packets;
    int decoded = 0;            // frames out of the decoder
    int decodeErrors = 0;       // failed sends and receives, with strict error checks
    std::vector<int16_t> pcm;   // audio: the decoded sound, from the first frame on
    int64_t firstFramePts = 0;  // audio: that frame's time in the track's time base
};

struct Mp4Facts {
    bool opened = false;
    std::vector<std::string> topBoxes;  // top-level box types in file order
    uint32_t movieTimescale = 0;        // from mvhd
    Mp4Track video;
    Mp4Track audio;

    bool moovBeforeMdat() const;
};

Mp4Facts probeMp4(const std::filesystem::path& path);

}  // namespace mp4test
