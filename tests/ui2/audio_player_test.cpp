// The sound-file player: the shipped prompts decode, a bad file is refused with its name,
// and a sound takes its real time on OpenAL's null device.
#include <chrono>

#include <gtest/gtest.h>

#include "platform/foundation/paths.h"
#include "platform/media/audio_player.h"
#include "platform/ui/resources.h"
#include "tests/support/app_test.h"
#include "tests/support/wav_bytes.h"

namespace platform {
namespace {

class AudioPlayerTest : public testsupport::AppTest {};

TEST_F(AudioPlayerTest, ShippedPromptsDecode) {
    for (const char* name :
         {"greed.mp3", "reset.mp3", "sound1.mp3", "sound2.mp3", "code.mp3", "photo.mp3"}) {
        SCOPED_TRACE(name);
        PcmSound sound;
        std::string error;
        ASSERT_TRUE(decodeSoundFile(Resources::directory() / name, sound, &error)) << error;
        EXPECT_EQ(sound.channels, 1);
        EXPECT_EQ(sound.rate, 22050);
        // A click is short, a spoken prompt a few seconds.
        const bool click = std::string(name) == "photo.mp3";
        EXPECT_GT(sound.duration(), click ? 0.05 : 1.0);
        EXPECT_LT(sound.duration(), click ? 0.5 : 8.0);
    }
}

TEST_F(AudioPlayerTest, WhatIsNotASoundIsRefusedWithItsName) {
    struct Case {
        const char* name;
        std::string bytes;  // empty: no file
    };
    const Case cases[] = {
        {"missing.mp3", ""},
        {"short.wav", " "},
        {"text.mp3", "this is not a sound at all, only words"},
        {"cut.wav", std::string("RIFF\x24\0\0\0WAVEfmt ", 16)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = home() / c.name;
        if (!c.bytes.empty()) {
            ASSERT_TRUE(writeFileAtomically(path, c.bytes));
        }
        std::string error;
        EXPECT_EQ(AudioPlayer::initWithContentsOfURL(path, &error), nullptr);
        EXPECT_NE(error.find(c.name), std::string::npos) << error;
    }
}

// Silent MPEG-2 Layer III frames at 16 kbps: 576 samples each, 72 bytes at 16000 Hz and 48
// at 24000 Hz. Joined, they make a file whose channels or rate change from frame to frame.
struct Mp3Frame {
    bool mono;
    int rate;  // 16000 or 24000
};
std::string mp3Of(std::initializer_list<Mp3Frame> frames) {
    std::string b;
    for (const auto& f : frames) {
        std::string frame(f.rate == 16000 ? 72 : 48, '\0');
        frame[0] = '\xFF';
        frame[1] = '\xF3';                             // MPEG-2, Layer III, no CRC
        frame[2] = f.rate == 16000 ? '\x28' : '\x24';  // 16 kbps; 16000 or 24000 Hz
        frame[3] = f.mono ? '\xC0' : '\x00';
        b += frame;
    }
    return b;
}

TEST_F(AudioPlayerTest, FramesThatChangeChannelsOrRateKeepTheFirstFramesFormat) {
    struct Case {
        const char* name;
        std::string bytes;
        int channels;
        int rate;
        size_t least, most;  // samples per channel
    };
    const Case cases[] = {
        {"stereo_then_mono.mp3", mp3Of({{false, 16000}, {false, 16000}, {true, 16000}}), 2, 16000,
         3 * 576, 3 * 576},
        {"mono_then_stereo.mp3", mp3Of({{true, 16000}, {true, 16000}, {false, 16000}}), 1, 16000,
         3 * 576, 3 * 576},
        // 576 samples at 24000 Hz are 384 at 16000 (the decoder may still report the first
        // frame after the change at the old rate).
        {"rate_change.mp3", mp3Of({{true, 16000}, {true, 16000}, {true, 24000}, {true, 24000}}), 1,
         16000, 2 * 576 + 2 * 384 - 4, 3 * 576 + 384 + 4},
    };
    ASSERT_EQ(cases[0].bytes.size(), 216u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = home() / c.name;
        ASSERT_TRUE(writeFileAtomically(path, c.bytes));
        PcmSound sound;
        std::string error;
        ASSERT_TRUE(decodeSoundFile(path, sound, &error)) << error;
        EXPECT_EQ(sound.channels, c.channels);
        EXPECT_EQ(sound.rate, c.rate);
        ASSERT_EQ(sound.samples.size() % size_t(c.channels), 0u);
        const size_t frames = sound.samples.size() / size_t(c.channels);
        EXPECT_GE(frames, c.least);
        EXPECT_LE(frames, c.most);
    }
}

class EndLog : public AudioPlayerDelegate {
  public:
    void audioPlayerDidFinishPlaying(AudioPlayer&, bool ok) override { ends.push_back(ok); }
    std::vector<bool> ends;
};

// 16-bit mono WAV of a quiet tone.
std::string toneWav(double seconds, int rate = 16000) {
    return ::testsupport::monoWav16(rate, uint32_t(seconds * rate),
                                    [](uint32_t i) { return int16_t((i % 40) * 100 - 2000); });
}

TEST_F(AudioPlayerTest, ASoundTakesItsTimeAndAStoppedOneSaysNothing) {
    ASSERT_TRUE(writeFileAtomically(home() / "tone.wav", toneWav(0.4)));
    std::string error;
    auto player = AudioPlayer::initWithContentsOfURL(home() / "tone.wav", &error);
    ASSERT_TRUE(player) << error;
    EXPECT_DOUBLE_EQ(player->duration(), 0.4);
    auto log = std::make_shared<EndLog>();
    player->setDelegate(log);

    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(player->play());
    EXPECT_TRUE(player->isPlaying());
    ASSERT_TRUE(runUntil([&] { return !log->ends.empty(); }));
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    // Never sooner than the sound lasts: the null device mixes at real speed.
    EXPECT_GE(took.count(), 0.35);
    EXPECT_EQ(log->ends, std::vector<bool>{true});
    EXPECT_FALSE(player->isPlaying());

    // Played again and stopped: no end is reported, now or later.
    ASSERT_TRUE(player->play());
    player->stop();
    EXPECT_FALSE(player->isPlaying());
    runUntil([] { return false; }, 0.6);
    EXPECT_EQ(log->ends, std::vector<bool>{true});

    // A player dropped while it plays stops too: its delegate hears nothing.
    ASSERT_TRUE(player->play());
    player.reset();
    runUntil([] { return false; }, 0.6);
    EXPECT_EQ(log->ends, std::vector<bool>{true});
}

}  // namespace
}  // namespace platform
