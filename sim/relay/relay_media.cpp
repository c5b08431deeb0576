#include "sim/relay/relay_media.h"

#include <opus/opus.h>

#include <cmath>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

namespace sim {

namespace {

struct CodecFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
    void operator()(AVFrame* f) const { av_frame_free(&f); }
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};

// A pattern that changes every picture, so every P frame carries data.
void paint(AVFrame* f, int n) {
    for (int y = 0; y < f->height; ++y) {
        uint8_t* row = f->data[0] + y * f->linesize[0];
        for (int x = 0; x < f->width; ++x) {
            const int bar = ((x + n * 4) / 32) % 8;
            row[x] = static_cast<uint8_t>(32 + bar * 24 + ((y + n) & 15));
        }
    }
    for (int p = 1; p < 3; ++p) {
        for (int y = 0; y < f->height / 2; ++y) {
            uint8_t* row = f->data[p] + y * f->linesize[p];
            for (int x = 0; x < f->width / 2; ++x) {
                row[x] = static_cast<uint8_t>(p == 1 ? 128 + ((x + n) & 31) : 128 - ((y + n) & 31));
            }
        }
    }
}

bool drain(AVCodecContext* ctx, AVPacket* pkt, RelayVideo& out) {
    for (;;) {
        const int rc = avcodec_receive_packet(ctx, pkt);
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
        if (rc < 0) return false;
        RelayAccessUnit unit;
        unit.bytes.assign(pkt->data, pkt->data + pkt->size);
        unit.key = (pkt->flags & AV_PKT_FLAG_KEY) != 0;
        out.units.push_back(std::move(unit));
        av_packet_unref(pkt);
    }
}

}  // namespace

RelayVideo makeRelayVideo(int width, int height, int fps, int gop, int frames, std::string* error) {
    RelayVideo out;
    auto fail = [&](const char* why) {
        if (error != nullptr) *error = why;
        return RelayVideo{};
    };
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (codec == nullptr) return fail("no libx264 encoder");
    std::unique_ptr<AVCodecContext, CodecFree> ctx(avcodec_alloc_context3(codec));
    if (!ctx) return fail("no codec context");
    ctx->width = width;
    ctx->height = height;
    ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    ctx->time_base = AVRational{1, fps};
    ctx->framerate = AVRational{fps, 1};
    ctx->gop_size = gop;
    ctx->max_b_frames = 0;
    ctx->bit_rate = static_cast<int64_t>(width) * height * 2;
    ctx->thread_count = 1;
    av_opt_set(ctx->priv_data, "preset", "ultrafast", 0);
    av_opt_set(ctx->priv_data, "tune", "zerolatency", 0);
    // Every key frame carries its parameter sets, as a camera's do, so a
    // viewer can start at any of them.
    av_opt_set(ctx->priv_data, "x264-params", "repeat-headers=1:scenecut=0:log=-1", 0);
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0) return fail("libx264 did not open");

    std::unique_ptr<AVFrame, CodecFree> frame(av_frame_alloc());
    std::unique_ptr<AVPacket, CodecFree> pkt(av_packet_alloc());
    if (!frame || !pkt) return fail("out of memory");
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = width;
    frame->height = height;
    if (av_frame_get_buffer(frame.get(), 0) < 0) return fail("no frame buffer");
    for (int n = 0; n < frames; ++n) {
        if (av_frame_make_writable(frame.get()) < 0) return fail("frame not writable");
        paint(frame.get(), n);
        frame->pts = n;
        if (avcodec_send_frame(ctx.get(), frame.get()) < 0) return fail("encode failed");
        if (!drain(ctx.get(), pkt.get(), out)) return fail("encode failed");
    }
    avcodec_send_frame(ctx.get(), nullptr);
    if (!drain(ctx.get(), pkt.get(), out)) return fail("encode failed");
    if (out.units.empty() || !out.units.front().key)
        return fail("stream does not start with a key frame");
    out.width = width;
    out.height = height;
    return out;
}

std::vector<int16_t> sinePcm(double hz, int rate, size_t samples, double amplitude) {
    std::vector<int16_t> pcm(samples);
    for (size_t i = 0; i < samples; ++i) {
        pcm[i] = static_cast<int16_t>(amplitude *
                                      std::sin(2.0 * M_PI * hz * static_cast<double>(i) / rate));
    }
    return pcm;
}

std::vector<RelayBytes> makeRelayTone(int hz, int totalMs, int frameMs, std::string* error) {
    constexpr int kRate = 48000;
    int err = 0;
    OpusEncoder* enc = opus_encoder_create(kRate, 1, OPUS_APPLICATION_AUDIO, &err);
    if (enc == nullptr || err != OPUS_OK) {
        if (error != nullptr) *error = "opus encoder did not open";
        return {};
    }
    opus_encoder_ctl(enc, OPUS_SET_BITRATE(32000));
    const int frameSamples = kRate * frameMs / 1000;
    const int count = totalMs / frameMs;
    const std::vector<int16_t> pcm = sinePcm(hz, kRate, static_cast<size_t>(frameSamples) * count);
    std::vector<RelayBytes> packets;
    unsigned char out[4000];
    for (int i = 0; i < count; ++i) {
        const int n = opus_encode(enc, pcm.data() + static_cast<size_t>(i) * frameSamples,
                                  frameSamples, out, sizeof out);
        if (n < 0) {
            if (error != nullptr) *error = "opus encoding failed";
            packets.clear();
            break;
        }
        packets.emplace_back(out, out + n);
    }
    opus_encoder_destroy(enc);
    return packets;
}

std::vector<int16_t> decodeOpus(const std::vector<RelayBytes>& packets, int rate) {
    int err = 0;
    OpusDecoder* dec = opus_decoder_create(rate, 1, &err);
    std::vector<int16_t> pcm;
    if (dec == nullptr || err != OPUS_OK) return pcm;
    std::vector<int16_t> frame(static_cast<size_t>(rate) * 120 / 1000);
    for (const RelayBytes& p : packets) {
        const int n = opus_decode(dec, p.data(), static_cast<opus_int32>(p.size()), frame.data(),
                                  static_cast<int>(frame.size()), 0);
        if (n > 0) pcm.insert(pcm.end(), frame.begin(), frame.begin() + n);
    }
    opus_decoder_destroy(dec);
    return pcm;
}

double dominantFrequency(const std::vector<int16_t>& pcm, int rate, int lowHz, int highHz,
                         int stepHz) {
    double best = 0;
    double bestPower = -1;
    for (int hz = lowHz; hz <= highHz; hz += stepHz) {
        const double coeff = 2.0 * std::cos(2.0 * M_PI * hz / rate);
        double s1 = 0;
        double s2 = 0;
        for (int16_t v : pcm) {
            const double s0 = v + coeff * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
        if (power > bestPower) {
            bestPower = power;
            best = hz;
        }
    }
    return best;
}

}  // namespace sim
