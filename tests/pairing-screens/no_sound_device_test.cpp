// A phone whose sound device cannot open (here: ALSA without a card). OpenAL picks its
// backend when it first starts, hence a program of its own. Neither the spoken prompts nor the
// pairing sound can be heard: the screen goes on without the prompts, and it tells the user
// that the sound, which was made, could not be played, instead of claiming it was sent.

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "app/pairing/ov_scan_qr_view_controller.h"
#include "app/pairing/ov_tool_qr_code.h"
#include "tests/pairing-screens/pairing_fixture.h"

namespace {

const bool kNoCard = ::setenv("ALSOFT_DRIVERS", "alsa", 1) == 0;

using pairingtest::PairingTest;

class NoSoundDeviceTest : public PairingTest {};

TEST_F(NoSoundDeviceTest, ThePromptsAreSkippedAndThePairingSoundIsReportedNotSent) {
    ASSERT_TRUE(kNoCard);
    auto send = push(
        OVScanQRViewController::initWithSSID("HomeNet", "abcdefgh", 1433116800, "qid-1", true));
    const auto& o = send->outlets();
    // Neither prompt can be heard; each ends not successfully and the screen goes on.
    ASSERT_TRUE(platform::mainQueue().runUntil([&] { return o.soundBut->isEnabled(); }, 15));
    auto prompt = OVAudioPlayerWrapper::shareInstance().player();
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->url().filename(), "sound2.mp3");
    EXPECT_TRUE(prompt->failedToPlay());
    driver.advance(1.0);
    EXPECT_EQ(o.titleLabel1->text(), "让摄像机连上WiFi无线网");

    // The pairing sound cannot be heard either: the user is told it was not played (it was
    // made: its file is there), nothing reads as sent, and the screen is as before the press.
    ASSERT_TRUE(driver.tap(o.soundBut.get()));
    auto player = send->avAudioPlayer();
    ASSERT_TRUE(player);
    EXPECT_TRUE(std::filesystem::is_regular_file(OVToolQRCode::soundWavePath("HomeNet")));
    ASSERT_TRUE(platform::mainQueue().runUntil([&] { return !player->isPlaying(); }, 15));
    EXPECT_TRUE(player->failedToPlay());
    driver.advance(0.7);
    EXPECT_EQ(toast(), "声波播放失败");
    EXPECT_EQ(o.titleLabel0->text(), "点击发送声波按钮");
    EXPECT_EQ(o.titleLabel1->text(), "让摄像机连上WiFi无线网");
    EXPECT_EQ(driver.find("发送完毕，等待摄像机发出"), nullptr);
    EXPECT_FALSE(send->stepOutlets().nextButton->isEnabled());
    EXPECT_TRUE(send->view()->isUserInteractionEnabled());
    EXPECT_TRUE(o.soundBut->isEnabled());
    EXPECT_FALSE(o.soundBut->isSelected());
    picture("NoSoundDevice");

    // Every press says so again; the style switch still shows from the third one.
    for (int press = 2; press <= 3; ++press) {
        driver.advance(2.1);
        ASSERT_TRUE(driver.tap(o.soundBut.get())) << press;
        player = send->avAudioPlayer();
        ASSERT_TRUE(platform::mainQueue().runUntil([&] { return !player->isPlaying(); }, 15));
        driver.advance(0.7);
        EXPECT_EQ(toast(), "声波播放失败") << press;
        EXPECT_FALSE(send->stepOutlets().nextButton->isEnabled()) << press;
    }
    EXPECT_EQ(o.switchView->alpha(), 1);
}

}  // namespace
