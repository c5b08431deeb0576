#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pairing-modem/sound_wave.h"

namespace {

std::vector<int> streamOf(const std::string& digits) {
    std::vector<uint8_t> pcm;
    EXPECT_EQ(sw_encode_pcm(digits.data(), digits.size(), true, pcm), SW_OK);
    size_t count = 0;
    const int* s = sw_symbol_stream(&count);
    return {s, s + count};
}

std::vector<int> generatorElements(int mode) {
    sw_rs_init(mode);
    const SwRsCode code = sw_rs_current();
    std::vector<int> g;
    for (int i = 0; i <= code.n - code.k; ++i)
        g.push_back(code.gen[i] < 0 ? 0 : code.alphaTo[code.gen[i]]);
    return g;
}

TEST(SymbolStream, GeneratorPolynomials) {
    EXPECT_EQ(generatorElements(3), (std::vector<int>{2, 3, 1}));          // x^2 + 3x + 2
    EXPECT_EQ(generatorElements(4), (std::vector<int>{12, 1, 3, 15, 1}));  // x^4 + 15x^3 + ...
}

TEST(SymbolStream, WorkedExampleAbc) {
    const std::vector<int> s = streamOf("02452005");
    const std::vector<int> expected = {
        12,                          // start
        10, 6, 4, 8, 0, 0, 0, 8, 8,  // header: parity, D0..D4
        0,  0, 0, 0,                 // block 0: parity, digit 0, check 0
        5,  2, 2, 4, 5, 2, 6,        // block 1
        4,  5, 0, 0, 5, 2, 6,        // block 2: digits, sum digit 2, check 6
        0,  0, 0, 0, 0, 0};          // zero fill to 24
    EXPECT_EQ(s, expected);

    std::vector<int> frames(24);
    sw_interleave(s.data() + 10, 24, 8, frames.data());
    EXPECT_EQ(frames, (std::vector<int>{0, 5, 2, 0, 2, 6, 0, 6, 0, 0, 4, 0,
                                        5, 5, 0, 2, 0, 0, 2, 0, 0, 4, 5, 0}));
}

TEST(SymbolStream, ShortStringsFormOneBlock) {
    struct Case {
        std::string digits;
        std::vector<int> block;  // data positions sent: digits, sum digit, check digit
    } cases[] = {
        {"0", {0, 0, 0}},
        {"01", {0, 1, 1, 7}},      // sum 1; s = 9 + 5 = 14 -> 6 + 1
        {"012", {0, 1, 2, 3, 0}},  // sum 3; s = 9 + 10 + 24 = 43 -> 3 + 5
    };
    for (const auto& c : cases) {
        const std::vector<int> s = streamOf(c.digits);
        ASSERT_EQ(s.size(), 18u) << c.digits;  // one data frame
        EXPECT_EQ(std::vector<int>(s.begin() + 12, s.begin() + 12 + c.block.size()), c.block)
            << c.digits;
        // Header length nibble.
        EXPECT_EQ(s[8], static_cast<int>(c.digits.size()));
    }
}

TEST(SymbolStream, HeaderCheckNibbleUsesTheProductWhenAllAreNonZero) {
    // len 360 = 0x168: D1 1, D2 6, D3 8 -> (1 * 8 * 6) mod 16 = 0
    const std::vector<int> full = streamOf(std::string(360, '3'));
    EXPECT_EQ(std::vector<int>(full.begin() + 5, full.begin() + 10),
              (std::vector<int>{0, 1, 6, 8, 0}));
    // len 17 = 0x11: D1 0 -> sum rule 0 + 1 + 1
    const std::vector<int> s = streamOf(std::string(17, '3'));
    EXPECT_EQ(std::vector<int>(s.begin() + 5, s.begin() + 10), (std::vector<int>{0, 0, 1, 1, 2}));
}

TEST(SymbolStream, LengthLimit) {
    std::vector<uint8_t> pcm;
    EXPECT_EQ(sw_encode_pcm(std::string(360, '7').c_str(), 360, true, pcm), SW_OK);
    // 91 blocks: 4 + 90 * 7 = 634 data symbols, 640 after the fill, 80 data frames.
    EXPECT_EQ(pcm.size(), 2u * (4 + 80) * 3150);
    pcm.assign(3, 9);
    EXPECT_EQ(sw_encode_pcm(std::string(361, '7').c_str(), 361, true, pcm), SW_TOO_LONG);
    EXPECT_EQ(pcm.size(), 3u);
}

TEST(SymbolStream, ForeignDigitsAreRefused) {
    std::vector<uint8_t> pcm;
    EXPECT_EQ(sw_encode_pcm("0128", 4, true, pcm), SW_TOO_LONG);
    EXPECT_EQ(sw_encode_pcm("01-2", 4, true, pcm), SW_TOO_LONG);
}

TEST(SymbolStream, RunningSumIsResetAfterAnEncodingAndUntouchedByARefusal) {
    std::vector<uint8_t> first, second;
    ASSERT_EQ(sw_encode_pcm("0123456701234567", 16, true, first), SW_OK);
    EXPECT_EQ(sw_digit_sum(), 0);

    // Mode 4 left behind and a refused encoding in between change nothing.
    sw_rs_init(4);
    EXPECT_EQ(sw_encode_pcm(std::string(400, '1').c_str(), 400, true, second), SW_TOO_LONG);
    EXPECT_EQ(sw_digit_sum(), 0);
    ASSERT_EQ(sw_encode_pcm("0123456701234567", 16, true, second), SW_OK);
    EXPECT_EQ(first, second);

    // A refusal does not clear a sum in progress either.
    int positions[5];
    const int digits[4] = {1, 2, 3, 4};
    sw_block_check(digits, 4, false, positions);
    EXPECT_EQ(sw_digit_sum(), 10);
    EXPECT_EQ(sw_encode_pcm(std::string(361, '1').c_str(), 361, true, second), SW_TOO_LONG);
    EXPECT_EQ(sw_digit_sum(), 10);
    ASSERT_EQ(sw_encode_pcm("0", 1, true, second), SW_OK);
    EXPECT_EQ(sw_digit_sum(), 0);
}

}  // namespace
