#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "app/store/aes_on_openssl.h"
#include "app/pairing/ov_tool_qr_code.h"
#include "platform/foundation/paths.h"
#include "sim/pairing/wave_decoder.h"
#include "tests/pairing/payload_fields.h"
#include "tests/support/app_test.h"

namespace {

namespace fs = std::filesystem;

constexpr int64_t kTs = 1433145600;

class PairingPayloadTest : public platform::testsupport::AppTest {
  protected:
    std::string encrypted(const std::string& ssid, const std::string& password,
                          const std::string& qid) {
        return AESonOpenSSL::aesEncrypt(
                   std::string_view(OVToolQRCode::payloadText(ssid, password, kTs, qid)))
            .value_or("");
    }
};

TEST_F(PairingPayloadTest, ValuesGoInUnchanged) {
    EXPECT_EQ(OVToolQRCode::payloadText("a;b:c", " p;:w ", kTs, "1234"),
              "WIFI:S:a;b:c;P: p;:w ;TS:1433145600;Q:1234;;");
    EXPECT_EQ(OVToolQRCode::payloadText("", "", -5, ""), "WIFI:S:;P:;TS:-5;Q:;;");
}

TEST_F(PairingPayloadTest, CipherLengthsFollowThePadding) {
    struct Case {
        size_t payloadBytes;
        size_t base64Chars;
    } cases[] = {{32, 64}, {47, 64}, {48, 88}, {111, 152}, {112, 172}};
    for (const auto& c : cases) {
        const std::string ssid(c.payloadBytes - 29, 'n');  // 19 fixed + 10 timestamp digits
        const std::string payload = OVToolQRCode::payloadText(ssid, "", kTs, "");
        ASSERT_EQ(payload.size(), c.payloadBytes);
        const std::string text = encrypted(ssid, "", "");
        EXPECT_EQ(text.size(), c.base64Chars) << c.payloadBytes;
        EXPECT_EQ(wavetest::decryptPayload(text), payload);
    }
}

TEST_F(PairingPayloadTest, SoundFileSitsBesideTheCachesFolder) {
    const fs::path library = platform::AppHome::library();
    EXPECT_EQ(OVToolQRCode::soundWavePath("HomeNet"), library / "CachesHomeNet.wav");

    // Names from outside cannot climb out of the folder or into a subfolder.
    for (const char* ssid : {"../../outside", "a/b", "..", "."}) {
        const fs::path path = OVToolQRCode::soundWavePath(ssid);
        EXPECT_EQ(path.parent_path(), library) << ssid;
        EXPECT_EQ(path.filename().string().rfind("Caches", 0), 0u) << ssid;
    }

    fs::remove_all(platform::AppHome::caches());
    OVToolQRCode::generateSoundWaveSSID("HomeNet", "password", kTs, "42");
    EXPECT_TRUE(fs::is_regular_file(library / "CachesHomeNet.wav"));
    EXPECT_TRUE(fs::is_directory(library / "Caches"));
    EXPECT_FALSE(fs::exists(library / "Caches" / "HomeNet.wav"));

    OVToolQRCode::generateSoundWaveSSID("a/b", "password", kTs, "42");
    EXPECT_TRUE(fs::is_regular_file(OVToolQRCode::soundWavePath("a/b")));
}

// The decoder hears the WAV, undoes the modem and the cipher, and finds every field again.
TEST_F(PairingPayloadTest, SoundCarriesThePayload) {
    struct Case {
        std::string ssid, password, qid;
    };
    std::vector<Case> cases = {
        {"Home;Net:5G", "pa;ss:word;;", "2783460117"},
        {"\xE6\x88\x91\xE7\x9A\x84\xE5\xAE\xB6\xE7\xBD\x91\xE7\xBB\x9C", "12345678", "1"},
        {"", "", ""},
        // The longest accepted payload: 111 bytes.
        {std::string(30, 'S'), std::string(40, 'p'), std::string(12, '9')},
    };
    std::mt19937 rng(20150601);
    for (int i = 0; i < 6; ++i) {
        auto randomText = [&](size_t maxLen) {
            std::string s;
            const size_t len = 1 + rng() % maxLen;
            for (size_t k = 0; k < len; ++k) s += static_cast<char>(' ' + rng() % 95);
            return s;
        };
        cases.push_back({randomText(32), randomText(30), std::to_string(rng())});
    }

    for (const auto& c : cases) {
        SCOPED_TRACE(c.ssid);
        OVToolQRCode::generateSoundWaveSSID(c.ssid, c.password, kTs, c.qid);
        const auto file = wavetest::readFile(OVToolQRCode::soundWavePath(c.ssid).string());
        const auto decoded = wavetest::decodeWave(file);
        ASSERT_TRUE(decoded.ok) << decoded.error;
        ASSERT_TRUE(decoded.text);
        const auto plain = wavetest::decryptPayload(*decoded.text);
        ASSERT_TRUE(plain);
        expectPayloadFields(*plain, c.ssid, c.password, kTs, c.qid);
    }
}

TEST_F(PairingPayloadTest, PayloadPastTheModemLimitLeavesNoFile) {
    const std::string ssid = "HomeNet";
    const fs::path path = OVToolQRCode::soundWavePath(ssid);
    // 111 bytes: written.
    OVToolQRCode::generateSoundWaveSSID(ssid, std::string(63, 'p'), kTs, std::string(12, '1'));
    ASSERT_TRUE(fs::exists(path));
    // 112 bytes: refused, and the older sound of this network is gone.
    OVToolQRCode::generateSoundWaveSSID(ssid, std::string(64, 'p'), kTs, std::string(12, '1'));
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(PairingPayloadTest, PasswordStaysOutOfTheLog) {
    OVToolQRCode::generateQRCodeImageSSID("HomeNet", "s3cret-pass", kTs, "42", {200, 200});
    EXPECT_TRUE(consoleCapture().contains("WIFI:S:HomeNet;P:<redacted>;TS:1433145600;Q:42;;"));
    OVToolQRCode::generateSoundWaveSSID("HomeNet", "s3cret-pass", kTs, "42");
    EXPECT_EQ(consoleCapture().count("WIFI:"), 1u);
    EXPECT_FALSE(consoleCapture().contains("s3cret-pass"));
}

}  // namespace
