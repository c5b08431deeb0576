// The player bridge driven the way the live-view screen drives it: a logged-in client
// against the simulated service, the engine against a simulated relay, both on loopback
// with ports the kernel picked. The main loop runs on a virtual clock, so the watchdog and
// the 3-second clip step move only when a test advances time.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "app/store/ov_album_files.h"
#include "app/model/ov_device_info.h"
#include "app/store/ov_db_tool.h"
#include "app/liveview/audio_record.h"
#include "app/liveview/corvane_player.h"
#include "app/liveview/player_gl_view.h"
#include "app/model/ov_notifications.h"
#include "platform/foundation/notifications.h"
#include "platform/foundation/paths.h"
#include "platform/ui/view.h"
#include "tests/liveview/live_relay.h"
#include "tests/service-paths/paths_fixture.h"
#include "tests/support/answer_gate.h"

namespace {

using pathstest::kOffline;
using pathstest::kOnline;
using pathstest::kPublic;
namespace fs = std::filesystem;

// What the screen would hear, and whether each call came on the main queue.
class Recorder : public CorvanePlayerDelegate {
  public:
    struct Record {
        bool ok;
        std::string message;
        bool error;
    };
    struct Snap {
        bool saved;
        bool picture;
        bool error;
    };

    void onSnapScreen(bool saved, platform::ImagePtr image, const Error& error) override {
        note();
        snaps.push_back({saved, image != nullptr, error.has_value()});
    }
    void onSpeed(int, int) override {
        note();
        ++speeds;
    }
    void onPlaying(bool playing) override {
        note();
        this->playing.push_back(playing);
    }
    void onSwitchVideoResolution(int r) override {
        note();
        resolutions.push_back(r);
    }
    void onSwitchVideoResolutionError(const std::string& m) override {
        note();
        resolutionErrors.push_back(m);
    }
    void onRecordResult(bool ok, const std::string& message, const Error& error) override {
        note();
        records.push_back({ok, message, error.has_value()});
    }
    void onRecordResult(int64_t) override {
        note();
        ++progress;
    }
    void onRecordChannelPowerLevel(float level) override {
        note();
        levels.push_back(level);
    }
    void onDateCallBack(const std::string& date) override {
        note();
        ++dates;
        if (date == lastDate) repeatedDates = true;
        lastDate = date;
    }

    bool allOnMain = true;
    std::vector<bool> playing;
    std::vector<Snap> snaps;
    std::vector<Record> records;
    std::vector<int> resolutions;
    std::vector<std::string> resolutionErrors;
    std::vector<float> levels;
    int speeds = 0;
    int progress = 0;
    int dates = 0;
    std::string lastDate;
    bool repeatedDates = false;  // a date told again as it was

  private:
    void note() {
        if (!platform::isMainThread()) allOnMain = false;
    }
};

class PlayerBridgeTest : public pathstest::PathsTest {
  protected:
    void SetUp() override {
        PathsTest::SetUp();
        relay_ = livetest::startLiveRelay(service_, kOnline);
        ASSERT_TRUE(relay_);
        refreshes_ = platform::NotificationCenter::shared().observe(
            kNotificationRefreshCameraList,
            [this](const platform::Notification&) { ++refreshCount_; });
    }

    void TearDown() override {
        player().stopPlay();
        AudioRecord::setSourceForTesting({});
        relay_.reset();
        PathsTest::TearDown();
    }

    static CorvanePlayer& player() { return CorvanePlayer::sharedCorvanePlayer(); }

    static std::shared_ptr<OVDeviceInfo> device(const std::string& sn, bool common = false) {
        return OVDeviceInfo::initWithJson(platform::Value::fromJsonObject(
            {{"sn", sn}, {"title", "客厅"}, {"titlePub", "海边日落"}, {"public", common ? 1 : 0}}));
    }

    void attach() {
        videoHost_ = std::make_shared<platform::View>(platform::Rect{{0, 0}, {375, 211}});
        overlayHost_ = std::make_shared<platform::View>(platform::Rect{{0, 0}, {375, 211}});
        player().setPlayGLView(videoHost_, overlayHost_, {{0, 0}, {375, 211}}, nullptr, rec_);
    }

    // Plays the online camera until its first picture reached the delegate.
    void playUntilPicture() {
        attach();
        player().playCaWithDevice(device(kOnline), false);
        ASSERT_TRUE(runUntil([&] { return !rec_->playing.empty(); }, 60)) << "no picture came";
    }

