#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pairing-modem/audio_play_library.h"
#include "pairing-modem/sound_wave.h"
#include "tests/pairing-modem/scratch_dir.h"
#include "sim/pairing/wave_decoder.h"

namespace {

namespace fs = std::filesystem;
using wavetest::readFile;
using wavetest::ScratchDir;

constexpr int N = 3150;
const double kT = static_cast<double>(1.0f / 44100.0f);

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

float windowAt(int i) {
    const int k = i < N / 2 ? i : N - 1 - i;
    return static_cast<float>(0.54 - 0.46 * std::cos(2.0 * M_PI * k / (N - 1)));
}

int16_t toPcm(float x) {
    return static_cast<int16_t>(static_cast<int>(x * 32768.0f));
}

TEST(WavFile, WorkedExampleAbc) {
    ScratchDir dir;
    ASSERT_EQ(sw_text_to_wav("02452005", (dir / "abc.wav").c_str()), SW_OK);
    const std::vector<uint8_t> b = readFile(dir / "abc.wav");
    ASSERT_EQ(b.size(), 44158u);

    const uint8_t header[58] = {'R',  'I',  'F', 'F', 0x76, 0xAC, 0,    0,    'W', 'A', 'V',  'E',
                                'f',  'm',  't', ' ', 18,   0,    0,    0,    1,   0,   1,    0,
                                0x44, 0xAC, 0,   0,   0x88, 0x58, 0x01, 0,    2,   0,   16,   0,
                                0,    0,    'f', 'a', 'c',  't',  4,    0,    0,   0,   0x22, 0x56,
                                0,    0,    'd', 'a', 't',  'a',  0x44, 0xAC, 0,   0};
    EXPECT_EQ(std::memcmp(b.data(), header, 58), 0);
    EXPECT_EQ(le32(b, 4), 44150u);
    EXPECT_EQ(le32(b, 46), 22050u);
    EXPECT_EQ(le32(b, 54), 44100u);

    const auto decoded = wavetest::decodeWave(b);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    EXPECT_EQ(decoded.frames, 7);
    EXPECT_EQ(decoded.digits, "02452005");
    EXPECT_EQ(decoded.text, "abc");
    EXPECT_EQ(decoded.dataFrames,
              (std::vector<std::vector<int>>{
                  {0, 5, 2, 0, 2, 6, 0, 6}, {0, 0, 4, 0, 5, 5, 0, 2}, {0, 0, 2, 0, 0, 4, 5, 0}}));
}

TEST(WavFile, StartsWithAWindowedUnnormalisedStartTone) {
    std::vector<uint8_t> pcm;
    ASSERT_EQ(sw_encode_pcm("0", 1, true, pcm), SW_OK);
    for (int i = 0; i < N; ++i) {
        const float tone = static_cast<float>(std::sin(2.0 * M_PI * 6111 * i * kT));
        const auto expected = toPcm(tone * windowAt(i));
        const auto got = static_cast<int16_t>(pcm[2 * i] | (pcm[2 * i + 1] << 8));
        ASSERT_EQ(got, expected) << "sample " << i;
    }
}

TEST(WavFile, WindowEndsAndPeak) {
    const SwToneConfig& c = sw_tone_config();
    ASSERT_EQ(c.symbolLength, N);
    EXPECT_EQ(c.window[0], 0.08f);
    EXPECT_EQ(c.window[N - 1], 0.08f);
    float peak = 0;
    for (int i = 0; i < N; ++i) {
        EXPECT_EQ(c.window[i], c.window[N - 1 - i]);
        peak = std::max(peak, c.window[i]);
    }
    EXPECT_EQ(peak, 0.99999976f);
    EXPECT_LT(peak, 1.0f);
}

TEST(WavFile, TripleToneIsScaledByItsLargestStoredValue) {
    std::vector<float> out(N);
    sw_tone_triple(3, 9, 15, out.data());
    std::vector<float> stored(N);
    float largest = 0;
    for (int i = 0; i < N; ++i) {
        stored[i] = static_cast<float>(0.3 * std::sin(2.0 * M_PI * (3024 + 126 * 3) * i * kT) +
                                       0.3 * std::sin(2.0 * M_PI * (5040 + 126 * 9) * i * kT) +
                                       0.4 * std::sin(2.0 * M_PI * 9198 * i * kT));
        largest = std::max(largest, std::fabs(stored[i]));
    }
    float outPeak = 0;
    for (int i = 0; i < N; ++i) {
        ASSERT_EQ(out[i], stored[i] / largest) << i;
        outPeak = std::max(outPeak, std::fabs(out[i]));
    }
    EXPECT_EQ(outPeak, 1.0f);
}

// With the built-in tones the final sums always hold the peak; a short two-channel symbol, where
// the second tone pulls the first one back, shows the rule.
TEST(WavFile, MultiToneDivisorIsTheLargestPartialSum) {
    ScratchDir dir;
    std::ofstream(dir / "short.conf") << "unit 3 mult 1 channels 2 base 3000 step 1200\n";
    sw_load_tone_config((dir / "short.conf").c_str());
    const SwToneConfig c = sw_tone_config();
    sw_load_tone_config(nullptr);
    ASSERT_EQ(c.symbolLength, 3);

    bool found = false;
    for (int code = 0; code < 64 && !found; ++code) {
        const int symbols[2] = {code % 8, code / 8};
        double partialPeak = 0, finalPeak = 0;
        double sums[3];
        for (int i = 0; i < 3; ++i) {
            double a = 0;
            for (int q = 0; q < 2; ++q) {
                a += c.weights[q] *
                     std::sin(2.0 * M_PI * (3000 + 1200 * (8 * q + symbols[q])) * i * kT);
                partialPeak = std::max(partialPeak, std::fabs(a));
            }
            sums[i] = a;
            finalPeak = std::max(finalPeak, std::fabs(a));
        }
        if (partialPeak <= finalPeak) continue;
        found = true;

        sw_load_tone_config((dir / "short.conf").c_str());
        float out[3];
        sw_tone_frame(symbols, out);
        sw_load_tone_config(nullptr);
        float outPeak = 0;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(out[i], static_cast<float>(sums[i] / partialPeak)) << i;
            outPeak = std::max(outPeak, std::fabs(out[i]));
        }
        EXPECT_LT(outPeak, 1.0f);
    }
    EXPECT_TRUE(found);
}

