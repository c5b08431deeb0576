#include "app/foundation/string_helpers.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "platform/foundation/log.h"

namespace {

using namespace AdditionsFunction;

TEST(StringHelpers, TrimBeginAndEndRemovesOnlySpaces) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"  ab cd  ", "ab cd"},
        {"\tab ", "\tab"},
        {" ab\n", "ab\n"},
        {"   ", ""},
        {"", ""},
        {" \xE3\x80\x80x\xE3\x80\x80 ", "\xE3\x80\x80x\xE3\x80\x80"},  // U+3000 stays
        {"中文", "中文"},
    };
    for (const auto& c : cases) EXPECT_EQ(trimBeginAndEnd(c.in), c.out) << "[" << c.in << "]";
    EXPECT_EQ(trimBeginAndEnd(std::nullopt), std::nullopt);
}

TEST(StringHelpers, WhitespaceTests) {
    struct Case {
        std::string in;
        bool emptyOrWhitespace;
        bool whitespaceAndNewlines;
    };
    const Case cases[] = {
        {"", true, true},
        {"   \t", true, true},
        {"\n", false, true},
        {" \r\n ", false, true},
        {"\xC2\xA0\xE3\x80\x80", true, true},  // no-break space, ideographic space
        {" a ", false, false},
        {"\xE2\x80\xA8", false, true},  // line separator
        {" \xFF", false, false},        // a bad byte is not white space
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isEmptyOrWhitespace(c.in), c.emptyOrWhitespace) << "[" << c.in << "]";
        EXPECT_EQ(isWhitespaceAndNewlines(c.in), c.whitespaceAndNewlines) << "[" << c.in << "]";
    }
}

TEST(StringHelpers, URLEncodedKeepsOnlyTheUnreservedSet) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"", ""},
        {"a b&c", "a%20b%26c"},
        {"AZaz09-._~", "AZaz09-._~"},
        {"+/=?;:@,%", "%2B%2F%3D%3F%3B%3A%40%2C%25"},
        {"中", "%E4%B8%AD"},
        {std::string("a\0b", 3), "a%00b"},
        {"\x7F\xFF", "%7F%FF"},
    };
    for (const auto& c : cases) EXPECT_EQ(URLEncoded(c.in), c.out);
}

