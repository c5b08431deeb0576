// The live-view screen pushed on a navigation stack and played against the simulated
// service and a simulated relay on loopback: controls enabled by the first picture,
// snapshots and the thumbnail, recording, sound, quality, push-to-talk, full screen,
// the public, shared and demo cameras, the app going away and coming back, and leaving.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <numbers>

#include <gtest/gtest.h>

#include "app/store/ov_album_files.h"
#include "app/model/ov_device_info.h"
#include "app/store/ov_db_tool.h"
#include "app/foundation/ov_navigation_controller.h"
#include "app/foundation/ov_temp_files.h"
#include "app/liveview/audio_record.h"
#include "app/liveview/corvane_player.h"
#include "app/liveview/ov_play_indicators.h"
#include "app/liveview/ov_play_video_view_controller.h"
#include "app/liveview/player_gl_view.h"
#include "platform/foundation/notifications.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/graphics.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/orientation.h"
#include "platform/ui/render.h"
#include "platform/ui/resources.h"
#include "platform/ui/screen.h"
#include "platform/ui/test_driver.h"
#include "platform/ui/window.h"
#include "tests/liveview/live_relay.h"
#include "tests/service-paths/paths_fixture.h"
#include "tests/support/answer_gate.h"
#include "tests/support/file_size_limit.h"
#include "tests/ui/screen_pictures.h"
#include "tests/ui/drawn_inside.h"
#include "tests/ui/title_reading.h"
#include "tests/ui/told_apart.h"

namespace {

using pathstest::kOnline;
using pathstest::kPublic;
using platform::ControlStateNormal;
namespace fs = std::filesystem;

class LiveViewScreenTest : public pathstest::PathsTest {
  protected:
    void SetUp() override {
        PathsTest::SetUp();
        platform::uitest::installScreenPicturesOnFailure();
        relay_ = livetest::startLiveRelay(service_, kOnline);
        ASSERT_TRUE(relay_);
    }
    void TearDown() override {
        OVPlayVideoViewController::setPicViewerOpener({});
        OVPhotoLibraryAccess::setAuthorizationStatus(OVPhotoLibraryAccess::kAuthorized);
        AudioRecord::setSourceForTesting({});
        platform::setTextMeasurer(nullptr);
        window_.reset();
        nav_.reset();
        screen_.reset();
        CorvanePlayer::sharedCorvanePlayer().stopPlay();
        relay_.reset();
        PathsTest::TearDown();
    }

    static CorvanePlayer& player() { return CorvanePlayer::sharedCorvanePlayer(); }

    // What the microphone hears during a talk: a 440 Hz tone.
    static void speakTone() {
        AudioRecord::setSourceForTesting([phase = 0.0](std::vector<int16_t>& buffer) mutable {
            for (auto& s : buffer) {
                s = static_cast<int16_t>(12000 * std::sin(phase));
                phase += 2 * std::numbers::pi * 440 / 48000;
            }
            return true;
        });
    }

    static std::shared_ptr<OVDeviceInfo> device(const std::string& sn, int role = 0,
                                                bool demo = false) {
        return OVDeviceInfo::initWithJson(
            platform::Value::fromJsonObject({{"sn", sn},
                                             {"title", "客厅"},
                                             {"titlePub", "海边日落"},
                                             {"role", role},
                                             {"isDemo", demo ? 1 : 0}}));
    }

    // A list screen with the live view pushed over it. `seen` runs after the push, before the
    // main loop turns (so before any answer of the play request can land).
    void open(const std::shared_ptr<OVDeviceInfo>& d, bool commen = false,
              const std::function<void()>& seen = {}) {
        auto list = std::make_shared<OVBaseViewController>();
        nav_ = std::make_shared<OVNavigationController>(list);
        window_ = std::make_shared<platform::Window>(platform::Screen::bounds());
        window_->setRootViewController(nav_);
        window_->makeKeyAndVisible();
        driver.settle();
        auto screen = openLiveView(d, commen, [this](platform::ImagePtr picture) {
            // The player hands the cover over from its own thread.
            std::lock_guard<std::mutex> lock(coversMutex_);
            covers_.push_back(picture != nullptr);
        });
        screen_ = std::dynamic_pointer_cast<OVPlayVideoViewController>(screen);
        ASSERT_TRUE(screen_);
        nav_->pushViewController(screen, true);
        screen->view();
        if (seen) seen();
        driver.settle();
    }
    const OVPlayVideoViewController::Outlets& o() const { return screen_->outlets(); }

    void waitPlaying() {
        // The player hears of the first picture on its own thread and tells the screen through
        // the main loop: wait until the screen has taken it too (its sound button wakes).
        ASSERT_TRUE(runUntil(
            [&] {
                const auto& sound = o().btnSound;
                return player().isPlaying() && sound && sound->myBtn() &&
                       sound->myBtn()->isEnabled();
            },
            60))
            << "no picture came";
        drain();
        driver.settle();
    }
    platform::Button* rightBarButton() {
        const auto& items = screen_->navigationItem().rightBarButtonItems();
        return items.empty() ? nullptr
                             : dynamic_cast<platform::Button*>(items.back()->customView().get());
    }
    bool waitToast(const std::string& text, double seconds = 20) {
        return runUntil(
            [&] {
                driver.settle();
                return driver.currentToast() == text;
            },
            seconds);
    }

    // Files of a kind in the album's folder and in the temporary folder.
    static size_t filesIn(const fs::path& dir, const std::string& extension) {
        size_t n = 0;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir, ec))
            if (e.path().extension() == extension) ++n;
        return n;
    }
    static fs::path album() { return OVAlbumFiles::folder(); }
    static int64_t storedMedia(const char* kind) {
        return OVDBTool::countMediaFile().valueOr({})[kind].integerValue();
    }
    // A snapshot, kept or not, leaves nothing of its making in the temporary folder.
    static void expectNoSnapshotLeftovers() {
        EXPECT_EQ(filesIn(OVTempFiles::folder(), ".bmp"), 0u);
        EXPECT_EQ(filesIn(OVTempFiles::folder(), ".jpg"), 0u);
    }
    // The clip the engine is writing, found by its kind alone.
    static std::optional<fs::path> clipBeingWritten() {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(OVTempFiles::folder(), ec))
            if (e.path().extension() == ".mp4") return e.path();
        return std::nullopt;
    }
    // Taps record and waits until the clip has a few seconds of pictures in it.
    void recordSomeSeconds() {
        ASSERT_TRUE(runUntil([&] { return o().btnRecord->isEnabled(); }, 10));
        ASSERT_TRUE(driver.tap(o().btnRecord.get()));
        ASSERT_TRUE(waitToast("录像开始"));
        advance(3.1);  // worth keeping from here on
        ASSERT_TRUE(runUntil([&] { return o().recordingLbl->text() >= "00:00:02"; }, 30));
    }
    // The retry tip, seen: its words and its button where a finger can reach it.
    bool waitRetryTip(double seconds = 60) {
        return runUntil(
            [&] {
                driver.settle();
                return driver.find("连接服务器失败！") &&
                       driver.isTouchable(player().btnRetry().get());
            },
            seconds);
    }

    platform::TestDriver driver;
    std::unique_ptr<sim::RelaySim> relay_;
    std::shared_ptr<OVNavigationController> nav_;
    std::shared_ptr<platform::Window> window_;
    std::shared_ptr<OVPlayVideoViewController> screen_;
    std::vector<bool> covers() {
        std::lock_guard<std::mutex> lock(coversMutex_);
        return covers_;
    }
    std::mutex coversMutex_;
    std::vector<bool> covers_;
};

TEST_F(LiveViewScreenTest, OwnCameraPlaysIntoTheScreenAndEnablesItsControls) {
    open(device(kOnline), false, [&] {
        // Until the first picture the media buttons are off.
        for (auto* b : {o().btnTalk.get(), o().btnScreenshot.get(), o().btnRecord.get()})
            EXPECT_FALSE(b->isEnabled());
        EXPECT_FALSE(o().btnHDVideo->myBtn()->isEnabled());
    });
    EXPECT_EQ(screen_->title(), "客厅");
    EXPECT_TRUE(platform::Application::shared().isIdleTimerDisabled());
    EXPECT_TRUE(o().viewCommen->isHidden());

    // The 16:9 video is wider than the phone in portrait and opens at its middle.
    EXPECT_NEAR(o().constraintScrollViewHeight->constant(), 300, 1e-9);
    EXPECT_NEAR(o().constraintPlaybackViewWidth->constant(), 533.333, 1e-3);
    EXPECT_NEAR(o().constraintViewSmalllH->constant(), 667 - 300 - 64, 1e-9);
    EXPECT_NEAR(o().myScrollView->contentOffset().x, (533.333 - 375) / 2, 1e-2);
    EXPECT_NEAR(o().roteIndicatorDotImg->center().y, 6, 0.01);

    waitPlaying();
    ASSERT_TRUE(runUntil([&] { return o().btnTalk->isEnabled(); }, 30));
    for (auto* b : {o().btnTalk.get(), o().btnScreenshot.get(), o().btnRecord.get()})
        EXPECT_TRUE(b->isEnabled());
    EXPECT_TRUE(o().btnSound->myBtn()->isEnabled());
    EXPECT_TRUE(o().btnHDVideo->myBtn()->isEnabled());
    EXPECT_EQ(o().btnTalk->title(ControlStateNormal), "按住说话");
    // The picture reaches the drawing view; the clock and the speed come in.
    ASSERT_TRUE(runUntil([&] { return player().playGLView()->framesDrawn() > 3; }, 30));
    // The view's picture is what GL drew: the camera's grey bars, dark to bright, across it.
    {
        auto shown = player().playGLView()->presentedPicture();
        ASSERT_TRUE(shown);
        int darkest = 255, brightest = 0;
        for (int x = 0; x < shown->pixelWidth(); ++x) {
            const int g = shown->pixelAt(x, shown->pixelHeight() / 2).g8();
            darkest = std::min(darkest, g);
            brightest = std::max(brightest, g);
        }
        EXPECT_GT(brightest - darkest, 120) << darkest << " to " << brightest;
    }
    ASSERT_TRUE(runUntil([&] { return !o().lblDate->text().empty(); }, 30));
    ASSERT_TRUE(runUntil([&] { return o().lblAlert->text() != "0KB"; }, 30));
    EXPECT_EQ(o().lblAlert->text(), o().lblVbpsBar->text());

    // The one-time guide shows until the first tap on the screen.
    EXPECT_FALSE(o().firstPlayIndicatorImgV->isHidden());
    driver.settle();
    platform::saveScreenPicture("liveview-own-camera");
    ASSERT_TRUE(driver.tap(o().lblDate.get()) || driver.tap(o().myScrollView.get()));
    EXPECT_TRUE(o().firstPlayIndicatorImgV->isHidden());
    EXPECT_EQ(platform::UserDefaults::standard().stringForKey("isFirstPlay"), "isFirst");
}

