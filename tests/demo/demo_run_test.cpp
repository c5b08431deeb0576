// The demo, shortened, run as a person runs it: every step is done and said, and the files
// it names are real: an MP4 with H.264 and AAC of the clip's length, snapshots that decode,
// a QR code that zbar reads and a WAV that decodes, as the modem's, to the same payload.
// One run serves every check, so the checks are parts of one test.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/paths.h"
#include "platform/ui/image.h"
#include "tests/demo/run_okavo.h"
#include "tests/pairing-modem/wave_decoder.h"
#include "tests/support/temp_dir.h"

namespace {

using demotest::commandOutput;
using Rows = std::map<std::string, std::string>;

std::filesystem::path fileOf(const Rows& rows, const std::string& label) {
    auto it = rows.find(label);
    return it == rows.end() ? std::filesystem::path() : std::filesystem::path(it->second);
}

void checkSteps(const demotest::RunResult& run, const Rows& rows) {
    const std::string& out = run.out;
    size_t at = 0;
    for (const char* step : {"[1/6]",
                             "launched through OVAppDelegate",
                             "the tab bar replaced the login screen",
                             "push channel bound",
                             "[2/6]",
                             "OKV-SIM-0001",
                             "online",
                             "OKV-SIM-0002",
                             "offline",
                             "[3/6]",
                             "sound on",
                             "first picture after",
                             "hears a 1000 Hz tone",
                             "snapshot:",
                             "clip:",
                             "[4/6]",
                             "arrived over the push channel",
                             "[5/6]",
                             "read back with zbar",
                             "[6/6]",
                             "back on its login screen",
                             "push channel closed",
                             "time to first picture"}) {
        const size_t found = out.find(step, at);
        ASSERT_NE(found, std::string::npos) << "missing, or out of order: " << step << "\n" << out;
        at = found;
    }
    for (const char* row : {"time to first picture", "frames shown", "dropped frames",
                            "average bitrate", "CPU used", "log", "console"}) {
        EXPECT_TRUE(rows.count(row)) << row << "\n" << out;
    }
    EXPECT_EQ(rows.at("dropped frames"), "0");
    EXPECT_GT(std::atoi(rows.at("frames shown").c_str()), 20);
    EXPECT_GT(std::atoi(rows.at("average bitrate").c_str()), 0);
    // The engine's and the app's diagnostics stay out of the steps, and nothing went wrong.
    EXPECT_EQ(out.find("Quillon_Open"), std::string::npos);
    EXPECT_TRUE(run.err.empty()) << run.err;
}

void checkClip(const std::filesystem::path& clip, double recordedSeconds) {
    ASSERT_TRUE(std::filesystem::exists(clip)) << clip;
    const std::string probe = commandOutput(
        "ffprobe -v error -show_entries stream=codec_name:format=duration -of default=nw=1 '" +
        clip.string() + "'");
    ASSERT_FALSE(probe.empty()) << "ffprobe could not read " << clip;
    EXPECT_NE(probe.find("codec_name=h264"), std::string::npos) << probe;
    EXPECT_NE(probe.find("codec_name=aac"), std::string::npos) << probe;
    const size_t d = probe.find("duration=");
    ASSERT_NE(d, std::string::npos) << probe;
    // The clip also holds the pre-roll back to the last key frame: up to one key-frame
    // interval (1 s from the simulated relay) ahead of the recorded time.
    const double seconds = std::atof(probe.c_str() + d + 9);
    EXPECT_GE(seconds, recordedSeconds - 0.4) << probe;
    EXPECT_LE(seconds, recordedSeconds + 1.0 + 0.4) << probe;
}

void checkPairing(const std::filesystem::path& png, const std::filesystem::path& wav) {
    const std::string qr = commandOutput("zbarimg --raw -q '" + png.string() + "' 2>/dev/null");
    ASSERT_FALSE(qr.empty()) << "zbarimg read nothing from " << png;
    const std::string encrypted = qr.substr(0, qr.find_last_not_of("\r\n") + 1);
    std::optional<std::string> payload = wavetest::decryptPayload(encrypted);
    ASSERT_TRUE(payload) << encrypted;
    EXPECT_EQ(payload->rfind("WIFI:S:HomeNet;P:correct-horse-42;TS:", 0), 0u) << *payload;
    EXPECT_NE(payload->find(";Q:20150601;;"), std::string::npos) << *payload;

    const wavetest::WaveDecode wave = wavetest::decodeWave(wavetest::readFile(wav.string()));
    ASSERT_TRUE(wave.ok) << wave.error;
    ASSERT_TRUE(wave.text);
    EXPECT_EQ(*wave.text, encrypted);
}

TEST(DemoRunTest, ShortDemoDoesEveryStepAndWritesRealFiles) {
    platform::testsupport::TempDir data("okavo-demo-data");
    platform::testsupport::TempDir home("okavo-demo-home");
    const demotest::RunResult run =
        demotest::runOkavo({"demo", "--short", "--home", home.path().string(), "--pictures",
                            (data.path() / "screens").string()},
                           data.path(), 90);
    ASSERT_FALSE(run.hung) << "the demo did not end within 90 s\n" << run.out;
    ASSERT_EQ(run.exitCode, 0) << run.out << "\n"
                               << run.err << "\nconsole:\n"
                               << commandOutput("tail -n 60 '" +
                                                (home.path() / "console.txt").string() + "'");
    const Rows rows = demotest::tableRows(run.out);

    {
        SCOPED_TRACE("steps and table");
        checkSteps(run, rows);
    }
    {
        SCOPED_TRACE("clip");
        checkClip(fileOf(rows, "clip (MP4)"), 2.5);  // the short run records 2.5 s
    }
    for (const char* label : {"snapshot (BMP)", "snapshot (JPEG)"}) {
        SCOPED_TRACE(label);
        platform::ImagePtr image = platform::Image::fromFile(fileOf(rows, label));
        ASSERT_TRUE(image) << fileOf(rows, label);
        EXPECT_EQ(image->pixelWidth(), 640);
        EXPECT_EQ(image->pixelHeight(), 360);
    }
    {
        SCOPED_TRACE("pictures of the screens");
        std::vector<std::optional<std::vector<uint8_t>>> pictures;
        for (const char* label : {"screen: login", "screen: logged-in", "screen: logged-out"}) {
            platform::ImagePtr shot = platform::Image::fromFile(fileOf(rows, label));
            ASSERT_TRUE(shot) << label;
            EXPECT_EQ(shot->pixelWidth(), 750) << label;  // the screen profile's pixels
            EXPECT_EQ(shot->pixelHeight(), 1334) << label;
            pictures.push_back(platform::readFileBytes(fileOf(rows, label)));
        }
        EXPECT_NE(pictures[0], pictures[1]);  // the tab bar replaced the login screen
    }
    {
        SCOPED_TRACE("pairing");
        checkPairing(fileOf(rows, "pairing QR code (PNG)"), fileOf(rows, "pairing sound (WAV)"));
    }
}

}  // namespace
