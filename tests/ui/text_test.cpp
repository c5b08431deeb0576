#include <gtest/gtest.h>

#include "platform/foundation/paths.h"
#include "platform/ui/basic_views.h"
#include "platform/ui/resources.h"
#include "platform/ui/text.h"
#include "tests/ui/ui_test.h"

namespace platform::uitest {
namespace {

// "a" (1 unit), "中" (1 unit, 3 bytes), "😀" (2 units, 4 bytes), "b".
const std::string kMixed =
    "a\xE4\xB8\xAD\xF0\x9F\x98\x80"
    "b";

TEST(TextUnits, CountsAndCutsInUtf16Units) {
    EXPECT_EQ(text::utf16Length(kMixed), 5u);
    EXPECT_EQ(text::utf16Length(""), 0u);
    EXPECT_EQ(text::utf16Length("\xFF\xFE"), 2u);  // invalid bytes count one each

    struct Case {
        size_t units;
        std::string prefix;
    };
    // A cut inside the pair keeps the pair out.
    for (const auto& c : std::vector<Case>{{0, ""},
                                           {1, "a"},
                                           {2, "a\xE4\xB8\xAD"},
                                           {3, "a\xE4\xB8\xAD"},
                                           {4, "a\xE4\xB8\xAD\xF0\x9F\x98\x80"},
                                           {9, kMixed}}) {
        EXPECT_EQ(text::prefix(kMixed, c.units), c.prefix) << c.units;
    }
    EXPECT_EQ(text::byteOffset(kMixed, 3), 4u);  // inside the pair: back to its start
    EXPECT_EQ(text::byteOffset(kMixed, 99), kMixed.size());
}

TEST(TextUnits, RangesAreClampedOntoCharacters) {
    EXPECT_EQ(text::clampRange(kMixed, {3, 1}), (TextRange{2, 2}));
    EXPECT_EQ(text::clampRange(kMixed, {4, 100}), (TextRange{4, 1}));
    EXPECT_EQ(text::clampRange(kMixed, {100, 3}), (TextRange{5, 0}));
    EXPECT_EQ(text::substring(kMixed, {1, 1}), "\xE4\xB8\xAD");
    EXPECT_EQ(text::replace(kMixed, {1, 3}, "xy"), "axyb");
    EXPECT_EQ(text::replace("abc", {3, 0}, "d"), "abcd");
    EXPECT_EQ(text::characters(kMixed).size(), 4u);
    EXPECT_EQ(text::unitsOfCharacterBefore(kMixed, 4), 2u);
    EXPECT_EQ(text::unitsOfCharacterBefore(kMixed, 0), 0u);
}

TEST(TextUnits, AttributedRangesAreClampedToTheText) {
    AttributedString s("hello");
    s.addColor({3, 10}, Color::red());
    s.addUnderline({0, 1});
    s.addColor({7, 2}, Color::blue());  // starts past the end: dropped
    s.addColor({2, 0}, Color::blue());  // empty: dropped
    ASSERT_EQ(s.runs().size(), 2u);
    EXPECT_EQ(s.runs()[0].range, (TextRange{3, 2}));
    EXPECT_EQ(s.attributesAt(4).color, Color::red());
    EXPECT_FALSE(s.attributesAt(2).color);
    EXPECT_TRUE(s.attributesAt(0).underline);

    AttributedString pair(kMixed);
    pair.addUnderline({3, 1});  // the second half of the pair takes the whole pair
    EXPECT_EQ(pair.runs()[0].range, (TextRange{2, 2}));
}

TEST(StringsFile, ParsesEntriesCommentsAndEscapes) {
    auto parsed = parseStringsFile(
        "\xEF\xBB\xBF/* table */\n\"OK\" = \"确定\";\n// line comment\n"
        "\"quote\" = \"say \\\"hi\\\"\\n\";  \"two\"=\"2\";");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->at("OK"), "确定");
    EXPECT_EQ(parsed->at("quote"), "say \"hi\"\n");
    EXPECT_EQ(parsed->at("two"), "2");
    for (const char* bad : {"\"a\" = \"b\"", "\"a\" \"b\";", "\"a = \"b\";", "/* open"}) {
        EXPECT_FALSE(parseStringsFile(bad)) << bad;
    }
    EXPECT_TRUE(parseStringsFile("")->empty());
}

class LocalisationTest : public UiTest {};

TEST_F(LocalisationTest, MissingKeysShowTheKeyOrTheGivenValue) {
    EXPECT_EQ(Resources::localizedString("OK"), "确定");
    EXPECT_EQ(Resources::localizedString("OK", "TesselOkavo", "x"), "确定");
    EXPECT_EQ(Resources::localizedString("no such key"), "no such key");
    EXPECT_EQ(Resources::localizedString("no such key", "TesselOkavo", "fallback"), "fallback");
    EXPECT_EQ(Resources::localizedString("OK", "NoSuchTable"), "OK");

    // A broken table is as good as none.
    ASSERT_TRUE(
        writeFileAtomically(home() / "res" / "TesselOkavo.strings", std::string("\"OK\" = ")));
    Resources::setDirectory(home() / "res");
    EXPECT_EQ(Resources::localizedString("OK"), "OK");
}

TEST_F(LocalisationTest, LabelsMeasureTheirText) {
    Label label;
    label.setFont(Font::system(10));
    label.setText("abcd");
    Size one = label.sizeThatFits({});
    EXPECT_GT(one.width, 0);
    EXPECT_EQ(one.height, 12);
    label.setText("ab\ncd");
    label.setNumberOfLines(0);
    EXPECT_EQ(label.sizeThatFits({}).height, 24);
    label.setNumberOfLines(1);
    EXPECT_EQ(label.sizeThatFits({}).height, 12);
}

}  // namespace
}  // namespace platform::uitest
