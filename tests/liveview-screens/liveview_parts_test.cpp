// The pieces of the live view on their own (the drawing view has its own suite): the
// talk capture over the scripted microphone, the resampler, and the small views of the
// screen (level meter, speed gauge, media buttons, bar buttons, quality drop-down).

#include <atomic>
#include <cmath>
#include <mutex>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "app/liveview/audio_record.h"
#include "app/liveview/ov_audio_resample.h"
#include "app/liveview/ov_play_bar_views.h"
#include "app/liveview/ov_play_indicators.h"
#include "app/liveview/ov_play_video_view_controller.h"
#include "platform/ui/render.h"
#include "platform/ui/resources.h"
#include "platform/ui/screen.h"
#include "platform/ui/test_driver.h"
#include "tests/support/app_test.h"

namespace {

using platform::Color;
using platform::ControlStateHighlighted;
using platform::ControlStateNormal;
using platform::Rect;

class LiveViewPartsTest : public platform::testsupport::AppTest {
  protected:
    void TearDown() override {
        platform::AudioInputQueue::setSourceForTesting({});
        platform::AudioInputQueue::setRefusedForTesting(false);
        AppTest::TearDown();
    }
    platform::TestDriver driver;
};

// ---------------------------------------------------------------- talk capture

struct Heard {
    std::mutex mutex;
    std::vector<uint32_t> lengths;
    std::vector<double> levels;
    std::vector<int16_t> firstSamples;
    size_t count() {
        std::lock_guard lock(mutex);
        return lengths.size();
    }
    static void callback(const uint8_t* samples, uint32_t length, void* user, double level) {
        auto* h = static_cast<Heard*>(user);
        std::lock_guard lock(h->mutex);
        h->lengths.push_back(length);
        h->levels.push_back(level);
        h->firstSamples.push_back(reinterpret_cast<const int16_t*>(samples)[0]);
    }
};

TEST_F(LiveViewPartsTest, CaptureBufferSizesFollowTheRate) {
    const struct {
        int rate, channels;
        uint64_t bytes;
    } cases[] = {{48000, 1, 3840}, {8000, 1, 640}, {48000, 2, 3840}};
    for (const auto& c : cases) {
        auto capture = AudioRecord::init(c.rate, c.channels);
        ASSERT_TRUE(capture) << c.rate;
        EXPECT_EQ(capture->frameSize(), c.bytes);
        EXPECT_EQ(capture->aqc().mDataFormat.bytesPerFrame, 2u * c.channels);
        EXPECT_EQ(capture->aqc().mDataFormat.formatFlags, 12u);
        EXPECT_EQ(capture->aqc().run, 1);
        for (auto* b : capture->aqc().mBuffers) EXPECT_EQ(b->data.size(), c.bytes);
    }
    EXPECT_FALSE(AudioRecord::init(0, 1));
    platform::AudioInputQueue::setRefusedForTesting(true);
    EXPECT_FALSE(AudioRecord::init(48000, 1));
}

TEST_F(LiveViewPartsTest, CaptureHandsOnFilledBuffersWithTheirLevelAndStopsWhenReleased) {
    // A full-scale square wave, then an empty buffer (dropped, never filled again), then
    // buffers with a single sample of two channels (no whole packet: recycled, not handed on).
    std::atomic<int> calls{0};
    platform::AudioInputQueue::setSourceForTesting([&](std::vector<int16_t>& s) {
        const int n = calls++;
        if (n == 3) {
            s.clear();
            return true;
        }
        for (size_t i = 0; i < s.size(); ++i) s[i] = i % 2 ? 16384 : -16384;
        s[0] = static_cast<int16_t>(n);
        return true;
    });
    Heard heard;
    auto capture = AudioRecord::init(48000, 1);
    ASSERT_TRUE(capture);
    capture->setAudioRecordStreamCallBack(&Heard::callback, &heard);
    capture->audioRecordStart();
    ASSERT_TRUE(runUntil([&] { return heard.count() >= 6; }, 20));
    capture.reset();  // teardown waits for a delivery under way
    const size_t after = heard.count();
    const int filled = calls.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(heard.count(), after);
    EXPECT_EQ(calls.load(), filled);
    std::lock_guard lock(heard.mutex);
    for (size_t i = 0; i < heard.lengths.size(); ++i) {
        EXPECT_EQ(heard.lengths[i], 3840u);
        EXPECT_NEAR(heard.levels[i], -6.02, 0.1);  // half of full scale
        EXPECT_NE(heard.firstSamples[i], 3);       // the empty buffer was not handed on
    }
}

TEST_F(LiveViewPartsTest, CaptureRecyclesABufferWithoutWholePackets) {
    std::atomic<int> calls{0};
    platform::AudioInputQueue::setSourceForTesting([&](std::vector<int16_t>& s) {
        if (calls++ % 2 == 0) s.resize(1);  // one sample of a two-channel frame
        return true;
    });
    Heard heard;
    auto capture = AudioRecord::init(48000, 2);
    ASSERT_TRUE(capture);
    capture->setAudioRecordStreamCallBack(&Heard::callback, &heard);
    capture->audioRecordStart();
    // Only the whole buffers arrive, and the short ones keep coming back to be filled.
    ASSERT_TRUE(runUntil([&] { return heard.count() >= 4 && calls.load() >= 8; }, 20));
    capture.reset();
    std::lock_guard lock(heard.mutex);
    for (auto length : heard.lengths) EXPECT_EQ(length, 3840u);
}

// ---------------------------------------------------------------- resampler

std::vector<int16_t> resampleAll(rs_data* rs, const std::vector<int16_t>& in, int block,
                                 int outRoom) {
    std::vector<int16_t> out, buffer(static_cast<size_t>(outRoom));
    size_t pos = 0;
    for (int guard = 0; guard < 10000; ++guard) {
        const int n = static_cast<int>(std::min<size_t>(block, in.size() - pos));
        const bool last = pos + n == in.size();
        const int got =
            OVAudioResample::resample(rs, in.data() + pos, n, buffer.data(), outRoom, last);
        EXPECT_GE(got, 0);
        out.insert(out.end(), buffer.begin(), buffer.begin() + got);
        pos += rs->inUsed;
        if (last && rs->inUsed == n && got == 0 && rs->outPending == 0) break;
    }
    return out;
}

TEST_F(LiveViewPartsTest, ResamplerConvertsRatesAndKeepsTheTail) {
    EXPECT_EQ(OVAudioResample::resample(nullptr, nullptr, 0, nullptr, 0, true), -1);
    EXPECT_EQ(OVAudioResample::resample_initIn(0, 8000, 160), nullptr);
    EXPECT_EQ(OVAudioResample::resample_initIn(8000, -1, 160), nullptr);
    OVAudioResample::resample_close(nullptr);

    // A fresh record given an empty last block outputs nothing.
    rs_data* fresh = OVAudioResample::resample_initIn(8000, 16000, 160);
    int16_t out[8];
    EXPECT_EQ(OVAudioResample::resample(fresh, nullptr, 0, out, 8, true), 0);
    OVAudioResample::resample_close(fresh);

    // Up by 2 and down by 2: about twice and half the samples; a steady signal stays steady
    // once past the leading silence of the history.
    const struct {
        int inRate, outRate;
        double ratio;
    } cases[] = {{8000, 16000, 2.0}, {48000, 24000, 0.5}, {44100, 48000, 48000.0 / 44100}};
    for (const auto& c : cases) {
        rs_data* rs = OVAudioResample::resample_initIn(c.inRate, c.outRate, 160);
        ASSERT_TRUE(rs);
        EXPECT_EQ(rs->outCapacity, static_cast<int>(c.ratio * 160 + 2));
        std::vector<int16_t> in(1000, 1000);
        const auto result = resampleAll(rs, in, 160, 64);
        EXPECT_NEAR(static_cast<double>(result.size()), in.size() * c.ratio, 3 * c.ratio + 2)
            << c.inRate << "->" << c.outRate;
        ASSERT_GT(result.size(), 40u);
        EXPECT_EQ(result[result.size() / 2], 1000);
        OVAudioResample::resample_close(rs);
    }
}

TEST_F(LiveViewPartsTest, ResamplerHandsOutPendingOutputBeforeTakingInput) {
    rs_data* rs = OVAudioResample::resample_initIn(8000, 16000, 100);
    std::vector<int16_t> in(100, 500);
    int16_t out[10];
    const int first = OVAudioResample::resample(rs, in.data(), 100, out, 10, false);
    EXPECT_EQ(first, 10);
    ASSERT_GT(rs->outPending, 0);
    const int pending = rs->outPending;
    // New input is offered, but only the pending output comes back and nothing is taken.
    const int second = OVAudioResample::resample(rs, in.data(), 100, out, 10, false);
    EXPECT_EQ(second, 10);
    EXPECT_EQ(rs->inUsed, 0);
    EXPECT_EQ(rs->outPending, pending - 10);
    OVAudioResample::resample_close(rs);
}

TEST_F(LiveViewPartsTest, ResamplerServesFarRatiosOrRefusesThem) {
    // Far up: 112 Hz to 48 kHz in blocks of 3952. The rounded step makes about 0.6 % more
    // samples than the ratio says, all of which must fit the buffer they are made in.
    rs_data* rs = OVAudioResample::resample_initIn(112, 48000, 3952);
    ASSERT_TRUE(rs);
    std::vector<int16_t> in(2 * 3952, 700);
    const auto result = resampleAll(rs, in, 3952, 4096);
    const double ratio = 48000.0 / 112;
    EXPECT_GT(static_cast<double>(result.size()), in.size() * ratio * 0.99);
    EXPECT_LT(static_cast<double>(result.size()), in.size() * ratio * 1.02);
    EXPECT_EQ(result[result.size() / 2], 700);
    OVAudioResample::resample_close(rs);

    // Beyond what a Q15 step can express, up or down: refused rather than looping for ever.
    EXPECT_EQ(OVAudioResample::resample_initIn(1, 70000, 160), nullptr);
    EXPECT_EQ(OVAudioResample::resample_initIn(2000000000, 1, 160), nullptr);
}

TEST_F(LiveViewPartsTest, ResamplerRefusesBlocksTooSmallToMakeOutputBeforeTheLast) {
    // Two margins of history are held back until the last call: a block of 20 or fewer
    // would take nothing and make nothing before it, so such a block is refused.
    for (const int block : {1, 10, 19, 20}) {
        EXPECT_EQ(OVAudioResample::resample_initIn(8000, 16000, block), nullptr) << block;
    }
    // The smallest block taken makes output from its first, not-last call on.
    for (const int block : {21, 22, 40}) {
        SCOPED_TRACE(block);
        rs_data* rs = OVAudioResample::resample_initIn(8000, 16000, block);
        ASSERT_TRUE(rs);
        std::vector<int16_t> in(static_cast<size_t>(block), 300);
        int16_t out[256];
        int made = 0;
        for (int call = 0; call < 4; ++call) {
            made += OVAudioResample::resample(rs, in.data(), block, out, 256, false);
            EXPECT_GT(rs->inUsed, 0);
        }
        EXPECT_GT(made, 0);
        OVAudioResample::resample_close(rs);
    }
}

// ---------------------------------------------------------------- small views

TEST_F(LiveViewPartsTest, LevelMeterLightsFromTheMiddle) {
    auto meter = std::make_shared<OVSoundView>(Rect(0, 0, 120, 40));
    meter->setMinValue(0);
    meter->setMaxValue(40);
    meter->setValue(20);
    EXPECT_EQ(meter->redraws(), 1);
    meter->setValue(20);  // the same value twice redraws once
    EXPECT_EQ(meter->redraws(), 1);
    EXPECT_EQ(meter->soundImageView()->alpha(), 1);
    ASSERT_TRUE(meter->soundImageView()->image());
    // The middle 60 of 120 points, cut from the wave picture (at scale 2), the same 60
    // points wide.
    EXPECT_EQ(meter->soundImageView()->image()->pixelWidth(), 120);
    EXPECT_EQ(meter->soundImageView()->image()->size().width, 60);
    // The empty wave lies under it from the start.
    EXPECT_TRUE(meter->backgroundImageView()->image());
    meter->setValue(80);  // above the maximum: the cut keeps what lies inside the picture
    EXPECT_TRUE(meter->soundImageView()->image());
    meter->setValue(0);
    EXPECT_EQ(meter->soundImageView()->alpha(), 0);

    // The screen gives level + 40: a room quieter than -40 dB lights nothing.
    for (double dB : {-41.0, -60.0, -160.0}) {
        meter->setValue(20);
        ASSERT_EQ(meter->soundImageView()->alpha(), 1);
        meter->setValue(dB + 40);
        EXPECT_EQ(meter->soundImageView()->alpha(), 0) << dB;
    }
}

TEST_F(LiveViewPartsTest, SpeedGaugeLevelsRoundUpAndDrawOnlyWhenAsked) {
    auto gauge = std::make_shared<OVNetProgressView>(Rect(0, 0, 35, 28));
    EXPECT_EQ(gauge->numberOfLine(), 8);
    EXPECT_EQ(gauge->roundCount(), 10);
    gauge->setMaxValue(140);  // level step 17
    const struct { int value, level; } cases[] = {{18, 2}, {0, 0}, {17, 1}, {140, 9}, {-5, 0}};
    for (const auto& c : cases) {
        gauge->setCurrentValue(c.value);
        EXPECT_EQ(gauge->dataArray().front(), c.level) << c.value;
    }
    // Collected but not drawn until told to begin.
    platform::renderView(*gauge, 1);
    EXPECT_TRUE(gauge->lastDrawnDots().empty());
    gauge->setShouldBeginDraw(true);
    gauge->setCurrentValue(18);
    platform::renderView(*gauge, 1);
    const auto& dots = gauge->lastDrawnDots();
    ASSERT_FALSE(dots.empty());
    // The newest column at the right edge: rows 0 and 1 lit, row 2 not.
    int litInNewest = 0;
    for (const auto& d : dots)
        if (d.frame.origin.x == 35 - 2 && d.lit) ++litInNewest;
    EXPECT_EQ(litInNewest, 2);
    // At most roundCount + 1 entries are kept.
    for (int i = 0; i < 30; ++i) gauge->setCurrentValue(50);
    EXPECT_EQ(static_cast<int>(gauge->dataArray().size()), gauge->roundCount() + 1);

    auto noRows = std::make_shared<OVNetProgressView>(Rect(0, 0, 35, 2));
    noRows->setCurrentValue(5);  // no rows: every positive value is level 1
    EXPECT_EQ(noRows->dataArray().front(), 1);
}

TEST_F(LiveViewPartsTest, MediaButtonsTakeTheirStyleAndRecordState) {
    const struct {
        int style;
        bool full, commen;
        const char* title;
        const char* icon;
    } cases[] = {{0, false, false, "按住说话", "play_btn_mic"},
                 {1, false, false, "截屏", "play_full_btn_snap"},
                 {2, false, false, "录像", "play_full_btn_video"},
                 {3, true, false, "按住说话", "play_full_btn_mic"},
                 {5, true, false, "录像", "play_full_btn_video"},
                 {6, false, true, "截屏", "play_full_btn_snap"},
                 {7, true, true, "录像", "play_full_btn_video"}};
    for (const auto& c : cases) {
        auto b = std::make_shared<OVPlayMediaBtn>(Rect(0, 0, 100, 80));
        b->setBtnStyle(c.style, c.full, c.commen);
        EXPECT_EQ(b->title(ControlStateNormal), c.title) << c.style;
        ASSERT_TRUE(b->image(ControlStateNormal)) << c.style;
        EXPECT_EQ(b->image(ControlStateNormal)->name(), c.icon) << c.style;
    }
    auto record = std::make_shared<OVPlayMediaBtn>(Rect(0, 0, 100, 80));
    record->setBtnStyle(2, false, false);
    record->setBtnState(0);
    EXPECT_EQ(record->title(ControlStateNormal), "停止");
    EXPECT_EQ(record->titleColor(ControlStateNormal), Color::rgba(1, 0, 0, 1));
    EXPECT_EQ(record->backgroundImage(ControlStateHighlighted)->name(),
              "play_btn_recording_bcg_sel");
    record->setBtnState(9);  // unknown: nothing changes
    EXPECT_EQ(record->title(ControlStateNormal), "停止");

    // The disabled background is applied as it is, not stretched; a style without one
    // keeps the normal background when disabled.
    const struct {
        int style;
        bool full;
        const char* disabled;
    } disabled[] = {{0, false, "play_btn_mic_bcg_dis"},
                    {3, true, "play_full_btn_bcg_dis"},
                    {4, true, "play_full_btn_bcg_dis"},
                    {1, false, "play_btn_record_bcg"}};
    for (const auto& c : disabled) {
        SCOPED_TRACE(c.style);
        auto b = std::make_shared<OVPlayMediaBtn>(Rect(0, 0, 100, 80));
        b->setBtnStyle(c.style, c.full, false);
        const auto image = b->backgroundImage(platform::ControlStateDisabled);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->name(), c.disabled);
        if (c.style != 1) {
            EXPECT_FALSE(image->isResizable());
        }
        b->setEnabled(false);
        EXPECT_EQ(b->currentBackgroundImage(), image);
    }

