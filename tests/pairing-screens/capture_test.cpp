// What the send screen really plays. OpenAL writes its mix to a WAV file here (its wave
// backend, set before anything opens a sound device, hence a program of its own), and the
// modem decoder of the tests reads the pairing payload back out of that recording.

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "app/pairing/ov_scan_qr_view_controller.h"
#include "app/pairing/ov_tool_qr_code.h"
#include "sim/pairing/wave_decoder.h"
#include "tests/pairing-screens/pairing_fixture.h"

namespace {

using pairingtest::PairingTest;

// The samples of a 16-bit PCM WAV file, found through its chunks.
std::vector<int16_t> wavSamples(const std::vector<uint8_t>& b, int* rate, int* channels) {
    auto le32 = [&](size_t at) {
        return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
               uint32_t(b[at + 3]) << 24;
    };
    std::vector<int16_t> out;
    size_t at = 12;
    while (at + 8 <= b.size()) {
        const std::string id(b.begin() + long(at), b.begin() + long(at) + 4);
        const size_t size = std::min<size_t>(le32(at + 4), b.size() - at - 8);
        if (id == "fmt " && size >= 16) {
            *channels = b[at + 10] | b[at + 11] << 8;
            *rate = int(le32(at + 12));
        } else if (id == "data") {
            for (size_t i = at + 8; i + 1 < at + 8 + size; i += 2) {
                out.push_back(int16_t(b[i] | b[i + 1] << 8));
            }
            break;
        }
        at += 8 + size + (size & 1);
    }
    return out;
}

class SoundCaptureTest : public PairingTest {
  protected:
    void SetUp() override {
        capture_ = std::filesystem::temp_directory_path() /
                   ("okavo-capture-" + std::to_string(::getpid()) + ".wav");
        conf_ = capture_;
        conf_.replace_extension(".conf");
        std::ofstream(conf_) << "[general]\nfrequency = 44100\nchannels = mono\n"
                                "sample-type = int16\ndither = false\noutput-limiter = false\n"
                                "[wave]\nfile = "
                             << capture_.string() << "\n";
        ::setenv("ALSOFT_CONF", conf_.c_str(), 1);
        ::setenv("ALSOFT_DRIVERS", "wave", 1);
        PairingTest::SetUp();
    }
    void TearDown() override {
        PairingTest::TearDown();
        std::filesystem::remove(capture_);
        std::filesystem::remove(conf_);
    }
    std::filesystem::path capture_, conf_;
};

TEST_F(SoundCaptureTest, TheRecordedPayloadSoundDecodesToTheNetwork) {
    auto send =
        OVScanQRViewController::initWithSSID("HomeNet", "abcdefgh", 1433116800, "qid-1", true);
    push(send);
    // The shipped prompts, in their own time, lead to the send button.
    ASSERT_TRUE(promptEnds());
    driver.advance(1.0);
    ASSERT_TRUE(promptEnds());
    ASSERT_TRUE(send->outlets().soundBut->isEnabled());

    ASSERT_TRUE(driver.tap(send->outlets().soundBut.get()));
    auto player = send->avAudioPlayer();
    ASSERT_TRUE(player && player->isPlaying());
    ASSERT_TRUE(platform::mainQueue().runUntil([&] { return !player->isPlaying(); }, 30));
    driver.advance(0.7);
    EXPECT_TRUE(send->stepOutlets().nextButton->isEnabled());

    // The output closes once nothing plays, so the recording is whole; it holds the payload
    // alone, after the mixer's first quiet moment.
    const auto original = wavetest::readFile(OVToolQRCode::soundWavePath("HomeNet").string());
    int rate = 0, channels = 0;
    const auto heard = wavSamples(wavetest::readFile(capture_.string()), &rate, &channels);
    ASSERT_EQ(rate, 44100);
    ASSERT_EQ(channels, 1);
    const auto sent = wavetest::pcmSamples(original);
    size_t start = 0;
    while (start < heard.size() && heard[start] == 0) ++start;
    ASSERT_GE(heard.size(), start + sent.size()) << "the recording is shorter than the sound";
    auto replayed = original;
    wavetest::setPcmSamples(replayed,
                            std::vector<int16_t>(heard.begin() + long(start),
                                                 heard.begin() + long(start + sent.size())));
    const auto decoded = wavetest::decodeWave(replayed);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    ASSERT_TRUE(decoded.text);
    EXPECT_EQ(wavetest::decryptPayload(*decoded.text),
              "WIFI:S:HomeNet;P:abcdefgh;TS:1433116800;Q:qid-1;;");
}

}  // namespace
