// The recorded-playback client's request loop, run pass by pass: its waits
// go through a hook that records them and holds the loop until the case is
// judged; a peer stands in for the recording source.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include "audio_support.h"
#include "engine/VodClient.h"
#include "relay_support.h"
#include "tests/support/woken_on_stop.h"
#include "video_support.h"

using namespace std::chrono_literals;

namespace {

using Range = std::pair<uint64_t, uint64_t>;

// The recording source beside the player: asked for a range, it pushes the
// recorded packets of that range, with their recorded timestamps, through
// the client's push. It can hold the replay thread inside onPacket, so that
// what is queued stays queued.
class RecordingPeer : public IVodPlayer {
  public:
    int onPacket(const comn::StreamPacket& p, int live) override {
        std::unique_lock<std::mutex> lock(mutex);
        if (holdReplay) {
            replayHeld = true;
            changed.notify_all();
            changed.wait(lock, [&] { return !holdReplay; });
        }
        played.emplace_back(p.timestamp, live);
        changed.notify_all();
        return 0;
    }
    int requestRecordRange(uint64_t start, uint64_t end) override {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ranges.emplace_back(start, end);
        }
        if (answer != 0) return answer;
        for (int64_t t : recording) {
            if (t < static_cast<int64_t>(start) || t >= static_cast<int64_t>(end)) continue;
            uint8_t byte = 1;
            comn::StreamPacket p;
            p.data = &byte;
            p.size = 1;
            p.mediaType = comn::kMediaH264;
            p.timestamp = t;
            client->push(p);
        }
        return 0;
    }
    void hold() {
        std::lock_guard<std::mutex> lock(mutex);
        holdReplay = true;
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex);
        holdReplay = false;
        changed.notify_all();
    }
    bool waitUntilHeld() {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, 10s, [&] { return replayHeld; });
    }
    bool waitPlayed(size_t n) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, 10s, [&] { return played.size() >= n; });
    }
    std::vector<Range> asked() {
        std::lock_guard<std::mutex> lock(mutex);
        return ranges;
    }
    std::vector<std::pair<int64_t, int>> replayed() {
        std::lock_guard<std::mutex> lock(mutex);
        return played;
    }

    VodClient* client = nullptr;
    std::vector<int64_t> recording;
    int answer = 0;

  private:
    std::mutex mutex;
    std::condition_variable changed;
    bool holdReplay = false;
    bool replayHeld = false;
    std::vector<Range> ranges;
    std::vector<std::pair<int64_t, int>> played;
};

// Records every wait of the loop and holds the loop in it until stopped, so
// a case sees exactly one pass.
class RecordingVodClient : public testsupport::WokenOnStop<VodClient> {
  public:
    using WokenOnStop::WokenOnStop;
    ~RecordingVodClient() override { stopAll(); }

    bool waitForPause() {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, 10s, [&] { return !waits.empty(); });
    }
    std::vector<int> recorded() {
        std::lock_guard<std::mutex> lock(mutex);
        return waits;
    }

  protected:
    void pause(int ms) override {
        std::unique_lock<std::mutex> lock(mutex);
        waits.push_back(ms);
        changed.notify_all();
        changed.wait(lock, [&] { return stopping; });
    }

  private:
    std::vector<int> waits;
};

struct Row {
    const char* name;
    int32_t state;   // the client's state before the pass
    bool connected;  // a recording source is set
    int answer;      // the source's answer to a request
    size_t queued;   // packets waiting with the replay held
    bool media;      // video packets and pictures, and audio, are queued
    bool asked;      // [0, 30000] was asked for
    int wait;        // the one wait of the pass
    int endFlag;     // the queue's end-of-stream flag afterwards
    bool replays;    // the range's packets reach the player in order
};