TEST_F(LiveViewScreenTest, SnapshotsAskForPhotoAccessAndShowTheThumbnail) {
    open(device(kOnline));
    waitPlaying();
    ASSERT_TRUE(runUntil([&] { return o().btnScreenshot->isEnabled(); }, 30));

    // Without photo access only the permission overlay shows.
    OVPhotoLibraryAccess::setAuthorizationStatus(0);
    ASSERT_TRUE(driver.tap(o().btnScreenshot.get()));
    EXPECT_EQ(driver.currentToast(), OVPlayVideoViewController::kPhotoPermission);
    EXPECT_TRUE(o().btnScreenshot->isEnabled());
    advance(2.1);
    driver.settle();
    EXPECT_EQ(driver.currentToast(), "");

    OVPhotoLibraryAccess::setAuthorizationStatus(OVPhotoLibraryAccess::kAuthorized);
    ASSERT_TRUE(driver.tap(o().btnScreenshot.get()));
    const std::string saved = platform::Resources::localizedString("Save image succeed");
    ASSERT_TRUE(waitToast(saved));
    EXPECT_TRUE(o().btnScreenshot->isEnabled());
    EXPECT_FALSE(o().viewImageThum->isHidden());
    EXPECT_TRUE(o().viewImageThum->image());
    expectNoSnapshotLeftovers();
    advance(1.1);
    driver.settle();

    // The second snapshot is told by the thumbnail alone.
    auto first = o().viewImageThum->image();
    ASSERT_TRUE(driver.tap(o().btnScreenshot.get()));
    ASSERT_TRUE(runUntil([&] { return o().btnScreenshot->isEnabled(); }, 20));
    driver.settle();
    EXPECT_EQ(driver.currentToast(), "");
    EXPECT_NE(o().viewImageThum->image(), first);

    // The thumbnail opens the album viewer; deleting the newest picture clears it, and the
    // next snapshot is told in words again.
    std::function<void(bool)> deleted;
    OVPlayVideoViewController::setPicViewerOpener([&](std::function<void(bool)> block) {
        deleted = std::move(block);
        return std::make_shared<OVBaseViewController>("OVPicViewController");
    });
    screen_->thumImageViewTapped();
    driver.settle();
    ASSERT_TRUE(deleted);
    ASSERT_TRUE(driver.topViewController());
    EXPECT_EQ(driver.topViewController()->nibName(), "OVPicViewController");
    deleted(false);
    EXPECT_FALSE(o().viewImageThum->isHidden());
    deleted(true);
    EXPECT_TRUE(o().viewImageThum->isHidden());
    EXPECT_FALSE(o().viewImageThum->image());
}

TEST_F(LiveViewScreenTest, RecordingShowsItsStateAndTheShortClipMessage) {
    open(device(kOnline));
    waitPlaying();
    ASSERT_TRUE(runUntil([&] { return o().btnRecord->isEnabled(); }, 30));
    ASSERT_TRUE(driver.tap(o().btnRecord.get()));
    ASSERT_TRUE(runUntil([&] { return player().isRecording(); }, 20));
    ASSERT_TRUE(waitToast("录像开始"));
    EXPECT_EQ(o().btnRecord->title(ControlStateNormal), "停止");
    EXPECT_EQ(o().fullBtnVideo->title(ControlStateNormal), "停止");
    EXPECT_FALSE(o().recordingLbl->superview()->isHidden());
    EXPECT_TRUE(o().recordingRed->isAnimating());
    // Quality cannot change while a recording runs.
    EXPECT_FALSE(o().btnHDVideo->myBtn()->isEnabled());

    advance(1.1);  // the toast takes the touches while it shows
    ASSERT_TRUE(driver.tap(o().btnRecord.get()));
    ASSERT_TRUE(waitToast("录像时间过短，录制失败"));
    EXPECT_EQ(o().btnRecord->title(ControlStateNormal), "录像");
    EXPECT_TRUE(o().btnHDVideo->myBtn()->isEnabled());
    EXPECT_FALSE(o().recordingRed->isAnimating());
    advance(0.8);
    driver.settle();
    EXPECT_TRUE(o().recordingLbl->superview()->isHidden());

    screen_->onRecordResult(int64_t{3725});
    EXPECT_EQ(o().recordingLbl->text(), "01:02:05");
}

TEST_F(LiveViewScreenTest, SnapshotsThatCannotBeKeptAreToldAsFailures) {
    open(device(kOnline));
    waitPlaying();
    ASSERT_TRUE(runUntil([&] { return o().btnScreenshot->isEnabled(); }, 10));
    const std::string failed = platform::Resources::localizedString("Save image failed");
    ASSERT_EQ(failed, "图片保存失败");

    // The disk is full: the snapshot's file cannot be written.
    {
        testsupport::FileSizeLimit full(4096);
        ASSERT_TRUE(full.ok());
        ASSERT_TRUE(driver.tap(o().btnScreenshot.get()));
        ASSERT_TRUE(waitToast(failed)) << driver.currentToast();
    }
    EXPECT_TRUE(o().btnScreenshot->isEnabled());
    EXPECT_TRUE(o().viewImageThum->isHidden());
    EXPECT_EQ(filesIn(album(), ".jpg"), 0u);
    EXPECT_EQ(storedMedia("photoCount"), 0);
    expectNoSnapshotLeftovers();
    advance(2.1);
    driver.settle();

    // The store's file damaged under the running app: the picture reaches the album's
    // folder but not the list the album shows, so it was not saved, and the folder does
    // not keep it.
    const auto damageStore = [] {
        std::ofstream damage(OVDBTool::databasePath(), std::ios::binary | std::ios::trunc);
        for (int i = 0; i < 4096; ++i) damage.put(static_cast<char>((i * 7919 + 13) & 0xff));
    };
    damageStore();
    ASSERT_TRUE(driver.tap(o().btnScreenshot.get()));
    ASSERT_TRUE(waitToast(failed)) << driver.currentToast();
    EXPECT_TRUE(o().btnScreenshot->isEnabled());
    EXPECT_TRUE(o().viewImageThum->isHidden());
    EXPECT_EQ(filesIn(album(), ".jpg"), 0u);
    // The engine's picture was written and read, the JPEG made: neither stays behind.
    expectNoSnapshotLeftovers();
    advance(2.1);
    // The store's next operation sets the damaged file aside and starts a new one, which
    // lists the album's files again: the refused picture is not among them.
    EXPECT_EQ(storedMedia("photoCount"), 0);

    // A clip long enough to keep, into a store damaged as it is saved: told as not saved.
    recordSomeSeconds();
    damageStore();
    ASSERT_TRUE(driver.tap(o().btnRecord.get()));
    ASSERT_TRUE(waitToast("录像保存失败", 30)) << driver.currentToast();
    EXPECT_EQ(o().btnRecord->title(ControlStateNormal), "录像");
    EXPECT_EQ(filesIn(album(), ".mp4"), 0u);
    EXPECT_EQ(storedMedia("videoCount"), 0);
}

TEST_F(LiveViewScreenTest, ARecordingThatCannotStartIsToldAndTheButtonsStayAsTheyWere) {
    open(device(kOnline));
    waitPlaying();
    ASSERT_TRUE(runUntil([&] { return o().btnRecord->isEnabled(); }, 10));
    // The temporary folder is a plain file: no clip file can be made there.
    const fs::path tmp = platform::AppHome::tmp();
    fs::remove_all(tmp);
    std::ofstream(tmp) << "not a folder";
    ASSERT_TRUE(driver.tap(o().btnRecord.get()));
    ASSERT_TRUE(waitToast("录像保存失败")) << driver.currentToast();
    EXPECT_FALSE(player().isRecording());
    EXPECT_EQ(o().btnRecord->title(ControlStateNormal), "录像");
    EXPECT_EQ(o().fullBtnVideo->title(ControlStateNormal), "录像");
    EXPECT_TRUE(o().btnRecord->isEnabled());
    EXPECT_TRUE(o().btnHDVideo->myBtn()->isEnabled());
    EXPECT_TRUE(o().recordingLbl->superview()->isHidden());
    fs::remove(tmp);
}

