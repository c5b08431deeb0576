// The recorder thread and the player's recording front, fed camera-like
// packets made at test time; every file is read back with libavformat.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdlib>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <set>

#include "engine/decoder/MP4Recorder.h"
#include "engine/decoder/MP4RecorderWrap.h"
#include "engine/quillon.h"
#include "mp4_support.h"
#include "tests/support/file_size_limit.h"

using namespace mp4test;
namespace fs = std::filesystem;

namespace {

// Only ever waited for what must come: a sanitized run on two busy cores is slow.
constexpr int kWait = 30000;
constexpr int64_t kStart = 1700000000000;

// Holds the recorder thread inside chosen messages until released.
class Gate {
  public:
    void close(long code) {
        std::lock_guard<std::mutex> lock(mutex_);
        codes_.insert(code);
        open_ = false;
    }
    void open() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }
    void pass(long code) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (codes_.count(code) == 0) return;
        changed_.wait(lock, [&] { return open_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::set<long> codes_;
    bool open_ = true;
};

class RecorderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        stream = cameraStream({});
        ASSERT_EQ(onlyType(stream, comn::kMediaH264).size(), 60u) << "ffmpeg made no stream";
    }
    RecordNotify notify() {
        return [this](long code, long value1) {
            messages.add(code, value1);
            gate.pass(code);
        };
    }
    fs::path clip(const std::string& name = "clip.mp4") const { return dir / name; }
    // Video packet i of the stream and the audio that follows it.
    std::vector<Packet> range(size_t fromFrame, size_t toFrame) const {
        std::vector<Packet> out;
        for (const Packet& p : stream) {
            const int64_t frameAt = (p.timestamp - kStart) / 40;
            if (frameAt >= static_cast<int64_t>(fromFrame) &&
                frameAt < static_cast<int64_t>(toFrame)) {
                out.push_back(p);
            }
        }
        return out;
    }
    bool record(int mask, const std::vector<Packet>& packets, const fs::path& path) {
        MP4Recorder recorder(notify());
        EXPECT_TRUE(recorder.open(mask, path.c_str()));
        for (const Packet& p : packets) recorder.pushPacket(p.view());
        return recorder.stop();
    }

    mediatest::TempDir dir;
    std::vector<Packet> stream;
    Messages messages;
    Gate gate;
};

std::vector<int64_t> ptsOf(const Mp4Track& t) {
    std::vector<int64_t> out;
    for (const Mp4Packet& p : t.packets) out.push_back(p.pts);
    return out;
}

bool strictlyIncreasingDts(const Mp4Track& t) {
    for (size_t i = 1; i < t.packets.size(); ++i) {
        if (t.packets[i].dts <= t.packets[i - 1].dts) return false;
    }
    return true;
}

// The file holds `frames` pictures from the stream's frame `first` on,
// beginning with a key frame at time 0, and decodes cleanly.
void expectPlayableVideo(const Mp4Facts& f, size_t frames) {
    ASSERT_TRUE(f.opened);
    EXPECT_TRUE(f.moovBeforeMdat());
    EXPECT_EQ(f.movieTimescale, 90000u);
    ASSERT_TRUE(f.video.present);
    EXPECT_EQ(f.video.num, 1);
    EXPECT_EQ(f.video.den, 90000);
    EXPECT_EQ(f.video.width, 320);
    EXPECT_EQ(f.video.height, 240);
    ASSERT_EQ(f.video.packets.size(), frames);
    EXPECT_TRUE(f.video.packets[0].key);
    EXPECT_EQ(f.video.packets[0].pts, 0);
    EXPECT_TRUE(strictlyIncreasingDts(f.video));
    EXPECT_EQ(f.video.decodeErrors, 0);
    EXPECT_EQ(f.video.decoded, static_cast<int>(frames));
}