    // Pumps the main loop until no picture has come for `quiet` seconds.
    void waitForSilence(double quiet = 0.6) {
        for (int i = 0; i < 100; ++i) {
            const uint64_t before = player().playGLView()->framesDrawn();
            runUntil([] { return false; }, quiet);
            if (player().playGLView()->framesDrawn() == before) return;
        }
        FAIL() << "pictures kept coming";
    }

    fs::path album() const { return OVAlbumFiles::folder(); }

    size_t albumFiles(const std::string& extension) const {
        size_t n = 0;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(album(), ec)) {
            if (e.path().extension() == extension && e.file_size() > 0) ++n;
        }
        return n;
    }

    std::vector<std::string> timingLines() const {
        std::ifstream in(platform::AppHome::documents() / "log.txt");
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);) {
            if (line.find("\ttype=3\ttaskid=") != std::string::npos) out.push_back(line);
        }
        return out;
    }

    std::unique_ptr<sim::RelaySim> relay_;
    std::shared_ptr<Recorder> rec_ = std::make_shared<Recorder>();
    std::shared_ptr<platform::View> videoHost_;
    std::shared_ptr<platform::View> overlayHost_;
    platform::ObserverToken refreshes_;
    int refreshCount_ = 0;
};

TEST_F(PlayerBridgeTest, OwnCameraPlaysAndTheFirstPictureReachesTheDelegateOnTheMainQueue) {
    attach();
    player().playCaWithDevice(device(kOnline), false);
    drain();
    EXPECT_TRUE(player().isTishiShown());
    EXPECT_EQ(player().tishiMessage(), "正在获取视频，请稍候...");
    EXPECT_TRUE(player().isCoverShown());
    EXPECT_FALSE(player().isRetryShown());

    ASSERT_TRUE(runUntil([&] { return !rec_->playing.empty(); }, 60));
    EXPECT_EQ(rec_->playing, std::vector<bool>{true});
    EXPECT_TRUE(player().isPlaying());
    EXPECT_TRUE(player().isPlayerOpened());
    EXPECT_NE(player().playerHandler(), 0);
    EXPECT_EQ(player().playCameraType(), 1);
    EXPECT_EQ(refreshCount_, 1);
    const auto play = onlyRequest("/app/play");
    EXPECT_EQ(play.parad.value("sn", ""), kOnline);
    EXPECT_EQ(play.parad.value("mode", ""), "0");

    // Pictures are pulled, dated and measured while the player is open. Each picture
    // carries its time stamp, whose text the screen hears of only when it changes: once a
    // second, not with each of the camera's fifteen pictures.
    ASSERT_TRUE(runUntil(
        [&] {
            return player().playGLView()->framesDrawn() > 5 && rec_->dates >= 2 && rec_->speeds > 0;
        },
        60));
    EXPECT_EQ(player().playGLView()->lastWidth(), 320);
    EXPECT_EQ(rec_->lastDate.size(), std::string("yyyy-MM-dd HH:mm:ss").size());
    EXPECT_FALSE(rec_->repeatedDates);
    EXPECT_TRUE(rec_->allOnMain);

    // The tip fades out after the first picture.
    advance(0.6);
    drain();
    EXPECT_FALSE(player().isTishiShown());

    // Exactly one timing line for the request, whatever number of pictures followed.
    ASSERT_TRUE(runUntil([&] { return !timingLines().empty(); }, 30));
    runUntil([] { return false; }, 0.3);
    const auto lines = timingLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].find("\tt1=0\t"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[0].find("\tt4=0\t"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("\tt5=0"), std::string::npos) << lines[0];
    EXPECT_FALSE(player().isNetLogPending());

    player().stopPlay();
    EXPECT_EQ(player().playerHandler(), 0);
    EXPECT_FALSE(player().isPlaying());
    EXPECT_FALSE(player().isPlayerOpened());
    EXPECT_FALSE(player().needDrawVideo());
}

