// The movie player's sound reaches OpenAL: OpenAL Soft writes what it mixes into a WAV
// file (its wave writer, chosen before the library first starts), and the clip's tone is
// found in it. A program of its own, since OpenAL reads its configuration once.
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "media_fixtures.h"
#include "platform/media/audio_player.h"
#include "platform/media/movie_player.h"
#include "recorded_clip.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/ui_test.h"

namespace platform::uitest {
namespace {

namespace fs = std::filesystem;

// The wave writer's folder, made before anything opens a sound output and removed at exit
// (a run that only lists the cases makes it too).
const fs::path& outputDir() {
    static const testsupport::TempDir folder("okavo-movie-sound");
    static const fs::path dir = [] {
        const fs::path d = folder.path();
        std::ofstream(d / "alsoft.conf")
            << "[general]\nsample-type = int16\n[wave]\nfile = " << (d / "out.wav").string()
            << "\n";
        setenv("ALSOFT_CONF", (d / "alsoft.conf").c_str(), 1);
        setenv("ALSOFT_DRIVERS", "wave", 1);
        return d;
    }();
    return dir;
}
[[maybe_unused]] const bool kWaveOutput = !outputDir().empty();

constexpr int kLoud = 1000;

size_t loudSamples(const mediatest::Wav& wav) {
    size_t n = 0;
    for (int16_t s : wav.samples) n += std::abs(int(s)) > kLoud ? 1 : 0;
    return n;
}

using MovieSoundTest = UiTest;

TEST_F(MovieSoundTest, TheClipsToneIsPlayedThroughOpenAL) {
    ASSERT_FALSE(outputDir().empty());
    const fs::path clip = home() / "clip.mp4";
    ASSERT_TRUE(mp4test::recordClip(clip, 100));
    auto p = MoviePlayerController::make("file://" + clip.string());
    p->setShouldAutoplay(false);
    p->prepareToPlay();
    ASSERT_TRUE(runUntil([&] { return p->isPreparedToPlay(); })) << p->loadError();
    std::vector<int64_t> reasons;
    auto token = NotificationCenter::shared().observe(
        kMoviePlayerPlaybackDidFinishNotification, p.get(),
        [&](const Notification& n) { reasons.push_back(n.userInfo["reason"].integerValue()); });

    p->play();
    // The sound keeps real time: wait until a quarter of a second of it has been mixed.
    const fs::path out = outputDir() / "out.wav";
    ASSERT_TRUE(runUntil([&] {
        mediatest::Wav wav;
        return mediatest::readWav(out, wav) && loudSamples(wav) > size_t(wav.rate / 4);
    })) << "no sound reached the output";

    advance(4.5);
    EXPECT_EQ(reasons, std::vector<int64_t>{int64_t(MovieFinishReason::PlaybackEnded)});
    // The film's end stopped the sound, and the output closes its file once idle.
    AudioPlayer::resetForTesting();
    mediatest::Wav wav;
    ASSERT_TRUE(mediatest::readWav(out, wav));
    const auto segments = mediatest::soundSegments(wav.samples, kLoud, size_t(wav.rate / 100));
    ASSERT_FALSE(segments.empty());
    const auto& tone = segments.front();
    EXPECT_NEAR(mediatest::zeroCrossingHz(wav.samples, tone.begin, tone.end, wav.rate), 440, 10);
}

}  // namespace
}  // namespace platform::uitest
