// Recording through the Quillon_ functions during live play from the
// simulated relay: the clip on disk, the messages and the threads they come on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "engine/quillon.h"
#include "mp4_support.h"
#include "relay_support.h"

using namespace mp4test;
namespace fs = std::filesystem;

namespace {

// Headless: OpenAL mixes into nothing.
const bool kNullOutput = setenv("ALSOFT_DRIVERS", "null", 1) == 0;

// Only ever waited for what must come: a sanitized run on two busy cores is slow.
constexpr int kWait = 30000;

Messages& messages() {
    static Messages m;
    return m;
}

long onMessage(Quillon_Handle, long code, long value1, long, void*) {
    messages().add(code, value1);
    return 0;
}

size_t indexOf(const std::vector<long>& codes, long code) {
    return static_cast<size_t>(std::find(codes.begin(), codes.end(), code) - codes.begin());
}

bool increasingDts(const Mp4Track& t) {
    for (size_t i = 1; i < t.packets.size(); ++i) {
        if (t.packets[i].dts <= t.packets[i - 1].dts) return false;
    }
    return true;
}

void expectClip(const fs::path& path, int width, int height, bool audio) {
    const Mp4Facts f = probeMp4(path);
    ASSERT_TRUE(f.opened) << path;
    EXPECT_TRUE(f.moovBeforeMdat());
    EXPECT_EQ(f.movieTimescale, 90000u);
    ASSERT_TRUE(f.video.present);
    EXPECT_EQ(f.video.num, 1);
    EXPECT_EQ(f.video.den, 90000);
    EXPECT_EQ(f.video.width, width);
    EXPECT_EQ(f.video.height, height);
    ASSERT_GE(f.video.packets.size(), 30u);
    EXPECT_TRUE(f.video.packets[0].key);
    EXPECT_EQ(f.video.packets[0].pts, 0);
    EXPECT_TRUE(increasingDts(f.video));
    EXPECT_EQ(f.video.decodeErrors, 0);
    EXPECT_EQ(f.video.decoded, static_cast<int>(f.video.packets.size()));
    EXPECT_EQ(f.audio.present, audio);
    if (!audio) return;
    EXPECT_EQ(f.audio.num, 1);
    EXPECT_EQ(f.audio.den, 8000);
    EXPECT_GT(f.audio.packets.size(), 5u);
    EXPECT_TRUE(increasingDts(f.audio));
    EXPECT_EQ(f.audio.decodeErrors, 0);
}

class QuillonRecordTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(kNullOutput);
        Quillon_Init();
        Quillon_SetMsgCallBack(onMessage, nullptr);
    }
    void SetUp() override {
        relay = relaytest::startRelay({});
        ASSERT_NE(relay, nullptr);
        param = relaytest::openParam(*relay);
        messages().clear();
        // The bridge's order of calls.
        h = Quillon_Open(&param);
        ASSERT_GT(h, 0);
        ASSERT_EQ(Quillon_Play_Live(h), 0);
        ASSERT_EQ(Quillon_SetAudioDecode(h, 48000, 1), 0);
        ASSERT_EQ(Quillon_SetAudioEncode(h, 48000, 1, 25), 0);
        ASSERT_TRUE(messages().waitFor(QUILLON_MSG_VIDEO_FRAME, kWait, 10));
    }
    void TearDown() override {
        Quillon_Close(0);
        renderer.reset();
        relay.reset();
    }
    fs::path clip(const std::string& name = "clip.mp4") const { return dir / name; }

    mediatest::TempDir dir;
    std::unique_ptr<sim::RelaySim> relay;
    std::unique_ptr<relaytest::Renderer> renderer = std::make_unique<relaytest::Renderer>();
    Quillon_OpenParam param{};
    Quillon_Handle h = 0;
};