// The sound track, read back, reaches the end of the sound fed within one
// AAC frame (1,024 samples, 128 ms), and its last part still decodes to the
// tone that went in: a stop does not lose the last fraction of a second.
void expectSoundToTheEnd(const Mp4Facts& f, const std::vector<Packet>& fed) {
    const std::vector<Packet> sound = onlyType(fed, comn::kMediaOpus);
    ASSERT_FALSE(sound.empty());
    const int64_t fedEnd = (sound.back().timestamp + 20 - kStart) * 8;
    ASSERT_TRUE(f.audio.present);
    ASSERT_FALSE(f.audio.packets.empty());
    EXPECT_TRUE(strictlyIncreasingDts(f.audio));
    EXPECT_EQ(f.audio.decodeErrors, 0);
    // Every AAC-LC frame holds 1,024 samples (the demuxer shortens the last
    // packet's duration by the track's start, so it is not used here).
    const int64_t trackEnd = f.audio.packets.back().pts + 1024;
    EXPECT_NEAR(static_cast<double>(trackEnd), static_cast<double>(fedEnd), 1024)
        << "track end against the end of the sound fed, in 8 kHz ticks";
    const int64_t decodedEnd = f.audio.firstFramePts + static_cast<int64_t>(f.audio.pcm.size());
    EXPECT_NEAR(static_cast<double>(decodedEnd), static_cast<double>(fedEnd), 1024);
    // The last 40 ms fed, before the encoder's fade at the very end.
    int loud = 0;
    for (int64_t t = fedEnd - 480; t < fedEnd - 160; ++t) {
        const int64_t i = t - f.audio.firstFramePts;
        if (i >= 0 && i < static_cast<int64_t>(f.audio.pcm.size()) &&
            std::abs(f.audio.pcm[static_cast<size_t>(i)]) > 2000) {
            ++loud;
        }
    }
    EXPECT_GT(loud, 100) << "the tone is missing from the end of the clip";
}

// ---- the recorder ----

TEST_F(RecorderTest, RecordsBothTracksTimedFromTheFirstVideoSample) {
    EXPECT_TRUE(record(3, stream, clip()));

    // One progress message a video sample, in whole seconds, then the end.
    const auto all = messages.all();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back().first, QUILLON_MSG_RECORD_ENDED);
    EXPECT_EQ(messages.count(QUILLON_MSG_RECORD_PROGRESS), 60u);
    EXPECT_EQ(messages.count(QUILLON_MSG_RECORD_WRITE_FAILED), 0u);
    std::vector<long> seconds;
    for (const auto& [code, value] : all) {
        if (code == QUILLON_MSG_RECORD_PROGRESS) seconds.push_back(value);
    }
    EXPECT_EQ(seconds.front(), 0);
    EXPECT_EQ(seconds[25], 1);  // 1000 ms in
    EXPECT_EQ(seconds.back(), 2);

    const Mp4Facts f = probeMp4(clip());
    expectPlayableVideo(f, 60);
    std::vector<int64_t> expectedPts;
    std::vector<size_t> keys;
    for (size_t i = 0; i < 60; ++i) {
        expectedPts.push_back(static_cast<int64_t>(i) * 3600);
        if (f.video.packets.size() == 60 && f.video.packets[i].key) keys.push_back(i);
    }
    EXPECT_EQ(ptsOf(f.video), expectedPts);
    EXPECT_EQ(keys, (std::vector<size_t>{0, 25, 50}));

    ASSERT_TRUE(f.audio.present);
    EXPECT_EQ(f.audio.num, 1);
    EXPECT_EQ(f.audio.den, 8000);
    EXPECT_EQ(f.audio.sampleRate, 8000);
    EXPECT_EQ(f.audio.channels, 1);
    EXPECT_GE(f.audio.packets.size(), 15u);
    EXPECT_TRUE(strictlyIncreasingDts(f.audio));
    EXPECT_EQ(f.audio.decodeErrors, 0);
    EXPECT_EQ(f.audio.decoded, static_cast<int>(f.audio.packets.size()));
    // Each AAC frame is stamped with the time of the packet its first sample
    // came from, since the first video sample (a 20 ms packet is 160 ticks);
    // sound from before that sample was written is not recorded.
    std::vector<int64_t> packetTicks;
    for (const Packet& p : onlyType(stream, comn::kMediaOpus)) {
        packetTicks.push_back((p.timestamp - kStart) * 8);
    }
    for (const Mp4Packet& p : f.audio.packets) {
        const bool fromAPacket =
            std::any_of(packetTicks.begin(), packetTicks.end(),
                        [&](int64_t t) { return p.pts >= t && p.pts < t + 160; });
        EXPECT_TRUE(fromAPacket) << p.pts;
        EXPECT_GE(p.pts, 40 * 8) << "sound from before the first sample";
    }
}