TEST_F(LiveViewScreenTest, TheDiskFillingDuringARecordingEndsItAndSaysSo) {
    open(device(kOnline));
    waitPlaying();
    recordSomeSeconds();
    EXPECT_FALSE(o().btnHDVideo->myBtn()->isEnabled());
    const auto clip = clipBeingWritten();
    ASSERT_TRUE(clip);
    {
        // Not one byte more fits.
        testsupport::FileSizeLimit full(fs::file_size(*clip) + 1);
        ASSERT_TRUE(full.ok());
        ASSERT_TRUE(waitToast("录像保存失败", 30)) << driver.currentToast();
    }
    EXPECT_FALSE(player().isRecording());
    EXPECT_EQ(o().btnRecord->title(ControlStateNormal), "录像");
    EXPECT_TRUE(o().btnRecord->isEnabled());
    EXPECT_TRUE(o().btnHDVideo->myBtn()->isEnabled());
    EXPECT_FALSE(o().recordingRed->isAnimating());
    // Nothing half-written is kept, neither in the temporary folder nor in the album.
    EXPECT_FALSE(clipBeingWritten());
    EXPECT_EQ(filesIn(album(), ".mp4"), 0u);
    EXPECT_EQ(storedMedia("videoCount"), 0);
}

TEST_F(LiveViewScreenTest, ARelayThatRefusesForGoodIsToldWithRetryAndRetryPlaysOnceItTakesUs) {
    // The relay refuses the video session and forbids coming back.
    relay_->refuseAuth(sim::RelayPortKind::kVideo, 20003, 0);
    open(device(kOnline));
    ASSERT_TRUE(waitRetryTip()) << player().tishiMessage();
    EXPECT_EQ(player().tishiMessage(), "连接服务器失败！");
    EXPECT_FALSE(o().btnRecord->isEnabled());
    EXPECT_FALSE(o().btnScreenshot->isEnabled());

    // It takes the next one.
    ASSERT_TRUE(driver.tap(player().btnRetry().get()));
    waitPlaying();
    ASSERT_TRUE(runUntil([&] { return o().btnRecord->isEnabled(); }, 10));
}

TEST_F(LiveViewScreenTest, ARelayGoneForGoodIsToldWithRetryAndARetryWhileItIsGoneEndsToo) {
    // Few reconnections, so the relay's patience ends soon.
    RelayConfig brief = relaytest::fastConfig(*relay_);
    brief.session.reconnections = 2;
    relay_set_config(brief);
    open(device(kOnline));
    waitPlaying();
    ASSERT_TRUE(runUntil([&] { return o().btnRecord->isEnabled(); }, 10));

    relay_->stopListening(sim::RelayPortKind::kVideo);
    relay_->closeVideoSessions();
    ASSERT_TRUE(waitRetryTip()) << player().tishiMessage();
    EXPECT_EQ(player().tishiMessage(), "连接服务器失败！");
    EXPECT_FALSE(o().btnRecord->isEnabled());

    // Still gone: no relay answers the new start, and that is told as well.
    const int stops = player().stopPlayCount();
    ASSERT_TRUE(driver.tap(player().btnRetry().get()));
    ASSERT_TRUE(runUntil([&] { return player().stopPlayCount() > stops; }, 60));
    ASSERT_TRUE(waitRetryTip());
    EXPECT_EQ(player().tishiMessage(), "连接服务器失败！");
}

TEST_F(LiveViewScreenTest, RelaysThatTakeTheConnectionAndNeverAnswerEndInTheRetryTip) {
    // Every speed test is accepted and then hears nothing; a short silence limit stands in
    // for the service's 20 s.
    RelayConfig brief = relaytest::fastConfig(*relay_);
    brief.speedTest.stallTimeout = std::chrono::milliseconds(500);
    relay_set_config(brief);
    relay_->setProbeAnswer(sim::RelayProbeAnswer::kSilent);
    open(device(kOnline));
    ASSERT_TRUE(runUntil(
        [&] {
            driver.settle();
            return driver.find("正在获取视频，请稍候...") != nullptr;
        },
        10));

    ASSERT_TRUE(waitRetryTip()) << player().tishiMessage();
    EXPECT_EQ(player().tishiMessage(), "连接服务器失败！");
    EXPECT_FALSE(driver.find("正在获取视频，请稍候..."));
    EXPECT_FALSE(o().btnRecord->isEnabled());
    // The relays did take the probes: it was their silence that ended the wait.
    EXPECT_GE(relay_->probes().size(), 2u);
    EXPECT_GE(relay_->connectionsAccepted(sim::RelayPortKind::kVideo), 2u);
}

// The relay keeps its video sessions open and sends nothing; a short silence limit makes the
// engine come back to it again and again meanwhile.
class LiveViewPatienceTest : public LiveViewScreenTest {
  protected:
    void SetUp() override {
        LiveViewScreenTest::SetUp();
        RelayConfig brief = relaytest::fastConfig(*relay_);
        brief.session.stallTimeout = std::chrono::milliseconds(300);
        relay_set_config(brief);
    }

    // A turning spinner with `words` under it and no retry button, as a person sees them.
    bool spinnerShows(const std::string& words) {
        driver.settle();
        if (!driver.find(words) || driver.isTouchable(player().btnRetry().get())) return false;
        for (auto* s : driver.findAllOf<platform::ActivityIndicatorView>()) {
            if (s->isEffectivelyVisible() && s->isAnimating()) return true;
        }
        return false;
    }

    // `words` have shown for `waited` seconds since the last picture (or the request): the
    // spinner stays until 60 s, then the retry tip takes its place while the engine goes on,
    // and the picture that comes at last takes the tip away.
    void waitOutThePatience(const std::string& words, double waited) {
        advance(59.5 - waited);
        ASSERT_TRUE(spinnerShows(words)) << player().tishiMessage();
        const int stops = player().stopPlayCount();
        advance(1.0);
        ASSERT_TRUE(waitRetryTip(10)) << player().tishiMessage();
        EXPECT_FALSE(driver.find(words));
        EXPECT_FALSE(o().btnRecord->isEnabled());

        // Behind the tip the engine still comes back to the relay, and play was not stopped.
        const size_t connections = relay_->connectionsAccepted(sim::RelayPortKind::kVideo);
        ASSERT_TRUE(runUntil(
            [&] {
                return relay_->connectionsAccepted(sim::RelayPortKind::kVideo) >= connections + 2;
            },
            30));
        EXPECT_EQ(player().stopPlayCount(), stops);
        EXPECT_TRUE(player().isPlayerOpened());
        ASSERT_TRUE(waitRetryTip(1)) << "the tip stays while nothing comes";

        relay_->setSilent(sim::RelayPortKind::kVideo, false);
        waitPlaying();
        advance(0.6);  // the tip fades out
        ASSERT_TRUE(runUntil(
            [&] {
                driver.settle();
                return !player().isTishiShown() && !driver.find("连接服务器失败！");
            },
            10));
        EXPECT_FALSE(driver.isTouchable(player().btnRetry().get()));
        ASSERT_TRUE(runUntil([&] { return o().btnRecord->isEnabled(); }, 10));
    }
};

TEST_F(LiveViewPatienceTest, AFirstPlayWithoutAPictureForAMinuteOffersRetryAndALatePicturePlays) {
    relay_->setSilent(sim::RelayPortKind::kVideo, true);
    open(device(kOnline));
    // The engine has reached the relay; the virtual clock still stands at the request.
    ASSERT_TRUE(runUntil([&] { return relay_->authCount(sim::RelayPortKind::kVideo) >= 1; }, 30));
    ASSERT_TRUE(spinnerShows("正在获取视频，请稍候..."));
    waitOutThePatience("正在获取视频，请稍候...", 0);
}

TEST_F(LiveViewPatienceTest, AStallOfAMinuteOffersRetryAndALatePictureTakesItAway) {
    open(device(kOnline));
    waitPlaying();
    const auto gl = player().playGLView();
    ASSERT_TRUE(gl);
    relay_->setSilent(sim::RelayPortKind::kVideo, true);
    for (uint64_t drawn = gl->framesDrawn();; drawn = gl->framesDrawn()) {
        runUntil([] { return false; }, 0.6);
        if (gl->framesDrawn() == drawn) break;
    }
    for (int i = 0; i < 5; ++i) advance(1.0);
    ASSERT_TRUE(runUntil([&] { return spinnerShows("正在缓冲"); }, 10)) << player().tishiMessage();
    waitOutThePatience("正在缓冲", 5);
}

TEST_F(LiveViewScreenTest, SoundChoiceIsKeptAndLeavingHandsBackACoverAndStopsPlay) {
    open(device(kOnline));
    waitPlaying();
    ASSERT_TRUE(runUntil([&] { return o().btnSound->myBtn()->isEnabled(); }, 30));
    EXPECT_FALSE(player().audioIsOpen());
    ASSERT_TRUE(driver.tap(o().btnSound->myBtn().get()));
    EXPECT_TRUE(player().audioIsOpen());
    EXPECT_TRUE(screen_->isAudioHasOpen());
    EXPECT_EQ(o().btnSound->myBtn()->image(ControlStateNormal)->name(), "play_barBtn_sound_open");

    std::weak_ptr<OVPlayVideoViewController> weak = screen_;
    screen_->backView();
    screen_.reset();
    driver.settle();
    EXPECT_EQ(nav_->viewControllers().size(), 1u);
    EXPECT_FALSE(platform::Application::shared().isIdleTimerDisabled());
    EXPECT_TRUE(OVDeviceInfo::getPlaySoundSetWith(kOnline));
    ASSERT_TRUE(runUntil([&] { return !covers().empty() && !player().isPlaying(); }, 20));
    EXPECT_EQ(covers(), std::vector<bool>{true});
    ASSERT_TRUE(runUntil([&] { return player().playerHandler() == 0; }, 20));
    advance(1);
    drain();
    // Nothing keeps the left screen alive.
    EXPECT_TRUE(weak.expired());

    // Opened again, the stored choice turns the sound on with the first picture.
    open(device(kOnline));
    waitPlaying();
    ASSERT_TRUE(runUntil([&] { return player().audioIsOpen(); }, 30));
}

