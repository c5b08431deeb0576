// Opus decoding of the camera's sound and Opus encoding of talk-back PCM.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/comn/StreamPacket.h"

struct OpusDecoder;
struct OpusEncoder;

class OpusAudioDecoder {
  public:
    static constexpr int kMaxSamples = 102400;

    OpusAudioDecoder();
    ~OpusAudioDecoder();
    OpusAudioDecoder(const OpusAudioDecoder&) = delete;
    OpusAudioDecoder& operator=(const OpusAudioDecoder&) = delete;

    // Takes effect at the next decode.
    void setParams(int32_t rate, int32_t channels);
    // Decodes one packet into mono 16-bit PCM (mediaType 1); out.data points
    // into this decoder and stays valid until the next decode.
    bool decode(const comn::StreamPacket& packet, comn::StreamPacket& out);

    int32_t rate = 48000;
    int32_t channels = 1;

  private:
    OpusDecoder* handle = nullptr;
    int32_t handleRate = 0;
    int32_t handleChannels = 0;
    std::vector<int16_t> pcm;
};

class OpusAudioEncoder {
  public:
    static constexpr uint32_t kStagingBytes = 20480;
    static constexpr int kMaxPacketBytes = 4000;

    OpusAudioEncoder();
    ~OpusAudioEncoder();
    OpusAudioEncoder(const OpusAudioEncoder&) = delete;
    OpusAudioEncoder& operator=(const OpusAudioEncoder&) = delete;

    void configure(int32_t rate, int32_t channels, int32_t bitrate, int32_t framesPerSecond);
    // Stages the PCM (16-bit, one channel) and encodes one frame when a whole
    // one is staged. True with a packet in out (valid until the next call);
    // false when more PCM is needed or the input was refused.
    bool encode(const comn::StreamPacket& input, comn::StreamPacket& out);

    uint32_t stagedBytes() const { return staged; }

    int32_t rate = 8000;
    int32_t channels = 1;
    int32_t bitrate = 1000;
    int32_t frameSamples = 320;

  private:
    bool ensureEncoder();

    OpusEncoder* handle = nullptr;
    int32_t handleRate = 0;
    int32_t handleChannels = 0;
    int32_t handleBitrate = 0;
    uint8_t out_[10240];
    alignas(4) uint8_t staging[kStagingBytes];
    uint32_t staged = 0;
};
