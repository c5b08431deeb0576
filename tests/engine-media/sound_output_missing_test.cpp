// A machine whose sound output cannot open (here: ALSA without a card).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "audio_support.h"
#include "engine/decoder/BwAudio.h"
#include "engine/quillon.h"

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

// The same through the engine's interface, as the live view calls it.
TEST(SoundOutputMissing, PlaySoundAnswersFailureThroughTheInterface) {
    ASSERT_TRUE(kNoCard);
    ASSERT_EQ(Quillon_Init(), 0);
    Quillon_OpenParam param{};
    std::snprintf(param.sn, sizeof param.sn, "%s", "SN-no-card");
    const Quillon_Handle handle = Quillon_Open(&param);
    ASSERT_NE(handle, 0);

    testing::internal::CaptureStdout();
    EXPECT_EQ(Quillon_PlaySound(handle), QUILLON_ERR_FAILED);
    EXPECT_EQ(Quillon_PlaySound(handle), QUILLON_ERR_FAILED) << "a second try fails the same way";
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "Quillon_PlaySound\nAudioManager BwAudioCreateSL  fail\n"
              "Quillon_PlaySound\nAudioManager BwAudioCreateSL  fail\n");
    EXPECT_EQ(Quillon_StopSound(handle), 0);
    EXPECT_EQ(Quillon_Close(handle), 0);
}

}  // namespace