TEST_F(PlayerBridgeTest, SoundSwitchesOnAndOffAndTalkBackReachesTheRelay) {
    // Without a player the engine refuses and nothing changes.
    EXPECT_FALSE(player().switchAudioStatus(true));
    EXPECT_FALSE(player().audioIsOpen());

    playUntilPicture();
    EXPECT_TRUE(player().switchAudioStatus(true));
    EXPECT_TRUE(player().audioIsOpen());
    EXPECT_TRUE(player().switchAudioStatus(false));
    EXPECT_FALSE(player().audioIsOpen());

    // A loud tone from the microphone: its level is reported, its samples reach the camera.
    AudioRecord::setSourceForTesting([phase = 0.0](std::vector<int16_t>& buffer) mutable {
        for (auto& s : buffer) {
            s = static_cast<int16_t>(16000 * std::sin(phase));
            phase += 2 * std::numbers::pi * 440 / 48000;
        }
        return true;
    });
    player().startPushTalk();
    EXPECT_TRUE(player().isTalking());
    ASSERT_TRUE(runUntil([&] { return rec_->levels.size() >= 5; }, 30));
    EXPECT_GT(rec_->levels.back(), -12.0f);
    EXPECT_LT(rec_->levels.back(), 0.0f);
    ASSERT_TRUE(sim::RelaySim::waitUntil(
        [&] {
            for (const auto& p : relay_->talkback()) {
                if (!p.payload.empty()) return true;
            }
            return false;
        },
        30000));

    bool stopped = false;
    player().stopPushTalk([&](bool ok) { stopped = ok; });
    EXPECT_TRUE(stopped);
    EXPECT_FALSE(player().isTalking());
    // The capture ended with the talk: no level comes any more.
    EXPECT_TRUE(player().switchAudioStatus(true));
    runUntil([] { return false; }, 0.2);
    const size_t levels = rec_->levels.size();
    runUntil([] { return false; }, 0.3);
    EXPECT_EQ(rec_->levels.size(), levels);
    EXPECT_TRUE(rec_->allOnMain);
}

