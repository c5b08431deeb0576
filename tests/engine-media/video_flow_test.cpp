// The video manager's queues and waits, seen through its pause seam: pacing
// by queue depth, back-pressure on packets and pictures, stop and restart.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "video_support.h"

using namespace mediatest;
using Pause = VideoManager::Pause;
using Clock = std::chrono::steady_clock;

namespace {

struct PaceCase {
    size_t depth;
    int64_t elapsedMs;
    int waitMs;
};

TEST(VideoPacing, QueueDepthSetsTheDecodeStep) {
    const PaceCase cases[] = {
        {0, 0, 61},
        {3, 0, 61},
        {3, 20, 41},
        {4, 0, 44},
        {44, 10, 34},
        {45, 0, 33},
        {149, 0, 33},
        {150, 0, 16},
        {5000, 0, 16},
        {150, 16, 0},  // a decode as long as the step:
                       // no pause
        {0, 61, 0},
        {0, 200, 0},
        {45, 40, 0},
    };
    for (const PaceCase& c : cases) {
        const int step = VideoManager::pacingStepMs(c.depth, 1.0f);
        EXPECT_EQ(VideoManager::pacingWaitMs(step, c.elapsedMs), c.waitMs)
            << "depth " << c.depth << " elapsed " << c.elapsedMs;
    }
    // The base is 66 / (whole part of 1 / speed): a factor of 0.5 halves it.
    EXPECT_EQ(VideoManager::pacingStepMs(0, 0.5f), 28);
}

class VideoFlowTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { h264Decoder::initLibrary(); }

    // Started without its decode thread, so the test alone hands it pictures; with a log,
    // its messages go there.
    static void startWithoutDecoding(ProbeVideoManager& video, MessageLog* log = nullptr) {
        video.noDecodeThread = true;
        ASSERT_TRUE(video.init());
        if (log) video.setCallback(&MessageLog::callback, log, 7);
    }

    // Takes every queued picture, in order, and gives each back; `look` sees each first.
    static std::vector<int64_t> popAllPictures(
        ProbeVideoManager& video, const std::function<void(const Quillon_MediaFrame&)>& look = {}) {
        std::vector<int64_t> seqs;
        Quillon_MediaFrame f{};
        while (video.popFrame(0, f) == 0) {
            seqs.push_back(f.seq);
            if (look) look(f);
            video.releaseFrame(f);
        }
        return seqs;
    }
};