TEST_F(RecorderTest, SoundStaysInStepWithThePictures) {
    // Silence, then a tone that starts one second after the first picture.
    const std::vector<Packet> packets =
        merged(onlyType(stream, comn::kMediaH264), silenceThenTone(kStart, 1000, 2400));
    EXPECT_TRUE(record(3, packets, clip()));
    const Mp4Facts f = probeMp4(clip());
    ASSERT_TRUE(f.audio.present);
    EXPECT_EQ(f.audio.decodeErrors, 0);
    size_t onset = 0;
    while (onset < f.audio.pcm.size() && std::abs(f.audio.pcm[onset]) < 2000) ++onset;
    ASSERT_LT(onset, f.audio.pcm.size());
    const double onsetMs =
        static_cast<double>(f.audio.firstFramePts + static_cast<int64_t>(onset)) / 8;
    // Not a frame late for the encoder's look-ahead.
    EXPECT_NEAR(onsetMs, 1000, 30);
}

TEST_F(RecorderTest, SoundIsRecordedToTheEndOfTheClip) {
    // Lengths that leave different parts of a frame staged at the stop.
    for (const size_t frames : {60u, 47u, 33u}) {
        SCOPED_TRACE(frames);
        const std::vector<Packet> packets =
            merged(onlyType(range(0, frames), comn::kMediaH264),
                   silenceThenTone(kStart, 0, static_cast<int>(frames) * 40));
        const fs::path path = clip(std::to_string(frames) + ".mp4");
        messages.clear();
        EXPECT_TRUE(record(3, packets, path));
        EXPECT_EQ(messages.codes().back(), QUILLON_MSG_RECORD_ENDED);
        EXPECT_EQ(messages.count(QUILLON_MSG_RECORD_WRITE_FAILED), 0u);
        const Mp4Facts f = probeMp4(path);
        expectPlayableVideo(f, frames);
        expectSoundToTheEnd(f, packets);
    }
}

TEST_F(RecorderTest, EndMessageAndResultFollowTheWrittenSampleCount) {
    struct Case {
        size_t samples;
        bool result;
        long end;
    };
    for (const Case& c : {Case{29, false, QUILLON_MSG_RECORD_TOO_SHORT},
                          Case{30, true, QUILLON_MSG_RECORD_ENDED}}) {
        messages.clear();
        const fs::path path = clip(std::to_string(c.samples) + ".mp4");
        EXPECT_EQ(record(1, range(0, c.samples), path), c.result) << c.samples;
        EXPECT_EQ(messages.count(QUILLON_MSG_RECORD_PROGRESS), c.samples);
        EXPECT_EQ(messages.codes().back(), c.end) << c.samples;
        const Mp4Facts f = probeMp4(path);
        expectPlayableVideo(f, c.samples);
        EXPECT_FALSE(f.audio.present) << "mask 1 records no sound";
    }
}

TEST_F(RecorderTest, AudioAloneMaskWritesNoMediaAndEndsTooShort) {
    EXPECT_FALSE(record(2, stream, clip()));
    EXPECT_EQ(messages.codes(), (std::vector<long>{QUILLON_MSG_RECORD_TOO_SHORT}));
    const Mp4Facts f = probeMp4(clip());
    EXPECT_FALSE(f.video.present);
    EXPECT_FALSE(f.audio.present);
}

TEST_F(RecorderTest, WaitsForAKeyFrameAndSkipsPacketsFromBeforeTheStart) {
    std::vector<Packet> packets = range(10, 60);  // frames 10..24 lead to the key frame at 25
    // Sound stamped before the video start, right after the first sample.
    Packet early = onlyType(stream, comn::kMediaOpus)[3];
    auto second = std::find_if(packets.begin(), packets.end(), [](const Packet& p) {
        return p.mediaType == comn::kMediaH264 && p.timestamp == kStart + 26 * 40;
    });
    ASSERT_NE(second, packets.end());
    packets.insert(second + 1, early);

    EXPECT_TRUE(record(3, packets, clip()));
    const Mp4Facts f = probeMp4(clip());
    expectPlayableVideo(f, 35);
    for (const Mp4Packet& p : f.audio.packets) EXPECT_GE(p.pts, 0);
    EXPECT_EQ(messages.count(QUILLON_MSG_RECORD_PROGRESS), 35u);
}

