#include "engine/decoder/AACConverter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

namespace {

// A receive that gave a frame, or none yet.
bool received(int ret) {
    return ret == 0 || ret == AVERROR(EAGAIN);
}

// The AAC frame limit: 6,144 bits a channel.
constexpr int kMaxFrameBytesPerChannel = 768;

}  // namespace

int aacFrequencyIndex(int rate) {
    static const int kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                 22050, 16000, 12000, 11025, 8000,  7350};
    for (int i = 0; i < static_cast<int>(sizeof kRates / sizeof kRates[0]); ++i) {
        if (kRates[i] == rate) return i;
    }
    return -1;
}

void writeAdtsHeader(uint8_t* out, int rate, int channels, int payloadBytes) {
    const int index = aacFrequencyIndex(rate);
    const int frameLength = payloadBytes + AACConverter::kAdtsHeaderBytes;
    const int profile = 1;  // AAC-LC (object type 2) minus one
    out[0] = 0xFF;
    out[1] = 0xF1;  // MPEG-4, layer 0, no CRC
    out[2] = static_cast<uint8_t>((profile << 6) | ((index & 0x0F) << 2) | ((channels >> 2) & 1));
    out[3] = static_cast<uint8_t>(((channels & 3) << 6) | ((frameLength >> 11) & 3));
    out[4] = static_cast<uint8_t>((frameLength >> 3) & 0xFF);
    out[5] = static_cast<uint8_t>(((frameLength & 7) << 5) | 0x1F);  // buffer fullness: VBR
    out[6] = 0xFC;
}

AACConverter::AACConverter() = default;

AACConverter::~AACConverter() {
    destroy();
}

int AACConverter::createCoverter(int rate, int channels) {
    if (!staging.empty()) return static_cast<int>(maxOutput_);
    if (aacFrequencyIndex(rate) < 0 || channels < 1 || channels > 2) {
        fprintf(stderr, "can't open aac encoder!\n");
        return -1;
    }
    // By name: the native encoder, whatever else the library was built with.
    const AVCodec* codec = avcodec_find_encoder_by_name("aac");
    encoder = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
    frame = av_frame_alloc();
    packet = av_packet_alloc();
    if (encoder == nullptr || frame == nullptr || packet == nullptr) {
        fprintf(stderr, "can't open aac encoder!\n");
        destroy();
        return -1;
    }
    encoder->sample_rate = rate;
    encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
    av_channel_layout_default(&encoder->ch_layout, channels);
    encoder->bit_rate = kBitrate;
    encoder->profile = FF_PROFILE_AAC_LOW;
    encoder->time_base = AVRational{1, rate};
    // The container carries the stream's configuration, so ask for it.
    encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(encoder, codec, nullptr) < 0 || encoder->frame_size <= 0) {
        fprintf(stderr, "Unsupported output format!\n");
        destroy();
        return -1;
    }
    rate_ = rate;
    channels_ = channels;
    inputSamples_ = static_cast<uint64_t>(encoder->frame_size) * static_cast<uint64_t>(channels);
    maxOutput_ = static_cast<uint64_t>(kMaxFrameBytesPerChannel * channels + kAdtsHeaderBytes);

    frame->format = AV_SAMPLE_FMT_FLTP;
    frame->sample_rate = rate;
    frame->nb_samples = encoder->frame_size;
    if (av_channel_layout_copy(&frame->ch_layout, &encoder->ch_layout) < 0 ||
        av_frame_get_buffer(frame, 0) < 0) {
        fprintf(stderr, "Unsupported output format!\n");
        destroy();
        return -1;
    }
    staging.assign(inputSamples_ * 10, 0);
    staged_ = 0;
    nextPts = 0;
    drain = Drain::none;
    return static_cast<int>(maxOutput_);
}

int AACConverter::receiveInto(uint8_t* out, int& written) {
    written = 0;
    const int ret = avcodec_receive_packet(encoder, packet);
    if (ret < 0) return ret;
    const uint64_t total = static_cast<uint64_t>(packet->size) + kAdtsHeaderBytes;
    const bool fits = packet->size > 0 && total <= maxOutput_;
    if (fits) {
        framePts_ = packet->pts;
        writeAdtsHeader(out, rate_, channels_, packet->size);
        std::memcpy(out + kAdtsHeaderBytes, packet->data, static_cast<size_t>(packet->size));
        written = static_cast<int>(total);
    }
    av_packet_unref(packet);
    return fits ? 0 : AVERROR(EINVAL);
}

