// A machine whose sound output cannot open (here: ALSA without a card).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "audio_support.h"
#include "engine/decoder/BwAudio.h"

using namespace mediatest;

namespace {

const bool kNoCard = setenv("ALSOFT_DRIVERS", "alsa", 1) == 0;

TEST(SoundOutputMissing, PlaySoundFailsAndPacketsGoUndecoded) {
    ASSERT_TRUE(kNoCard);
    AvSyncManager sync;
    AudioManager audio(sync);
    ASSERT_TRUE(audio.init());

    testing::internal::CaptureStdout();
    EXPECT_EQ(audio.startSound(), -1001);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "AudioManager BwAudioCreateSL  fail\n");
    EXPECT_FALSE(audio.isOutputOpen());
    EXPECT_FALSE(audio.isPlaying());

    auto packets = opusTone(1000, 8000, 200);
    for (auto& p : packets) audio.pushAudio(audioPacket(p, 5000));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (audio.count() > 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(audio.count(), 0u);
    EXPECT_EQ(audio.decodedPackets(), 0u);

    EXPECT_EQ(audio.stopSound(), 0);
    EXPECT_EQ(BwAudioStartSL(), -1);
    const uint8_t pcm[4] = {};
    EXPECT_EQ(BwAudioWriteSL(pcm, sizeof pcm), -1);
    EXPECT_EQ(BwAudioQueuedMs(), 0);
}

}  // namespace
