// The PCM to AAC converter: ADTS framing, the stream configuration, that
// the frames decode back to the tone that went in, and its refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "engine/decoder/AACConverter.h"
#include "media_fixtures.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

std::vector<int16_t> sine(double hz, int rate, size_t n) {
    std::vector<int16_t> out(n);
    for (size_t i = 0; i < n; ++i) {
        out[i] =
            static_cast<int16_t>(8000 * std::sin(2 * M_PI * hz * static_cast<double>(i) / rate));
    }
    return out;
}

struct Adts {
    bool sync = false;
    int mpegVersion = -1;  // 0: MPEG-4
    int profile = -1;
    int frequencyIndex = -1;
    int channels = -1;
    int frameLength = -1;
};

Adts readAdts(const uint8_t* p) {
    Adts h;
    h.sync = p[0] == 0xFF && (p[1] & 0xF0) == 0xF0;
    h.mpegVersion = (p[1] >> 3) & 1;
    h.profile = p[2] >> 6;
    h.frequencyIndex = (p[2] >> 2) & 0x0F;
    h.channels = ((p[2] & 1) << 2) | (p[3] >> 6);
    h.frameLength = ((p[3] & 3) << 11) | (p[4] << 3) | (p[5] >> 5);
    return h;
}

// Raw AAC frames through libavcodec's decoder, configured by asc.
std::vector<int16_t> decodeAac(const std::vector<std::vector<uint8_t>>& frames,
                               const std::vector<uint8_t>& asc, int* errors) {
    std::vector<int16_t> pcm;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->extradata = static_cast<uint8_t*>(av_mallocz(asc.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    std::copy(asc.begin(), asc.end(), ctx->extradata);
    ctx->extradata_size = static_cast<int>(asc.size());
    ctx->err_recognition = AV_EF_EXPLODE;
    if (avcodec_open2(ctx, codec, nullptr) < 0) {
        ++*errors;
        avcodec_free_context(&ctx);
        return pcm;
    }
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    for (const auto& f : frames) {
        av_new_packet(packet, static_cast<int>(f.size()));
        std::copy(f.begin(), f.end(), packet->data);
        if (avcodec_send_packet(ctx, packet) < 0) ++*errors;
        av_packet_unref(packet);
        while (avcodec_receive_frame(ctx, frame) == 0) {
            const auto* plane = reinterpret_cast<const float*>(frame->data[0]);
            for (int i = 0; i < frame->nb_samples; ++i) {
                pcm.push_back(static_cast<int16_t>(std::lround(plane[i] * 32767.0f)));
            }
            av_frame_unref(frame);
        }
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&ctx);
    return pcm;
}

TEST(AACConverter, EncodesStagedPcmIntoAdtsFramesThatDecodeToTheSameTone) {
    AACConverter converter;
    const int maxOutput = converter.createCoverter(8000, 1);
    ASSERT_GT(maxOutput, AACConverter::kAdtsHeaderBytes);
    EXPECT_EQ(converter.createCoverter(8000, 1), maxOutput);  // already open
    EXPECT_EQ(converter.inputSamples(), 1024u);

    uint8_t* info = nullptr;
    unsigned long infoLength = 0;
    ASSERT_EQ(converter.getDecoderSpecificInfo(&info, &infoLength), 0);
    // AAC-LC (2), 8000 Hz (index 11), one channel; what may follow only
    // says that no SBR is present.
    const std::vector<uint8_t> asc(info, info + infoLength);
    std::free(info);
    ASSERT_GE(asc.size(), 2u);
    EXPECT_EQ(asc[0], 0x15);
    EXPECT_EQ(asc[1], 0x88);

    // Two seconds fed as 20 ms packets, the way decoded camera sound comes.
    const std::vector<int16_t> pcm = sine(440, 8000, 16000);
    std::vector<uint8_t> out(10240);
    std::vector<std::vector<uint8_t>> frames;
    for (size_t at = 0; at < pcm.size(); at += 160) {
        const int n =
            converter.convert(reinterpret_cast<const uint8_t*>(&pcm[at]), 320, out.data());
        ASSERT_GE(n, 0);
        EXPECT_LT(converter.staged(), 2048u);  // at most one frame a call, none left whole
        if (n == 0) continue;
        ASSERT_GT(n, AACConverter::kAdtsHeaderBytes);
        ASSERT_LE(n, maxOutput);
        const Adts h = readAdts(out.data());
        EXPECT_TRUE(h.sync);
        EXPECT_EQ(h.mpegVersion, 0);
        EXPECT_EQ(h.profile, 1);
        EXPECT_EQ(h.frequencyIndex, 11);
        EXPECT_EQ(h.channels, 1);
        EXPECT_EQ(h.frameLength, n);
        frames.emplace_back(out.begin() + AACConverter::kAdtsHeaderBytes, out.begin() + n);
    }
    // 15 whole frames went in; the encoder holds one back as look-ahead.
    EXPECT_GE(frames.size(), 13u);
    EXPECT_LE(frames.size(), 15u);

    int errors = 0;
    const std::vector<int16_t> decoded = decodeAac(frames, asc, &errors);
    EXPECT_EQ(errors, 0);
    ASSERT_GE(decoded.size(), 8000u);
    const double hz = mediatest::zeroCrossingHz(decoded, 2048, decoded.size() - 1024, 8000);
    EXPECT_NEAR(hz, 440, 10);
}

TEST(AACConverter, FlushHandsOutTheStagedRemainderAndTheEncoderLookAhead) {
    struct Case {
        size_t samples;
        size_t frames;  // whole frames that go in, the padded one included
    };
    // A remainder padded to a frame, and sound that ends on a frame's edge.
    for (const Case& c : {Case{16000, 16}, Case{16384, 16}, Case{700, 1}}) {
        SCOPED_TRACE(c.samples);
        AACConverter converter;
        ASSERT_GT(converter.createCoverter(8000, 1), 0);
        uint8_t* info = nullptr;
        unsigned long infoLength = 0;
        ASSERT_EQ(converter.getDecoderSpecificInfo(&info, &infoLength), 0);
        const std::vector<uint8_t> asc(info, info + infoLength);
        std::free(info);

        const std::vector<int16_t> pcm = sine(440, 8000, c.samples);
        std::vector<uint8_t> out(10240);
        std::vector<std::vector<uint8_t>> frames;
        std::vector<int64_t> pts;
        auto keep = [&](int n) {
            ASSERT_GT(n, AACConverter::kAdtsHeaderBytes);
            EXPECT_EQ(readAdts(out.data()).frameLength, n);
            frames.emplace_back(out.begin() + AACConverter::kAdtsHeaderBytes, out.begin() + n);
            pts.push_back(converter.framePts());
        };
        for (size_t at = 0; at < pcm.size(); at += 100) {
            const size_t count = std::min<size_t>(100, pcm.size() - at);
            const int n = converter.convert(reinterpret_cast<const uint8_t*>(&pcm[at]), count * 2,
                                            out.data());
            ASSERT_GE(n, 0);
            if (n > 0) keep(n);
        }
        EXPECT_LT(frames.size(), c.frames) << "the encoder keeps some back until the end";
        int n = 0;
        while ((n = converter.flush(out.data())) > 0) keep(n);
        EXPECT_EQ(n, 0);
        EXPECT_EQ(converter.flush(out.data()), 0) << "nothing more once drained";
        EXPECT_EQ(converter.convert(reinterpret_cast<const uint8_t*>(pcm.data()), 320, out.data()),
                  -1);

        // The priming frame, then one frame for each that went in, in order.
        ASSERT_EQ(frames.size(), c.frames + 1);
        for (size_t i = 0; i < pts.size(); ++i) {
            EXPECT_EQ(pts[i], (static_cast<int64_t>(i) - 1) * 1024) << i;
        }
        int errors = 0;
        const std::vector<int16_t> decoded = decodeAac(frames, asc, &errors);
        EXPECT_EQ(errors, 0);
        // After the priming frame, the sound reaches its end: the last 40 ms
        // still carry the tone.
        ASSERT_GE(decoded.size(), 1024 + c.samples);
        int loud = 0;
        for (size_t i = 1024 + c.samples - 320; i < 1024 + c.samples; ++i) {
            if (std::abs(decoded[i]) > 2000) ++loud;
        }
        EXPECT_GT(loud, 100);
    }
}

TEST(AACConverter, RefusesMisuseAndDropsOverflowingStaging) {
    uint8_t out[10240];
    const std::vector<int16_t> pcm = sine(300, 8000, 8192);
    const auto* bytes = reinterpret_cast<const uint8_t*>(pcm.data());

    AACConverter closed;
    EXPECT_EQ(closed.convert(bytes, 320, out), -1);
    EXPECT_EQ(closed.flush(out), -1);
    uint8_t* info = reinterpret_cast<uint8_t*>(1);
    unsigned long infoLength = 9;
    EXPECT_EQ(closed.getDecoderSpecificInfo(&info, &infoLength), -1);
    EXPECT_EQ(info, nullptr);
    EXPECT_EQ(infoLength, 0u);

    struct BadOpen {
        int rate;
        int channels;
    };
    for (const BadOpen& c : {BadOpen{12345, 1}, BadOpen{8000, 0}, BadOpen{8000, 3}}) {
        AACConverter converter;
        EXPECT_EQ(converter.createCoverter(c.rate, c.channels), -1) << c.rate << "/" << c.channels;
    }

    AACConverter converter;
    ASSERT_GT(converter.createCoverter(8000, 1), 0);
    EXPECT_EQ(converter.convert(nullptr, 320, out), -1);
    // More than the staging area (ten frames of bytes) at once.
    EXPECT_EQ(converter.convert(bytes, 1024 * 10 + 2, out), -1);
    EXPECT_EQ(converter.staged(), 0u);
    // Still usable afterwards.
    int total = 0;
    for (int i = 0; i < 8; ++i) {
        const int n = converter.convert(bytes + 2048 * i, 2048, out);
        ASSERT_GE(n, 0);
        total += n;
    }
    EXPECT_GT(total, 0);
}

}  // namespace