TEST_F(RecorderTest, RepeatedTimestampsStillGiveIncreasingDecodeTimes) {
    // A camera clock that ticks slower than its pictures.
    std::vector<Packet> packets = onlyType(stream, comn::kMediaH264);
    for (size_t i = 0; i < packets.size(); ++i) {
        packets[i].timestamp = kStart + 40 * static_cast<int64_t>(i / 2);
    }
    EXPECT_TRUE(record(1, packets, clip()));
    const Mp4Facts f = probeMp4(clip());
    expectPlayableVideo(f, 60);
}

TEST_F(RecorderTest, CameraClockJumpingFurtherThanAFileStepsKeepsTheClipGoing) {
    // A camera whose clock is set mid-recording: forward by more than an MP4 sample may
    // step at 90 kHz (6.6 hours), and to near the end of its 64-bit range; or one whose
    // sound is stamped that far from its pictures from the start. The recording goes on,
    // the clip without the gap.
    struct Case {
        int64_t jump;
        bool soundOnly;
    };
    for (const Case& c :
         {Case{int64_t{8} * 3600 * 1000, false}, Case{INT64_MAX - kStart - 10000, false},
          Case{INT64_MAX - kStart - 10000, true}}) {
        SCOPED_TRACE(c.jump);
        SCOPED_TRACE(c.soundOnly);
        messages.clear();
        std::vector<Packet> packets = stream;
        for (Packet& p : packets) {
            if (c.soundOnly ? p.mediaType == comn::kMediaOpus : p.timestamp >= kStart + 30 * 40) {
                p.timestamp += c.jump;
            }
        }
        EXPECT_TRUE(record(3, packets, clip()));
        EXPECT_EQ(messages.count(QUILLON_MSG_RECORD_WRITE_FAILED), 0u);
        const Mp4Facts f = probeMp4(clip());
        expectPlayableVideo(f, 60);
        for (size_t i = 1; i < f.video.packets.size(); ++i) {
            EXPECT_EQ(f.video.packets[i].pts - f.video.packets[i - 1].pts, 40 * 90) << i;
        }
        ASSERT_TRUE(f.audio.present);
        EXPECT_TRUE(strictlyIncreasingDts(f.audio));
        // The sound goes on to the end of the pictures' time too (within half a second: sound
        // with no usable stamp begins where the pictures are when its first frame is made).
        ASSERT_FALSE(f.audio.packets.empty());
        EXPECT_NEAR(static_cast<double>(f.audio.packets.back().pts),
                    static_cast<double>(60 * 40 * 8), 4 * 1024);
    }
}

// NAL unit payloads of an access unit (start codes and the zero byte of a
// four-byte start code left out).
std::vector<Bytes> nalUnits(const Bytes& au) {
    std::vector<size_t> starts;
    for (size_t i = 0; i + 2 < au.size(); ++i) {
        if (au[i] == 0 && au[i + 1] == 0 && au[i + 2] == 1) starts.push_back(i);
    }
    std::vector<Bytes> units;
    for (size_t k = 0; k < starts.size(); ++k) {
        size_t end = k + 1 < starts.size() ? starts[k + 1] : au.size();
        if (k + 1 < starts.size() && end > 0 && au[end - 1] == 0) --end;
        units.emplace_back(au.begin() + static_cast<long>(starts[k] + 3),
                           au.begin() + static_cast<long>(end));
    }
    return units;
}