TEST_F(LiveViewScreenTest, LeavingBeforeThePictureStopsWithoutACover) {
    // The play request's answer waits until the screen has been left, so no picture comes
    // before the leaving looks for one, however slowly the background runs.
    auto gate = testsupport::AnswerGate::make();
    gate->hold();
    sim::ServiceScript held;
    held.beforeAnswer = [gate] { gate->pass(); };
    service_.script("/app/play", held);
    open(device(kOnline));
    screen_->backView();
    driver.settle();
    ASSERT_TRUE(runUntil([&] { return player().stopPlayCount() > 0; }, 20));
    gate->letGo();
    advance(1);
    drain();
    EXPECT_TRUE(covers().empty());
    EXPECT_FALSE(OVDeviceInfo::getPlaySoundSetWith(kOnline));
}

TEST_F(LiveViewScreenTest, QualityDropDownAndResolutionNews) {
    open(device(kOnline));
    waitPlaying();
    ASSERT_TRUE(runUntil([&] { return o().btnHDVideo->myBtn()->isEnabled(); }, 30));
    ASSERT_TRUE(driver.tap(o().btnHDVideo->myBtn().get()));
    EXPECT_TRUE(screen_->videoQualityDropdownShow());
    EXPECT_EQ(o().viewHDChange->alpha(), 1);
    EXPECT_EQ(o().constraintViewHDHeight->constant(), 125);
    EXPECT_EQ(o().constraintViewHDBottomSpace->constant(), 6);
    driver.settle();
    platform::saveScreenPicture("liveview-quality");

    // A news of the stream before any pick: title and mark follow, no toast, the gauge stays.
    ASSERT_TRUE(runUntil([&] { return player().playGLView()->framesDrawn() > 10; }, 30));
    drain();
    const int gaugeMaximum = o().netProgressView->maxValue();
    screen_->onSwitchVideoResolution(1);
    driver.settle();
    EXPECT_EQ(o().btnHDVideo->myBtn()->title(ControlStateNormal), "流畅");
    EXPECT_EQ(o().viewHDChange->currentSelBtn(), o().viewHDChange->btnLiuChang());
    EXPECT_EQ(driver.currentToast(), "");
    EXPECT_EQ(o().netProgressView->maxValue(), gaugeMaximum);

    // A pick this camera cannot do: the player's refusal as a toast; the drop-down closes.
    ASSERT_TRUE(driver.tap(o().viewHDChange->btnGaoQing().get()));
    EXPECT_FALSE(screen_->videoQualityDropdownShow());
    EXPECT_TRUE(screen_->isNeedShowSwich());
    ASSERT_TRUE(waitToast("固件版本低，不支持，请升级")) << driver.currentToast();
    advance(2.1);

    // From now on every change of the stream is announced.
    relay_->injectVideoFault(sim::RelayVideoFault::kResolutionChange);
    ASSERT_TRUE(waitToast("开启流畅模式", 30));
    EXPECT_EQ(o().netProgressView->maxValue(), 30);

    // A tap anywhere closes an open drop-down.
    screen_->showOrHideHDView();
    screen_->myScrollViewTaped();
    EXPECT_FALSE(screen_->videoQualityDropdownShow());
}

TEST_F(LiveViewScreenTest, SharedCameraAnnouncesEveryChangeAndEndsARecordingItSpoils) {
    open(device(kOnline, 1));
    EXPECT_TRUE(screen_->isSharedCamera());
    waitPlaying();
    ASSERT_TRUE(runUntil([&] { return o().btnRecord->isEnabled(); }, 30));
    EXPECT_FALSE(o().btnHDVideo->myBtn()->isEnabled());
    EXPECT_FALSE(o().fullBtnHDVideo->myBtn()->isEnabled());
    // The stream's first resolution news is announced on a shared camera.
    ASSERT_TRUE(waitToast("开启流畅模式"));
    advance(1.1);

    ASSERT_TRUE(driver.tap(o().btnRecord.get()));
    ASSERT_TRUE(runUntil([&] { return player().isRecording(); }, 20));
    advance(1.1);
    screen_->onSwitchVideoResolution(3);
    driver.settle();
    EXPECT_EQ(driver.currentToast(), "清晰度改变，录像结束");
    EXPECT_EQ(o().netProgressView->maxValue(), 80);
    EXPECT_TRUE(player().isRecording());
    advance(2.05);
    driver.settle();
    EXPECT_FALSE(player().isRecording());

    // The clip's result replaces the spinner.
    ASSERT_TRUE(runUntil([&] {
        driver.settle();
        const auto t = driver.currentToast();
        return !t.empty() && t != "正在保存";
    }));
    EXPECT_EQ(o().btnRecord->title(ControlStateNormal), "录像");
    advance(1.1);

    // A recording that ended otherwise within the two seconds: the late step starts none.
    // (Virtual seconds without picture news may have marked the stream stalled meanwhile.)
    ASSERT_TRUE(runUntil([&] { return o().btnRecord->isEnabled(); }, 20));
    ASSERT_TRUE(driver.tap(o().btnRecord.get()));
    ASSERT_TRUE(runUntil([&] { return player().isRecording(); }, 20));
    screen_->onSwitchVideoResolution(0);
    player().recordStop();
    ASSERT_TRUE(runUntil([&] { return !player().isRecording(); }, 20));
    advance(2.05);
    drain();
    EXPECT_FALSE(player().isRecording());
}

TEST_F(LiveViewScreenTest, PublicAndDemoCamerasOfferTheirOwnControls) {
    open(device(kPublic), true);
    EXPECT_EQ(screen_->title(), "海边日落");
    EXPECT_EQ(o().fullLblTitle->text(), "海边日落");
    EXPECT_FALSE(o().viewCommen->isHidden());
    EXPECT_TRUE(o().viewBottomBar->isHidden());
    EXPECT_TRUE(o().fullBtnMic->isHidden());
    EXPECT_EQ(o().btnCommenRecord->title(ControlStateNormal), "录像");
    ASSERT_TRUE(service_.waitForRequests("/public/play", 1, 30));
    ASSERT_TRUE(driver.tap(o().btnCommenShare.get()));
    EXPECT_EQ(driver.currentToast(), "敬请期待");
    driver.settle();
    platform::saveScreenPicture("liveview-public-camera");
    screen_->backView();
    driver.settle();
    screen_.reset();

    open(device(kOnline, 0, true));
    ASSERT_TRUE(service_.waitForRequests("/public/play", 2, 30));
    screen_->btnResolutionClick();
    EXPECT_EQ(driver.currentToast(), OVPlayVideoViewController::kDemoMessage);
    EXPECT_FALSE(screen_->videoQualityDropdownShow());
    advance(2.1);
    screen_->btnMicClick();
    EXPECT_EQ(driver.currentToast(), OVPlayVideoViewController::kDemoMessage);
    EXPECT_FALSE(player().isTalking());
}

TEST_F(LiveViewScreenTest, PushToTalkPagesToTheMeterAndLeavesTheSoundOn) {
    speakTone();
    open(device(kOnline));
    waitPlaying();
    ASSERT_TRUE(runUntil([&] { return o().btnTalk->isEnabled(); }, 30));
    EXPECT_FALSE(player().audioIsOpen());
    ASSERT_TRUE(o().btnTalk->touchDown());
    EXPECT_TRUE(player().isTalking());
    EXPECT_EQ(o().scrollViewSeting->contentOffset().x, o().scrollViewSeting->bounds().width());
    ASSERT_TRUE(runUntil([&] { return o().setingSoundView->value() > 20; }, 20));

    // Turning the phone or asking for full screen while talking changes nothing.
    screen_->playFullScren();
    platform::Device::current().setOrientation(platform::DeviceOrientation::LandscapeLeft);
    EXPECT_FALSE(screen_->isFullPlay());
    platform::Device::current().setOrientation(platform::DeviceOrientation::Portrait);

    o().btnTalk->touchUp(true);
    EXPECT_FALSE(o().btnTalk->isEnabled());
    advance(0.55);
    drain();
    EXPECT_EQ(o().scrollViewSeting->contentOffset().x, 0);
    advance(0.55);
    drain();
    EXPECT_FALSE(player().isTalking());
    EXPECT_TRUE(o().btnTalk->isEnabled());
    EXPECT_TRUE(player().audioIsOpen());      // on after a talk ...
    EXPECT_FALSE(screen_->isAudioHasOpen());  // ... while the stored choice stays off

    // A release with no talk running leaves the button off until the next picture news.
    o().btnTalk->touchDown();
    o().btnTalk->touchUp(true);
    player().stopPushTalk([](bool) {});
    advance(1.2);
    drain();
    EXPECT_FALSE(o().btnTalk->isEnabled());
}