TEST(StringHelpers, QueryDictionaryParsing) {
    using Map = std::map<std::string, std::string>;
    struct Case {
        std::string in;
        Map out;
    };
    const Case cases[] = {
        {"a=1&b=x%20y;c", {{"a", "1"}, {"b", "x y"}}},
        {"&&a=1;;&b=2&", {{"a", "1"}, {"b", "2"}}},
        {"a=1&a=2", {{"a", "2"}}},
        {"a=b=c&d=", {{"d", ""}}},
        {"q=a+b", {{"q", "a+b"}}},
        {"k=%E4%B8%AD", {{"k", "中"}}},
        {"bad=%zz&short=%4&ok=1", {{"ok", "1"}}},
        {"k=%FF", {}},  // not UTF-8 once unescaped
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(queryDictionaryUsingEncoding(c.in), c.out) << c.in;
    EXPECT_EQ(queryDictionaryUsingEncoding("k=%D6%D0", "GB18030"), (Map{{"k", "中"}}));
}

TEST(StringHelpers, AddingQueryDictionary) {
    EXPECT_EQ(stringByAddingQueryDictionary("http://h/p", {{"k", "v=1"}}), "http://h/p?k=v%3D1");
    EXPECT_EQ(stringByAddingQueryDictionary("http://h/p?x=1", {{"k", "v=1"}}),
              "http://h/p?x=1&k=v%3D1");
    EXPECT_EQ(stringByAddingQueryDictionary("u", {{"a", "?b c"}, {"k=", "1"}}), "u?a=%3Fb c&k==1");
    EXPECT_EQ(stringByAddingQueryDictionary("u", {}), "u?");
    EXPECT_EQ(stringByAddingQueryDictionary("u?", {}), "u?&");
}

TEST(StringHelpers, VersionStringCompare) {
    struct Case {
        const char* a;
        const char* b;
        int result;
    };
    const Case cases[] = {
        {"1.2", "1.2", 0},        {"1.2a1", "1.2", -1},    {"1.2", "1.2a1", 1},
        {"1.2a3", "1.2a2", 1},    {"1.2a2", "1.2a10", -1},  // second pieces are numbers
        {"1.2a7", "1.2a07", 0},   {"1.10", "1.9", -1},      // first pieces are text
        {"1.9", "1.10", 1},       {"2.0a1", "1.9", 1},     {"", "", 0},
        {"1.2ax", "1.2a0", 0},  // junk reads as 0
        {"1.2a1a5", "1.2a1", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(versionStringCompare(c.a, c.b), c.result) << c.a << " vs " << c.b;
    }
}

TEST(StringHelpers, CheckStringIsValid) {
    EXPECT_TRUE(checkStringIsValid(""));
    EXPECT_TRUE(checkStringIsValid("abc 123 ~\x7F"));
    EXPECT_FALSE(checkStringIsValid("caf\xC3\xA9"));
    EXPECT_FALSE(checkStringIsValid("\x80"));
}

TEST(StringHelpers, FileNameFromRawBytes) {
    struct Case {
        const char* name;
        const char* bytes;
        std::optional<std::string> out;
    };
    const Case cases[] = {
        {"utf-8", "录像_01.mp4", "录像_01.mp4"},
        {"gb2312 bytes", "\xD6\xD0\xCE\xC4.jpg", "中文.jpg"},
        {"gb18030 four-byte", "x\x81\x30\x81\x30", "x\xC2\x80"},
        {"gb18030 euro sign", "\xA2\xE3", "€"},
        {"no encoding fits", "a\xFF", std::nullopt},
        {"cut short", "a\xD6", std::nullopt},
        {"empty", "", ""},
        {"null", nullptr, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(stringWithAppropriateFileName(c.bytes), c.out) << c.name;
}

TEST(StringHelpers, InvitationJsonRoundTrip) {
    platform::ConsoleCapture log;
    auto text = jsonEncodeWithShareCode("ABC123", "小明");
    ASSERT_TRUE(text);
    EXPECT_NE(text->find('\n'), std::string::npos) << "pretty-printed";
    EXPECT_TRUE(log.contains("ABC123"));

    platform::Value decoded = jsonDcodeWithString(*text);
    ASSERT_TRUE(decoded.isDict());
    EXPECT_EQ(decoded["nick"].text(), "小明");
    EXPECT_EQ(decoded["shareCode"].text(), "ABC123");
    EXPECT_EQ(decoded.size(), 2u);
    // Mutable, as the app delegate adds to what it read.
    decoded.set("seen", true);
    EXPECT_TRUE(decoded["seen"].boolValue());

    EXPECT_EQ(jsonEncodeWithShareCode(std::nullopt, "n"), std::nullopt);
    EXPECT_EQ(jsonEncodeWithShareCode("c", std::nullopt), std::nullopt);
}

TEST(StringHelpers, InvitationWithBadBytesStillEncodes) {
    auto text = jsonEncodeWithShareCode("C1", "bad\xFFname");
    ASSERT_TRUE(text);
    auto decoded = jsonDcodeWithString(*text);
    EXPECT_EQ(decoded["nick"].text(), "bad\xEF\xBF\xBDname");
}

TEST(StringHelpers, JsonDecodeFailureLogsAndGivesNoValue) {
    platform::ConsoleCapture log;
    const std::string deep = std::string(5000, '[') + std::string(5000, ']');
    const std::string bad[] = {"", "{", "not json", "{\"a\":1,}", "[1,2", deep};
    for (const auto& text : bad) {
        EXPECT_TRUE(jsonDcodeWithString(text).isMissing()) << text.substr(0, 20);
    }
    EXPECT_EQ(log.count("json解析失败："), std::size(bad));
    EXPECT_TRUE(jsonDcodeWithString("null").isNull());
    EXPECT_TRUE(jsonDcodeWithString("[1]").isArray());
}

TEST(StringToWords, CutsIntoCharacters) {
    const std::string R = "\xEF\xBF\xBD";  // U+FFFD
    using W = std::vector<std::string>;
    struct Case {
        const char* name;
        std::string in;
        W out;
    };
    const Case cases[] = {
        {"empty", "", {}},
        {"chinese and ascii", "中文a", {"中", "文", "a"}},
        {"outside the basic plane", "😀", {"😀"}},
        {"combining mark counts apart", "e\xCC\x81", {"e", "\xCC\x81"}},
        {"bad lead bytes",
         "a\x80\xBF"
         "b\xFF\xF8",
         {"a", R, R, "b", R, R}},
        {"truncated tail", "ab\xE4\xB8", {"a", "b", R}},
        {"truncated four-byte tail", "x\xF0\x9F\x98", {"x", R}},
        {"bad continuation keeps the next letter",
         "\xC3"
         "A",
         {R, "A"}},
        {"overlong", "\xC0\xAF", {R, R}},
        {"surrogate", "\xED\xA0\x80", {R, R, R}},
        {"nul is a character", std::string("a\0b", 3), {"a", std::string(1, '\0'), "b"}},
    };
    for (const auto& c : cases) EXPECT_EQ(StringToWords::words(c.in), c.out) << c.name;
}

}  // namespace
