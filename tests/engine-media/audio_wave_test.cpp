// What the audio pipeline really plays: OpenAL writes its mix to a WAV file,
// which the tests read back.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "audio_support.h"

using namespace mediatest;

namespace {

constexpr int kRate = 48000;
constexpr int kLoud = 1000;           // above this a sample counts as sound
constexpr size_t kGap = kRate / 200;  // 5 ms of quiet is an audible gap

// OpenAL reads its configuration once, at the first call: point it at the
// wave writer before any test runs.
struct WaveOutput {
    WaveOutput() {
        wav = dir / "played.wav";
        const auto conf = dir / "alsoft.conf";
        std::ofstream(conf) << "[general]\ndrivers = wave\nfrequency = 48000\nchannels = mono\n"
                               "sample-type = int16\n[wave]\nfile = "
                            << wav.string() << "\n";
        ready =
            setenv("ALSOFT_CONF", conf.c_str(), 1) == 0 && setenv("ALSOFT_DRIVERS", "wave", 1) == 0;
    }
    TempDir dir;
    std::filesystem::path wav;
    bool ready = false;
};
WaveOutput& waveOutput() {
    static WaveOutput output;
    return output;
}
const bool kConfigured = waveOutput().ready;

// Measures how late this machine wakes sleeping threads while a case runs.
// OpenAL's wave writer mixes on the wall clock and catches up in one burst
// when it wakes late, which no output margin covers: a case that saw such
// a wake-up cannot judge gaps and is skipped rather than failed.
class LatencyProbe {
  public:
    LatencyProbe()
        : thread([this] {
              while (!done.load()) {
                  const auto before = std::chrono::steady_clock::now();
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
                  const auto late =
                      std::chrono::steady_clock::now() - before - std::chrono::milliseconds(5);
                  const auto lateMs =
                      std::chrono::duration_cast<std::chrono::milliseconds>(late).count();
                  if (lateMs > worst.load()) worst.store(lateMs);
              }
          }) {}
    ~LatencyProbe() {
        done.store(true);
        thread.join();
    }
    long worstMs() const { return long(worst.load()); }

  private:
    std::atomic<bool> done{false};
    std::atomic<int64_t> worst{0};
    std::thread thread;
};

double rmsOf(const std::vector<int16_t>& s, const Segment& seg) {
    double sum = 0;
    for (size_t i = seg.begin; i < seg.end; ++i) sum += double(s[i]) * s[i];
    return std::sqrt(sum / double(seg.end - seg.begin));
}

double ms(size_t samples) {
    return double(samples) * 1000.0 / kRate;
}

class WaveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(kConfigured);
        ASSERT_TRUE(audio.init());
        ASSERT_EQ(audio.startSound(), 0);
    }

    // Camera time stamps run far ahead of the engine's reference clock, so
    // the audio thread paces itself after every packet, as in live play.
    void push(std::vector<Bytes>& packets) {
        for (auto& p : packets) {
            audio.pushAudio(audioPacket(p, stamp));
            stamp += 20;
        }
    }
    void waitPlayed(int extraMs) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (audio.count() > 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(extraMs));
    }
    // Closes the output, which finishes the file.
    Wav played() {
        audio.stopSound();
        Wav wav;
        EXPECT_TRUE(readWav(waveOutput().wav, wav));
        EXPECT_EQ(wav.rate, kRate);
        return wav;
    }
    // Whether gaps in the file can be blamed on the pipeline.
    bool onTime() const { return probe.worstMs() <= kTooLateMs; }
    void skipLate() {
        GTEST_SKIP() << "the machine woke a thread " << probe.worstMs()
                     << " ms late: too busy to judge gaps in real-time sound";
    }
    void expectTone(const Wav& wav, const Segment& s) {
        EXPECT_NEAR(zeroCrossingHz(wav.samples, s.begin, s.end, kRate), 1000.0, 25.0);
    }
    static double totalMs(const std::vector<Segment>& segments) {
        double total = 0;
        for (const Segment& s : segments) total += ms(s.end - s.begin);
        return total;
    }
    // One second of tone, all of it played once, and (on time) in one piece.
    void expectOneSecondWithoutGaps(const Wav& wav) {
        const auto segments = soundSegments(wav.samples, kLoud, kGap);
        ASSERT_FALSE(segments.empty());
        EXPECT_NEAR(totalMs(segments), 1000.0, 60.0);
        for (const Segment& s : segments) {
            if (s.end - s.begin > kRate / 10) expectTone(wav, s);
        }
        if (!onTime()) return skipLate();
        ASSERT_EQ(segments.size(), 1u) << "the tone stuttered";
        EXPECT_LE(longestQuietRun(wav.samples, segments[0].begin, segments[0].end, kLoud), kGap);
    }

    static constexpr long kTooLateMs = 10;
    bool skipped = false;
    LatencyProbe probe;
    AvSyncManager sync;
    AudioManager audio{sync};
    int64_t stamp = 40000;
};