TEST_F(LiveViewScreenTest, FullScreenTurnsTheStackAndHidesItsBarsAfterThreeSeconds) {
    open(device(kOnline));
    waitPlaying();
    auto* zoom = rightBarButton();
    ASSERT_TRUE(zoom);
    ASSERT_TRUE(driver.tap(zoom));
    EXPECT_TRUE(screen_->isFullPlay());
    EXPECT_TRUE(nav_->isNavigationBarHidden());
    EXPECT_TRUE(platform::Application::shared().isStatusBarHidden());
    EXPECT_NEAR(nav_->view()->transform().angle(), std::numbers::pi / 2, 1e-9);
    EXPECT_EQ(nav_->view()->bounds().size, (platform::Size{667, 375}));
    EXPECT_NEAR(o().constraintScrollTopSpace->constant(), -0.09375, 1e-9);
    EXPECT_NEAR(o().constraintScrollViewHeight->constant(), 375, 1e-9);
    EXPECT_NEAR(o().constraintPlaybackViewWidth->constant(), 666.667, 1e-3);
    EXPECT_FALSE(o().viewTopBar->isHidden());
    EXPECT_EQ(o().constraintViewTopBarTopSpace->constant(), 0);
    EXPECT_EQ(o().constraintBottomBarBottomSpace->constant(), 8);
    EXPECT_TRUE(o().viewSeting->isHidden());
    EXPECT_FALSE(o().viewVbps->isHidden());
    driver.settle();
    platform::saveScreenPicture("liveview-full-screen");
    // The whole video shows: the pan of portrait does not carry over past its edge.
    EXPECT_EQ(o().myScrollView->contentOffset().x, 0);

    // The bars slide out 3 seconds after the last use ...
    advance(2.9);
    EXPECT_EQ(o().constraintViewTopBarTopSpace->constant(), 0);
    advance(0.2);
    EXPECT_EQ(o().constraintViewTopBarTopSpace->constant(), -44);
    EXPECT_EQ(o().constraintBottomBarBottomSpace->constant(), -70);
    // ... a tap brings them back, and they stay while the drop-down is open.
    screen_->myScrollViewTaped();
    EXPECT_EQ(o().constraintViewTopBarTopSpace->constant(), 0);
    screen_->showOrHideHDView();
    EXPECT_EQ(o().constraintViewHDfullTopSpace->constant(), 6);
    advance(4);
    EXPECT_EQ(o().constraintViewTopBarTopSpace->constant(), 0);
    screen_->showOrHideHDView();

    // Back by the bar's button; by turning the phone; and back again.
    ASSERT_TRUE(driver.tap(o().fullBtnZoomout->myBtn().get()));
    EXPECT_FALSE(screen_->isFullPlay());
    EXPECT_FALSE(nav_->isNavigationBarHidden());
    EXPECT_NEAR(nav_->view()->transform().angle(), 0, 1e-9);
    EXPECT_NEAR(o().constraintScrollViewHeight->constant(), 300, 1e-9);
    EXPECT_TRUE(o().viewTopBar->isHidden());
    platform::Device::current().setOrientation(platform::DeviceOrientation::LandscapeRight);
    EXPECT_TRUE(screen_->isFullPlay());
    EXPECT_NEAR(nav_->view()->transform().angle(), -std::numbers::pi / 2, 1e-9);
    platform::Device::current().setOrientation(platform::DeviceOrientation::FaceUp);
    EXPECT_TRUE(screen_->isFullPlay());
    platform::Device::current().setOrientation(platform::DeviceOrientation::Portrait);
    EXPECT_FALSE(screen_->isFullPlay());
}

// Full screen entered and left by the bar buttons or by turning the phone.
struct FullScreenRoute {
    const char* name;
    std::function<bool(platform::TestDriver&, platform::Button*)> enter;
    std::function<bool(platform::TestDriver&, const OVPlayVideoViewController::Outlets&)> leave;
};

std::vector<FullScreenRoute> fullScreenRoutes() {
    using platform::Device;
    using platform::DeviceOrientation;
    return {
        {"by the buttons",
         [](platform::TestDriver& d, platform::Button* zoom) { return zoom && d.tap(zoom); },
         [](platform::TestDriver& d, const OVPlayVideoViewController::Outlets& o) {
             return d.tap(o.fullBtnZoomout->myBtn().get());
         }},
        {"by turning the phone",
         [](platform::TestDriver& d, platform::Button*) {
             Device::current().setOrientation(DeviceOrientation::LandscapeLeft);
             d.settle();
             return true;
         },
         [](platform::TestDriver& d, const OVPlayVideoViewController::Outlets&) {
             Device::current().setOrientation(DeviceOrientation::Portrait);
             d.settle();
             return true;
         }},
    };
}

// A view's frame in screen points.
platform::Rect onScreen(const platform::View& v) {
    return v.convertRect(v.bounds(), nullptr);
}

// With a hair's room for the rounding of a turned screen.
bool within(const platform::Rect& outer, const platform::Rect& inner) {
    constexpr double e = 1e-6;
    return inner.minX() >= outer.minX() - e && inner.maxX() <= outer.maxX() + e &&
           inner.minY() >= outer.minY() - e && inner.maxY() <= outer.maxY() + e;
}
bool overlap(const platform::Rect& a, const platform::Rect& b) {
    return a.insetBy({1e-6, 1e-6, 1e-6, 1e-6}).intersects(b);
}

// After full screen the portrait controls are placed for the portrait pager again: the
// record button can be touched where it belongs, and a talk pages to the level meter.
TEST_F(LiveViewScreenTest, PortraitControlsComeBackInPlaceAfterFullScreen) {
    speakTone();
    open(device(kOnline));
    waitPlaying();
    // The buttons are off while the picture stalls (the watchdog counts virtual seconds).
    auto ready = [&](const OVPlayMediaBtn& button) {
        const bool on = runUntil([&] { return player().isPlaying() && button.isEnabled(); }, 20);
        driver.settle();
        return on;
    };
    for (const auto& route : fullScreenRoutes()) {
        SCOPED_TRACE(route.name);
        ASSERT_TRUE(ready(*o().btnTalk));
        ASSERT_TRUE(route.enter(driver, rightBarButton()));
        ASSERT_TRUE(screen_->isFullPlay());
        advance(0.5);
        ASSERT_TRUE(route.leave(driver, o()));
        ASSERT_FALSE(screen_->isFullPlay());
        advance(0.5);
        driver.settle();

        const auto& pager = *o().scrollViewSeting;
        const double pw = pager.bounds().width();
        EXPECT_EQ(pw, 375);
        EXPECT_NEAR(o().btnRecord->center().x, pw / 2 + 120, 1e-9);
        EXPECT_NEAR(o().btnTalk->center().x, pw / 2, 1e-9);
        EXPECT_NEAR(o().btnScreenshot->center().x, pw / 2 - 120, 1e-9);
        EXPECT_TRUE(within(onScreen(pager), onScreen(*o().btnRecord)));
        ASSERT_TRUE(ready(*o().btnRecord));
        EXPECT_EQ(driver.untouchableReason(o().btnRecord.get()), "");
        ASSERT_TRUE(driver.tap(o().btnRecord.get()));
        ASSERT_TRUE(runUntil([&] { return player().isRecording(); }, 20));
        advance(1.1);  // the toast takes the touches while it shows
        ASSERT_TRUE(ready(*o().btnRecord));
        ASSERT_TRUE(driver.tap(o().btnRecord.get()));
        ASSERT_TRUE(waitToast("录像时间过短，录制失败"));
        advance(1.1);

        // A talk shows the level meter in the pager, where the buttons were.
        ASSERT_TRUE(ready(*o().btnTalk));
        ASSERT_TRUE(driver.holdDown(o().btnTalk.get()));
        ASSERT_TRUE(player().isTalking());
        driver.settle();
        const platform::Rect shown = onScreen(pager);
        const platform::Rect meter = onScreen(*o().setingSoundView);
        EXPECT_TRUE(within(shown, meter))
            << meter.x() << " in " << shown.x() << " + " << shown.width();
        EXPECT_NEAR(meter.midX(), shown.midX(), 1e-6);
        EXPECT_FALSE(overlap(shown, onScreen(*o().btnRecord)));
        ASSERT_TRUE(driver.lift(o().btnTalk.get()));
        advance(1.1);
        drain();
        ASSERT_TRUE(runUntil([&] { return !player().isTalking(); }, 10));
        EXPECT_EQ(pager.contentOffset().x, 0);
    }
}

// What the eye sees in a band of a view, from `from` to `to` of its width, at points of its
// own (so turned with a turned screen): shares of vivid blue pixels and of dark marks.
struct BandSeen {
    double lit = 0, marks = 0;
};
BandSeen seeBand(const platform::Image& shot, const platform::View& v, double from, double to) {
    const double scale = shot.pixelWidth() / platform::Screen::bounds().width();
    const double w = v.bounds().width(), h = v.bounds().height();
    int lit = 0, marks = 0, all = 0;
    for (double y = 0.25; y < h; y += 0.5) {
        for (double x = from * w + 0.25; x < to * w; x += 0.5) {
            const platform::Point p = v.convertPoint({x, y}, nullptr);
            const platform::Color c =
                shot.pixelAt(int(std::floor(p.x * scale)), int(std::floor(p.y * scale)));
            const bool blue = c.b - c.r > 0.4 && c.b > 0.6;
            ++all;
            lit += blue;
            marks += !blue && 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b < 0.65;
        }
    }
    return {double(lit) / all, double(marks) / all};
}

