// The renderer's entry points over the process's one video pipeline, from
// before the engine starts to a stop and a restart. One test: the pipeline
// lives once per process and the order of events is the point.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "engine/decoder/GlobalManager.h"
#include "engine/quillon.h"
#include "video_support.h"

using namespace mediatest;
using Clock = std::chrono::steady_clock;

namespace {

long elapsedMs(Clock::time_point since) {
    return long(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

TEST(QuillonFrames, PictureLifecycleThroughTheFlatInterface) {
    VideoManager& video = GlobalManager::instance().videoManager();
    Quillon_MediaFrame f{};

    // Nothing opened yet: the renderer just waits out its time.
    auto start = Clock::now();
    EXPECT_EQ(Quillon_PopMediaFrame(100, &f), -2);
    EXPECT_GE(elapsedMs(start), 90);
    EXPECT_EQ(Quillon_PopMediaFrame(100, nullptr), -1);
    Quillon_ReleaseMediaFrame(nullptr);

    // Without the engine start there is no decoder, so no player can open.
    Quillon_OpenParam param{};
    std::snprintf(param.sn, sizeof param.sn, "%s", "SN-before-init");
    EXPECT_EQ(Quillon_Open(&param), 0);
    EXPECT_EQ(Quillon_Play_Live(1), QUILLON_ERR_FAILED) << "no player was kept";
    testing::internal::CaptureStdout();
    EXPECT_FALSE(video.init());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "avcodec_find_decoder fail\nh264Decoder open fail\n");

    EXPECT_EQ(Quillon_Init(), 0);
    EXPECT_EQ(Quillon_Init(), 0);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(video.init());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "h264Decoder open ok\nVideoManager init ok\n");

    TempDir dir;
    const auto path = dir / "in.h264";
    ASSERT_TRUE(makeH264(path, {320, 240, 3, "yuv420p", ""}));
    std::vector<Bytes> units = readAccessUnits(path);
    ASSERT_EQ(units.size(), 3u);
    for (size_t i = 0; i < units.size(); ++i) {
        video.pushPacket(packetOf(units[i], uint32_t(i), int64_t(i) * 40));
    }
    for (size_t i = 0; i < units.size(); ++i) {
        ASSERT_EQ(Quillon_PopMediaFrame(10000, &f), 0);
        EXPECT_EQ(f.seq, int64_t(i));
        EXPECT_EQ(f.width, 320);
        Quillon_MediaFrame copy = f;
        Quillon_ReleaseMediaFrame(&f);
        EXPECT_EQ(f.plane[0], nullptr);
        Quillon_ReleaseMediaFrame(&f);     // released once only
        Quillon_ReleaseMediaFrame(&copy);  // a stale copy is ignored by the queue
    }
    const auto bmp = dir / "snap.bmp";
    EXPECT_TRUE(video.snap(bmp.c_str()));

    // Play stops: the renderer gets -3 at once, every time. The waits asked for are long,
    // so "at once" stays far apart from them however loaded the machine is.
    video.uninit();
    start = Clock::now();
    EXPECT_EQ(Quillon_PopMediaFrame(10000, &f), -3);
    EXPECT_EQ(Quillon_PopMediaFrame(10000, &f), -3);
    EXPECT_LT(elapsedMs(start), 5000);
    EXPECT_FALSE(video.snap(bmp.c_str())) << "the stop flushed the decoder";

    // Next play: the first empty pop returns at once, later ones wait.
    ASSERT_TRUE(video.init());
    start = Clock::now();
    EXPECT_EQ(Quillon_PopMediaFrame(10000, &f), -2);
    EXPECT_LT(elapsedMs(start), 5000);
    start = Clock::now();
    EXPECT_EQ(Quillon_PopMediaFrame(100, &f), -2);
    EXPECT_GE(elapsedMs(start), 90);

    // Pictures flow again, the key frame first.
    video.pushPacket(packetOf(units[0], 9, 0));
    ASSERT_EQ(Quillon_PopMediaFrame(10000, &f), 0);
    EXPECT_EQ(f.seq, 9);
    Quillon_ReleaseMediaFrame(&f);
    video.uninit();
}

}  // namespace