TEST_F(WaveTest, RealTimePacketsPlayAsOneContinuousKilohertzTone) {
    auto packets = opusTone(1000, 8000, 1000);
    ASSERT_EQ(packets.size(), 50u);
    // A network hands over a few packets at once now and then; the rest come
    // one every 20 ms, on a fixed schedule so a late wake-up does not add up.
    const auto start = std::chrono::steady_clock::now();
    for (size_t i = 0; i < packets.size(); ++i) {
        if (i > 5) std::this_thread::sleep_until(start + std::chrono::milliseconds(20 * (i - 5)));
        audio.pushAudio(audioPacket(packets[i], stamp));
        stamp += 20;
    }
    waitPlayed(300);
    expectOneSecondWithoutGaps(played());
}

// A backlog of 20 ms packets drains at the speed it plays: the thread waits
// only while the output holds its margin, so the tone never breaks up.
TEST_F(WaveTest, BacklogOf20msPacketsPlaysWithoutGaps) {
    auto packets = opusTone(1000, 8000, 1000);
    push(packets);
    waitPlayed(400);
    expectOneSecondWithoutGaps(played());
}

// After the output ran dry, the next packets play from where they begin:
// nothing played before is heard again.
TEST_F(WaveTest, UnderrunRestartsWithoutReplayingOldSound) {
    auto quiet = opusTone(1000, 5000, 500);
    auto loud = opusTone(1000, 14000, 500);
    push(quiet);
    waitPlayed(500);  // the source plays out and stops
    push(loud);
    waitPlayed(400);
    const Wav wav = played();
    auto segments = soundSegments(wav.samples, kLoud, kGap);
    ASSERT_GE(segments.size(), 2u);

    // The sound after the long pause: old buffers left on the stopped
    // source would be heard first, and for longer.
    size_t restart = 0;
    size_t longestPause = 0;
    for (size_t i = 1; i < segments.size(); ++i) {
        const size_t pause = segments[i].begin - segments[i - 1].end;
        if (pause > longestPause) {
            longestPause = pause;
            restart = i;
        }
    }
    EXPECT_GT(ms(longestPause), 200.0);
    const Segment head{segments[restart].begin + kRate / 200, segments[restart].begin + kRate / 25,
                       0};
    EXPECT_GT(rmsOf(wav.samples, head), 8000) << "after the underrun the new sound comes first";
    const std::vector<Segment> before(segments.begin(), segments.begin() + long(restart));
    const std::vector<Segment> after(segments.begin() + long(restart), segments.end());
    EXPECT_NEAR(totalMs(before), 500.0, 40.0);
    EXPECT_NEAR(totalMs(after), 500.0, 40.0) << "a replayed stretch makes it longer";
    for (const Segment& s : segments) {
        if (s.end - s.begin > kRate / 10) expectTone(wav, s);
    }
    if (!onTime()) return skipLate();
    EXPECT_EQ(segments.size(), 2u);
}

}  // namespace