// A talk shows the level meter's empty wave at once, also in a quiet room, and lights the
// wave from the middle as the voice gets louder, in portrait and in full screen alike.
TEST_F(LiveViewScreenTest, TheTalkMeterShowsTheEmptyWaveAndLightsItFromTheMiddle) {
    // What the microphone hears: silence, or a steady sound at the level asked for.
    std::atomic<int16_t> sample{0};
    AudioRecord::setSourceForTesting([&sample](std::vector<int16_t>& buffer) {
        std::fill(buffer.begin(), buffer.end(), sample.load());
        return true;
    });
    open(device(kOnline));
    waitPlaying();
    struct Case {
        const char* name;
        bool fullScreen;
    };
    for (const Case& c : {Case{"portrait", false}, Case{"full screen", true}}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(runUntil([&] { return player().isPlaying() && o().btnTalk->isEnabled(); }, 30));
        if (c.fullScreen) ASSERT_TRUE(driver.tap(rightBarButton()));
        ASSERT_EQ(screen_->isFullPlay(), c.fullScreen);
        driver.settle();
        const auto& meter = c.fullScreen ? o().viewMicSound : o().setingSoundView;
        OVPlayMediaBtn* talk = c.fullScreen ? o().fullBtnMic.get() : o().btnTalk.get();
        ASSERT_TRUE(runUntil(
            [&] {
                driver.settle();
                return talk->isEnabled() && driver.isTouchable(talk);
            },
            30))
            << driver.dumpTree();

        // A quiet room (0 in the samples, -160 dB): the empty wave alone, end to end.
        sample = 0;
        ASSERT_TRUE(driver.holdDown(talk));
        ASSERT_TRUE(player().isTalking());
        ASSERT_TRUE(runUntil([&] { return meter->value() < 0; }, 20));
        driver.settle();
        auto shot = platform::renderScreen();
        ASSERT_TRUE(shot);
        for (const auto& [from, to] : {std::pair{0.02, 0.2}, {0.4, 0.6}, {0.8, 0.98}}) {
            const BandSeen seen = seeBand(*shot, *meter, from, to);
            EXPECT_EQ(seen.lit, 0) << from;
            EXPECT_GE(seen.marks, 0.05) << "no wave seen at " << from;
        }

        // A voice at -20 dB (a tenth of full scale): half the range, the middle half lit
        // over the empty wave, which still shows at the ends.
        sample = 3277;
        ASSERT_TRUE(runUntil([&] { return std::abs(meter->value() - 20) < 0.1; }, 20));
        driver.settle();
        shot = platform::renderScreen();
        ASSERT_TRUE(shot);
        if (c.fullScreen) platform::saveScreenPicture("liveview-talk-meter-full-screen");
        EXPECT_GE(seeBand(*shot, *meter, 0.3, 0.7).lit, 0.4);
        for (const auto& [from, to] : {std::pair{0.02, 0.2}, {0.8, 0.98}}) {
            const BandSeen seen = seeBand(*shot, *meter, from, to);
            EXPECT_EQ(seen.lit, 0) << from;
            EXPECT_GE(seen.marks, 0.05) << "no wave seen at " << from;
        }

        sample = 0;
        ASSERT_TRUE(driver.lift(talk));
        advance(1.1);
        drain();
        ASSERT_TRUE(runUntil([&] { return !player().isTalking(); }, 10));
    }
}

// The speed gauge reads at a glance on the screen: a lit dot and an unlit one, as drawn in
// the bar row, differ in colour and brightness, not by a tint.
TEST_F(LiveViewScreenTest, TheSpeedGaugesLitAndUnlitDotsReadApart) {
    open(device(kOnline));
    waitPlaying();
    const auto& gauge = *o().netProgressView;
    auto litAndUnlit = [&] {
        const auto& dots = gauge.lastDrawnDots();
        return std::any_of(dots.begin(), dots.end(), [](const auto& d) { return d.lit; }) &&
               std::any_of(dots.begin(), dots.end(), [](const auto& d) { return !d.lit; });
    };
    ASSERT_TRUE(runUntil(
        [&] {
            driver.settle();
            platform::renderScreen();
            return litAndUnlit();
        },
        30))
        << "no speed report lit a dot";
    ASSERT_FALSE(gauge.isHidden());
    const auto shot = platform::renderScreen();
    ASSERT_TRUE(shot);
    const auto dots = gauge.lastDrawnDots();
    const double scale = shot->pixelWidth() / platform::Screen::bounds().width();
    auto pixels = [&](const platform::Rect& frame) {
        const platform::Rect r = gauge.convertRect(frame, nullptr);
        return platform::PixelRect{int(std::lround(r.x() * scale)), int(std::lround(r.y() * scale)),
                                   int(std::lround(r.width() * scale)),
                                   int(std::lround(r.height() * scale))};
    };
    const auto unlit = std::find_if(dots.begin(), dots.end(), [](const auto& d) { return !d.lit; });
    int compared = 0;
    for (const auto& dot : dots) {
        if (!dot.lit) continue;
        const platform::PixelRect a = pixels(dot.frame), b = pixels(unlit->frame);
        ASSERT_GT(a.width * a.height, 0);
        const auto apart = platform::uitest::toldApart(*shot, a, *shot, b);
        EXPECT_TRUE(apart.atAGlance()) << apart;
        ++compared;
    }
    EXPECT_GT(compared, 0);
}

// Entering full screen lays its top bar out for the turned screen at once: the sound button
// and the speed read-out sit at the right, beside the quality button, from the first moment.
TEST_F(LiveViewScreenTest, FullScreenTopBarIsLaidOutForTheTurnedScreenAtOnce) {
    open(device(kOnline));
    waitPlaying();
    for (const auto& route : fullScreenRoutes()) {
        SCOPED_TRACE(route.name);
        ASSERT_TRUE(route.enter(driver, rightBarButton()));
        ASSERT_TRUE(screen_->isFullPlay());
        driver.settle();
        const platform::Rect bar = onScreen(*o().viewTopBar);
        const platform::Rect zoom = onScreen(*o().fullBtnZoomout);
        const platform::Rect hd = onScreen(*o().fullBtnHDVideo);
        const platform::Rect volume = onScreen(*o().fullBtnVolume);
        const platform::Rect speed = onScreen(*o().viewVbps);
        const platform::Rect title = onScreen(*o().fullLblTitle);
        // The bar runs along the turned screen's long side.
        EXPECT_NEAR(std::max(bar.width(), bar.height()), 667, 1e-6);
        // In the bar's own points: the buttons end at its right edge, side by side.
        const auto& top = *o().viewTopBar;
        EXPECT_NEAR(o().fullBtnZoomout->frame().maxX(), top.bounds().width(), 1e-6);
        EXPECT_NEAR(o().fullBtnVolume->center().x, 517, 1e-6);
        EXPECT_NEAR(o().viewVbps->frame().maxX(), o().fullBtnVolume->frame().minX() - 8, 1e-6);
        // And as the eye sees them: nothing sits on the title or on another.
        for (const auto& [name, r] : std::vector<std::pair<const char*, platform::Rect>>{
                 {"speed", speed}, {"sound", volume}, {"quality", hd}, {"zoom", zoom}}) {
            EXPECT_FALSE(overlap(r, title)) << name << " covers the title";
            EXPECT_TRUE(within(bar, r)) << name << " leaves the bar";
        }
        EXPECT_FALSE(overlap(volume, hd));
        EXPECT_FALSE(overlap(speed, volume));
        ASSERT_TRUE(route.leave(driver, o()));
        ASSERT_FALSE(screen_->isFullPlay());
        advance(0.5);
    }
}

// A camera's title any client can set, as the eye sees it on the live view's bars: on one
// line, cut before the bar's buttons, drawn nowhere but in its own place.
TEST_F(LiveViewScreenTest, ACamerasTitleStaysOnOneLineBeforeTheBarsButtons) {
    platform::useFontTextMeasurer();  // as the app measures
    open(device(kOnline));
    waitPlaying();
    platform::NavigationBar* nav = nav_->navigationBar();
    ASSERT_TRUE(nav);
    struct Bar {
        const char* what;
        platform::View* bar;
        std::function<platform::View*()> title;
        std::vector<platform::View*> buttons;
        platform::View* live = nullptr;  // changes by itself as the video comes
    };
    std::vector<platform::View*> navButtons = nav->rightItemViews();
    for (platform::View* v : nav->leftItemViews()) navButtons.push_back(v);
    ASSERT_FALSE(navButtons.empty());
    // As the screen shows its camera's title when it loads.
    auto show = [&](const std::string& title) {
        screen_->setTitle(title);
        o().fullLblTitle->setText(title);
        driver.settle();
    };
    auto check = [&](const Bar& b) {
        SCOPED_TRACE(b.what);
        auto frameOf = [&](platform::View* v) { return v->convertRect(v->bounds(), b.bar); };
        // Where the live part was at each drawing: the speed's box widens with its number.
        std::vector<platform::Rect> live;
        // A bar centres its title: the frame may move, within the bar and clear of its buttons.
        platform::uitest::expectOddTitlesWithin(
            [&](const std::string& title) {
                show(title);
                if (b.live) live.push_back(frameOf(b.live));
                return platform::renderView(*b.bar, 2);
            },
            [&] { return frameOf(b.title()); }, live,
            [&](const platform::Rect&, const platform::Rect& frame) {
                EXPECT_TRUE(within(b.bar->bounds(), frame));
                for (platform::View* button : b.buttons)
                    EXPECT_FALSE(overlap(frameOf(button), frame)) << "the title covers a button";
            });
    };
    check({"the navigation bar", nav, [&] { return nav->titleView(); }, navButtons});
    ASSERT_TRUE(driver.tap(rightBarButton()));
    ASSERT_TRUE(screen_->isFullPlay());
    driver.settle();
    check({"the full-screen bar",
           o().viewTopBar.get(),
           [&] { return o().fullLblTitle.get(); },
           {o().fullBtnBack.get(), o().fullBtnZoomout.get(), o().fullBtnHDVideo.get(),
            o().fullBtnVolume.get(), o().viewVbps.get()},
           o().viewVbps.get()});
}

