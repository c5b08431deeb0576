// Audio pipeline without a sound card (OpenAL's null output): the clock
// check, the output margin, Opus decoding, the talk-back encoder, and the
// audio thread's handling of packets.
#include <gtest/gtest.h>
#include <opus/opus.h>

#include <cmath>
#include <cstdlib>

#include "audio_support.h"

using namespace mediatest;

namespace {

// Headless: OpenAL mixes into nothing, in real time.
const bool kNullOutput = setenv("ALSOFT_DRIVERS", "null", 1) == 0;

struct SyncCase {
    uint64_t reference;
    int64_t timestamp;
    int32_t enabled;
    int result;
    uint64_t dropTo;
};

TEST(AvSyncManager, CheckTable) {
    const SyncCase cases[] = {
        {0, 1000, 1, 0, 0},         {0, 2000, 1, 0, 0},          {0, 2001, 1, 47, 0},
        {0, 3000, 1, 47, 0},        {0, 3999, 1, 47, 0},         {0, 4000, 1, 57, 0},
        {0, 90000000, 1, 57, 0},    {0, 4000, 0, 0, 0},          {10000, 7000, 1, -1, 10000},
        {10000, 8000, 1, 0, 10000}, {10000, 7999, 1, -1, 10000}, {10000, 7000, 0, 0, 10000},
    };
    for (const SyncCase& c : cases) {
        AvSyncManager sync;
        sync.referenceClock = c.reference;
        sync.enabled = c.enabled;
        uint64_t dropTo = 12345;
        EXPECT_EQ(sync.check(c.timestamp, 1, dropTo), c.result)
            << "reference " << c.reference << " timestamp " << c.timestamp;
        EXPECT_EQ(dropTo, c.dropTo);
        EXPECT_EQ(sync.lastAudio, uint64_t(c.timestamp));
    }
}

TEST(AudioManagerPacing, WaitsOnlyAboveTheOutputMargin) {
    struct Case {
        int queuedMs, budgetMs, waitMs;
    } cases[] = {
        {0, 57, 0}, {59, 57, 0}, {60, 57, 1}, {80, 57, 21}, {500, 57, 57}, {500, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AudioManager::marginWaitMs(c.queuedMs, c.budgetMs), c.waitMs)
            << c.queuedMs << " ms queued";
    }
}

TEST(OpusAudioDecoder, DecodesA20msPacketToMonoPcm) {
    auto packets = opusTone(1000, 8000, 40);
    ASSERT_EQ(packets.size(), 2u);
    OpusAudioDecoder decoder;
    comn::StreamPacket out;
    ASSERT_TRUE(decoder.decode(audioPacket(packets[0], 4321, 9), out));
    EXPECT_EQ(out.size, 1920);
    EXPECT_EQ(out.mediaType, comn::kMediaPcm);
    EXPECT_EQ(out.timestamp, 4321);

    Bytes empty;
    EXPECT_FALSE(decoder.decode(audioPacket(empty, 0), out));

    // Two channels are folded into the mono output, not played interleaved:
    // read as mono, interleaved samples would be the tone at half its pitch.
    decoder.setParams(48000, 2);
    ASSERT_TRUE(decoder.decode(audioPacket(packets[0], 0), out));
    ASSERT_TRUE(decoder.decode(audioPacket(packets[1], 0), out));
    ASSERT_EQ(out.size, 1920);
    const auto* samples = reinterpret_cast<const int16_t*>(out.data);
    const std::vector<int16_t> mono(samples, samples + out.size / 2);
    EXPECT_NEAR(zeroCrossingHz(mono, 0, mono.size(), 48000), 1000.0, 25.0);

    OpusAudioDecoder odd;
    odd.setParams(44100, 1);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(odd.decode(audioPacket(packets[0], 0), out));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              std::string("Cannot create decoder: ") + opus_strerror(OPUS_BAD_ARG) + "\n");
}

class EncoderTest : public ::testing::Test {
  protected:
    bool feed(size_t bytes, comn::StreamPacket& out) {
        pcm.assign(bytes, 0);
        for (size_t i = 0; i + 1 < bytes; i += 2) {
            const auto v = int16_t(6000 * std::sin(double(n++) * 2 * M_PI * 440 / 48000));
            pcm[i] = uint8_t(v);
            pcm[i + 1] = uint8_t(uint16_t(v) >> 8);
        }
        comn::StreamPacket in = audioPacket(pcm, 77);
        return encoder.encode(in, out);
    }
    static int samplesIn(const comn::StreamPacket& p, int rate) {
        return opus_packet_get_samples_per_frame(p.data, rate) *
               opus_packet_get_nb_frames(p.data, p.size);
    }
    OpusAudioEncoder encoder;
    Bytes pcm;
    int64_t n = 0;
};