// A buffer the microphone is still filling when the talk ends never follows the end mark:
// the microphone is closed before the mark goes, whatever the caller's block does.
TEST_F(PlayerBridgeTest, TheTalkEndMarkIsTheLastThingTheCameraHears) {
    playUntilPicture();
    struct Mic {
        std::atomic<bool> hold{false};
        std::atomic<bool> holding{false};
        std::atomic<bool> closed{false};
    };
    // Marks the capture thread's end in the microphone it read.
    struct ThreadEnd {
        std::shared_ptr<Mic> mic;
        ~ThreadEnd() {
            if (mic) mic->closed = true;
        }
    };
    auto mic = std::make_shared<Mic>();
    AudioRecord::setSourceForTesting([mic, phase = 0.0](std::vector<int16_t>& buffer) mutable {
        thread_local ThreadEnd end;
        end.mic = mic;
        for (auto& s : buffer) {
            s = static_cast<int16_t>(16000 * std::sin(phase));
            phase += 2 * std::numbers::pi * 440 / 48000;
        }
        // Once asked, one buffer stays in the capture's hands until the talk is told to end.
        if (mic->hold.exchange(false)) {
            mic->holding = true;
            while (player().isTalking()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    });
    using Talk = std::vector<sim::RelayTalkPacket>;
    auto isEnd = [](const sim::RelayTalkPacket& p) { return p.payload.empty() && p.time == 0; };
    auto isStart = [](const sim::RelayTalkPacket& p) { return p.payload.empty() && p.time == 1; };

    // Talk-back sent before the voice session is authenticated is dropped, and the first
    // picture may come before that: count marks only once talk can reach the camera.
    ASSERT_TRUE(runUntil([] { return relay_state_view().voiceAuthenticated; }, 60))
        << "the voice session never authenticated";
    player().startPushTalk();
    ASSERT_TRUE(sim::RelaySim::waitUntil(
        [&] {
            Talk talk = relay_->talkback();
            return std::any_of(talk.begin(), talk.end(),
                               [](const auto& p) { return !p.payload.empty(); });
        },
        30000));
    mic->hold = true;
    ASSERT_TRUE(runUntil([&] { return mic->holding.load(); }, 30));

    player().stopPushTalk([](bool) {});  // a block that leaves the sound as it is
    EXPECT_TRUE(mic->closed) << "the microphone still records after the talk ended";

    // A second talk's start mark comes after everything the first one sent.
    player().startPushTalk();
    Talk talk;
    ASSERT_TRUE(sim::RelaySim::waitUntil(
        [&] {
            talk = relay_->talkback();
            return std::count_if(talk.begin(), talk.end(), isStart) == 2;
        },
        30000));
    auto end = std::find_if(talk.begin(), talk.end(), isEnd);
    ASSERT_NE(end, talk.end());
    auto second = std::find_if(end, talk.end(), isStart);
    ASSERT_NE(second, talk.end());
    EXPECT_EQ(second - end, 1) << "talk audio came after the end mark";
    player().stopPushTalk([](bool) {});
}

TEST_F(PlayerBridgeTest, SnapshotAndClipsGoIntoTheAlbumAndTheMediaList) {
    // Nothing happens without a player.
    player().snapScreen();
    player().recordStart();
    drain();
    EXPECT_TRUE(rec_->snaps.empty());
    EXPECT_TRUE(rec_->records.empty());

    playUntilPicture();
    player().snapScreen();
    ASSERT_TRUE(runUntil([&] { return !rec_->snaps.empty(); }, 30));
    EXPECT_TRUE(rec_->snaps[0].saved);
    EXPECT_TRUE(rec_->snaps[0].picture);
    EXPECT_FALSE(rec_->snaps[0].error);
    EXPECT_EQ(albumFiles(".jpg"), 1u);

    // Stopped before 3 s: refused as too short, nothing saved.
    player().recordStart();
    EXPECT_TRUE(player().isRecording());
    player().recordStop();
    ASSERT_TRUE(runUntil([&] { return rec_->records.size() == 2; }, 30));
    EXPECT_TRUE(rec_->records[0].ok);
    EXPECT_EQ(rec_->records[0].message, "录像开始");
    EXPECT_FALSE(rec_->records[1].ok);
    EXPECT_EQ(rec_->records[1].message, "录像时间过短，录制失败");

    // A second clip is not made savable by the first one's pending 3-s step.
    player().recordStart();
    advance(2.0);
    player().recordStop();
    player().recordStart();
    advance(1.5);  // the first clip's deadline has passed, the second one's not
    player().recordStop();
    ASSERT_TRUE(runUntil([&] { return rec_->records.size() == 6; }, 30));
    EXPECT_EQ(rec_->records[5].message, "录像时间过短，录制失败");

    // Three seconds and some samples later the clip is saved (the earlier clips wrote
    // pictures too: only this clip's count).
    const int earlier = rec_->progress;
    player().recordStart();
    advance(3.0);
    ASSERT_TRUE(runUntil([&] { return rec_->progress >= earlier + 40; }, 60));
    player().recordStop();
    EXPECT_FALSE(player().isRecording());
    ASSERT_TRUE(runUntil([&] { return rec_->records.size() == 8; }, 30));
    EXPECT_TRUE(rec_->records[7].ok);
    EXPECT_EQ(rec_->records[7].message, "录像已保存到我的相册");
    EXPECT_FALSE(rec_->records[7].error);
    EXPECT_EQ(albumFiles(".mp4"), 1u);

    const platform::Dict counts = OVDBTool::countMediaFile().valueOr({});
    EXPECT_EQ(counts["photoCount"].integerValue(), 1);
    EXPECT_EQ(counts["videoCount"].integerValue(), 1);
    EXPECT_TRUE(rec_->allOnMain);
}

TEST_F(PlayerBridgeTest, WatchdogMarksBufferingOnceWhenPicturesStop) {
    playUntilPicture();
    // The watchdog's first tick runs on the main queue when the player opened; on a loaded
    // machine the first pictures can come before it. Pictures that follow it reset the count.
    const uint64_t pictures = player().playGLView()->framesDrawn();
    ASSERT_TRUE(runUntil([&] { return player().playGLView()->framesDrawn() >= pictures + 5; }, 30));
    relay_->stop();
    waitForSilence();
    for (int i = 0; i < 4; ++i) advance(1.0);
    EXPECT_EQ(rec_->playing, std::vector<bool>{true});
    advance(1.0);
    EXPECT_EQ(rec_->playing, (std::vector<bool>{true, false}));
    drain();
    EXPECT_TRUE(player().isTishiShown());
    EXPECT_EQ(player().tishiMessage(), "正在缓冲");
    EXPECT_FALSE(player().isRetryShown());
    EXPECT_FALSE(player().isCoverShown());
    EXPECT_FALSE(player().isPlaying());
    EXPECT_TRUE(player().isPlayerOpened());

    // Without a new picture it is not declared again.
    for (int i = 0; i < 10; ++i) advance(1.0);
    EXPECT_EQ(rec_->playing.size(), 2u);
    // Buffering does not refuse the actions that need no picture, but those that do wait.
    std::atomic<bool> coverCalled{false};
    player().snapScreenWithBlock([&](platform::ImagePtr) { coverCalled = true; }, kOnline);
    runUntil([] { return false; }, 0.2);
    EXPECT_FALSE(coverCalled.load());
}

TEST_F(PlayerBridgeTest, StopEndsTheClipAndTheSoundBeforeClosingTheEngine) {
    playUntilPicture();
    ASSERT_TRUE(player().switchAudioStatus(true));
    player().recordStart();
    advance(3.0);
    ASSERT_TRUE(runUntil([&] { return rec_->progress >= 40; }, 60));
    const int stopsBefore = player().stopPlayCount();
    std::vector<std::string> calls;
    {
        relaytest::StdoutCapture out;
        player().stopPlay();
        calls = out.lines("Quillon_");
    }
    std::vector<std::string> names;
    for (const auto& c : calls) {
        const auto at = c.find("Quillon_");
        names.push_back(c.substr(
            at,
            c.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_", at) - at));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Quillon_StopRecord", "Quillon_StopSound",
                                               "Quillon_Stop", "Quillon_Close"}));
    EXPECT_EQ(player().stopPlayCount(), stopsBefore + 1);
    EXPECT_FALSE(player().isRecording());
    EXPECT_FALSE(player().audioIsOpen());
    // The clip was long enough: it is still saved after the stop.
    ASSERT_TRUE(runUntil([&] { return rec_->records.size() == 2; }, 30));
    EXPECT_EQ(rec_->records[1].message, "录像已保存到我的相册");

    // A second stop has nothing to close.
    {
        relaytest::StdoutCapture out;
        player().stopPlay();
        EXPECT_EQ(out.count("Quillon_"), 0u);
    }
    // Nothing that was queued for the closed player reaches the screen afterwards.
    const auto playing = rec_->playing;
    const int speeds = rec_->speeds;
    runUntil([] { return false; }, 1.5);
    EXPECT_EQ(rec_->playing, playing);
    EXPECT_EQ(rec_->speeds, speeds);
}

TEST_F(PlayerBridgeTest, PlayAnswerArrivingAfterStopIsIgnored) {
    // The answer is held until the stop is done, however slow the machine.
    auto gate = testsupport::AnswerGate::make();
    gate->hold();
    sim::ServiceScript held;
    held.beforeAnswer = [gate] { gate->pass(); };
    service_.script("/app/play", held);
    attach();
    player().playCaWithDevice(device(kOnline), false);
    ASSERT_TRUE(service_.waitForRequests("/app/play", 1, 30));
    player().stopPlay();
    gate->letGo();
    ASSERT_TRUE(runUntil(
        [&] { return consoleCapture().contains("CorvanePlayer: play answer after stop ignored"); },
        30));
    runUntil([] { return false; }, 0.5);
    EXPECT_EQ(player().playerHandler(), 0);
    EXPECT_FALSE(player().needDrawVideo());
    EXPECT_EQ(relay_->authCount(sim::RelayPortKind::kVideo, false), 0u);
    EXPECT_EQ(refreshCount_, 0);
    EXPECT_TRUE(rec_->playing.empty());
}

TEST_F(PlayerBridgeTest, FailedSetUpsEndInTheRetryTip) {
    struct Case {
        const char* name;
        const char* sn;
        std::function<void()> prepare;
        std::string message;  // empty: the service's message, whatever it is
    };
    const std::vector<Case> cases = {
        {"camera offline", kOffline, [] {}, ""},
        {"play key too long for the engine", kOnline,
         [this] {
             service_.model().setPlayParameters({{"sig", "s"},
                                                 {"playKey", std::string(200, 'k')},
                                                 {"relay", nlohmann::json::array({"127.0.0.1"})},
                                                 {"relayId", 7}});
         },
         "连接服务器失败！"},
    };
    attach();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        relaytest::StdoutCapture out;
        player().playCaWithDevice(device(c.sn), false);
        ASSERT_TRUE(runUntil([&] { return player().isRetryShown(); }, 30));
        EXPECT_TRUE(player().isCoverShown());
        EXPECT_FALSE(player().tishiMessage().empty());
        if (!c.message.empty()) {
            EXPECT_EQ(player().tishiMessage(), c.message);
        }
        EXPECT_EQ(player().playerHandler(), 0);
        EXPECT_EQ(out.count("Quillon_Open"), 0u);
        player().stopPlay();
    }
    // Retry repeats the own play request for the same camera.
    service_.clearRequests();
    player().btnRetryClick();
    ASSERT_TRUE(service_.waitForRequests("/app/play", 1, 30));
    EXPECT_EQ(onlyRequest("/app/play").parad.value("sn", ""), kOnline);
}

TEST_F(PlayerBridgeTest, CameraStateNewsStopsOrRestartsOnlyThePlayedCamera) {
    playUntilPicture();
    auto post = [](platform::Value info) {
        platform::NotificationCenter::shared().post(kNotificationRefreshCameraStatus, nullptr,
                                                    std::move(info));
    };
    auto news = [](const std::string& sn, std::optional<platform::Value> type) {
        auto j = nlohmann::json{{"sn", sn}};
        if (type) j["type"] = type->toJsonObject();
        return platform::Value::fromJsonObject(j);
    };
    post(news(kOffline, platform::Value(int64_t{2})));
    post(news(kOnline, std::nullopt));
    post(news(kOnline, platform::Value(int64_t{3})));
    drain();
    EXPECT_NE(player().playerHandler(), 0);

    post(news(kOnline, platform::Value(int64_t{2})));
    drain();
    EXPECT_EQ(player().playerHandler(), 0);
    EXPECT_TRUE(player().isRetryShown());
    EXPECT_EQ(player().tishiMessage(), "摄像头离线了");

    service_.clearRequests();
    post(news(kOnline, platform::Value(int64_t{1})));
    ASSERT_TRUE(service_.waitForRequests("/app/play", 1, 30));
    ASSERT_TRUE(runUntil([&] { return rec_->playing.size() == 2; }, 60));
    EXPECT_EQ(rec_->playing.back(), true);
}

TEST_F(PlayerBridgeTest, AStreamChangeSetsTheResolutionTheScreenShows) {
    playUntilPicture();
    // A camera without resolution codes: the picture width decides (160 is not 1280).
    relay_->injectVideoFault(sim::RelayVideoFault::kResolutionChange);
    ASSERT_TRUE(runUntil([&] { return !rec_->resolutions.empty(); }, 30));
    EXPECT_EQ(rec_->resolutions.back(), 1);
    EXPECT_EQ(player().resolutionNo(), 1);
    EXPECT_FALSE(player().isLatesVersion());
    EXPECT_TRUE(rec_->allOnMain);
    // Resolution 3 needs resolution codes: refused without a request.
    player().switchVideoResolution(3);
    EXPECT_EQ(rec_->resolutionErrors, std::vector<std::string>{"固件版本低，不支持，请升级"});
}

TEST_F(PlayerBridgeTest, ResolutionRequestsFollowTheCameraAndTheCurrentChoice) {
    attach();
    // Public camera: the answer carries its current resolution.
    service_.model().setCameraSettings(kPublic, {{"resolution", 1}});
    player().playCaWithDevice(device(kPublic, true), true);
    ASSERT_TRUE(service_.waitForRequests("/public/play", 1, 30));
    ASSERT_TRUE(runUntil([&] { return player().resolutionNo() == 1; }, 30));
    EXPECT_EQ(player().playCameraType(), 2);
    player().stopPlay();
    EXPECT_FALSE(player().isLatesVersion());

    struct Case {
        int wanted;
        std::optional<int> sent;  // none: no request
        bool refusedLocally;
    };
    const std::vector<Case> cases = {
        {3, std::nullopt, true}, {1, std::nullopt, false}, {2, 0, false}, {0, 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wanted);
        service_.clearRequests();
        rec_->resolutionErrors.clear();
        player().switchVideoResolution(c.wanted);
        if (c.sent) {
            ASSERT_TRUE(service_.waitForRequests("/app/cmd", 1, 30));
            const auto cmd = onlyRequest("/app/cmd");
            EXPECT_EQ(cmd.parad.value("command", ""), "setDevice");
            EXPECT_EQ(cmd.parad.value("key", ""), "resolution");
            EXPECT_EQ(cmd.parad.value("value", -1), *c.sent);
        } else {
            runUntil([] { return false; }, 0.2);
            EXPECT_TRUE(service_.requests("/app/cmd").empty());
        }
        if (c.refusedLocally) {
            ASSERT_EQ(rec_->resolutionErrors.size(), 1u);
            EXPECT_EQ(rec_->resolutionErrors[0], "固件版本低，不支持，请升级");
        }
    }
}

}  // namespace
