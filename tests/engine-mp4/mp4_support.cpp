#include "mp4_support.h"

#include <opus/opus.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <tuple>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace mp4test {

namespace fs = std::filesystem;

comn::StreamPacket Packet::view() const {
    comn::StreamPacket p;
    p.data = const_cast<uint8_t*>(bytes.data());
    p.size = static_cast<int32_t>(bytes.size());
    p.mediaType = mediaType;
    p.isKey = key ? 1 : 0;
    p.timestamp = timestamp;
    return p;
}

const std::vector<Bytes>& accessUnits(int width, int height, int frames) {
    static std::mutex mutex;
    static std::map<std::tuple<int, int, int>, std::vector<Bytes>> cache;
    std::lock_guard<std::mutex> lock(mutex);
    auto& units = cache[{width, height, frames}];
    if (units.empty()) {
        mediatest::TempDir dir;
        const fs::path h264 = dir / "camera.h264";
        mediatest::StreamSpec spec;
        spec.width = width;
        spec.height = height;
        spec.frames = frames;
        if (mediatest::makeH264(h264, spec)) units = mediatest::readAccessUnits(h264);
    }
    return units;
}

namespace {

bool isIdr(const Bytes& unit) {
    for (size_t i = 0; i + 3 < unit.size(); ++i) {
        if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 1 && (unit[i + 3] & 0x1F) == 5) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::vector<Packet> cameraStream(const StreamOptions& options) {
    const std::vector<Bytes>& units =
        accessUnits(options.width, options.height, options.videoFrames);
    std::vector<Packet> out;
    if (units.empty()) return out;
    for (size_t i = 0; i < units.size(); ++i) {
        Packet p;
        p.bytes = units[i];
        p.mediaType = comn::kMediaH264;
        p.key = isIdr(units[i]);
        p.timestamp = options.start + 40 * static_cast<int64_t>(i);
        out.push_back(std::move(p));
    }
    if (options.audio) {
        const int totalMs = 40 * static_cast<int>(units.size());
        const std::vector<Bytes> tone = mediatest::opusTone(440, 8000, totalMs, 20);
        for (size_t j = 0; j < tone.size(); ++j) {
            Packet p;
            p.bytes = tone[j];
            p.mediaType = comn::kMediaOpus;
            p.timestamp = options.start + 20 * static_cast<int64_t>(j) + 5;
            out.push_back(std::move(p));
        }
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const Packet& a, const Packet& b) { return a.timestamp < b.timestamp; });
    return out;
}

std::vector<Packet> onlyType(const std::vector<Packet>& packets, int32_t mediaType) {
    std::vector<Packet> out;
    for (const Packet& p : packets) {
        if (p.mediaType == mediaType) out.push_back(p);
    }
    return out;
}

std::vector<Packet> silenceThenTone(int64_t start, int silentMs, int totalMs) {
    std::vector<Packet> out;
    int error = OPUS_OK;
    OpusEncoder* encoder = opus_encoder_create(48000, 1, OPUS_APPLICATION_AUDIO, &error);
    if (encoder == nullptr) return out;
    std::vector<int16_t> pcm(960);
    uint8_t bytes[4000];
    int64_t n = 0;
    for (int t = 0; t < totalMs; t += 20) {
        for (auto& v : pcm) {
            v = t < silentMs
                    ? 0
                    : static_cast<int16_t>(
                          8000 * std::sin(2 * M_PI * 440 * static_cast<double>(n) / 48000));
            ++n;
        }
        const int r = opus_encode(encoder, pcm.data(), 960, bytes, sizeof bytes);
        if (r <= 0) continue;
        Packet p;
        p.bytes.assign(bytes, bytes + r);
        p.mediaType = comn::kMediaOpus;
        p.timestamp = start + t;
        out.push_back(std::move(p));
    }
    opus_encoder_destroy(encoder);
    return out;
}

std::vector<Packet> merged(const std::vector<Packet>& a, const std::vector<Packet>& b) {
    std::vector<Packet> out = a;
    out.insert(out.end(), b.begin(), b.end());
    std::stable_sort(out.begin(), out.end(),
                     [](const Packet& x, const Packet& y) { return x.timestamp < y.timestamp; });
    return out;
}

// ---- Messages ----

void Messages::add(long code, long value1) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        items_.emplace_back(code, value1);
        threads_.push_back(std::this_thread::get_id());
    }
    changed_.notify_all();
}

std::vector<std::pair<long, long>> Messages::all() {
    std::lock_guard<std::mutex> lock(mutex_);
    return items_;
}

std::vector<std::thread::id> Messages::threads() {
    std::lock_guard<std::mutex> lock(mutex_);
    return threads_;
}

std::vector<long> Messages::codes() {
    std::vector<long> out;
    for (const auto& [code, value] : all()) out.push_back(code);
    return out;
}

size_t Messages::count(long code) {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<size_t>(std::count_if(items_.begin(), items_.end(),
                                             [&](const auto& m) { return m.first == code; }));
}

bool Messages::waitFor(long code, int timeoutMs, size_t times) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return static_cast<size_t>(std::count_if(items_.begin(), items_.end(), [&](const auto& m) {
                   return m.first == code;
               })) >= times;
    });
}

bool Messages::waitEnd(int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return std::any_of(items_.begin(), items_.end(),
                           [](const auto& m) { return m.first == -988 || m.first == -987; });
    });
}

void Messages::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    items_.clear();
    threads_.clear();
}