// A camera that changes its parameter sets at a key frame: two encodings of
// 50 pictures (key frames every 25, each with its SPS and PPS) joined at the
// second one's first key frame. The later set travels in-band, so every
// picture decodes as it did from the camera's stream; repeats of the set in
// force add no bytes.
TEST_F(RecorderTest, ParameterSetChangedAtAKeyFrameTravelsInBand) {
    struct Case {
        const char* name;
        const char* before;
        const char* after;
        int changedType;
    };
    const Case cases[] = {
        {"pps", "-qp 20", "-qp 34", 8},
        {"sps", "", "-x264-params fake-interlaced=1", 7},
    };
    constexpr size_t kHalf = 50;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path a = dir / (std::string(c.name) + "-a.h264");
        const fs::path b = dir / (std::string(c.name) + "-b.h264");
        const fs::path joined = dir / (std::string(c.name) + ".h264");
        mediatest::StreamSpec spec;
        spec.frames = kHalf;
        spec.extra = c.before;
        ASSERT_TRUE(mediatest::makeH264(a, spec));
        spec.extra = c.after;
        ASSERT_TRUE(mediatest::makeH264(b, spec));
        {
            std::ofstream out(joined, std::ios::binary);
            for (const fs::path& part : {a, b}) {
                const Bytes bytes = mediatest::readFile(part);
                out.write(reinterpret_cast<const char*>(bytes.data()),
                          static_cast<std::streamsize>(bytes.size()));
            }
        }
        const std::vector<Bytes> units = mediatest::readAccessUnits(joined);
        ASSERT_EQ(units.size(), 2 * kHalf);

        std::vector<Packet> packets;
        std::map<int, std::set<Bytes>> sets;  // parameter sets seen, by type
        uint64_t expectedBytes = 0;
        for (size_t i = 0; i < units.size(); ++i) {
            Packet p;
            p.bytes = units[i];
            p.mediaType = comn::kMediaH264;
            p.timestamp = kStart + 40 * static_cast<int64_t>(i);
            for (const Bytes& nal : nalUnits(units[i])) {
                const int type = nal[0] & 0x1F;
                if (type == 5) p.key = true;
                if (type == 7 || type == 8) {
                    sets[type].insert(nal);
                } else {
                    expectedBytes += 4 + nal.size();
                }
            }
            packets.push_back(std::move(p));
        }
        // Exactly the one set that changed, and it changed once.
        ASSERT_EQ(sets[c.changedType].size(), 2u);
        ASSERT_EQ(sets[15 - c.changedType].size(), 1u);
        const Bytes changed = nalUnits(units[kHalf])[c.changedType == 7 ? 0 : 1];
        ASSERT_EQ(changed[0] & 0x1F, c.changedType);
        expectedBytes += 4 + changed.size();
        // A decoder reads a PPS against the SPS in force: the one PPS comes
        // again right after a new SPS.
        if (c.changedType == 7) expectedBytes += 4 + sets[8].begin()->size();

        const fs::path path = clip(std::string(c.name) + ".mp4");
        EXPECT_TRUE(record(1, packets, path));
        const Mp4Facts f = probeMp4(path);
        expectPlayableVideo(f, 2 * kHalf);
        uint64_t written = 0;
        for (const Mp4Packet& p : f.video.packets) written += static_cast<uint64_t>(p.size);
        EXPECT_EQ(written, expectedBytes);

        const Bytes source = mediatest::ffmpegRaw(joined, 2 * kHalf, "yuv420p");
        const Bytes recorded = mediatest::ffmpegRaw(path, 2 * kHalf, "yuv420p");
        const size_t picture = 320 * 240 * 3 / 2;
        ASSERT_EQ(source.size(), 2 * kHalf * picture);
        ASSERT_EQ(recorded.size(), source.size());
        for (size_t i = 0; i < 2 * kHalf; ++i) {
            const auto at = static_cast<long>(i * picture);
            ASSERT_TRUE(std::equal(source.begin() + at, source.begin() + at + long(picture),
                                   recorded.begin() + at))
                << "picture " << i << " differs";
        }
    }
}

TEST_F(RecorderTest, PacketsTooLargeForTheQueueAreDroppedAlone) {
    const std::vector<Packet> video = onlyType(stream, comn::kMediaH264);
    Packet huge;
    huge.bytes.assign(MP4Recorder::kQueueBytes + 1, 0);
    huge.bytes[3] = 1;
    huge.mediaType = comn::kMediaH264;
    huge.timestamp = kStart + 5;

    MP4Recorder recorder(notify());
    ASSERT_TRUE(recorder.open(1, clip().c_str()));
    // Into the empty queue.
    recorder.pushPacket(huge.view());
    EXPECT_EQ(recorder.count(), 0u);

    // Into a queue that holds packets: the thread is held in its first
    // progress message, so nothing is taken meanwhile.
    gate.close(QUILLON_MSG_RECORD_PROGRESS);
    recorder.pushPacket(video[0].view());
    recorder.pushPacket(video[1].view());
    ASSERT_TRUE(messages.waitFor(QUILLON_MSG_RECORD_PROGRESS, kWait));
    for (size_t i = 2; i < 12; ++i) recorder.pushPacket(video[i].view());
    EXPECT_EQ(recorder.count(), 10u);
    recorder.pushPacket(huge.view());
    EXPECT_EQ(recorder.count(), 10u);
    gate.open();
    for (size_t i = 12; i < video.size(); ++i) recorder.pushPacket(video[i].view());
    EXPECT_TRUE(recorder.stop());
    expectPlayableVideo(probeMp4(clip()), 60);
}

