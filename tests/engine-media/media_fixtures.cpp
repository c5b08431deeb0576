#include "media_fixtures.h"

#include <opus/opus.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace mediatest {

namespace fs = std::filesystem;

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "engine-media-XXXXXX").string();
    char* made = mkdtemp(pattern.data());
    path_ = made != nullptr ? fs::path(made) : fs::temp_directory_path();
}

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

bool makeH264(const fs::path& out, const StreamSpec& spec) {
    const std::string cmd =
        "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=" +
        std::to_string(spec.width) + "x" + std::to_string(spec.height) + ":rate=25 -frames:v " +
        std::to_string(spec.frames) + " -c:v libx264 -bf 0 -g 25 -threads 1 -pix_fmt " +
        spec.pixFmt + " " + spec.extra + " -f h264 '" + out.string() + "'";
    return std::system(cmd.c_str()) == 0 && fs::exists(out);
}

std::vector<Bytes> readAccessUnits(const fs::path& h264) {
    std::vector<Bytes> units;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, h264.c_str(), av_find_input_format("h264"), nullptr) < 0) {
        return units;
    }
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(format, packet) >= 0) {
        units.emplace_back(packet->data, packet->data + packet->size);
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&format);
    return units;
}

Bytes ffmpegRaw(const fs::path& h264, int frames, const std::string& pixFmt,
                const std::string& swsFlags) {
    const fs::path raw = h264.string() + "." + pixFmt + ".raw";
    const std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y -threads 1 -i '" +
                            h264.string() + "' -frames:v " + std::to_string(frames) +
                            (swsFlags.empty() ? "" : " -sws_flags " + swsFlags) + " -pix_fmt " +
                            pixFmt + " -f rawvideo '" + raw.string() + "'";
    if (std::system(cmd.c_str()) != 0) return {};
    return readFile(raw);
}

Bytes readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<Bytes> opusTone(double hz, double amplitude, int totalMs, int frameMs) {
    constexpr int kRate = 48000;
    std::vector<Bytes> packets;
    int error = OPUS_OK;
    OpusEncoder* encoder = opus_encoder_create(kRate, 1, OPUS_APPLICATION_AUDIO, &error);
    if (encoder == nullptr) return packets;
    opus_encoder_ctl(encoder, OPUS_SET_BITRATE(64000));
    const int frameSamples = kRate * frameMs / 1000;
    std::vector<int16_t> pcm(static_cast<size_t>(frameSamples));
    uint8_t out[4000];
    int64_t n = 0;
    for (int t = 0; t < totalMs; t += frameMs) {
        for (auto& v : pcm) {
            v = static_cast<int16_t>(amplitude *
                                     std::sin(2 * M_PI * hz * static_cast<double>(n++) / kRate));
        }
        const int r = opus_encode(encoder, pcm.data(), frameSamples, out, sizeof out);
        if (r > 0) packets.emplace_back(out, out + r);
    }
    opus_encoder_destroy(encoder);
    return packets;
}

namespace {

uint32_t le32(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

}  // namespace

bool readWav(const fs::path& path, Wav& out) {
    const Bytes b = readFile(path);
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 ||
        std::memcmp(b.data() + 8, "WAVE", 4) != 0) {
        return false;
    }
    int bits = 0;
    size_t pos = 12;
    while (pos + 8 <= b.size()) {
        const uint32_t len = le32(&b[pos + 4]);
        const uint8_t* body = &b[pos + 8];
        const size_t available = b.size() - (pos + 8);
        if (std::memcmp(&b[pos], "fmt ", 4) == 0 && len >= 16 && available >= 16) {
            out.channels = le16(body + 2);
            out.rate = static_cast<int>(le32(body + 4));
            bits = le16(body + 14);
        } else if (std::memcmp(&b[pos], "data", 4) == 0) {
            if (bits != 16 || out.channels <= 0) return false;
            const size_t n = std::min<size_t>(len, available) / 2;
            for (size_t i = 0; i < n; i += static_cast<size_t>(out.channels)) {
                out.samples.push_back(static_cast<int16_t>(le16(body + 2 * i)));
            }
            return true;
        }
        pos += 8 + len + (len & 1);
    }
    return false;
}

std::vector<Segment> soundSegments(const std::vector<int16_t>& s, int threshold,
                                   size_t gapSamples) {
    std::vector<Segment> segments;
    size_t quiet = 0;
    bool in = false;
    Segment current;
    for (size_t i = 0; i < s.size(); ++i) {
        const bool loud = std::abs(static_cast<int>(s[i])) > threshold;
        if (loud) {
            if (!in) {
                current = Segment{i, i + 1, 0};
                in = true;
            }
            current.end = i + 1;
            quiet = 0;
        } else if (in && ++quiet > gapSamples) {
            segments.push_back(current);
            in = false;
        }
    }
    if (in) segments.push_back(current);
    for (auto& seg : segments) {
        double sum = 0;
        for (size_t i = seg.begin; i < seg.end; ++i) sum += double(s[i]) * s[i];
        seg.rms = std::sqrt(sum / double(seg.end - seg.begin));
    }
    return segments;
}

double zeroCrossingHz(const std::vector<int16_t>& s, size_t begin, size_t end, int rate) {
    std::vector<size_t> periods;
    size_t last = 0;
    for (size_t i = begin + 1; i < end; ++i) {
        if (s[i - 1] < 0 && s[i] >= 0) {
            if (last != 0) periods.push_back(i - last);
            last = i;
        }
    }
    if (periods.empty()) return 0;
    std::nth_element(periods.begin(), periods.begin() + long(periods.size() / 2), periods.end());
    return double(rate) / double(periods[periods.size() / 2]);
}

size_t longestQuietRun(const std::vector<int16_t>& s, size_t begin, size_t end, int threshold) {
    size_t longest = 0, run = 0;
    for (size_t i = begin; i < end; ++i) {
        run = std::abs(static_cast<int>(s[i])) <= threshold ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

}  // namespace mediatest