// ---- reading the file ----

bool Mp4Facts::moovBeforeMdat() const {
    const auto moov = std::find(topBoxes.begin(), topBoxes.end(), "moov");
    const auto mdat = std::find(topBoxes.begin(), topBoxes.end(), "mdat");
    return moov != topBoxes.end() && mdat != topBoxes.end() && moov < mdat;
}

namespace {

uint32_t be32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

uint64_t be64(const uint8_t* p) {
    return (static_cast<uint64_t>(be32(p)) << 32) | be32(p + 4);
}

struct Box {
    std::string type;
    size_t body = 0;  // first byte after the header
    size_t end = 0;
};

std::vector<Box> boxes(const Bytes& b, size_t from, size_t to) {
    std::vector<Box> out;
    size_t pos = from;
    while (pos + 8 <= to) {
        uint64_t size = be32(&b[pos]);
        size_t header = 8;
        if (size == 1 && pos + 16 <= to) {
            size = be64(&b[pos + 8]);
            header = 16;
        } else if (size == 0) {
            size = to - pos;
        }
        if (size < header || pos + size > to) break;
        out.push_back({std::string(reinterpret_cast<const char*>(&b[pos + 4]), 4), pos + header,
                       pos + static_cast<size_t>(size)});
        pos += static_cast<size_t>(size);
    }
    return out;
}

void decodeTrack(AVFormatContext* format, int index, Mp4Track& track,
                 const std::vector<AVPacket*>& packets) {
    const AVCodecParameters* par = format->streams[index]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    AVCodecContext* ctx = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
    if (ctx == nullptr || avcodec_parameters_to_context(ctx, par) < 0) {
        ++track.decodeErrors;
        avcodec_free_context(&ctx);
        return;
    }
    ctx->err_recognition = AV_EF_EXPLODE | AV_EF_BITSTREAM | AV_EF_BUFFER;
    ctx->thread_count = 1;
    if (avcodec_open2(ctx, codec, nullptr) < 0) {
        ++track.decodeErrors;
        avcodec_free_context(&ctx);
        return;
    }
    AVFrame* frame = av_frame_alloc();
    auto drain = [&] {
        for (;;) {
            const int r = avcodec_receive_frame(ctx, frame);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
            if (r < 0) {
                ++track.decodeErrors;
                return;
            }
            if (track.decoded++ == 0) track.firstFramePts = frame->pts;
            if (ctx->codec_type == AVMEDIA_TYPE_AUDIO && frame->format == AV_SAMPLE_FMT_FLTP) {
                const auto* plane = reinterpret_cast<const float*>(frame->data[0]);
                for (int i = 0; i < frame->nb_samples; ++i) {
                    track.pcm.push_back(static_cast<int16_t>(std::lround(plane[i] * 32767.0f)));
                }
            }
            av_frame_unref(frame);
        }
    };
    for (AVPacket* p : packets) {
        if (p->stream_index != index) continue;
        if (avcodec_send_packet(ctx, p) < 0) ++track.decodeErrors;
        drain();
    }
    avcodec_send_packet(ctx, nullptr);
    drain();
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
}

}  // namespace

Mp4Facts probeMp4(const fs::path& path) {
    Mp4Facts facts;
    std::ifstream in(path, std::ios::binary);
    const Bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const Box& box : boxes(b, 0, b.size())) {
        facts.topBoxes.push_back(box.type);
        if (box.type != "moov") continue;
        for (const Box& child : boxes(b, box.body, box.end)) {
            if (child.type != "mvhd" || child.body + 24 > child.end) continue;
            const int version = b[child.body];
            facts.movieTimescale = be32(&b[child.body + (version == 1 ? 20 : 12)]);
        }
    }

    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return facts;
    if (avformat_find_stream_info(format, nullptr) < 0) {
        avformat_close_input(&format);
        return facts;
    }
    facts.opened = true;
    int videoIndex = -1;
    int audioIndex = -1;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* st = format->streams[i];
        Mp4Track* track = nullptr;
        if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && videoIndex < 0) {
            videoIndex = static_cast<int>(i);
            track = &facts.video;
        } else if (st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && audioIndex < 0) {
            audioIndex = static_cast<int>(i);
            track = &facts.audio;
        }
        if (track == nullptr) continue;
        track->present = true;
        track->num = st->time_base.num;
        track->den = st->time_base.den;
        track->width = st->codecpar->width;
        track->height = st->codecpar->height;
        track->sampleRate = st->codecpar->sample_rate;
        track->channels = st->codecpar->ch_layout.nb_channels;
    }
    std::vector<AVPacket*> packets;
    for (;;) {
        AVPacket* p = av_packet_alloc();
        if (av_read_frame(format, p) < 0) {
            av_packet_free(&p);
            break;
        }
        Mp4Track* track = p->stream_index == videoIndex   ? &facts.video
                          : p->stream_index == audioIndex ? &facts.audio
                                                          : nullptr;
        if (track != nullptr) {
            track->packets.push_back({p->pts, p->dts, (p->flags & AV_PKT_FLAG_KEY) != 0, p->size});
        }
        packets.push_back(p);
    }
    if (videoIndex >= 0) decodeTrack(format, videoIndex, facts.video, packets);
    if (audioIndex >= 0) decodeTrack(format, audioIndex, facts.audio, packets);
    for (AVPacket* p : packets) av_packet_free(&p);
    avformat_close_input(&format);
    return facts;
}

}  // namespace mp4test
