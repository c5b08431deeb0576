// The movie player plays a clip written by the shipped recorder: what its view shows, at
// each moment of the film's clock, is the clip's picture of that moment as the ffmpeg tool
// decodes it; the film ends on its own time with "ended"; a file that is not a film ends
// at once with "error" and nothing drawn.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <gtest/gtest.h>

#include "platform/foundation/paths.h"
#include "platform/media/movie_decoder.h"
#include "platform/media/movie_player.h"
#include "platform/ui/render.h"
#include "recorded_clip.h"
#include "media_fixtures.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/ui_test.h"

namespace platform::uitest {
namespace {

constexpr int kWidth = 320, kHeight = 240, kFrames = 100;  // 4 s at 25 a second
constexpr size_t kFrameBytes = size_t(kWidth) * kHeight * 4;

// Mean difference per colour channel between a drawn picture and a reference frame.
double meanError(const Image& drawn, const uint8_t* reference) {
    if (drawn.pixelWidth() != kWidth || drawn.pixelHeight() != kHeight)
        return std::numeric_limits<double>::infinity();
    const auto& px = drawn.rgba();
    double sum = 0;
    for (size_t i = 0; i < kFrameBytes; i += 4) {
        for (size_t c = 0; c < 3; ++c) sum += std::abs(int(px[i + c]) - int(reference[i + c]));
    }
    return sum / (double(kWidth) * kHeight * 3);
}

class MoviePlayTest : public UiTest {
  protected:
    static void SetUpTestSuite() {
        dir = new testsupport::TempDir("okavo-movie-play");
        clip = *dir / "clip.mp4";
        if (!mp4test::recordClip(clip, kFrames)) return;
        // Every picture of the clip, decoded on its own by the ffmpeg tool.
        reference = mediatest::ffmpegRaw(clip, kFrames, "rgba");
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    void SetUp() override {
        UiTest::SetUp();
        ASSERT_EQ(reference.size(), kFrameBytes * kFrames) << "no recorded clip to play";
    }

    // A player whose file has been read, its view the film's size.
    std::shared_ptr<MoviePlayerController> loaded(const std::filesystem::path& file) {
        auto p = MoviePlayerController::make("file://" + file.string());
        p->setShouldAutoplay(false);
        p->view()->setFrame({0, 0, kWidth, kHeight});
        p->prepareToPlay();
        runUntil([&] { return p->isPreparedToPlay() || !p->loadError().empty(); });
        return p;
    }

    // The reference frame closest to what the view shows, and how close it is.
    std::pair<int, double> shownFrame(MoviePlayerController& p) {
        auto drawn = renderView(*p.view(), 1);
        std::pair<int, double> best{-1, std::numeric_limits<double>::infinity()};
        if (!drawn) return best;
        for (int i = 0; i < kFrames; ++i) {
            const double e = meanError(*drawn, reference.data() + kFrameBytes * size_t(i));
            if (e < best.second) best = {i, e};
        }
        return best;
    }

    static inline testsupport::TempDir* dir = nullptr;
    static inline std::filesystem::path clip;
    static inline mediatest::Bytes reference;
};

TEST_F(MoviePlayTest, TheViewShowsThePictureOfEachMomentAndTheFilmEndsOnItsOwnTime) {
    auto p = loaded(clip);
    ASSERT_TRUE(p->isPreparedToPlay()) << p->loadError();
    EXPECT_NEAR(p->duration(), 4.0, 0.05);
    struct Finish {
        int64_t reason;
        double position;
    };
    std::vector<Finish> finishes;
    auto token = NotificationCenter::shared().observe(
        kMoviePlayerPlaybackDidFinishNotification, p.get(), [&](const Notification& n) {
            finishes.push_back({n.userInfo["reason"].integerValue(), p->currentPlaybackTime()});
        });

    // Ready, it shows the first picture.
    auto [first, firstError] = shownFrame(*p);
    EXPECT_EQ(first, 0);
    EXPECT_LT(firstError, 3.0);

    p->play();
    // Film times, each inside one picture's 40 ms; the player is driven by the main loop's
    // clock alone, so the same pictures show on any machine.
    double at = 0;
    for (double t : {0.02, 0.5, 0.54, 1.3, 2.66, 3.98}) {
        SCOPED_TRACE(t);
        advance(t - at);
        at = t;
        EXPECT_NEAR(p->currentPlaybackTime(), t, 1e-6);
        const auto [frame, error] = shownFrame(*p);
        EXPECT_EQ(frame, int(t / 0.04));
        EXPECT_LT(error, 3.0) << "a small error: the tool converts colours its own way";
    }
    EXPECT_TRUE(finishes.empty());

    advance(0.5);
    ASSERT_EQ(finishes.size(), 1u);
    EXPECT_EQ(finishes[0].reason, int64_t(MovieFinishReason::PlaybackEnded));
    EXPECT_NEAR(finishes[0].position, 4.0, 0.05) << "the end comes at the film's end";
    EXPECT_EQ(p->playbackState(), MoviePlaybackState::Stopped);
    EXPECT_EQ(shownFrame(*p).first, kFrames - 1) << "the last picture stays";

    // Played again, it starts over from the first picture; a seek while paused shows the
    // picture it was moved to.
    p->play();
    advance(0.1);
    EXPECT_EQ(shownFrame(*p).first, 2);
    p->pause();
    p->setCurrentPlaybackTime(3.01);
    EXPECT_EQ(shownFrame(*p).first, 75);
    advance(1);
    EXPECT_EQ(shownFrame(*p).first, 75) << "paused, the picture stays";
    p->setCurrentPlaybackTime(1.01);
    EXPECT_EQ(shownFrame(*p).first, 25) << "seeking back";
    // Switched to double speed while playing, the pictures come twice as fast, and so does
    // the end.
    p->play();
    p->setCurrentPlaybackRate(2);
    advance(0.5);
    EXPECT_EQ(shownFrame(*p).first, 50);
    advance(1.6);
    EXPECT_EQ(finishes.size(), 2u);
}

TEST_F(MoviePlayTest, ALoopingFilmStartsItsPicturesAgain) {
    auto p = loaded(clip);
    ASSERT_TRUE(p->isPreparedToPlay()) << p->loadError();
    p->setRepeatMode(MovieRepeatMode::One);
    p->play();
    advance(3.9);
    EXPECT_EQ(shownFrame(*p).first, 97);
    advance(p->duration() - 3.9 + 0.41);  // 0.41 s into the second round
    EXPECT_EQ(shownFrame(*p).first, 10);
}

TEST_F(MoviePlayTest, WhatIsNotAFilmEndsAtOnceWithAnErrorAndDrawsNothing) {
    const auto bytes = mediatest::readFile(clip);
    const std::string whole(bytes.begin(), bytes.end());
    // The recorder's clip with its header whole and its media zeroed.
    std::string blank = whole;
    const size_t media = blank.find("mdat");
    ASSERT_NE(media, std::string::npos);
    std::fill(blank.begin() + std::ptrdiff_t(media) + 4, blank.end(), '\0');
    struct Case {
        const char* name;
        std::string content;
    } cases[] = {
        {"notes.txt", "this is a text file, not a film\n"},
        {"notes.mp4", "this is a text file, not a film\n"},
        {"cut.mp4", whole.substr(0, 900)},
        {"blank.mp4", blank},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = home() / c.name;
        ASSERT_TRUE(writeFileAtomically(file, c.content));
        auto p = MoviePlayerController::make("file://" + file.string());
        p->view()->setFrame({0, 0, kWidth, kHeight});
        std::vector<std::pair<int64_t, std::string>> ends;  // reason, error
        auto token = NotificationCenter::shared().observe(
            kMoviePlayerPlaybackDidFinishNotification, p.get(), [&](const Notification& n) {
                ends.emplace_back(n.userInfo["reason"].integerValue(), n.userInfo["error"].text());
            });
        p->play();
        ASSERT_TRUE(runUntil([&] { return !ends.empty(); }));
        EXPECT_EQ(ends[0].first, int64_t(MovieFinishReason::PlaybackError));
        EXPECT_NE(ends[0].second, "") << "the reason is given";
        advance(5);
        EXPECT_EQ(ends.size(), 1u);
        EXPECT_EQ(p->playbackState(), MoviePlaybackState::Stopped);
        // Nothing drawn: the view is black all over.
        auto drawn = renderView(*p->view(), 1);
        ASSERT_TRUE(drawn);
        for (int y = 0; y < kHeight; y += 7) {
            for (int x = 0; x < kWidth; x += 7) {
                ASSERT_EQ(drawn->pixelAt(x, y), Color::black()) << x << "," << y;
            }
        }
    }
}

TEST_F(MoviePlayTest, AFilmsFirstPictureIsItsPoster) {
    auto poster = firstMoviePicture(clip);
    ASSERT_TRUE(poster);
    EXPECT_LT(meanError(*poster, reference.data()), 3.0);
    std::string error;
    EXPECT_FALSE(firstMoviePicture(home() / "missing.mp4", &error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace platform::uitest