    // A style above 7 applies nothing until the next state.
    auto unknown = std::make_shared<OVPlayMediaBtn>(Rect(0, 0, 100, 80));
    unknown->setBtnStyle(8, true, false);
    EXPECT_FALSE(unknown->image(ControlStateNormal));
    unknown->setBtnState(3);
    EXPECT_EQ(unknown->title(ControlStateNormal), "录像");
    EXPECT_TRUE(unknown->backgroundImage(ControlStateNormal)->isResizable());

    // Portrait style: icon above the title, both centred.
    auto snap = std::make_shared<OVPlayMediaBtn>(Rect(0, 0, 100, 80));
    snap->setBtnStyle(1, false, false);
    snap->layoutIfNeeded();
    EXPECT_NEAR(snap->imageView()->center().x, 50, 0.01);
    EXPECT_LT(snap->imageView()->frame().maxY(), snap->titleLabel()->frame().origin.y + 0.01);
}

TEST_F(LiveViewPartsTest, BarButtonsAndQualityDropDown) {
    auto quality = std::make_shared<OVPlayBarBtnView>(Rect(0, 0, 60, 44));
    quality->awakeFromNib();
    quality->setCurrentBtnState(0, 1, 4, 0);
    EXPECT_EQ(quality->myBtn()->title(ControlStateNormal), "高清");
    EXPECT_EQ(quality->myBtn()->titleColor(ControlStateHighlighted),
              Color::rgba(0, 0.6823529411764706, 1.0, 1));
    EXPECT_DOUBLE_EQ(quality->lineLeadingSpace(), 59.5);
    const struct {
        int code;
        const char* title;
    } titles[] = {{1, "流畅"}, {3, "高清"}, {0, "超清"}, {2, ""}, {4, ""}};
    for (const auto& t : titles) {
        quality->setBtnReslutionState(t.code);
        EXPECT_EQ(quality->myBtn()->title(ControlStateNormal), t.title) << t.code;
    }

    auto sound = std::make_shared<OVPlayBarBtnView>(Rect(0, 0, 60, 44));
    sound->awakeFromNib();
    sound->setCurrentBtnState(1, 0, 4, 1);
    EXPECT_EQ(sound->myBtn()->title(ControlStateNormal), "");
    EXPECT_EQ(sound->myBtn()->image(ControlStateNormal)->name(), "play_barBtn_sound_close");
    EXPECT_DOUBLE_EQ(sound->lineLeadingSpace(), 0.5);
    sound->setBtnSoundState(true);
    EXPECT_EQ(sound->myBtn()->image(ControlStateNormal)->name(), "play_barBtn_sound_open");

    struct Picks : playHDSelcetViewDelegate {
        std::vector<int> codes;
        void playHDSelectResolution(int r) override { codes.push_back(r); }
    } picks;
    auto drop = std::make_shared<OVPlayHDSelectView>(Rect(0, 0, 80, 125));
    drop->awakeFromNib();
    drop->btnGaoQing()->sendActions(platform::ControlEventTouchUpInside);  // no delegate: nothing
    drop->setDelegate(&picks);
    for (const auto& b : {drop->btnLiuChang(), drop->btnGaoQing(), drop->btnChaoQing()})
        b->sendActions(platform::ControlEventTouchUpInside);
    EXPECT_EQ(picks.codes, (std::vector<int>{1, 3, 0}));
    EXPECT_FALSE(drop->currentSelBtn());  // a pick does not mark

    drop->setCurrentStateWithResolution(2);  // before any mark: nothing
    EXPECT_FALSE(drop->currentSelBtn());
    drop->setCurrentStateWithResolution(3);
    EXPECT_EQ(drop->currentSelBtn(), drop->btnGaoQing());
    EXPECT_EQ(drop->btnGaoQing()->image(ControlStateNormal)->name(), "playerHDSel");
    drop->setCurrentStateWithResolution(2);  // keeps the mark
    EXPECT_EQ(drop->currentSelBtn(), drop->btnGaoQing());
    drop->setCurrentStateWithResolution(1);
    EXPECT_EQ(drop->btnGaoQing()->image(ControlStateNormal)->name(), "playerHDNomal");
    EXPECT_EQ(drop->btnLiuChang()->image(ControlStateNormal)->name(), "playerHDSel");
}