// The portrait quality button's white title reads on the bar row under it.
TEST_F(LiveViewScreenTest, PortraitQualityTitleReadsOnItsBar) {
    open(device(kOnline));
    waitPlaying();
    auto& button = *o().btnHDVideo->myBtn();
    ASSERT_TRUE(runUntil([&] { return button.isEnabled(); }, 10));
    screen_->onSwitchVideoResolution(1);
    driver.settle();
    ASSERT_EQ(button.title(ControlStateNormal), "流畅");
    ASSERT_TRUE(driver.isTouchable(&button));
    const auto picture = platform::renderScreen();
    ASSERT_TRUE(picture);
    const auto* title = button.titleLabel();
    ASSERT_TRUE(title);
    const auto reading = platform::uitest::readTitle(*picture, onScreen(*title));
    EXPECT_GE(reading.contrast, 4.5) << reading;
    EXPECT_LT(platform::uitest::contrastOf(reading.ink, platform::Color::white()), 1.25)
        << "the ink measured is the title's: " << reading;
}

// The tip fills the video's host whatever its size: the retry button sits 10 points above
// the middle of the video, in portrait and in full screen alike.
TEST_F(LiveViewScreenTest, TheTipOverlayFollowsTheVideoSize) {
    open(device(kOnline));
    waitPlaying();
    auto expectTipFills = [&](double w, double h) {
        SCOPED_TRACE(testing::Message() << w << " x " << h);
        driver.layout();
        const auto& host = o().containerSuperview;
        const auto container = player().tishiContainer();
        const auto retry = player().btnRetry();
        ASSERT_TRUE(host && container && retry);
        EXPECT_NEAR(host->bounds().width(), w, 1e-2);
        EXPECT_NEAR(host->bounds().height(), h, 1e-2);
        EXPECT_EQ(container->superview(), host.get());
        EXPECT_EQ(container->frame(), host->bounds());
        EXPECT_NEAR(retry->frame().midX(), w / 2, 1e-2);
        EXPECT_NEAR(retry->frame().midY(), h / 2 - 10, 1e-2);
        EXPECT_NEAR(retry->frame().width(), 80, 1e-9);
    };
    expectTipFills(533.333, 300);
    auto* zoom = rightBarButton();
    ASSERT_TRUE(zoom);
    ASSERT_TRUE(driver.tap(zoom));
    ASSERT_TRUE(screen_->isFullPlay());
    expectTipFills(666.667, 375);
    ASSERT_TRUE(driver.tap(o().fullBtnZoomout->myBtn().get()));
    ASSERT_FALSE(screen_->isFullPlay());
    expectTipFills(533.333, 300);
}

// The brightest colour in a box of the rendered screen (in screen points): white words show
// white there over whatever picture lies under them; dimmed ones do not.
platform::Color brightestIn(const platform::Image& screen, const platform::Rect& box) {
    const double s = screen.scale();
    platform::Color best = platform::Color::black();
    for (int y = std::max(0, int(std::ceil(box.minY() * s)));
         y < std::min(screen.pixelHeight(), int(std::floor(box.maxY() * s))); ++y) {
        for (int x = std::max(0, int(std::ceil(box.minX() * s)));
             x < std::min(screen.pixelWidth(), int(std::floor(box.maxX() * s))); ++x) {
            const platform::Color c = screen.pixelAt(x, y);
            if (platform::uitest::luminanceOf(c) > platform::uitest::luminanceOf(best)) best = c;
        }
    }
    return best;
}

// The running time of a recording in full screen, as the eye reads it: nothing of the top bar
// over it and its words white, while the bars are up and after they hide.
TEST_F(LiveViewScreenTest, FullScreenRecordingTimeReadsWithTheBarsUpAndHidden) {
    open(device(kOnline));
    waitPlaying();
    auto* zoom = rightBarButton();
    ASSERT_TRUE(zoom);
    ASSERT_TRUE(driver.tap(zoom));
    ASSERT_TRUE(screen_->isFullPlay());
    ASSERT_TRUE(runUntil([&] { return o().fullBtnVideo->isEnabled(); }, 30));
    ASSERT_TRUE(driver.tap(o().fullBtnVideo.get()));
    ASSERT_TRUE(runUntil([&] { return player().isRecording(); }, 20));
    advance(0.5);  // the bars and the indicator settle
    driver.settle();

    const platform::View& indicator = *o().recordingLbl->superview();
    auto expectReadable = [&](const char* when) {
        SCOPED_TRACE(when);
        driver.settle();
        ASSERT_TRUE(indicator.isEffectivelyVisible());
        const platform::Rect time = onScreen(*o().recordingLbl);
        const platform::Rect bar = onScreen(*o().viewTopBar);
        if (o().viewTopBar->isEffectivelyVisible()) {
            EXPECT_FALSE(overlap(time, bar)) << "the bar lies over the time";
        }
        EXPECT_TRUE(within(platform::Screen::bounds(), time));
        const auto picture = platform::renderScreen();
        ASSERT_TRUE(picture);
        const platform::Color brightest = brightestIn(*picture, time);
        EXPECT_LT(platform::uitest::contrastOf(brightest, platform::Color::white()), 1.1)
            << "the time is written white, undimmed: " << brightest.describe();
    };
    ASSERT_EQ(o().constraintViewTopBarTopSpace->constant(), 0) << "the bars are up";
    expectReadable("bars up");
    platform::saveScreenPicture("liveview-full-screen-recording");

    // The bars slide out 3 seconds after the last touch; the time stays in sight.
    advance(3.5);
    ASSERT_EQ(o().constraintViewTopBarTopSpace->constant(), -44) << "the bars are hidden";
    expectReadable("bars hidden");
    // A tap brings the bars back, and the time moves clear of them again.
    screen_->myScrollViewTaped();
    advance(0.5);
    ASSERT_EQ(o().constraintViewTopBarTopSpace->constant(), 0);
    expectReadable("bars up again");
}

// The recording dot, as an eye sees it: lit red for a second, white for a second, again and
// again while the clip runs; gone with the indicator when the clip ends.
TEST_F(LiveViewScreenTest, TheRecordingDotBlinksRedAndWhiteEverySecondWhileRecording) {
    open(device(kOnline));
    waitPlaying();
    ASSERT_TRUE(runUntil([&] { return o().btnRecord->isEnabled(); }, 30));
    ASSERT_TRUE(driver.tap(o().btnRecord.get()));
    ASSERT_TRUE(runUntil([&] { return player().isRecording(); }, 20));
    driver.settle();
    const auto gl = player().playGLView();
    ASSERT_TRUE(gl);
    enum Seen { kRed, kWhite, kOther };
    auto dot = [&] {
        driver.settle();
        const auto picture = platform::renderScreen();
        const platform::Rect at = onScreen(*o().recordingRed);
        const double s = picture->scale();
        int red = 0, white = 0, all = 0;
        for (int y = int(std::ceil(at.minY() * s)); y < int(std::floor(at.maxY() * s)); ++y) {
            for (int x = int(std::ceil(at.minX() * s)); x < int(std::floor(at.maxX() * s)); ++x) {
                const platform::Color c = picture->pixelAt(x, y);
                ++all;
                red += c.r > 0.75 && c.g < 0.3 && c.b < 0.3;
                white += c.r > 0.9 && c.g > 0.9 && c.b > 0.9;
            }
        }
        return 2 * red > all ? kRed : 2 * white > all ? kWhite : kOther;
    };
    // A quarter of a second at a time; the video goes on meanwhile (the watchdog counts
    // virtual seconds), so each step waits for a new picture.
    std::vector<Seen> seen;
    for (int i = 0; i < 20; ++i) {
        seen.push_back(dot());
        const uint64_t drawn = gl->framesDrawn();
        ASSERT_TRUE(runUntil([&] { return gl->framesDrawn() > drawn; }, 10));
        advance(0.25);
    }
    std::vector<size_t> turns;
    for (size_t i = 0; i < seen.size(); ++i) {
        ASSERT_NE(seen[i], kOther) << "step " << i << ": the dot is neither red nor white";
        if (i > 0 && seen[i] != seen[i - 1]) turns.push_back(i);
    }
    ASSERT_GE(turns.size(), 4u) << "the dot does not blink";
    for (size_t k = 1; k < turns.size(); ++k) {
        EXPECT_EQ(turns[k] - turns[k - 1], 4u) << "a colour lasts a second";
    }
    EXPECT_NE(std::count(seen.begin(), seen.end(), kRed), 0);
    EXPECT_NE(std::count(seen.begin(), seen.end(), kWhite), 0);

    // The clip ends: the indicator fades out, and the dot with it.
    ASSERT_TRUE(driver.tap(o().btnRecord.get()));
    ASSERT_TRUE(runUntil([&] { return !player().isRecording(); }, 20));
    advance(0.8);
    EXPECT_EQ(dot(), kOther) << "the dot stays after the clip";
    EXPECT_FALSE(o().recordingRed->isEffectivelyVisible());
}