// The decode thread waits after each packet for the step its queue depth
// gives: a backlog drains at up to 60 pictures a second, a trickle at 16.
TEST_F(VideoFlowTest, DecodeLoopPacesByTheDepthItSees) {
    ProbeVideoManager video;
    ASSERT_TRUE(video.init());
    video.hold();
    Bytes junk(64, 0x11);  // decode errors are skipped; pacing goes on
    video.pushPacket(packetOf(junk, 0, 0));
    ASSERT_TRUE(video.waitUntilHeld());
    for (uint32_t i = 1; i <= 200; ++i) video.pushPacket(packetOf(junk, i, 0));
    video.unhold();
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (video.count() > 0 && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(video.count(), 0u);
    // The last packet leaves the queue before it is decoded and paced.
    const auto pacingSteps = [&] {
        const auto calls = video.pauses();
        return std::count_if(calls.begin(), calls.end(),
                             [](const PauseCall& c) { return c.kind == Pause::Pacing; });
    };
    while (pacingSteps() < 201 && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    size_t pacing = 0;
    bool sawFast = false, sawSlow = false;
    for (const PauseCall& call : video.pauses()) {
        if (call.kind != Pause::Pacing) continue;
        ++pacing;
        EXPECT_GT(call.ms, 0);
        EXPECT_LE(call.ms, VideoManager::pacingStepMs(call.depth, 1.0f)) << "depth " << call.depth;
        sawFast = sawFast || (call.depth >= 150 && call.ms <= 16);
        sawSlow = sawSlow || (call.depth < 4 && call.ms > 44);
    }
    EXPECT_GE(pacing, 201u) << "one pacing step per packet";
    EXPECT_TRUE(sawFast);
    EXPECT_TRUE(sawSlow);
}

// A full packet queue: six tries 10 ms apart, then the oldest packet goes.
TEST_F(VideoFlowTest, FullPacketQueueRetriesSixTimesThenDropsTheOldest) {
    ProbeVideoManager video;
    ASSERT_NO_FATAL_FAILURE(startWithoutDecoding(video));
    Bytes megabyte(1 << 20, 0x22);
    for (uint32_t seq = 1; seq <= 3; ++seq) video.pushPacket(packetOf(megabyte, seq, 0));
    EXPECT_TRUE(video.pauses().empty());
    ASSERT_EQ(video.count(), 3u);

    testing::internal::CaptureStdout();
    video.pushPacket(packetOf(megabyte, 4, 0));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "releaseFront CMemQueue\n");
    const auto pauses = video.pauses();
    ASSERT_EQ(pauses.size(), 6u);
    for (const PauseCall& call : pauses) {
        EXPECT_EQ(call.kind, Pause::PacketRetry);
        EXPECT_EQ(call.ms, 10);
    }
    comn::StreamPacket p;
    std::vector<uint32_t> left;
    while (video.tryPop(p)) {
        left.push_back(p.seq);
        video.release(p);
    }
    EXPECT_EQ(left, (std::vector<uint32_t>{2, 3, 4}));
}

// A solid 1280 x 720 picture with its own value per plane.
struct TestPicture {
    TestPicture() : y(1280 * 720, 0x40), u(640 * 360, 0x80), v(640 * 360, 0xC0) {}
    Quillon_MediaFrame frame(int64_t seq) {
        Quillon_MediaFrame f{};
        f.plane[0] = y.data();
        f.plane[1] = u.data();
        f.plane[2] = v.data();
        f.stride[0] = 1280;
        f.stride[1] = f.stride[2] = 640;
        f.width = 1280;
        f.height = 720;
        f.frameType = 2;
        f.timestamp = uint64_t(seq) * 1000;
        f.seq = seq;
        return f;
    }
    Bytes y, u, v;
};

// The renderer is not pulling: seven tries 15 ms apart, then old pictures go
// and the new one is still announced.
TEST_F(VideoFlowTest, FullPictureQueueRetriesSevenTimesThenDropsOldPictures) {
    ProbeVideoManager video;
    MessageLog log;
    ASSERT_NO_FATAL_FAILURE(startWithoutDecoding(video, &log));
    TestPicture picture;
    for (int64_t seq = 1; seq <= 4; ++seq) EXPECT_TRUE(video.onMediaFrame(picture.frame(seq)));
    EXPECT_TRUE(video.pauses().empty()) << "four 720p pictures fit in 6 MB";

    testing::internal::CaptureStdout();
    EXPECT_TRUE(video.onMediaFrame(picture.frame(5)));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "yuv queue releaseFront\n");
    const auto pauses = video.pauses();
    ASSERT_EQ(pauses.size(), 7u);
    for (const PauseCall& call : pauses) {
        EXPECT_EQ(call.kind, Pause::PictureRetry);
        EXPECT_EQ(call.ms, 15);
    }
    EXPECT_EQ(log.snapshot().size(), 5u);

    const auto seqs = popAllPictures(video, [](const Quillon_MediaFrame& f) {
        EXPECT_EQ(f.plane[0][0], 0x40);
        EXPECT_EQ(f.plane[0][1280 * 720], 0x80);
        EXPECT_EQ(f.plane[0][1280 * 720 + 640 * 360], 0xC0);
    });
    EXPECT_EQ(seqs, (std::vector<int64_t>{2, 3, 4, 5}));
}

// Picture retries wait on the picture queue itself, here without a time
// limit: the test ends only because the renderer's give-back wakes it.
class RoomWaitVideoManager : public ProbeVideoManager {
  public:
    ~RoomWaitVideoManager() override { stop(); }
    std::atomic<int> retries{0};

