#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pairing-modem/audio_play_library.h"
#include "pairing-modem/sound_wave.h"
#include "tests/pairing-modem/scratch_dir.h"
#include "sim/pairing/wave_decoder.h"

namespace {

using wavetest::ScratchDir;

std::vector<uint8_t> wavOf(const std::string& text) {
    ScratchDir dir;
    const std::string path = dir / "t.wav";
    EXPECT_EQ(AudioPlayLibrary::createWav(text, path), SW_OK) << text;
    return wavetest::readFile(path);
}

std::string randomBase64(std::mt19937& rng, size_t chars) {
    static const char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string s;
    for (size_t i = 0; i < chars; ++i) s += alphabet[rng() % 64];
    return s;
}

TEST(RoundTrip, TextsComeBackFromTheirSound) {
    std::mt19937 rng(1234);
    std::vector<std::string> texts = {"abc",
                                      "a\xE4\xB8\xAD"
                                      "b",
                                      "x",
                                      "",
                                      "tab\tand ~ spaces",
                                      "\xE4\xB8\xAD\xE6\x96\x87\xE7\xBD\x91\xE7\xBB\x9C 5G",
                                      std::string(153, 'z')};
    for (size_t chars : {24, 44, 64, 108, 152}) texts.push_back(randomBase64(rng, chars));
    for (int i = 0; i < 4; ++i) texts.push_back(randomBase64(rng, 4 * (1 + rng() % 38) - 2) + "==");
    for (const auto& text : texts) {
        const auto decoded = wavetest::decodeWave(wavOf(text));
        ASSERT_TRUE(decoded.ok) << text << ": " << decoded.error;
        EXPECT_EQ(decoded.text, text);
    }
}

TEST(RoundTrip, SurvivesQuieterPlaybackAndNoise) {
    std::mt19937 rng(99);
    const std::string text = randomBase64(rng, 152);
    std::vector<uint8_t> file = wavOf(text);
    std::vector<int16_t> samples = wavetest::pcmSamples(file);
    std::normal_distribution<double> noise(0.0, 150.0);
    for (auto& s : samples) s = static_cast<int16_t>(std::lround(s * 0.25 + noise(rng)));
    wavetest::setPcmSamples(file, samples);

    const auto decoded = wavetest::decodeWave(file);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    EXPECT_EQ(decoded.text, text);
}

// One tone of a data frame changed to another digit: the block's syndrome shows it.
TEST(RoundTrip, AlteredToneBreaksABlockSyndrome) {
    const std::string text = "Wi-Fi pairing";
    const std::vector<uint8_t> good = wavOf(text);
    size_t count = 0;
    const int* s = sw_symbol_stream(&count);
    const size_t E = count - 10;
    const size_t rows = E / 8;
    std::vector<int> inter(E);
    sw_interleave(s + 10, E, 8, inter.data());

    // 36 digits: block 0 is data symbols 0 .. 3 (parity, one digit, check digit), block 1
    // symbols 4 .. 10, block 2 symbols 11 .. 17.
    const struct {
        size_t dataIndex;
        int block;
    } cases[] = {{0, 0}, {3, 0}, {4, 1}, {9, 1}, {12, 2}};
    for (const auto [dataIndex, block] : cases) {
        const size_t x = (dataIndex % 8) * rows + dataIndex / 8;  // its place after interleaving
        const size_t frame = x / 8, channel = x % 8;
        std::vector<int> symbols(inter.begin() + 8 * frame, inter.begin() + 8 * frame + 8);
        symbols[channel] = (symbols[channel] + 3) % 8;

        std::vector<float> tone(3150);
        sw_tone_frame(symbols.data(), tone.data());
        const auto& window = sw_tone_config().window;
        std::vector<uint8_t> bad = good;
        std::vector<int16_t> samples = wavetest::pcmSamples(bad);
        for (int i = 0; i < 3150; ++i)
            samples[(4 + frame) * 3150 + i] =
                static_cast<int16_t>(static_cast<int>(tone[i] * window[i] * 32768.0f));
        wavetest::setPcmSamples(bad, samples);

        const auto decoded = wavetest::decodeWave(bad);
        EXPECT_FALSE(decoded.ok);
        EXPECT_EQ(decoded.error, "block " + std::to_string(block) + " syndrome") << dataIndex;
    }
}

}  // namespace