// "正在缓冲" on a first play: the player's spinner and its words lie in the middle of the
// video, and the first-play guide's words read clear of both.
TEST_F(LiveViewScreenTest, TheBufferingSpinnerAndItsWordsLieClearOfTheFirstPlayGuide) {
    platform::useFontTextMeasurer();
    platform::UserDefaults::standard().removeObjectForKey("isFirstPlay");
    open(device(kOnline));
    waitPlaying();
    ASSERT_FALSE(o().firstPlayIndicatorImgV->isHidden());
    // The pictures stop; five ticks of the watchdog later the player says it buffers.
    const auto gl = player().playGLView();
    ASSERT_TRUE(gl);
    relay_->stop();
    for (uint64_t drawn = gl->framesDrawn();; drawn = gl->framesDrawn()) {
        runUntil([] { return false; }, 0.6);
        if (gl->framesDrawn() == drawn) break;
    }
    for (int i = 0; i < 5; ++i) advance(1.0);
    ASSERT_TRUE(runUntil(
        [&] {
            driver.settle();
            return player().isTishiShown() && player().tishiMessage() == "正在缓冲";
        },
        10));
    ASSERT_FALSE(o().firstPlayIndicatorImgV->isHidden()) << "the guide stays until a tap";
    // Where the words of a label are written: their measured size, centred in it.
    auto words = [](const platform::Label& l) {
        const platform::Rect b = l.bounds();
        const platform::Size used = l.sizeThatFits({b.width(), 0});
        const platform::Rect box{b.midX() - std::min(used.width, b.width()) / 2,
                                 b.midY() - std::min(used.height, b.height()) / 2,
                                 std::min(used.width, b.width()),
                                 std::min(used.height, b.height())};
        return l.convertRect(box, nullptr);
    };
    auto* guide = dynamic_cast<platform::Label*>(driver.find("左右滑动，查看更大范围"));
    auto* tip = dynamic_cast<platform::Label*>(driver.find("正在缓冲"));
    ASSERT_TRUE(guide && tip);
    ASSERT_TRUE(guide->isEffectivelyVisible() && tip->isEffectivelyVisible());
    platform::ActivityIndicatorView* spinner = nullptr;
    for (auto* s : driver.findAllOf<platform::ActivityIndicatorView>()) {
        if (s->isEffectivelyVisible() && s->isAnimating()) spinner = s;
    }
    ASSERT_TRUE(spinner) << "no turning spinner over the video";
    const platform::Rect guideWords = words(*guide);
    EXPECT_FALSE(overlap(guideWords, onScreen(*spinner))) << "the spinner lies on the guide";
    EXPECT_FALSE(overlap(guideWords, words(*tip))) << "the tip's words lie on the guide's";
    EXPECT_TRUE(within(onScreen(*o().firstPlayIndicatorImgV), guideWords));
    platform::saveScreenPicture("liveview-buffering-over-the-guide");
}

// A relay that gives up while the first-play guide is up: the failure tip and its retry
// button lie above the guide, as bright as they are drawn, and a finger reaches the button.
TEST_F(LiveViewScreenTest, AFailureTipAndItsRetryButtonAreAboveTheFirstPlayGuide) {
    // The guide has never been tapped on this phone.
    platform::UserDefaults::standard().removeObjectForKey("isFirstPlay");
    open(device(kOnline));
    waitPlaying();
    ASSERT_FALSE(o().firstPlayIndicatorImgV->isHidden());
    // The relay turns the video session away for good at its next authentication.
    relay_->refuseAuth(sim::RelayPortKind::kVideo, 20003, 0);
    relay_->closeVideoSessions();
    ASSERT_TRUE(waitRetryTip()) << player().tishiMessage();
    ASSERT_EQ(player().tishiMessage(), "连接服务器失败！");
    EXPECT_FALSE(o().firstPlayIndicatorImgV->isHidden()) << "the guide stays until a tap";
    driver.settle();
    platform::saveScreenPicture("liveview-failure-tip-over-the-guide");

    const auto picture = platform::renderScreen();
    ASSERT_TRUE(picture);
    auto* words = driver.find("连接服务器失败！");
    ASSERT_TRUE(words);
    const platform::Color brightest = brightestIn(*picture, onScreen(*words));
    EXPECT_LT(platform::uitest::contrastOf(brightest, platform::Color::white()), 1.1)
        << "the tip is written white, undimmed: " << brightest.describe();
    // The button shows its picture's own colour, not a dimmed one.
    const auto retry = player().btnRetry();
    const auto drawn = platform::Image::named("play_retry");
    ASSERT_TRUE(retry && drawn);
    const auto button = platform::uitest::readTitle(*picture, onScreen(*retry));
    const platform::Color own =
        platform::uitest::readTitle(*drawn, {0, 0, drawn->pixelWidth() / drawn->scale(),
                                             drawn->pixelHeight() / drawn->scale()})
            .ground;
    EXPECT_LT(platform::uitest::contrastOf(button.ground, own), 1.05)
        << "the button shows " << button.ground.describe() << ", its picture " << own.describe();

    // The relay takes the next session: the retry plays again.
    ASSERT_TRUE(driver.tap(retry.get()));
    waitPlaying();
}

TEST_F(LiveViewScreenTest, AppStateAndNetworkNewsStopAndRestartPlay) {
    open(device(kOnline));
    waitPlaying();
    auto& centre = platform::NotificationCenter::shared();
    platform::Value bcg = platform::Value::dict();
    bcg.set("state", platform::Value("bcg"));
    centre.post(kNotificationAppStateChange, nullptr, bcg);
    EXPECT_FALSE(player().isPlaying());
    EXPECT_EQ(player().playerHandler(), 0);

    // A network news while playing changes nothing; the value 0 neither.
    service_.clearRequests();
    centre.post(kNotificationNetChange, nullptr, platform::Value(0));
    centre.post(kNotificationNetChange, nullptr, platform::Value(2));
    ASSERT_TRUE(service_.waitForRequests("/app/play", 1, 30));
    waitPlaying();
    service_.clearRequests();
    centre.post(kNotificationNetworkChanged, nullptr, platform::Value(1));
    drain();
    EXPECT_TRUE(service_.requests("/app/play").empty());

    platform::Value act = platform::Value::dict();
    act.set("state", platform::Value("act"));
    centre.post(kNotificationAppStateChange, nullptr, bcg);
    centre.post(kNotificationAppStateChange, nullptr, act);
    waitPlaying();
    ASSERT_TRUE(runUntil([&] { return o().btnTalk->isEnabled(); }, 30));
}

TEST_F(LiveViewScreenTest, CompassPanMovesThePortraitVideoOnlyWhenAllowed) {
    OVPlayVideoViewController::resetHeadingForTesting();
    open(device(kOnline));
    const double middle = o().myScrollView->contentOffset().x;
    screen_->locationManagerDidUpdateHeading(100);  // the reference
    screen_->locationManagerDidUpdateHeading(102);  // panning not allowed yet
    EXPECT_EQ(o().myScrollView->contentOffset().x, middle);
    screen_->myScrollViewTaped();  // a tap in portrait allows it
    ASSERT_TRUE(screen_->isNeedScroll());
    screen_->locationManagerDidUpdateHeading(104);
    EXPECT_NEAR(o().myScrollView->contentOffset().x, middle + 5, 1e-9);
    screen_->locationManagerDidUpdateHeading(103.5);  // under a whole degree: nothing
    EXPECT_NEAR(o().myScrollView->contentOffset().x, middle + 5, 1e-9);
    screen_->locationManagerDidUpdateHeading(200);  // past the video's edge: stays
    EXPECT_NEAR(o().myScrollView->contentOffset().x, middle + 5, 1e-9);
    screen_->locationManagerDidUpdateHeading(198);  // measured from the last report
    EXPECT_NEAR(o().myScrollView->contentOffset().x, middle, 1e-9);
    // A press holds the video still while it lasts.
    screen_->myScrollViewPressed(platform::GestureState::Began);
    screen_->locationManagerDidUpdateHeading(190);
    EXPECT_NEAR(o().myScrollView->contentOffset().x, middle, 1e-9);
    screen_->myScrollViewPressed(platform::GestureState::Ended);
    EXPECT_TRUE(screen_->isNeedScroll());
}

TEST_F(LiveViewScreenTest, SmallPhoneLaysTheVideoOutAtTheScreenWidth) {
    platform::Screen::setProfile({{320, 480}, 2, {640, 960}, 9.0});
    open(device(kOnline));
    EXPECT_NEAR(o().constraintPlaybackViewWidth->constant(), 320, 1e-9);
    EXPECT_NEAR(o().constraintScrollViewHeight->constant(), 180, 1e-9);
    EXPECT_TRUE(o().viewRote->isHidden());
    // Play starts a quarter second later.
    EXPECT_EQ(service_.requests("/app/play").size(), 0u);
    advance(0.3);
    ASSERT_TRUE(service_.waitForRequests("/app/play", 1, 30));
    screen_->playFullScren();
    EXPECT_NEAR(o().constraintPlaybackViewWidth->constant(), 480, 1e-9);
    EXPECT_NEAR(o().constraintScrollViewHeight->constant(), 270, 1e-9);
    EXPECT_NEAR(o().constraintScrollTopSpace->constant(), 25, 1e-9);
}

}  // namespace