  protected:
    void pause(Pause kind, int ms) override {
        if (kind != Pause::PictureRetry) return ProbeVideoManager::pause(kind, ms);
        ++retries;
        VideoManager::pause(kind, -1);
    }
};

TEST_F(VideoFlowTest, AGivenBackPictureEndsThePictureRetryEarly) {
    RoomWaitVideoManager video;
    ASSERT_NO_FATAL_FAILURE(startWithoutDecoding(video));
    TestPicture picture;
    for (int64_t seq = 1; seq <= 4; ++seq) ASSERT_TRUE(video.onMediaFrame(picture.frame(seq)));
    Quillon_MediaFrame shown{};
    ASSERT_EQ(video.popFrame(0, shown), 0);

    testing::internal::CaptureStdout();
    bool queued = false;
    std::thread decode([&] { queued = video.onMediaFrame(picture.frame(5)); });
    // Given back once the decode thread found the queue full, however late it starts: a
    // give-back after the retry counted still ends its wait, since the wait counts them.
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (video.retries.load() == 0 && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    video.releaseFrame(shown);
    decode.join();
    EXPECT_TRUE(queued);
    EXPECT_EQ(video.retries.load(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "nothing was dropped";
    EXPECT_EQ(popAllPictures(video), (std::vector<int64_t>{2, 3, 4, 5}));
}

TEST_F(VideoFlowTest, StoppedPipelineRefusesEverythingUntilTheNextInit) {
    ProbeVideoManager video;
    MessageLog log;
    ASSERT_NO_FATAL_FAILURE(startWithoutDecoding(video, &log));
    TestPicture picture;
    Bytes bytes(100, 1);
    video.pushPacket(packetOf(bytes, 1, 0));
    EXPECT_TRUE(video.onMediaFrame(picture.frame(1)));

    testing::internal::CaptureStdout();
    video.uninit();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "VideoManager uninit ok\n");
    EXPECT_EQ(video.count(), 0u);
    EXPECT_EQ(video.pictureCount(), 0u);

    video.pushPacket(packetOf(bytes, 2, 0));
    EXPECT_EQ(video.count(), 0u) << "packets are refused while stopped";
    EXPECT_FALSE(video.onMediaFrame(picture.frame(2)));
    EXPECT_TRUE(video.pauses().empty()) << "refused at once, no retries";
    Quillon_MediaFrame f{};
    EXPECT_EQ(video.popFrame(1000, f), -3);
    EXPECT_EQ(video.popFrame(1000, f), -3);
    EXPECT_EQ(log.snapshot().size(), 1u);

    testing::internal::CaptureStdout();
    ASSERT_TRUE(video.init());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "VideoManager init ok\n")
        << "a later init only restarts";
    // The stop's wake-up is spent by the first empty pop, which returns at once: far sooner
    // than the long wait it asks for, however loaded the machine is.
    auto start = Clock::now();
    EXPECT_EQ(video.popFrame(20000, f), -2);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(10000));
    start = Clock::now();
    EXPECT_EQ(video.popFrame(100, f), -2);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(90));

    video.pushPacket(packetOf(bytes, 3, 0));
    EXPECT_EQ(video.count(), 1u);
}

TEST_F(VideoFlowTest, FlushEmptiesBothQueuesAndForgetsThePicture) {
    ProbeVideoManager video;
    ASSERT_NO_FATAL_FAILURE(startWithoutDecoding(video));
    TestPicture picture;
    Bytes bytes(100, 1);
    video.pushPacket(packetOf(bytes, 1, 0));
    video.onMediaFrame(picture.frame(1));
    EXPECT_TRUE(video.flush());
    EXPECT_EQ(video.count(), 0u);
    EXPECT_EQ(video.pictureCount(), 0u);
    EXPECT_EQ(video.decoder().frameCount(), 0);
    EXPECT_FALSE(video.isStopped()) << "a flush is not a stop";
}

}  // namespace
