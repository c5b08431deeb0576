// The movie player against a real MP4 made at test time with the ffmpeg tool.
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/media/movie_player.h"
#include "platform/ui/desktop_input.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/ui_test.h"

namespace platform::uitest {
namespace {

class MovieTest : public UiTest {
  protected:
    static void SetUpTestSuite() {
        dir = new testsupport::TempDir("okavo-movie");
        clip = (*dir / "clip.mp4").string();
        // Two seconds of 320 x 240 picture and sound.
        std::string cmd =
            "ffmpeg -hide_banner -loglevel error -y -f lavfi -i "
            "testsrc=duration=2:size=320x240:rate=25 "
            "-f lavfi -i sine=frequency=440:duration=2 -c:v libx264 -pix_fmt yuv420p -c:a aac "
            "-shortest '" +
            clip + "'";
        made = std::system(cmd.c_str()) == 0;
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    void SetUp() override {
        UiTest::SetUp();
        ASSERT_TRUE(made) << "ffmpeg could not make the test clip";
    }
    // A player whose file has been read.
    std::shared_ptr<MoviePlayerController> loaded(bool autoplay = false) {
        auto p = MoviePlayerController::make("file://" + clip);
        p->setShouldAutoplay(autoplay);
        p->prepareToPlay();
        runUntil([&] { return p->isPreparedToPlay() || !p->loadError().empty(); });
        return p;
    }
    static inline testsupport::TempDir* dir = nullptr;
    static inline std::string clip;
    static inline bool made = false;
};

TEST_F(MovieTest, TheDurationAndSizeComeFromTheFile) {
    std::string error;
    auto info = probeMovie(clip, &error);
    ASSERT_TRUE(info) << error;
    EXPECT_NEAR(info->duration, 2.0, 0.1);
    EXPECT_EQ(info->naturalSize, (Size{320, 240}));
    EXPECT_TRUE(info->hasVideo);
    EXPECT_TRUE(info->hasAudio);
    // Not a movie, or no file at all.
    std::ofstream(*dir / "junk.mp4") << "this is not a movie";
    EXPECT_FALSE(probeMovie(*dir / "junk.mp4", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(probeMovie(*dir / "none.mp4"));

    auto p = loaded();
    ASSERT_TRUE(p->isPreparedToPlay());
    EXPECT_NEAR(p->duration(), 2.0, 0.1);
    EXPECT_EQ(p->naturalSize(), (Size{320, 240}));
    EXPECT_EQ(p->playbackState(), MoviePlaybackState::Stopped);  // no autoplay
}

TEST_F(MovieTest, PlayPauseSeekAndRateFollowTheClock) {
    auto p = loaded();
    double d = p->duration();
    p->play();
    EXPECT_EQ(p->playbackState(), MoviePlaybackState::Playing);
    EXPECT_DOUBLE_EQ(p->currentPlaybackRate(), 1);
    advance(0.5);
    EXPECT_NEAR(p->currentPlaybackTime(), 0.5, 1e-9);
    p->pause();
    advance(1);
    EXPECT_NEAR(p->currentPlaybackTime(), 0.5, 1e-9);
    EXPECT_DOUBLE_EQ(p->currentPlaybackRate(), 0);
    // Seeking while paused, then playing at double speed.
    p->setCurrentPlaybackTime(0.2);
    p->setCurrentPlaybackRate(2);
    EXPECT_EQ(p->playbackState(), MoviePlaybackState::Playing);
    advance(0.25);
    EXPECT_NEAR(p->currentPlaybackTime(), 0.7, 1e-9);
    // Seeks stay inside the movie.
    p->setCurrentPlaybackTime(-3);
    EXPECT_NEAR(p->currentPlaybackTime(), 0, 1e-9);
    p->setCurrentPlaybackTime(99);
    EXPECT_LE(p->currentPlaybackTime(), d);
    p->setCurrentPlaybackRate(0);
    EXPECT_EQ(p->playbackState(), MoviePlaybackState::Paused);
    p->stop();
    EXPECT_DOUBLE_EQ(p->currentPlaybackTime(), 0);
}

TEST_F(MovieTest, TheEndIsToldOnceUnlessTheMovieLoops) {
    auto p = loaded();
    std::vector<int64_t> reasons;
    auto token = NotificationCenter::shared().observe(
        kMoviePlayerPlaybackDidFinishNotification, p.get(),
        [&](const Notification& n) { reasons.push_back(n.userInfo["reason"].integerValue()); });
    p->setFullscreen(true);
    p->play();
    advance(p->duration() + 0.5);
    EXPECT_EQ(reasons, (std::vector<int64_t>{int64_t(MovieFinishReason::PlaybackEnded)}));
    EXPECT_EQ(p->playbackState(), MoviePlaybackState::Stopped);
    EXPECT_FALSE(p->isFullscreen());  // the player leaves full screen at its own end

    // Looping: no end, the position wraps; and with its own end notification ignored, a
    // full-screen player stays full screen after an end.
    reasons.clear();
    p->setRepeatMode(MovieRepeatMode::One);
    p->play();
    advance(p->duration() * 3 + 0.4);
    EXPECT_TRUE(reasons.empty());
    EXPECT_EQ(p->playbackState(), MoviePlaybackState::Playing);
    EXPECT_NEAR(p->currentPlaybackTime(), 0.4, 1e-6);
    p->setRepeatMode(MovieRepeatMode::None);
    p->stopObserving(kMoviePlayerPlaybackDidFinishNotification);
    EXPECT_FALSE(p->isObserving(kMoviePlayerPlaybackDidFinishNotification));
    p->setFullscreen(true);
    advance(p->duration());
    EXPECT_EQ(reasons.size(), 1u);
    EXPECT_TRUE(p->isFullscreen());
}

TEST_F(MovieTest, GoingToTheBackgroundPausesUnlessTheScreenSaysNot) {
    auto p = loaded();
    p->play();
    advance(0.3);
    Application::shared().enterBackground();
    EXPECT_EQ(p->playbackState(), MoviePlaybackState::Paused);
    Application::shared().becomeActive();

    // The welcome page's way: the player keeps playing behind it; the page pauses and
    // resumes it itself at the position it kept.
    p->stopObserving(kApplicationDidEnterBackgroundNotification);
    p->play();
    Application::shared().enterBackground();
    EXPECT_EQ(p->playbackState(), MoviePlaybackState::Playing);
    float kept = float(p->currentPlaybackTime());
    p->pause();
    advance(5);
    Application::shared().becomeActive();
    p->setCurrentPlaybackRate(1);
    p->setCurrentPlaybackTime(kept);
    EXPECT_NEAR(p->currentPlaybackTime(), kept, 1e-6);
    EXPECT_EQ(p->playbackState(), MoviePlaybackState::Playing);
}

TEST_F(MovieTest, AMissingFileEndsWithAnError) {
    auto p = MoviePlayerController::make("file://" + (*dir / "missing.mp4").string());
    std::vector<Value> finishes;
    auto token = NotificationCenter::shared().observe(
        kMoviePlayerPlaybackDidFinishNotification, p.get(),
        [&](const Notification& n) { finishes.push_back(n.userInfo); });
    p->play();
    ASSERT_TRUE(runUntil([&] { return !finishes.empty(); }));
    EXPECT_EQ(finishes[0]["reason"].integerValue(), int64_t(MovieFinishReason::PlaybackError));
    EXPECT_FALSE(finishes[0]["error"].text().empty());
    EXPECT_FALSE(p->isPreparedToPlay());
    EXPECT_EQ(p->playbackState(), MoviePlaybackState::Stopped);
    EXPECT_DOUBLE_EQ(p->duration(), 0);
    // The player's view is still there to show.
    EXPECT_TRUE(p->view());
}

TEST_F(MovieTest, TheMovieScreenPlaysAndClosesItself) {
    auto home = std::make_shared<ViewController>();
    auto window = showWindow(home);
    auto movie = std::make_shared<MoviePlayerViewController>("file://" + clip);
    EXPECT_EQ(movie->moviePlayer().controlStyle(), MovieControlStyle::Fullscreen);
    home->presentViewController(movie, true);
    driver.settle();
    ASSERT_TRUE(runUntil(
        [&] { return movie->moviePlayer().playbackState() == MoviePlaybackState::Playing; }));
    // It closes at the end of the movie.
    advance(movie->moviePlayer().duration() + 1);
    EXPECT_FALSE(home->presentedViewController());

    // And when the user is done.
    auto second = std::make_shared<MoviePlayerViewController>("file://" + clip);
    home->presentViewController(second, true);
    driver.settle();
    ASSERT_TRUE(runUntil([&] { return second->moviePlayer().isPreparedToPlay(); }));
    ASSERT_TRUE(driver.tap("完成"));
    advance(1);
    EXPECT_FALSE(home->presentedViewController());
    EXPECT_EQ(second->moviePlayer().playbackState(), MoviePlaybackState::Stopped);

    // Escape presses that done button: the play stops as by the finger.
    auto third = std::make_shared<MoviePlayerViewController>("file://" + clip);
    home->presentViewController(third, true);
    driver.settle();
    ASSERT_TRUE(runUntil(
        [&] { return third->moviePlayer().playbackState() == MoviePlaybackState::Playing; }));
    EXPECT_TRUE(keys::back());
    advance(1);
    EXPECT_FALSE(home->presentedViewController());
    EXPECT_EQ(third->moviePlayer().playbackState(), MoviePlaybackState::Stopped);
}

}  // namespace
}  // namespace platform::uitest