TEST_F(EncoderTest, DefaultsEncode320SampleFramesAt8kHz) {
    EXPECT_EQ(encoder.rate, 8000);
    EXPECT_EQ(encoder.channels, 1);
    EXPECT_EQ(encoder.bitrate, 1000);
    EXPECT_EQ(encoder.frameSamples, 320);
    comn::StreamPacket out;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(feed(638, out));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "no encode before 640 bytes";
    EXPECT_EQ(encoder.stagedBytes(), 638u);

    // The default bit rate is too low to carry speech; talk-back sets its own.
    encoder.configure(8000, 1, 16000, 25);
    EXPECT_EQ(encoder.frameSamples, 320);
    EXPECT_TRUE(feed(2, out)) << "staged PCM survives a new bit rate";
    EXPECT_EQ(samplesIn(out, 8000), 320);
    EXPECT_EQ(encoder.stagedBytes(), 0u);
}

TEST_F(EncoderTest, TalkBackFramesOf1920SamplesLeaveTheRestStaged) {
    encoder.configure(48000, 1, 16000, 25);
    EXPECT_EQ(encoder.frameSamples, 1920);
    comn::StreamPacket out;
    ASSERT_TRUE(feed(4000, out));
    EXPECT_EQ(samplesIn(out, 48000), 1920);
    EXPECT_EQ(out.mediaType, comn::kMediaOpus);
    EXPECT_EQ(out.timestamp, 77);
    EXPECT_GT(out.size, 1);
    EXPECT_LE(out.size, 4000);
    EXPECT_EQ(encoder.stagedBytes(), 160u);
    EXPECT_FALSE(feed(0, out)) << "less than a frame staged";
    EXPECT_EQ(encoder.stagedBytes(), 160u);
    ASSERT_TRUE(feed(3680, out));
    EXPECT_EQ(encoder.stagedBytes(), 0u);

    // 20,480 bytes of staging at most: an input that does not fit is refused whole.
    EXPECT_FALSE(feed(160, out));
    EXPECT_FALSE(feed(20480 - 160 + 2, out));
    EXPECT_EQ(encoder.stagedBytes(), 160u);
    ASSERT_TRUE(feed(20480 - 160, out));
    EXPECT_EQ(encoder.stagedBytes(), 20480u - 3840u);
}

TEST_F(EncoderTest, FrameLengthOpusCannotCodeSendsNothing) {
    encoder.configure(48000, 1, 16000, 30);  // 1600 samples: no Opus frame has that length
    comn::StreamPacket out;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(feed(3200, out));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              std::string("opus_encode:") + std::to_string(OPUS_BAD_ARG) + " " +
                  opus_strerror(OPUS_BAD_ARG) + " pcmpacket.size:3200\n");
    EXPECT_EQ(encoder.stagedBytes(), 3200u);
}

TEST_F(EncoderTest, NewSettingsTakeEffectAfterTheFirstPacket) {
    encoder.configure(48000, 1, 16000, 25);
    comn::StreamPacket out;
    ASSERT_TRUE(feed(3840, out));
    encoder.configure(16000, 1, 16000, 50);
    ASSERT_TRUE(feed(640, out));
    EXPECT_EQ(samplesIn(out, 16000), 320) << "20 ms at 16 kHz";
}

class AudioManagerTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(kNullOutput); }

    // Waits until the audio thread has played or dropped every queued packet.
    static bool drained(ProbeAudioManager& audio) { return audio.waitUntilIdle(); }

    AvSyncManager sync;
};

TEST_F(AudioManagerTest, PacketsAreDiscardedUndecodedUntilSoundPlays) {
    ProbeAudioManager audio(sync);
    ASSERT_TRUE(audio.init());
    auto packets = opusTone(1000, 8000, 200);
    for (auto& p : packets) audio.pushAudio(audioPacket(p, 100));
    ASSERT_TRUE(drained(audio));
    EXPECT_EQ(audio.decodedPackets(), 0u);

    ASSERT_EQ(audio.startSound(), 0);
    EXPECT_TRUE(audio.isPlaying());
    for (auto& p : packets) audio.pushAudio(audioPacket(p, 100));
    ASSERT_TRUE(drained(audio));
    EXPECT_EQ(audio.decodedPackets(), packets.size());

    EXPECT_EQ(audio.stopSound(), 0);
    EXPECT_FALSE(audio.isOutputOpen());
    for (auto& p : packets) audio.pushAudio(audioPacket(p, 100));
    ASSERT_TRUE(drained(audio));
    EXPECT_EQ(audio.decodedPackets(), packets.size());
}