TEST(VodClientRun, OnePassOfTheRequestLoopPerState) {
    h264Decoder::initLibrary();
    mediatest::TempDir dir;
    mediatest::StreamSpec spec;
    spec.frames = 6;
    ASSERT_TRUE(mediatest::makeH264(dir / "camera.h264", spec));
    std::vector<mediatest::Bytes> units = mediatest::readAccessUnits(dir / "camera.h264");
    ASSERT_EQ(units.size(), 6u);
    mediatest::Bytes sound(40, 0x22);

    // Timestamps of the recording: the first range is [0, 30000].
    const std::vector<int64_t> recording = {0, 40, 80, 29960, 30000, 30040};
    const std::vector<std::pair<int64_t, int>> firstRange = {{0, 1}, {40, 1}, {80, 1}, {29960, 1}};

    const Row rows[] = {
        {"no range yet", -9, true, 0, 0, false, true, 5000, 0, true},
        {"requested, few queued", -10, true, 0, 320, false, false, 5000, 0, false},
        {"many queued", -9, true, 0, 321, false, false, 321, 0, false},
        {"source ends the stream", -9, true, 7, 0, false, true, 5000, 7, false},
        {"no source", -9, false, 0, 0, false, false, 5000, -1001, false},
        {"invalid state", -7, true, 0, 5, true, true, 5000, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        mediatest::ProbeVideoManager video;
        AvSyncManager sync;
        mediatest::GatedAudioManager audio(sync);
        RecordingPeer peer;
        RecordingVodClient vod(&peer, &video, &audio);
        // Let go of a held replay first, also when a case fails midway:
        // stopping the client joins the replay thread.
        struct Release {
            RecordingPeer& peer;
            ~Release() { peer.release(); }
        } releaseFirst{peer};
        peer.client = &vod;
        peer.recording = recording;
        peer.answer = row.answer;
        int source = 0;
        if (row.connected) vod.setConnection(&source);
        ASSERT_TRUE(vod.queue().startQueue(&peer, 1 << 20));

        if (row.queued > 0) {
            // The replay thread takes the first packet and is held with it.
            peer.hold();
            uint8_t byte = 1;
            for (size_t i = 0; i < row.queued + 1; ++i) {
                comn::StreamPacket p;
                p.data = &byte;
                p.size = 1;
                p.timestamp = 100000 + static_cast<int64_t>(i);
                ASSERT_EQ(vod.push(p), 0);
            }
            ASSERT_TRUE(peer.waitUntilHeld());
            ASSERT_EQ(vod.queue().count(), row.queued);
        }
        if (row.media) {
            ASSERT_TRUE(video.init());
            video.hold();  // after its first picture
            for (uint32_t i = 0; i < units.size(); ++i) {
                comn::StreamPacket p = mediatest::packetOf(units[i], i, 40 * i);
                p.isKey = i == 0 ? 1 : 0;
                video.pushPacket(p);
            }
            ASSERT_TRUE(video.waitUntilHeld());
            ASSERT_GT(video.count(), 0u);
            ASSERT_GT(video.pictureCount(), 0u);
            ASSERT_TRUE(audio.init());  // its thread stays gated
            for (int i = 0; i < 3; ++i) audio.pushAudio(mediatest::audioPacket(sound, 20 * i));
            ASSERT_EQ(audio.count(), 3u);
        }
        vod.setStateForTesting(row.state);

        relaytest::StdoutCapture log;
        ASSERT_TRUE(vod.startForTesting());
        ASSERT_TRUE(vod.waitForPause());
        EXPECT_EQ(vod.recorded(), std::vector<int>{row.wait});
        const std::vector<Range> asked =
            row.asked ? std::vector<Range>{{0, 30000}} : std::vector<Range>{};
        EXPECT_EQ(peer.asked(), asked);
        EXPECT_EQ(vod.queue().endStreamFlag(), row.endFlag);
        EXPECT_EQ(log.count(" VodClient queue setEndStreamFlag"), row.endFlag != 0 ? 1u : 0u);
        if (row.replays) {
            ASSERT_TRUE(peer.waitPlayed(firstRange.size()));
            EXPECT_EQ(peer.replayed(), firstRange);
        }
        if (row.media) {
            EXPECT_EQ(vod.queue().count(), 0u);
            EXPECT_EQ(video.count(), 0u);
            EXPECT_EQ(video.pictureCount(), 0u);
            EXPECT_EQ(audio.count(), 0u);
        }
        peer.release();
        video.unhold();
        EXPECT_TRUE(vod.stopAll());
        EXPECT_EQ(log.count(" VodClient thread over"), 1u);
        EXPECT_EQ(log.count("stop vod thread"), 1u);
    }
}

}  // namespace