TEST_F(QuillonRecordTest, RecordingDuringLivePlayMakesAPlayableClip) {
    ASSERT_EQ(Quillon_StartRecord(h, 3, clip().c_str()), 0);
    // A second start while recording changes nothing.
    EXPECT_EQ(Quillon_StartRecord(h, 1, clip("other.mp4").c_str()), 0);
    EXPECT_FALSE(fs::exists(clip("other.mp4")));
    ASSERT_TRUE(messages().waitFor(QUILLON_MSG_RECORD_PROGRESS, kWait, 40));

    EXPECT_EQ(Quillon_StopRecord(h), 0);
    // The clip is finished by the time the call returns.
    EXPECT_EQ(messages().count(QUILLON_MSG_RECORD_ENDED), 1u);
    EXPECT_EQ(messages().count(QUILLON_MSG_RECORD_TOO_SHORT), 0u);
    EXPECT_EQ(messages().count(QUILLON_MSG_RECORD_WRITE_FAILED), 0u);
    long last = 0;
    for (const auto& [code, value] : messages().all()) {
        if (code != QUILLON_MSG_RECORD_PROGRESS) continue;
        EXPECT_GE(value, last);
        last = value;
    }
    EXPECT_GE(last, 1);
    expectClip(clip(), 320, 240, true);
    EXPECT_EQ(Quillon_StopRecord(h), 0);  // none running any more
}

TEST_F(QuillonRecordTest, AudioAloneMaskEndsTooShort) {
    ASSERT_EQ(Quillon_StartRecord(h, 2, clip().c_str()), 0);
    const size_t frames = messages().count(QUILLON_MSG_VIDEO_FRAME);
    ASSERT_TRUE(messages().waitFor(QUILLON_MSG_VIDEO_FRAME, kWait, frames + 25));
    EXPECT_EQ(Quillon_StopRecord(h), QUILLON_ERR_RECORD_STOP);
    EXPECT_EQ(messages().count(QUILLON_MSG_RECORD_TOO_SHORT), 1u);
    EXPECT_EQ(messages().count(QUILLON_MSG_RECORD_PROGRESS), 0u);
}

TEST_F(QuillonRecordTest, StreamChangeEndsTheRecordingFromTheRecorderThread) {
    ASSERT_EQ(Quillon_StartRecord(h, 3, clip().c_str()), 0);
    ASSERT_TRUE(messages().waitFor(QUILLON_MSG_RECORD_PROGRESS, kWait, 35));
    messages().clear();
    relay->injectVideoFault(sim::RelayVideoFault::kResolutionChange);
    ASSERT_TRUE(messages().waitEnd(kWait));

    const std::vector<long> codes = messages().codes();
    const std::vector<std::thread::id> threads = messages().threads();
    const size_t changed = indexOf(codes, QUILLON_MSG_STREAM_CHANGED);
    const size_t ended = indexOf(codes, QUILLON_MSG_RECORD_ENDED);
    ASSERT_LT(changed, codes.size());
    ASSERT_LT(ended, codes.size()) << "at least 35 samples were written";
    EXPECT_LT(changed, ended);
    // -998 comes from the socket thread, the end from the recorder's own.
    EXPECT_NE(threads[changed], threads[ended]);
    const size_t progress = indexOf(codes, QUILLON_MSG_RECORD_PROGRESS);
    if (progress < codes.size()) {
        EXPECT_EQ(threads[progress], threads[ended]);
    }

    // Nothing runs any more; the clip at the path is whole before the next
    // one is started there.
    EXPECT_EQ(Quillon_StopRecord(h), 0);
    expectClip(clip(), 320, 240, true);
    // Only the new clip's progress counts: the first one's last samples were reported too.
    messages().clear();
    ASSERT_EQ(Quillon_StartRecord(h, 3, clip().c_str()), 0);
    ASSERT_TRUE(messages().waitFor(QUILLON_MSG_RECORD_PROGRESS, kWait, 35));
    EXPECT_EQ(Quillon_StopRecord(h), 0);
    expectClip(clip(), 160, 120, true);
}

TEST_F(QuillonRecordTest, ClosingThePlayerFinishesTheClipFirst) {
    ASSERT_EQ(Quillon_StartRecord(h, 1, clip().c_str()), 0);
    ASSERT_TRUE(messages().waitFor(QUILLON_MSG_RECORD_PROGRESS, kWait, 35));
    EXPECT_EQ(Quillon_Close(h), 0);
    const std::vector<long> codes = messages().codes();
    const size_t ended = indexOf(codes, QUILLON_MSG_RECORD_ENDED);
    const size_t closed = indexOf(codes, QUILLON_MSG_PLAYER_CLOSED);
    ASSERT_LT(closed, codes.size());
    EXPECT_LT(ended, closed);
    expectClip(clip(), 320, 240, false);
    EXPECT_EQ(Quillon_StopRecord(h), QUILLON_ERR_FAILED);
}

}  // namespace
