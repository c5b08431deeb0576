// Records received H.264 (as it came, without re-encoding) and the camera's
// Opus sound (as AAC-LC, 8,000 Hz mono) into an MP4 file, on a thread of its
// own. Both tracks' times are measured from the first video sample.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/comn/MemQueue.h"
#include "engine/comn/StreamPacket.h"
#include "engine/comn/Sync.h"
#include "engine/comn/TThread.h"
#include "engine/decoder/AACConverter.h"
#include "engine/decoder/NaluAnalyzer.h"
#include "engine/decoder/OpusAudio.h"
#include "engine/decoder/SpsParser.h"

struct AVFormatContext;
struct AVPacket;
struct AVStream;

// How a recording reports to the application: (code, value1).
using RecordNotify = std::function<void(long code, long value1)>;

class MP4Recorder : public comn::Thread, public comn::CMemQueue, public NaluAnalyzerSink {
  public:
    static constexpr uint64_t kQueueBytes = 2097152;
    static constexpr uint32_t kSampleBytes = 2097152;
    static constexpr int kVideoTimeScale = 90000;
    static constexpr int kAudioRate = 8000;
    static constexpr int kAudioChannels = 1;
    static constexpr int kAacOutputBytes = 10240;
    static constexpr int kPopWaitMs = 100;
    // Written video samples needed for a recording to count as complete.
    static constexpr uint64_t kMinSamples = 30;

    explicit MP4Recorder(RecordNotify notify);
    ~MP4Recorder() override;

    // trackMask: bit 0 video, bit 1 audio. On failure nothing stays open
    // and no thread runs.
    bool open(int trackMask, const char* path);
    // Lets the thread write what is queued, close the file and end; waits
    // for it. True when at least 30 video samples were written.
    bool stop();
    // The same without waiting: the thread finishes on its own and sends
    // its end message; stop() later only waits for it.
    void requestStop();
    // Queues a packet of a selected kind; never blocks on file writing.
    void pushPacket(const comn::StreamPacket& packet);
    void onNalu(const NaluUnit& unit) override;

    int trackMask() const { return m_track; }
    uint64_t videoCount() const { return videoCount_.load(); }

  protected:
    int run() override;
    bool onStart() override;
    // Queues an empty marker, so that a waiting pop returns at once.
    void wakeUp() override;

  private:
    bool writeH264Data(comn::StreamPacket& packet);
    bool writeVideo(const comn::StreamPacket& packet, const comn::StreamPacket* next);
    bool writeAudioData(comn::StreamPacket& packet);
    bool writeAudio(const comn::StreamPacket& packet);
    // Writes the frame of n bytes the converter just gave, at its time.
    bool writeAacFrame(int n);
    // Writes the sound still staged or held in the encoder.
    bool drainAudio();
    // Keeps a parameter set (first: the configuration's, last: the one in
    // force); true when it must go in-band into the sample.
    bool keepParameterSet(std::vector<uint8_t>& first, std::vector<uint8_t>& last,
                          const uint8_t* payload, size_t length);
    // Adds one NAL unit, length-prefixed, to the sample being built; false
    // once the access unit is too large to keep.
    bool appendToSample(const uint8_t* payload, size_t length);
    bool writeHeaderIfReady();
    bool writePacket(AVStream* stream, const uint8_t* data, int size, int64_t ticks,
                     int64_t duration, bool key);
    bool finishFile();
    void close();
    void freeMedia();

    const RecordNotify notify_;
    int m_track = 0;
    std::string path_;

    AVFormatContext* file = nullptr;
    AVPacket* avPacket = nullptr;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    bool headerWritten = false;
    bool headerFailed = false;
    bool writeFailed = false;

    NaluAnalyzer splitter;
    std::unique_ptr<OpusAudioDecoder> m_pDecoder;
    AACConverter converter;
    std::vector<uint8_t> aacOutput;

    // The first parameter sets make the track's configuration, written once
    // with the header; the last ones in force decide what goes in-band.
    std::vector<uint8_t> sps;
    std::vector<uint8_t> pps;
    std::vector<uint8_t> lastSps;
    std::vector<uint8_t> lastPps;
    SpsInfo spsInfo;

    int64_t videoStart = 0;
    comn::StreamPacket pendingVideo;
    std::atomic<uint64_t> videoCount_{0};
    int64_t lastVideoTicks = -1;
    int64_t lastVideoDuration = 0;
    bool firstSampleWritten = false;

    uint64_t audioCount = 0;
    int64_t lastAudioTicks = -1;
    // Where each converted packet's sound begins in the converter's sample
    // count, and its time: an AAC frame is stamped with the time of its
    // first sample, so the encoder's look-ahead does not delay the sound.
    struct AudioMark {
        int64_t sample;
        int64_t timestamp;
    };
    std::deque<AudioMark> audioMarks;

    std::unique_ptr<uint8_t[]> m_pVideoTempBuffer;
    uint32_t sampleLength = 0;
    bool sync = false;
    bool sampleOverflow = false;

    // Held while a packet is written, while opening and while closing.
    comn::CriticalSection mutex;
    // Keeps pushes off the input queue while it is torn down.
    comn::CriticalSection inputLock;
    bool accepting = false;
    // Set once the thread runs: a stop before that would skip the run, and
    // with it the closing of the file and the end message.
    comn::ConditionEvent started;
};