// Every sample of a long file is the frame's tone times the window, scaled in single precision
// and truncated toward zero (the encoder reuses tones across frames; that must not show).
TEST(WavFile, SamplesAreWindowedTonesTruncatedTowardZero) {
    const std::string digits(360, '5');
    std::vector<uint8_t> pcm;
    ASSERT_EQ(sw_encode_pcm(digits.c_str(), digits.size(), true, pcm), SW_OK);
    size_t count = 0;
    const int* s = sw_symbol_stream(&count);
    std::vector<int> inter(count - 10);
    sw_interleave(s + 10, inter.size(), 8, inter.data());

    const size_t frames = 4 + inter.size() / 8;
    ASSERT_EQ(pcm.size(), 2 * frames * N);
    std::vector<float> tone(N);
    int negatives = 0;
    for (size_t f = 0; f < frames; ++f) {
        if (f == 0)
            sw_tone_single(s[0], tone.data());
        else if (f < 4)
            sw_tone_triple(s[3 * f - 2], s[3 * f - 1], s[3 * f], tone.data());
        else
            sw_tone_frame(inter.data() + 8 * (f - 4), tone.data());
        for (int i = 0; i < N; ++i) {
            const size_t at = 2 * (f * N + i);
            const auto got = static_cast<int16_t>(pcm[at] | (pcm[at + 1] << 8));
            const float x = tone[i] * windowAt(i);
            ASSERT_EQ(got, static_cast<int16_t>(std::trunc(x * 32768.0f))) << f << ":" << i;
            ASSERT_GE(got, -32767);
            negatives += got < 0;
        }
    }
    EXPECT_GT(negatives, 0);
}

TEST(WavFile, TwoEncodingsInARowGiveIdenticalFiles) {
    ScratchDir dir;
    const std::string digits = "0" + std::string(350, '6');
    ASSERT_EQ(sw_text_to_wav(digits.c_str(), (dir / "a.wav").c_str()), SW_OK);
    ASSERT_EQ(sw_text_to_wav(std::string(361, '1').c_str(), (dir / "x.wav").c_str()), SW_TOO_LONG);
    ASSERT_EQ(sw_text_to_wav(digits.c_str(), (dir / "b.wav").c_str()), SW_OK);
    EXPECT_EQ(readFile(dir / "a.wav"), readFile(dir / "b.wav"));
}