// ---------------------------------------------------------------- screen helpers

TEST_F(LiveViewPartsTest, RecordingTimeSpeedWidthAndPanningDot) {
    const struct {
        int64_t seconds;
        const char* text;
    } times[] = {{59, "00:00:59"}, {3725, "01:02:05"}, {36000, "10:00:00"}, {0, "00:00:00"}};
    for (const auto& t : times)
        EXPECT_EQ(OVPlayVideoViewController::recordingTimeText(t.seconds), t.text);

    const struct {
        int kbps;
        double width;
    } widths[] = {{9, 53}, {10, 61}, {99, 61}, {100, 68}, {999, 68}, {1000, 76}, {-3, 53}};
    for (const auto& w : widths)
        EXPECT_EQ(OVPlayVideoViewController::speedContainerWidth(w.kbps), w.width) << w.kbps;

    const struct {
        double offset;
        double x, y;
    } dots[] = {{0, 24.5, 11.44}, {79.165, 43.14, 6}, {158.33, 61.78, 11.44}};
    for (const auto& d : dots) {
        const auto c = OVPlayVideoViewController::panningDotCenter(d.offset, 533.33, 375);
        EXPECT_NEAR(c.x, d.x, 0.01) << d.offset;
        EXPECT_NEAR(c.y, d.y, 0.01) << d.offset;
    }
    // A video no wider than the screen: no division by zero, the dot stays on top.
    const auto still = OVPlayVideoViewController::panningDotCenter(0, 375, 375);
    EXPECT_TRUE(std::isfinite(still.x));
    EXPECT_NEAR(still.y, 6, 0.01);
}

// The screen's album messages are looked up in the shipped table, never shown as bare keys.
TEST_F(LiveViewPartsTest, TheAlbumMessagesAreInTheTable) {
    const std::string missing = "\x01missing";
    for (const char* key : {"Save image succeed", "Save image failed", "录像保存失败"}) {
        EXPECT_NE(platform::Resources::localizedString(key, "TesselOkavo", missing), missing)
            << key;
    }
    EXPECT_EQ(platform::Resources::localizedString("录像保存失败"), "录像保存失败");
}

}  // namespace