TEST_F(AudioManagerTest, OutputOpensOnceAndReopensAfterAStop) {
    AudioManager audio(sync);
    ASSERT_TRUE(audio.init());
    EXPECT_EQ(audio.startSound(), 0);
    EXPECT_EQ(audio.startSound(), 0);
    EXPECT_TRUE(audio.isOutputOpen());
    EXPECT_EQ(audio.stopSound(), 0);
    EXPECT_EQ(audio.stopSound(), 0);
    EXPECT_FALSE(audio.isPlaying());
    EXPECT_EQ(audio.startSound(), 0);
    EXPECT_TRUE(audio.isPlaying());
    testing::internal::CaptureStdout();
    audio.uninit();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "AudioManager uninit ok\n");
    EXPECT_FALSE(audio.isOutputOpen());
}

TEST_F(AudioManagerTest, DropUntilDiscardsThroughTheFirstPacketAtTheTime) {
    GatedAudioManager audio(sync);
    audio.neverRun = true;
    ASSERT_TRUE(audio.init());
    Bytes bytes(40, 1);
    for (int64_t ts : {7000, 8000, 9000, 10000, 11000, 12000}) {
        audio.pushAudio(audioPacket(bytes, ts));
    }
    EXPECT_TRUE(audio.dropUntil(10000));
    comn::StreamPacket p;
    std::vector<int64_t> left;
    while (audio.tryPop(p)) {
        left.push_back(p.timestamp);
        audio.release(p);
    }
    EXPECT_EQ(left, (std::vector<int64_t>{11000, 12000}));

    for (int64_t ts : {1, 2}) audio.pushAudio(audioPacket(bytes, ts));
    EXPECT_TRUE(audio.dropUntil(0));
    EXPECT_EQ(audio.count(), 0u);
}

// Audio more than 2 s behind the reference clock: what is queued up to the
// clock is dropped undecoded.
TEST_F(AudioManagerTest, AudioFarBehindTheClockDropsQueuedPackets) {
    GatedAudioManager audio(sync);
    sync.referenceClock = 10000;
    ASSERT_TRUE(audio.init());
    ASSERT_EQ(audio.startSound(), 0);
    auto packets = opusTone(1000, 8000, 120);
    ASSERT_EQ(packets.size(), 6u);
    const int64_t stamps[] = {7000, 8000, 9000, 10000, 11000, 12000};
    for (size_t i = 0; i < packets.size(); ++i) audio.pushAudio(audioPacket(packets[i], stamps[i]));
    audio.open();
    ASSERT_TRUE(drained(audio));
    EXPECT_EQ(audio.decodedPackets(), 3u) << "7000, then 11000 and 12000";
}

TEST_F(AudioManagerTest, FullQueueLosesItsOldestPacketsSilently) {
    GatedAudioManager audio(sync);
    audio.neverRun = true;
    ASSERT_TRUE(audio.init());
    Bytes kilobyte(1000, 3);
    testing::internal::CaptureStdout();
    for (uint32_t seq = 0; seq < 100; ++seq) audio.pushAudio(audioPacket(kilobyte, 0, seq));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    comn::StreamPacket p;
    ASSERT_TRUE(audio.tryPop(p));
    EXPECT_GT(p.seq, 0u);
    audio.release(p);
    EXPECT_LT(audio.count(), 100u);
}

TEST_F(AudioManagerTest, SettingsReachDecoderAndEncoder) {
    AudioManager audio(sync);
    testing::internal::CaptureStdout();
    EXPECT_EQ(audio.setEncode(48000, 1, 16000, 25), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "sample_rate:48000 channel:1 bitrates:16000\n");
    EXPECT_EQ(audio.encoder().frameSamples, 1920);
    EXPECT_EQ(audio.setEncode(16000, 1, 16000, 0), 0);
    EXPECT_EQ(audio.encoder().frameSamples, 16000) << "0 frames a second counts as 1";
    EXPECT_EQ(audio.setDecode(16000, 1), 0);
}

}  // namespace
