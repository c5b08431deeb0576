// The demo, shortened, run as a person runs it: every road it walks is done and said on the
// app's screens, the closing table holds the figures, the files it names are real (a clip
// in the album with H.264 and AAC of the clip's length, a snapshot that decodes), and the
// gallery holds a picture of every screen it showed, each named by its index.html. A road
// broken on purpose is reported as failed, by name, the walk goes on, and the run ends 1.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "platform/foundation/paths.h"
#include "platform/ui/image.h"
#include "sim/pairing/wave_decoder.h"
#include "tests/demo/run_okavo.h"
#include "tests/support/own_network.h"
#include "tests/support/temp_dir.h"

namespace {

using demotest::commandOutput;
using Rows = std::map<std::string, std::string>;

std::filesystem::path fileOf(const Rows& rows, const std::string& label) {
    auto it = rows.find(label);
    return it == rows.end() ? std::filesystem::path() : std::filesystem::path(it->second);
}

std::string logsOf(const demotest::RunResult& run, const std::filesystem::path& home) {
    return run.out + "\n" + run.err + "\nconsole:\n" +
           commandOutput("tail -n 60 '" + (home / "console.txt").string() + "'");
}

void expectInOrder(const std::string& out, const std::vector<std::string>& fragments) {
    size_t at = 0;
    for (const std::string& fragment : fragments) {
        const size_t found = out.find(fragment, at);
        ASSERT_NE(found, std::string::npos) << "missing, or out of order: " << fragment << "\n"
                                            << out;
        at = found;
    }
}

void checkSteps(const demotest::RunResult& run, const Rows& rows) {
    expectInOrder(run.out, {"a second account to share with: 13900139000, password okavo-demo-2",
                            "the chat app's outbox: ",
                            "[1/13] Sign in on the login screen",
                            "the tab bar replaced the login screen; the push channel is bound",
                            "[2/13] The camera list",
                            "2 cameras in the manager's order: Living room, Garage (offline)",
                            "[3/13] Live view",
                            "first picture",
                            "sound on",
                            "hears a 1000 Hz tone",
                            "two snapshots saved to the album",
                            "the clip is in the album",
                            "the row shows the last picture as its cover",
                            "[4/13] Album",
                            "the two snapshots and the clip under today",
                            "shares the snapshot with the chat app",
                            "the clip opens in the movie player",
                            "[5/13] Camera settings: rename",
                            "renamed the camera \"Study\"; the service stores it",
                            "firmware check",
                            "[6/13] Camera settings: volume",
                            "one drag of the volume slider sent one command: sound 30",
                            "[7/13] Pairing a new camera by sound and by QR code",
                            "the spoken prompts played through the audio player",
                            "the camera heard the sound",
                            "the service bound OKV-SIM-0101 to the account",
                            "named \"Hall\"; the list shows 3 cameras",
                            "the camera read the code",
                            "the service bound OKV-SIM-0102 to the account",
                            "named \"Balcony\"; the list shows 4 cameras",
                            "[8/13] Sharing with a second account through the chat app",
                            "the invitation is in the chat app's outbox",
                            "the second account accepted",
                            "the member's card shows Friend's picture from the picture host",
                            "the owner ended the share",
                            "[9/13] Publish the camera",
                            "the agreement page loaded \"摄像机开放协议\" from the web host",
                            "the discover tab lists it first",
                            "withdrew the publication",
                            "[10/13] Alarm events",
                            "the account's events: 20, pulled up: 40",
                            "the event's picture opens full screen (320 px wide)",
                            "the camera's own list: 50 events",
                            "[11/13] Gesture lock",
                            "the pattern is set; the switch is on",
                            "logged out and started the app again",
                            "a wrong one was refused, the right one unlocked",
                            "[12/13] The More page",
                            "feedback sent",
                            "version check",
                            "[13/13] Log out",
                            "no push connection is left",
                            "time to first picture",
                            "demo done after"});
    EXPECT_EQ(run.out.find("FAILED"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("skipped"), std::string::npos) << run.out;
    for (const char* row :
         {"time to first picture", "frames shown", "dropped frames", "average bitrate",
          "screens shown", "CPU of the app", "CPU of the servers", "peak memory of the app", "log",
          "console", "gallery", "QR image", "modem WAV"}) {
        EXPECT_TRUE(rows.count(row)) << row << "\n" << run.out;
    }
    // How many decoded pictures a busy machine replaces before they are shown depends on its
    // speed (a sanitizer build under load drops more than it shows): the figure is only reported.
    const std::string& dropped = rows.at("dropped frames");
    ASSERT_FALSE(dropped.empty());
    EXPECT_EQ(dropped.find_first_not_of("0123456789"), std::string::npos) << dropped;
    // The short run plays 1.5 s, talks, snaps and records 3.3 s at 15 pictures a second.
    EXPECT_GT(std::atoi(rows.at("frames shown").c_str()), 50);
    // The camera sends 15 a second by default; nothing shows more.
    const std::string& shown = rows.at("frames shown");
    ASSERT_NE(shown.find('('), std::string::npos) << shown;
    EXPECT_LE(std::atof(shown.c_str() + shown.find('(') + 1), 15.5) << shown;
    EXPECT_GT(std::atoi(rows.at("average bitrate").c_str()), 0);
    EXPECT_GT(std::atof(rows.at("CPU of the app").c_str()), 0);
    // The engine's and the app's diagnostics stay out of the steps, and nothing went wrong.
    EXPECT_EQ(run.out.find("Quillon_Open"), std::string::npos);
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

// The pairing files carry the network: zbar reads the QR image, the tests' modem decoder
// hears the WAV, and both hold the encrypted payload with the network's name.
void checkPairingFiles(const std::filesystem::path& qr, const std::filesystem::path& wav) {
    ASSERT_TRUE(std::filesystem::exists(qr)) << qr;
    std::string code = commandOutput("zbarimg --quiet --raw '" + qr.string() + "'");
    while (!code.empty() && (code.back() == '\n' || code.back() == '\r')) code.pop_back();
    ASSERT_FALSE(code.empty()) << "zbar reads no code in " << qr;
    const auto inCode = wavetest::decryptPayload(code);
    ASSERT_TRUE(inCode) << code;
    EXPECT_EQ(inCode->rfind("WIFI:S:HomeNet;P:correct-horse-42;TS:", 0), 0u) << *inCode;

    ASSERT_TRUE(std::filesystem::exists(wav)) << wav;
    const auto heard = wavetest::decodeWave(wavetest::readFile(wav.string()));
    ASSERT_TRUE(heard.ok && heard.text) << heard.error;
    const auto inSound = wavetest::decryptPayload(*heard.text);
    ASSERT_TRUE(inSound) << *heard.text;
    EXPECT_EQ(inSound->rfind("WIFI:S:HomeNet;P:correct-horse-42;TS:", 0), 0u) << *inSound;
}

// The index has a card for each step, numbered as the run numbers its steps ([3/13] is
// the card of step 3), holding that step's pictures in road order; every picture of the
// folder has its place on a card, and no two pictures are the same.
void checkGallery(const std::filesystem::path& index, const std::string& out) {
    ASSERT_TRUE(std::filesystem::exists(index)) << index;
    EXPECT_NE(out.find("the screens it showed: " + index.string()), std::string::npos) << out;
    std::ifstream in(index);
    const std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::regex section(
        "<section class=\"step\" id=\"step-(\\d+)\">\\n<h2>\\[(\\d+)/13\\] "
        "([^<]+)</h2>\\n<div class=\"pictures\">\\n((?:<figure>.*\\n)+)</div>");
    const std::regex figure(
        "<figure><img src=\"([^\"]+)\" alt=\"([^\"]+)\"><figcaption><div "
        "class=\"screen\">[^<]*</div><div class=\"action\">([^<]+)</div>");
    std::vector<std::string> files;
    std::set<std::string> screens;
    std::set<std::string> contents;
    int lastStep = 0;
    for (auto it = std::sregex_iterator(html.begin(), html.end(), section);
         it != std::sregex_iterator(); ++it) {
        const std::smatch& m = *it;
        const int step = std::stoi(m[1].str());
        SCOPED_TRACE("step " + m[1].str());
        EXPECT_EQ(std::stoi(m[2].str()), step);
        EXPECT_GT(step, lastStep) << "cards in step order, one a step";
        lastStep = step;
        // Titles such as "the account's" come escaped.
        const std::string title = std::regex_replace(
            std::regex_replace(m[3].str(), std::regex("&#39;"), "'"), std::regex("&amp;"), "&");
        EXPECT_NE(out.find("[" + m[2].str() + "/13] " + title), std::string::npos)
            << "the card's title is not the step the run said: " << title;
        char prefix[8];
        std::snprintf(prefix, sizeof prefix, "%02d-", step);
        const std::string pictures = m[4].str();
        for (auto f = std::sregex_iterator(pictures.begin(), pictures.end(), figure);
             f != std::sregex_iterator(); ++f) {
            const std::string file = (*f)[1].str();
            SCOPED_TRACE(file);
            EXPECT_EQ(file.rfind(prefix, 0), 0u) << "a picture of step " << step;
            EXPECT_FALSE((*f)[3].str().empty());
            const std::filesystem::path path = index.parent_path() / file;
            platform::ImagePtr picture = platform::Image::fromFile(path);
            ASSERT_TRUE(picture) << "the picture does not load";
            EXPECT_EQ(picture->pixelWidth(), 750);  // the screen profile's pixels
            EXPECT_EQ(picture->pixelHeight(), 1334);
            std::ifstream bytes(path, std::ios::binary);
            EXPECT_TRUE(contents
                            .insert(std::string((std::istreambuf_iterator<char>(bytes)),
                                                std::istreambuf_iterator<char>()))
                            .second)
                << "the same picture twice";
            files.push_back(file);
            screens.insert((*f)[2].str());
        }
    }
    EXPECT_EQ(lastStep, 13) << html;
    EXPECT_GE(screens.size(), 30u) << html;
    size_t pngs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(index.parent_path())) {
        if (entry.path().extension() == ".png") ++pngs;
    }
    EXPECT_EQ(pngs, files.size());
    ASSERT_FALSE(files.empty());
    EXPECT_EQ(files.front(), "01-01-login.png");
    // The last step's own pictures close the gallery (the login screen it ends on was
    // shown before, so it is not shown again).
    EXPECT_EQ(files.back().rfind("13-", 0), 0u) << files.back();
}

TEST(DemoRunTest, ShortDemoWalksEveryRoadOnTheScreensAndWritesRealFiles) {
    platform::testsupport::TempDir data("okavo-demo-data");
    platform::testsupport::TempDir home("okavo-demo-home");
    const demotest::RunResult run =
        demotest::runOkavo({"demo", "--short", "--home", home.path().string()}, data.path(), 300);
    ASSERT_FALSE(run.hung) << "the demo did not end within " << run.seconds << " s\n" << run.out;
    ASSERT_EQ(run.exitCode, 0) << logsOf(run, home.path());
    const Rows rows = demotest::tableRows(run.out);
    {
        SCOPED_TRACE("steps and table");
        checkSteps(run, rows);
    }
    {
        SCOPED_TRACE("clip");
        // As long as the record button was on, as the demo timed it.
        const std::smatch recorded = [&] {
            std::smatch m;
            std::regex_search(run.out, m,
                              std::regex("recorded ([0-9.]+) s; the clip is in the album"));
            return m;
        }();
        ASSERT_FALSE(recorded.empty()) << run.out;
        EXPECT_GE(std::stod(recorded[1].str()), 3.3);  // the short run's clip
        checkClip(fileOf(rows, "clip in the album"), std::stod(recorded[1].str()));
    }
    {
        SCOPED_TRACE("snapshot");
        platform::ImagePtr image = platform::Image::fromFile(fileOf(rows, "snapshot in the album"));
        ASSERT_TRUE(image) << fileOf(rows, "snapshot in the album");
        EXPECT_EQ(image->pixelWidth(), 640);
        EXPECT_EQ(image->pixelHeight(), 360);
    }
    {
        SCOPED_TRACE("pairing files");
        checkPairingFiles(fileOf(rows, "QR image"), fileOf(rows, "modem WAV"));
    }
    {
        SCOPED_TRACE("gallery");
        checkGallery(fileOf(rows, "gallery"), run.out);
    }
    EXPECT_EQ(run.err.find("finds itself offline"), std::string::npos) << run.err;
}

// On a machine with no way out at all (only its loopback, where the simulated service
// listens) the app's network monitor finds it offline, and the demo says so before it
// walks. Run in a network of the test's own; no step is walked.
TEST(DemoRunTest, WithNoRouteAtAllTheDemoSaysTheAppFindsItselfOffline) {
    if (std::getenv("OKAVO_NO_ROUTE_CHILD")) {
        ASSERT_TRUE(testsupport::loopbackUp());
        platform::testsupport::TempDir data("okavo-demo-data");
        platform::testsupport::TempDir home("okavo-demo-home");
        const demotest::RunResult run = demotest::runOkavo(
            {"demo", "--short", "--steps", "99", "--home", home.path().string()}, data.path(), 60);
        ASSERT_FALSE(run.hung) << run.out;
        EXPECT_NE(run.err.find("the app finds itself offline"), std::string::npos)
            << run.out << run.err;
        return;
    }
    EXPECT_EQ(testsupport::runInANetworkOfItsOwn(
                  "DemoRunTest.WithNoRouteAtAllTheDemoSaysTheAppFindsItselfOffline",
                  "OKAVO_NO_ROUTE_CHILD"),
              0)
        << "90: no namespace, 91: no id map, 92: no exec, 1: the case failed inside (see above)";
}

// The album cannot be written (a file stands where its folder goes): the live view's
// snapshot fails, the step says so and why, the later roads are still walked, and the run
// ends 1. Only the roads around it are walked, to keep the run short.
TEST(DemoRunTest, ABrokenRoadIsReportedByNameAndTheWalkGoesOn) {
    platform::testsupport::TempDir data("okavo-demo-data");
    platform::testsupport::TempDir home("okavo-demo-home");
    std::filesystem::create_directories(home.path() / "Media");
    ASSERT_TRUE(
        platform::writeFileAtomically(home.path() / "Media" / "TesselOkavo", "not a folder"));
    const demotest::RunResult run = demotest::runOkavo(
        {"demo", "--short", "--steps", "1,2,3,4,13", "--home", home.path().string()}, data.path(),
        150);
    ASSERT_FALSE(run.hung) << "the demo did not end within " << run.seconds << " s\n" << run.out;
    EXPECT_EQ(run.exitCode, 1) << logsOf(run, home.path());
    expectInOrder(run.err, {"step 3 \"Live view: play, sound, talk-back, snapshot, clip, leave\" "
                            "FAILED: the player bridge says the snapshot failed: 相册保存失败"});
    // The walk went on after it, and the run ends saying which steps failed.
    expectInOrder(run.out, {"[4/13] Album", "[5/13] Camera settings", "skipped: not among --steps",
                            "[13/13] Log out", "no push connection is left", "demo FAILED after"});
    EXPECT_NE(run.err.find("step(s) failed:\n  - Live view"), std::string::npos) << run.err;
    const Rows rows = demotest::tableRows(run.out);
    EXPECT_TRUE(std::filesystem::exists(fileOf(rows, "gallery")));
}

// A second demo in the home of the first starts from a fresh launch again; a folder that
// held something else is walked in as it stands and keeps what it held.
TEST(DemoRunTest, ADemoHomeIsEmptiedForTheNextDemoAndNoOtherFolderIs) {
    platform::testsupport::TempDir data("okavo-demo-data");
    platform::testsupport::TempDir home("okavo-demo-home");
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        const demotest::RunResult r = demotest::runOkavo(
            {"demo", "--short", "--steps", "1", "--home", home.path().string()}, data.path(), 120);
        ASSERT_FALSE(r.hung) << r.out;
        // The first run ends signed in: its session is what the second would meet.
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err << logsOf(r, home.path());
        expectInOrder(r.out, {"[1/13] Sign in", "logged in after", "demo done after"});
    }

    platform::testsupport::TempDir other("okavo-other-folder");
    ASSERT_TRUE(platform::writeFileAtomically(other.path() / "notes.txt", "mine"));
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("other folder, run " + std::to_string(run));
        const demotest::RunResult r = demotest::runOkavo(
            {"demo", "--short", "--steps", "1", "--home", other.path().string()}, data.path(), 120);
        ASSERT_FALSE(r.hung) << r.out;
        EXPECT_TRUE(std::filesystem::exists(other.path() / "notes.txt"));
    }
}

}  // namespace
