#include "engine/decoder/OpusAudio.h"

#include <opus/opus.h>

#include <cstdio>
#include <cstring>

OpusAudioDecoder::OpusAudioDecoder() : pcm(static_cast<size_t>(kMaxSamples) * 2) {}

OpusAudioDecoder::~OpusAudioDecoder() {
    if (handle != nullptr) opus_decoder_destroy(handle);
}

void OpusAudioDecoder::setParams(int32_t r, int32_t c) {
    rate = r;
    channels = c;
}

bool OpusAudioDecoder::decode(const comn::StreamPacket& packet, comn::StreamPacket& out) {
    // A decoder made for other settings would play at the wrong speed on an
    // output that already took the new rate.
    if (handle != nullptr && (handleRate != rate || handleChannels != channels)) {
        opus_decoder_destroy(handle);
        handle = nullptr;
    }
    if (handle == nullptr) {
        int error = OPUS_OK;
        handle = opus_decoder_create(rate, channels, &error);
        if (error != OPUS_OK || handle == nullptr) {
            printf("Cannot create decoder: %s\n", opus_strerror(error));
            handle = nullptr;
            return false;
        }
        handleRate = rate;
        handleChannels = channels;
    }
    if (packet.data == nullptr || packet.size <= 0) return false;

    const int n = opus_decode(handle, packet.data, packet.size, pcm.data(), kMaxSamples, 0);
    if (n <= 0) return false;
    if (handleChannels == 2) {
        // The output is mono: fold the two channels rather than play
        // interleaved samples at half speed.
        for (int i = 0; i < n; ++i) {
            pcm[i] = static_cast<int16_t>((pcm[2 * i] + pcm[2 * i + 1]) / 2);
        }
    }
    out.data = reinterpret_cast<uint8_t*>(pcm.data());
    out.size = 2 * n;
    out.mediaType = comn::kMediaPcm;
    out.seq = packet.seq;
    out.isKey = packet.isKey;
    out.timestamp = packet.timestamp;
    return true;
}

OpusAudioEncoder::OpusAudioEncoder() = default;

OpusAudioEncoder::~OpusAudioEncoder() {
    if (handle != nullptr) opus_encoder_destroy(handle);
}

void OpusAudioEncoder::configure(int32_t r, int32_t c, int32_t b, int32_t framesPerSecond) {
    rate = r;
    channels = c;
    bitrate = b;
    frameSamples = r / (framesPerSecond == 0 ? 1 : framesPerSecond);
}

bool OpusAudioEncoder::ensureEncoder() {
    if (handle != nullptr && (handleRate != rate || handleChannels != channels)) {
        // New format: PCM staged at the old rate would come out at the
        // wrong pitch.
        opus_encoder_destroy(handle);
        handle = nullptr;
        staged = 0;
    }
    if (handle == nullptr) {
        int error = OPUS_OK;
        handle = opus_encoder_create(rate, channels, OPUS_APPLICATION_VOIP, &error);
        if (error != OPUS_OK || handle == nullptr) {
            printf("Cannot create Encoder: %s\n", opus_strerror(error));
            handle = nullptr;
            return false;
        }
        handleRate = rate;
        handleChannels = channels;
        handleBitrate = 0;
    }
    if (handleBitrate != bitrate) {
        opus_encoder_ctl(handle, OPUS_SET_BITRATE(bitrate));
        handleBitrate = bitrate;
    }
    return true;
}

bool OpusAudioEncoder::encode(const comn::StreamPacket& input, comn::StreamPacket& out) {
    if (!ensureEncoder()) return false;
    const uint32_t size =
        input.size > 0 && input.data != nullptr ? static_cast<uint32_t>(input.size) : 0;
    if (staged + size > kStagingBytes) return false;
    if (size > 0) std::memcpy(staging + staged, input.data, size);
    staged += size;

    const uint32_t frameBytes = 2u * static_cast<uint32_t>(frameSamples > 0 ? frameSamples : 0);
    if (frameSamples <= 0 || staged < frameBytes) return false;

    const int r = opus_encode(handle, reinterpret_cast<const opus_int16*>(staging), frameSamples,
                              out_, kMaxPacketBytes);
    if (r <= 1) {
        printf("opus_encode:%d %s pcmpacket.size:%d\n", r, opus_strerror(r), input.size);
        return false;
    }
    const int k =
        opus_packet_get_samples_per_frame(out_, rate) * opus_packet_get_nb_frames(out_, r);
    if (k < 0 || k > frameSamples) {
        staged = 0;
        printf("encode_frame:%d \n", k);
        return false;
    }
    const uint32_t used = 2u * static_cast<uint32_t>(k);
    std::memmove(staging, staging + used, staged - used);
    staged -= used;
    out.data = out_;
    out.size = r;
    out.mediaType = comn::kMediaOpus;
    out.seq = input.seq;
    out.isKey = input.isKey;
    out.timestamp = input.timestamp;
    return true;
}
