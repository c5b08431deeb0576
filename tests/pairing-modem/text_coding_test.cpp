#include <string>

#include <gtest/gtest.h>

#include "pairing-modem/audio_play_library.h"

namespace {

using Lib = AudioPlayLibrary;

TEST(TextCoding, PlainCodingOfAbcGivesTheKnownDigits) {
    EXPECT_EQ(Lib::encodeAll("abc"), "02452005");
}

TEST(TextCoding, WideCodingOfMixedText) {
    const std::u16string text = u"a\u4E2Db";
    EXPECT_EQ(Lib::hexStringFromByteEncode(text), "61F4E2D62");
    EXPECT_EQ(Lib::encodeOct7(text), "1303723426542");
    EXPECT_EQ(Lib::encodeAll("a\xE4\xB8\xAD"
                             "b"),
              "1303723426542");
}

TEST(TextCoding, ClassificationByUnit) {
    struct Case {
        std::u16string text;
        bool wide;
    } cases[] = {
        {u"", false},
        {u"plain text ~", false},
        {u"tab\there", false},
        {u"line\nfeed", true},
        {std::u16string(1, u'\x1F'), true},
        {std::u16string(1, u'\0'), true},
        {u"\u00E9", false},  // 128..255 passes as plain (and is refused later)
        {u"\u0100", true},
        {u"\U0001F600", true},
    };
    for (const auto& c : cases) EXPECT_EQ(Lib::containsNotAscii(c.text), c.wide);
}

TEST(TextCoding, TabCountsOne) {
    // tab, space, tilde: 1, 2, 96 -> 10296 -> octal 24070
    EXPECT_EQ(Lib::encodeOct7(u"\t ~"), "00024070");
}

TEST(TextCoding, ShortGroupCountsMissingUnitsAsZero) {
    // "a" -> 670000 -> octal 2434460
    EXPECT_EQ(Lib::encodeOct7PureAscii(u"a"), "2434460");
    EXPECT_EQ(Lib::encodeOct7PureAscii(u""), "");
}

TEST(TextCoding, UnitsFrom128To255AreRefusedNotCodedNegative) {
    EXPECT_EQ(Lib::encodeOct7(u"abc\u00E9"), std::nullopt);
    EXPECT_EQ(Lib::encodeOct7(u"\u00FF"), std::nullopt);
    EXPECT_EQ(Lib::encodeAll("caf\xC3\xA9"), std::nullopt);
    // Beside a wide unit they are carried by the wide coding.
    EXPECT_EQ(Lib::hexStringFromByteEncode(u"\u00E9\u4E2D"), "E00E94E2D");
}

TEST(TextCoding, MalformedUtf8IsRefused) {
    for (std::string bad : {"\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF5\x80\x80\x80", "a\xFF"})
        EXPECT_EQ(Lib::encodeAll(bad), std::nullopt) << bad.size();
}

TEST(TextCoding, WideCodingGroupsAndSingleDigitUnits) {
    // Line feed is one hex digit.
    EXPECT_EQ(Lib::hexStringFromByteEncode(u"\n\u4E2D"), "AF4E2D");
    // Nine wide units: a full group (marker 8) and a group of one (marker F).
    const std::u16string nine(9, u'\u4E2D');
    std::string expected = "8";
    for (int i = 0; i < 8; ++i) expected += "4E2D";
    expected += "F4E2D";
    EXPECT_EQ(Lib::hexStringFromByteEncode(nine), expected);
    // An ASCII unit closes the open group.
    EXPECT_EQ(Lib::hexStringFromByteEncode(u"\u4E2D\u4E2Dz\u00E9"), "E4E2D4E2D7AF00E9");
}

TEST(TextCoding, WideBitsArePaddedOnTheRight) {
    // "A" (one hex digit) is 1010 -> 101 0(00) -> 5 0
    EXPECT_EQ(Lib::encodeOct7NotAscii(u"\n"), "50");
    // Two hex digits "F0" are not reachable; "1F" (unit 31): 0001 1111 -> 000 111 11(0) -> 0 7 6
    EXPECT_EQ(Lib::encodeOct7NotAscii(std::u16string(1, u'\x1F')), "076");
}

TEST(TextCoding, DigitCountsAtTheLimits) {
    struct Case {
        size_t chars;
        size_t digits;
    } cases[] = {{153, 358}, {154, 365}, {152, 358}, {172, 407}, {0, 1}, {1, 8}, {3, 8}, {4, 15}};
    for (const auto& c : cases) {
        const auto digits = Lib::encodeAll(std::string(c.chars, 'Q'));
        ASSERT_TRUE(digits);
        EXPECT_EQ(digits->size(), c.digits) << c.chars;
    }
}

TEST(TextCoding, SmallHelpers) {
    EXPECT_EQ(Lib::transAsciiToInt('\t'), 1);
    EXPECT_EQ(Lib::transAsciiToInt(' '), 2);
    EXPECT_EQ(Lib::octalToString(7), "7");
    EXPECT_EQ(Lib::octalToString(979797), "3571525");
    EXPECT_EQ(Lib::getMask(2), 3);
    EXPECT_EQ(Lib::getMask(4), 0);
    EXPECT_EQ(Lib::transCharToInt('F'), 15);
    EXPECT_EQ(Lib::transCharToInt('0'), 0);
    EXPECT_EQ(Lib::transCharToInt('f'), 0);
    EXPECT_EQ(Lib::stringTohexString("A"), "0A");
    EXPECT_EQ(Lib::hexStringFromByte(std::string("\x00\xAB", 2)), "00AB");
}

}  // namespace