TEST_F(RecorderTest, FullDiskReportsTheWriteFailureThenTooShort) {
    MP4Recorder recorder(notify());
    ASSERT_TRUE(recorder.open(3, "/dev/full"));
    for (const Packet& p : stream) recorder.pushPacket(p.view());
    ASSERT_TRUE(messages.waitEnd(kWait));
    EXPECT_FALSE(recorder.stop());
    EXPECT_EQ(messages.codes(),
              (std::vector<long>{QUILLON_MSG_RECORD_WRITE_FAILED, QUILLON_MSG_RECORD_TOO_SHORT}));
    // Packets after the end go nowhere.
    recorder.pushPacket(stream[0].view());
    EXPECT_EQ(recorder.count(), 0u);
}

using testsupport::FileSizeLimit;

TEST_F(RecorderTest, DiskFillingUpMidwayEndsTheRecordingOnce) {
    ASSERT_TRUE(record(3, stream, clip("whole.mp4")));
    const auto whole = fs::file_size(clip("whole.mp4"));
    messages.clear();
    {
        // The header and the first samples fit, the rest does not.
        FileSizeLimit limit(whole / 3);
        ASSERT_TRUE(limit.ok());
        MP4Recorder recorder(notify());
        ASSERT_TRUE(recorder.open(3, clip().c_str()));
        for (const Packet& p : stream) recorder.pushPacket(p.view());
        ASSERT_TRUE(messages.waitEnd(kWait));
        EXPECT_FALSE(recorder.stop());
    }
    const size_t written = messages.count(QUILLON_MSG_RECORD_PROGRESS);
    EXPECT_GT(written, 0u);
    EXPECT_LT(written, 60u);
    std::vector<long> ends;
    for (long code : messages.codes()) {
        if (code != QUILLON_MSG_RECORD_PROGRESS) ends.push_back(code);
    }
    EXPECT_EQ(ends,
              (std::vector<long>{QUILLON_MSG_RECORD_WRITE_FAILED, QUILLON_MSG_RECORD_TOO_SHORT}));
    EXPECT_EQ(messages.codes().back(), QUILLON_MSG_RECORD_TOO_SHORT);
}

TEST_F(RecorderTest, FailedOpensLeaveNoThreadAndNoFile) {
    const fs::path missing = dir / "no-such-folder" / "clip.mp4";
    for (const char* path : {missing.c_str(), "", static_cast<const char*>(nullptr)}) {
        MP4Recorder recorder(notify());
        EXPECT_FALSE(recorder.open(3, path));
        EXPECT_FALSE(recorder.isRunning());
        recorder.pushPacket(stream[0].view());
        EXPECT_EQ(recorder.count(), 0u);
        EXPECT_FALSE(recorder.stop());
    }
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_TRUE(messages.all().empty());
}

// ---- the recording front ----

class RecordFrontTest : public RecorderTest {
  protected:
    void SetUp() override {
        RecorderTest::SetUp();
        wrap = std::make_unique<MP4RecorderWrap>(notify());
        ASSERT_TRUE(wrap->init());
    }
    void feed(const std::vector<Packet>& packets) {
        for (const Packet& p : packets) wrap->feed(p.view());
    }
    std::unique_ptr<MP4RecorderWrap> wrap;
};

TEST_F(RecordFrontTest, PrerollBeginsAtTheLastKeyFrame) {
    struct Case {
        size_t startAfter;  // frames fed before the start
        size_t frames;      // frames in the file
    };
    // Started between key frames: the group since the last one comes first.
    // Started right before a key frame: that key frame begins the file.
    for (const Case& c : {Case{35, 35}, Case{21, 60}, Case{25, 35}}) {
        SCOPED_TRACE(c.startAfter);
        const fs::path path = clip(std::to_string(c.startAfter) + ".mp4");
        wrap = std::make_unique<MP4RecorderWrap>(notify());
        ASSERT_TRUE(wrap->init());
        feed(range(0, c.startAfter));
        const size_t lastKey = c.startAfter > 25 ? 25 : 0;
        EXPECT_EQ(wrap->prerollCount(), range(lastKey, c.startAfter).size());
        ASSERT_TRUE(wrap->start(3, path.c_str()));
        feed(range(c.startAfter, 60));
        EXPECT_TRUE(wrap->stop());
        const Mp4Facts f = probeMp4(path);
        expectPlayableVideo(f, c.frames);
        EXPECT_TRUE(f.audio.present);
        EXPECT_GT(f.audio.packets.size(), 5u);
    }
}

