// What the audio pipeline really plays: the output is an OpenAL Soft
// loopback device, and every wait of the audio thread renders exactly the
// time it waits and hands over the packets due by then. The sound is judged
// on the same samples on any machine, however busy.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>

#include "audio_support.h"
#include "engine/decoder/BwAudio.h"
#include "tests/support/woken_on_stop.h"

using namespace mediatest;

namespace {

constexpr int kRate = 48000;
constexpr int kLoud = 1000;           // above this a sample counts as sound
constexpr size_t kGap = kRate / 200;  // 5 ms of quiet is an audible gap

// One packet of a script: handed over once the output has played atMs.
struct Due {
    int atMs;
    Bytes bytes;
};

// An audio manager whose thread lives on the rendered clock.
class ScriptedAudio : public testsupport::WokenOnStop<AudioManager> {
  public:
    explicit ScriptedAudio(AvSyncManager& sync) : WokenOnStop(sync) {}
    ~ScriptedAudio() override { stop(); }

    // Plays the script until endMs of output; the samples played.
    std::vector<int16_t> play(std::vector<Due> packets, int endMs) {
        std::unique_lock<std::mutex> lock(mutex);
        script = std::move(packets);
        next = 0;
        nowMs = 0;
        end = endMs;
        rendered.clear();
        finished = false;
        armed = true;
        changed.notify_all();
        // Only a hang would take this long: the clock is the rendered one.
        EXPECT_TRUE(changed.wait_for(lock, std::chrono::minutes(2), [&] { return finished; }));
        return rendered;
    }

  protected:
    bool pause(Pause kind, int ms, comn::StreamPacket* packet) override {
        if (kind == Pause::Packet && tryPop(*packet)) return true;
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return armed || stopping; });
        if (!stopping) {
            int until = std::min(nowMs + ms, end);
            // A packet arriving ends the wait for one.
            if (kind == Pause::Packet && next < script.size()) {
                until = std::min(until, std::max(nowMs, script[next].atMs));
            }
            std::vector<int16_t> out(static_cast<size_t>(until - nowMs) * (kRate / 1000));
            EXPECT_TRUE(BwAudioRenderForTesting(out.data(), static_cast<int>(out.size())));
            rendered.insert(rendered.end(), out.begin(), out.end());
            nowMs = until;
            for (; next < script.size() && script[next].atMs <= nowMs; ++next) {
                pushAudio(audioPacket(script[next].bytes, stamp));
                // Camera times run far ahead of the engine's reference
                // clock: the thread paces itself after every packet.
                stamp += 20;
            }
            if (nowMs >= end) {
                finished = true;
                armed = false;
                changed.notify_all();
            }
        }
        return kind == Pause::Packet && tryPop(*packet);
    }

  private:
    std::vector<Due> script;
    size_t next = 0;
    int nowMs = 0;
    int end = 0;
    int64_t stamp = 40000;
    bool armed = false;
    bool finished = false;
    std::vector<int16_t> rendered;
};

std::vector<Due> schedule(const std::vector<Bytes>& packets, int burst, int fromMs) {
    std::vector<Due> out;
    for (size_t i = 0; i < packets.size(); ++i) {
        const int late = static_cast<int>(i) - burst + 1;
        out.push_back({fromMs + 20 * std::max(0, late), packets[i]});
    }
    return out;
}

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
        BwAudioUseLoopbackForTesting(true);
        ASSERT_TRUE(audio.init());
        ASSERT_EQ(audio.startSound(), 0);
    }
    void TearDown() override {
        audio.stop();
        audio.stopSound();
        BwAudioUseLoopbackForTesting(false);
    }
    static void expectTone(const std::vector<int16_t>& s, const Segment& seg) {
        EXPECT_NEAR(zeroCrossingHz(s, seg.begin, seg.end, kRate), 1000.0, 25.0);
    }
    static double totalMs(const std::vector<Segment>& segments) {
        double total = 0;
        for (const Segment& s : segments) total += ms(s.end - s.begin);
        return total;
    }
    // One second of tone, all of it played once and in one piece.
    static void expectOneSecondWithoutGaps(const std::vector<int16_t>& s) {
        const auto segments = soundSegments(s, kLoud, kGap);
        ASSERT_EQ(segments.size(), 1u) << "the tone stuttered";
        EXPECT_NEAR(totalMs(segments), 1000.0, 20.0);
        expectTone(s, segments[0]);
        EXPECT_LE(longestQuietRun(s, segments[0].begin, segments[0].end, kLoud), kGap);
    }

    AvSyncManager sync;
    ScriptedAudio audio{sync};
};

// A network hands over a few packets at once now and then; the rest come
// one every 20 ms.
TEST_F(WaveTest, RealTimePacketsPlayAsOneContinuousKilohertzTone) {
    const auto packets = opusTone(1000, 8000, 1000);
    ASSERT_EQ(packets.size(), 50u);
    expectOneSecondWithoutGaps(audio.play(schedule(packets, 6, 0), 1300));
}

// A backlog of 20 ms packets drains at the speed it plays: the thread waits
// only while the output holds its margin, so the tone never breaks up.
TEST_F(WaveTest, BacklogOf20msPacketsPlaysWithoutGaps) {
    const auto packets = opusTone(1000, 8000, 1000);
    expectOneSecondWithoutGaps(audio.play(schedule(packets, 50, 0), 1300));
}

// After the output ran dry, the next packets play from where they begin:
// nothing played before is heard again.
TEST_F(WaveTest, UnderrunRestartsWithoutReplayingOldSound) {
    const auto quiet = opusTone(1000, 5000, 500);
    const auto loud = opusTone(1000, 14000, 500);
    // Half a second of sound, half a second of nothing, then the rest.
    std::vector<Due> script = schedule(quiet, 25, 0);
    for (Due& d : schedule(loud, 25, 1000)) script.push_back(std::move(d));
    const std::vector<int16_t> s = audio.play(std::move(script), 1800);

    const auto segments = soundSegments(s, kLoud, kGap);
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_GT(ms(segments[1].begin - segments[0].end), 400.0);
    // Old buffers left on the stopped source would be heard first, and for
    // longer.
    const Segment head{segments[1].begin + kRate / 200, segments[1].begin + kRate / 25, 0};
    const Segment before{segments[0].begin + kRate / 200, segments[0].begin + kRate / 25, 0};
    EXPECT_GT(rmsOf(s, head), 2 * rmsOf(s, before))
        << "after the underrun the new sound comes first";
    EXPECT_NEAR(totalMs({segments[0]}), 500.0, 20.0);
    EXPECT_NEAR(totalMs({segments[1]}), 500.0, 20.0) << "a replayed stretch makes it longer";
    for (const Segment& seg : segments) expectTone(s, seg);
}

}  // namespace
