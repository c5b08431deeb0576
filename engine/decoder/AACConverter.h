// 16-bit PCM to AAC-LC frames with ADTS headers, through libavcodec's own
// AAC encoder. PCM is staged until a whole frame (1,024 samples a channel)
// is there; each call encodes at most one frame. At the end, flush hands out
// the rest: the staged remainder and what the encoder still holds.
#pragma once

#include <cstdint>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

class AACConverter {
  public:
    static constexpr int kAdtsHeaderBytes = 7;
    static constexpr int64_t kBitrate = 24000;
    // Staging holds this many frames' worth of 16-bit PCM.
    static constexpr int kStagingFrames = 5;

    AACConverter();
    ~AACConverter();
    AACConverter(const AACConverter&) = delete;
    AACConverter& operator=(const AACConverter&) = delete;

    // Opens the encoder; the largest frame in bytes (ADTS header included),
    // or -1. A second call with the encoder open changes nothing.
    int createCoverter(int rate, int channels);
    // Stages n bytes of 16-bit interleaved PCM and encodes one frame when a
    // whole one is staged: the ADTS frame's length in out, 0 when more PCM
    // (or the encoder's look-ahead) is needed, -1 on error. PCM that would
    // overflow the staging area throws the staging away (-1).
    int convert(const uint8_t* pcm, uint64_t n, uint8_t* out);
    // Ends the stream, one frame a call like convert: the staged remainder,
    // padded with silence to a whole frame, goes in, then the frames the
    // encoder still holds come out. The ADTS frame's length in out, 0 once
    // nothing is left, -1 on error. convert takes no PCM afterwards.
    int flush(uint8_t* out);
    // The AudioSpecificConfig of the stream, in malloc'd bytes the caller
    // frees. 0 on success.
    int getDecoderSpecificInfo(uint8_t** bytes, unsigned long* length);
    void destroy();

    // Samples (a channel) taken in so far, staged ones included: the index
    // the next PCM's first sample gets.
    int64_t samplesTaken() const;
    // The index of the first input sample that the frame convert last
    // returned decodes to; negative for the encoder's priming frame.
    int64_t framePts() const { return framePts_; }

    uint64_t inputSamples() const { return inputSamples_; }
    uint64_t maxOutput() const { return maxOutput_; }
    uint64_t staged() const { return staged_; }
    int rate() const { return rate_; }
    int channels() const { return channels_; }

    // 2 = 16-bit PCM, the only input this converter takes.
    const int32_t inputMode = 2;

  private:
    // One packet into out as an ADTS frame: 0, or libavcodec's error
    // (EAGAIN: none yet, EOF: drained).
    int receiveInto(uint8_t* out, int& written);
    // Encodes the first frame of staging and removes it from there.
    int encodeStaged(uint8_t* out);

    enum class Drain { none, padded, sent, done };

    AVCodecContext* encoder = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    uint64_t inputSamples_ = 0;
    uint64_t maxOutput_ = 0;
    std::vector<uint8_t> staging;
    uint64_t staged_ = 0;
    int rate_ = 0;
    int channels_ = 0;
    int64_t nextPts = 0;
    int64_t framePts_ = 0;
    Drain drain = Drain::none;
};

// The 7-byte ADTS header of one AAC-LC frame of payloadBytes.
void writeAdtsHeader(uint8_t* out, int rate, int channels, int payloadBytes);
// The MPEG-4 sampling-frequency index of rate, or -1.
int aacFrequencyIndex(int rate);