int AACConverter::convert(const uint8_t* pcm, uint64_t n, uint8_t* out) {
    if (encoder == nullptr) {
        fprintf(stderr, "please createCoverter!\n");
        return -1;
    }
    if (pcm == nullptr || out == nullptr || drain != Drain::none) return -1;
    if (staged_ + n > staging.size()) {
        staged_ = 0;
        return -1;
    }
    std::memcpy(staging.data() + staged_, pcm, n);
    staged_ += n;
    if (staged_ < inputSamples_ * 2) return 0;
    return encodeStaged(out);
}

int AACConverter::encodeStaged(uint8_t* out) {
    const uint64_t frameBytes = inputSamples_ * 2;
    // The frame's samples keep their indexes whether or not it encodes.
    const int64_t pts = nextPts;
    nextPts += encoder->frame_size;
    int result = -1;
    if (av_frame_make_writable(frame) >= 0) {
        const int samples = encoder->frame_size;
        for (int c = 0; c < channels_; ++c) {
            auto* plane = reinterpret_cast<float*>(frame->data[c]);
            for (int i = 0; i < samples; ++i) {
                int16_t v;
                std::memcpy(&v, staging.data() + 2 * (static_cast<size_t>(i) * channels_ + c), 2);
                plane[i] = static_cast<float>(v) / 32768.0f;
            }
        }
        frame->pts = pts;
        int written = 0;
        int ret = avcodec_send_frame(encoder, frame);
        bool ok = true;
        if (ret == AVERROR(EAGAIN)) {
            // A frame from an earlier call is still waiting: hand it out first.
            ok = received(receiveInto(out, written));
            ret = ok ? avcodec_send_frame(encoder, frame) : ret;
        }
        if (ok && ret >= 0 && written == 0) ok = received(receiveInto(out, written));
        if (ok && ret >= 0) result = written;
    }
    std::memmove(staging.data(), staging.data() + frameBytes, staged_ - frameBytes);
    staged_ -= frameBytes;
    return result;
}

int AACConverter::flush(uint8_t* out) {
    if (encoder == nullptr || out == nullptr) return -1;
    const uint64_t frameBytes = inputSamples_ * 2;
    while (drain == Drain::none) {
        if (staged_ == 0) {
            drain = Drain::padded;
            break;
        }
        if (staged_ < frameBytes) {
            // The last sound would otherwise never make a whole frame.
            std::memset(staging.data() + staged_, 0, frameBytes - staged_);
            staged_ = frameBytes;
        }
        const int r = encodeStaged(out);
        if (r != 0) return r;
    }
    int written = 0;
    if (drain == Drain::padded) {
        const int ret = avcodec_send_frame(encoder, nullptr);
        if (ret == AVERROR(EAGAIN)) {
            // The padded frame still waits behind an unread packet.
            return receiveInto(out, written) == 0 ? written : -1;
        }
        if (ret < 0) return -1;
        drain = Drain::sent;
    }
    if (drain == Drain::done) return 0;
    const int ret = receiveInto(out, written);
    if (ret == AVERROR_EOF || ret == AVERROR(EAGAIN)) {
        drain = Drain::done;
        return 0;
    }
    return ret == 0 ? written : -1;
}

int64_t AACConverter::samplesTaken() const {
    if (channels_ <= 0) return 0;
    return nextPts + static_cast<int64_t>(staged_ / (2 * static_cast<uint64_t>(channels_)));
}

int AACConverter::getDecoderSpecificInfo(uint8_t** bytes, unsigned long* length) {
    if (bytes == nullptr || length == nullptr) return -1;
    *bytes = nullptr;
    *length = 0;
    if (encoder == nullptr || encoder->extradata == nullptr || encoder->extradata_size <= 0) {
        return -1;
    }
    auto* copy = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(encoder->extradata_size)));
    if (copy == nullptr) return -1;
    std::memcpy(copy, encoder->extradata, static_cast<size_t>(encoder->extradata_size));
    *bytes = copy;
    *length = static_cast<unsigned long>(encoder->extradata_size);
    return 0;
}

void AACConverter::destroy() {
    if (encoder != nullptr) avcodec_free_context(&encoder);
    if (frame != nullptr) av_frame_free(&frame);
    if (packet != nullptr) av_packet_free(&packet);
    staging.clear();
    staging.shrink_to_fit();
    staged_ = 0;
    inputSamples_ = 0;
    maxOutput_ = 0;
    rate_ = 0;
    channels_ = 0;
    nextPts = 0;
    framePts_ = 0;
    drain = Drain::none;
}