namespace {

// The samples of a whole symbol stream (start, header, data with its fill), rendered with the
// modem's own tones and window: lets a test hand the decoder streams the encoder never makes.
std::vector<int16_t> render(const std::vector<int>& S) {
    const auto& window = sw_tone_config().window;
    const int n = sw_tone_config().symbolLength;
    std::vector<int16_t> samples;
    std::vector<float> tone(static_cast<size_t>(n));
    auto put = [&] {
        for (int i = 0; i < n; ++i)
            samples.push_back(
                static_cast<int16_t>(static_cast<int>(tone[i] * window[i] * 32768.0f)));
    };
    sw_tone_single(S[0], tone.data());
    put();
    for (int f = 0; f < 3; ++f) {
        sw_tone_triple(S[1 + 3 * f], S[2 + 3 * f], S[3 + 3 * f], tone.data());
        put();
    }
    std::vector<int> inter(S.size() - 10);
    sw_interleave(S.data() + 10, inter.size(), 8, inter.data());
    for (size_t f = 0; f < inter.size() / 8; ++f) {
        sw_tone_frame(inter.data() + 8 * f, tone.data());
        put();
    }
    return samples;
}

// New parity for the codeword whose parity starts at S[at], over its `filled` data positions.
void reparity(std::vector<int>& S, size_t at, size_t filled, int mode) {
    sw_rs_init(mode);
    const size_t parity = mode == 4 ? 4 : 2;
    int data[11] = {};
    for (size_t i = 0; i < filled; ++i) data[i] = S[at + parity + i];
    int p[4] = {};
    sw_rs_encode(data, p);
    for (size_t j = 0; j < parity; ++j) S[at + j] = p[j];
}

}  // namespace

// Streams whose codewords are all valid but whose other checks fail: the decoder names each.
TEST(RoundTrip, DecoderChecksWhatNoSyndromeSees) {
    std::vector<uint8_t> file = wavOf("abc");
    size_t count = 0;
    const int* s = sw_symbol_stream(&count);
    const std::vector<int> abc(s, s + count);
    // The stream of "abc": start; header P0..P3 D0..D4 at 1..9; block 0 at 10..13; block 1 at
    // 14..20 (parity, four digits, check); block 2 at 21..27 (parity, three digits, sum digit,
    // check); zero fill at 28..33.
    ASSERT_EQ(abc.size(), 34u);
    ASSERT_EQ(render(abc), wavetest::pcmSamples(file)) << "the renderer is the encoder's";

    const struct {
        const char* error;
        std::function<void(std::vector<int>&)> alter;
    } cases[] = {
        {"wrong start tone", [](auto& S) { S[0] = 13; }},
        {"header D0",
         [](auto& S) {
             S[5] = 1;
             reparity(S, 1, 5, 4);
         }},
        {"header D4",
         [](auto& S) {
             S[9] = 9;
             reparity(S, 1, 5, 4);
         }},
        {"block 1 check digit",
         [](auto& S) {
             S[20] = 7;
             reparity(S, 14, 5, 3);
         }},
        {"sum digit",  // 3 in place of 2, with the check digit that goes with it
         [](auto& S) {
             S[26] = 3;
             S[27] = 7;
             reparity(S, 21, 5, 3);
         }},
        {"zero fill", [](auto& S) { S[33] = 5; }},
    };
    for (const auto& c : cases) {
        std::vector<int> S = abc;
        c.alter(S);
        std::vector<uint8_t> bad = file;
        wavetest::setPcmSamples(bad, render(S));
        const auto decoded = wavetest::decodeWave(bad);
        EXPECT_FALSE(decoded.ok) << c.error;
        EXPECT_EQ(decoded.error, c.error);
    }
}