TEST_F(RecordFrontTest, OverfullPrerollIsEmptiedUntilTheNextKeyFrame) {
    Packet big;
    big.bytes.assign(300000, 7);
    big.mediaType = comn::kMediaH264;
    big.timestamp = kStart;
    feed(range(0, 1));
    const size_t group = range(0, 1).size();  // the key frame and its sound
    EXPECT_EQ(wrap->prerollCount(), group);
    for (int i = 0; i < 3; ++i) wrap->feed(big.view());
    EXPECT_EQ(wrap->prerollCount(), group + 3);
    wrap->feed(big.view());  // past 1 MB
    EXPECT_EQ(wrap->prerollCount(), 0u);
    feed(range(1, 3));
    EXPECT_EQ(wrap->prerollCount(), 0u);
    feed(range(25, 27));
    EXPECT_EQ(wrap->prerollCount(), range(25, 27).size());
}

TEST_F(RecordFrontTest, SecondStartChangesNothingAndStopWithoutRecordingSucceeds) {
    EXPECT_TRUE(wrap->stop());
    ASSERT_TRUE(wrap->start(3, clip("first.mp4").c_str()));
    EXPECT_TRUE(wrap->start(1, clip("second.mp4").c_str()));
    EXPECT_FALSE(fs::exists(clip("second.mp4")));
    feed(stream);
    EXPECT_TRUE(wrap->stop());
    EXPECT_TRUE(wrap->stop());
    const Mp4Facts f = probeMp4(clip("first.mp4"));
    expectPlayableVideo(f, 60);
    EXPECT_TRUE(f.audio.present) << "the first start's mask stays";
    EXPECT_FALSE(wrap->start(3, (dir / "missing" / "x.mp4").c_str()));
    EXPECT_FALSE(wrap->isRecording());
}

TEST_F(RecordFrontTest, StreamChangeStopFinishesOnTheRecorderThreadAndStartWaitsForIt) {
    ASSERT_TRUE(wrap->start(3, clip().c_str()));
    feed(stream);
    ASSERT_TRUE(messages.waitFor(QUILLON_MSG_RECORD_PROGRESS, kWait, 59));

    // The recorder thread will be held in its end message; the stop from the
    // stream change must not wait for it.
    gate.close(QUILLON_MSG_RECORD_ENDED);
    gate.close(QUILLON_MSG_RECORD_TOO_SHORT);
    wrap->stopAsync();
    EXPECT_FALSE(wrap->isRecording());
    ASSERT_TRUE(messages.waitEnd(kWait));  // sent, and still held there
    EXPECT_EQ(messages.codes().back(), QUILLON_MSG_RECORD_ENDED);
    feed(range(0, 5));  // packets keep flowing meanwhile

    // The next start at the same path waits for the file to be finished.
    auto next = std::async(std::launch::async, [&] { return wrap->start(3, clip().c_str()); });
    EXPECT_EQ(next.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    gate.open();
    ASSERT_EQ(next.wait_for(std::chrono::milliseconds(kWait)), std::future_status::ready);
    EXPECT_TRUE(next.get());
    EXPECT_TRUE(wrap->isRecording());
    EXPECT_FALSE(wrap->stop());  // nothing fed to the second one
}

TEST_F(RecordFrontTest, StopWaitsForAStreamChangeStopStillFinishing) {
    ASSERT_TRUE(wrap->start(3, clip().c_str()));
    feed(stream);
    gate.close(QUILLON_MSG_RECORD_ENDED);
    wrap->stopAsync();
    auto stopped = std::async(std::launch::async, [&] { return wrap->stop(); });
    EXPECT_EQ(stopped.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    gate.open();
    ASSERT_EQ(stopped.wait_for(std::chrono::milliseconds(kWait)), std::future_status::ready);
    EXPECT_TRUE(stopped.get());  // none was running any more
    // By now the file is whole, with its sound to the end.
    const Mp4Facts f = probeMp4(clip());
    expectPlayableVideo(f, 60);
    expectSoundToTheEnd(f, stream);
}

}  // namespace