TEST(WavFile, RefusedOrFailedEncodingsLeaveNoFile) {
    ScratchDir dir;
    const std::string path = dir / "HomeNet.wav";
    auto stale = [&] { std::ofstream(path) << "older payload"; };

    // 360 digits are the most a file carries.
    EXPECT_EQ(sw_text_to_wav(std::string(360, '0').c_str(), path.c_str()), SW_OK);
    EXPECT_EQ(fs::file_size(path), 58u + 2 * 84 * 3150);

    // Too long: refused, and the older file of that name is gone.
    stale();
    EXPECT_EQ(sw_text_to_wav(std::string(361, '0').c_str(), path.c_str()), SW_TOO_LONG);
    EXPECT_FALSE(fs::exists(path));
    stale();
    EXPECT_EQ(AudioPlayLibrary::createWav(std::string(154, 'a'), path), SW_TOO_LONG);
    EXPECT_FALSE(fs::exists(path));
    // A text the coding cannot carry.
    stale();
    EXPECT_EQ(AudioPlayLibrary::createWav("caf\xC3\xA9", path), SW_TOO_LONG);
    EXPECT_FALSE(fs::exists(path));

    // No folder to write into, or a folder where the file should be.
    EXPECT_EQ(sw_text_to_wav("0123", (dir / "missing/x.wav").c_str()), SW_NO_FILE);
    EXPECT_FALSE(fs::exists(dir / "missing"));
    fs::create_directory(dir / "taken.wav");
    EXPECT_EQ(AudioPlayLibrary::createWav("abc", dir / "taken.wav"), SW_NO_FILE);
    EXPECT_TRUE(fs::is_directory(dir / "taken.wav"));
    EXPECT_EQ(AudioPlayLibrary::createWav("abc", ""), SW_NO_FILE);
    // A folder that takes no new files, even from root.
    EXPECT_EQ(AudioPlayLibrary::createWav("abc", "/proc/okavo-modem-test.wav"), SW_NO_FILE);
    EXPECT_FALSE(fs::exists("/proc/okavo-modem-test.wav"));

    // A good one replaces the stale file.
    stale();
    EXPECT_EQ(AudioPlayLibrary::createWav("abc", path), SW_OK);
    EXPECT_EQ(fs::file_size(path), 44158u);
    EXPECT_EQ(AudioPlayLibrary::lastPath(), path);
}

// createWav into a folder that takes no files, in a child process that cannot bypass a folder's
// permission bits: root gives up its ids first. The child's exit code is createWav's result, or
// kCannotDropRoot.
constexpr int kCannotDropRoot = 77;
int createWavUnprivileged(const std::string& path) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            std::_Exit(kCannotDropRoot);
        std::_Exit(AudioPlayLibrary::createWav("abc", path));
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST(WavFile, UnwritableFolderGives101AndNoFile) {
    ScratchDir dir;
    // A "folder" that is a regular file stops every writer, root included.
    std::ofstream(dir / "plain") << "not a folder";
    EXPECT_EQ(AudioPlayLibrary::createWav("abc", dir / "plain/x.wav"), SW_NO_FILE);
    EXPECT_FALSE(fs::exists(dir / "plain/x.wav"));
    EXPECT_EQ(readFile(dir / "plain").size(), 12u);

    // A read-only folder, written to without root's privileges.
    const auto readExec = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                          fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
    fs::permissions(dir.path(), readExec, fs::perm_options::add);
    fs::create_directory(dir / "ro");
    fs::permissions(dir / "ro", readExec);
    const int rc = createWavUnprivileged(dir / "ro/x.wav");
    if (rc == kCannotDropRoot) GTEST_SKIP() << "root cannot give up its ids here";
    EXPECT_EQ(rc, SW_NO_FILE);
    EXPECT_FALSE(fs::exists(dir / "ro/x.wav"));
}

[[noreturn]] void writeWithSizeLimit(const std::string& path, rlim_t bytes) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const int rc = sw_text_to_wav("02452005", path.c_str());
    std::_Exit(rc == SW_NO_FILE && !fs::exists(path) ? 0 : 1);
}

TEST(WavFileDeathTest, ShortWriteGives101AndNoFile) {
    ScratchDir dir;
    const std::string path = dir / "short.wav";
    // A file size limit makes the sample write fall short in a child process.
    EXPECT_EXIT(writeWithSizeLimit(path, 20000), ::testing::ExitedWithCode(0), "");
}

TEST(ToneConfig, FileValuesAndFallbacks) {
    ScratchDir dir;
    auto load = [&](const std::string& text) {
        const std::string path = dir / "tones.conf";
        std::ofstream(path) << text;
        sw_load_tone_config(path.c_str());
        return sw_tone_config();
    };
    SwToneConfig c = load("unit 441 mult 2 channels 4 base 3000 step 120\n");
    EXPECT_EQ(c.symbolLength, 882);
    EXPECT_EQ(c.channels, 4);
    EXPECT_EQ(c.channelFreq[1 * 8 + 2], 3000 + 120 * 10);
    EXPECT_EQ(c.weights[3], 0.3);
    EXPECT_EQ(c.window[0], 0.08f);

    // Unreadable, short, or unusable files give the built-in values.
    for (const char* bad : {"unit 630 mult 5", "unit 630 mult 5 channels 9 base 4953 step 98",
                            "unit 630 mult 5 channels 8 base 20000 step 98",
                            "unit -1 mult 5 channels 8 base 4953 step 98"}) {
        c = load(bad);
        EXPECT_EQ(c.symbolLength, N) << bad;
        EXPECT_EQ(c.channels, 8) << bad;
    }
    sw_load_tone_config((dir / "none.conf").c_str());
    EXPECT_EQ(sw_tone_config().baseFreq, 4953);
    sw_load_tone_config(nullptr);
}

}  // namespace
