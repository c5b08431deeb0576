/*
 * Pins the result codes of the password, user name and phone number checks, then the behaviour of
 * a settings store kept in a plist file. The checks run from tables that pair an input with its
 * expected code. The store tests write through the shared instance, drop it with resetForTesting
 * and fetch it again, so that what they read has come from the file. The last tests cover damaged
 * and deeply nested documents.
 */
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "app/service/configuration.h"
#include "app/service/formatter_check.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "tests/support/app_test.h"

namespace {

namespace fs = std::filesystem;

// A password and the code a check gives it.
struct PasswordCase {
    std::string text;
    // 0 means accepted. The other numbers depend on the check: 3 stands for Chinese text in
    // validatePassword, but for a space or control character in VaildPassword.
    int code;
};

// The length is counted in UTF-16 units and must be 6 to 20. Chinese is looked for first, then the
// length, then a text of spaces alone, so 21 spaces give 1 while 6 spaces give 4. The emoji rows
// tell units from bytes: "ab😀" is 6 bytes in UTF-8 but 4 units, and is refused.
TEST(FormatterCheckTest, ValidatePassword) {
    const PasswordCase cases[] = {
        {"", 1},
        {"abcde", 1},
        {"abcdef", 0},
        {std::string(20, 'x'), 0},
        {std::string(21, 'x'), 1},
        {"abc defg", 0},                   // a space inside is allowed
        {"      ", 4},                     // only spaces
        {std::string(21, ' '), 1},         // the length test comes first
        {std::string(29, 'a') + "中", 3},  // Chinese before length
        {"密码", 3},
        {"pass\twd", 0},
        {"ab😀cd", 0},  // 6 UTF-16 units
        {"ab😀", 1},    // 4 UTF-16 units
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatterCheck::validatePassword(c.text), c.code) << c.text;

    EXPECT_EQ(FormatterCheck::validatePwd("abcdef"), std::nullopt);
    EXPECT_EQ(FormatterCheck::validatePwd(""), "password error");
    EXPECT_EQ(FormatterCheck::validatePwd("密码密码密码"), "password can not include chinese");
    EXPECT_EQ(FormatterCheck::validatePwd("        "),
              "all chars of password can not be whitespace");
}

// The NUL row needs its explicit length 7, since a string built from the bare literal would end
// after "abc" and be refused for its length. The DEL row splits its literal because a hex escape
// runs on while hex digits follow and would swallow the "ef".
TEST(FormatterCheckTest, VaildPassword) {
    const PasswordCase cases[] = {
        {"", 1},
        {"abcde", 1},
        {std::string(21, 'a'), 1},
        {"abcdef", 0},
        {"!~{}#@", 0},
        {"abc def", 3},
        {"abc\tdef", 3},
        {std::string("abc\x7f"
                     "ef"),
         3},
        {"abcdé1", 2},
        {std::string("abc\0def", 7), 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatterCheck::VaildPassword(c.text), c.code) << c.text;
        EXPECT_EQ(FormatterCheck::isVaildPassword(c.text), c.code == 0) << c.text;
    }
    // Accepted by one check, refused by the other.
    EXPECT_EQ(FormatterCheck::validatePassword("abc de"), 0);
    EXPECT_EQ(FormatterCheck::VaildPassword("abc de"), 3);
}

// Code 1 is a weighted length outside 2 to 14, 2 a name of digits alone, 3 a name starting with a
// certain seven-letter word in any letter case, and 4 a character that is not allowed.
TEST(FormatterCheckTest, ValidUserName) {
    struct Case {
        std::string text;
        int code;
        // Chinese characters weigh 2; letters, digits, "_" and "." weigh 1. Characters that are
        // not allowed add nothing, so "ab cd" comes to 4. Seven Chinese characters make 14 and
        // pass, eight make 16 and fail.
        size_t weighted;
    } cases[] = {
        {"", 1, 0},
        {"a", 1, 1},
        {"ab", 0, 2},
        {"a_b.c9", 0, 6},
        {"12345", 2, 5},
        {"ab cd", 4, 4},
        {"ab-cd", 4, 4},
        {"中文", 0, 4},
        {"中文中文中文中文", 1, 16},
        {"中文中文中文中", 0, 14},
        {"abcdefghijklmn", 0, 14},
        {"abcdefghijklmno", 1, 15},
        {"TesselUser", 3, 10},
        {"tesselu1", 3, 8},
        {"TESSELU", 3, 7},
        {"Tessel", 0, 6},
        {"ab😀", 4, 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatterCheck::validUserName(c.text), c.code) << c.text;
        EXPECT_EQ(FormatterCheck::lengthOfUcUserName(c.text), c.weighted) << c.text;
    }
}

TEST(FormatterCheckTest, PhoneNumberCheck) {
    struct Case {
        std::string text;
        bool ok;
    } cases[] = {
        {"13012345678", true},
        {"14012345678", true},
        {"15012345678", true},
        {"18012345678", true},
        {"17012345678", false},
        {"12012345678", false},
        {"23012345678", false},
        {"1301234567", false},
        {"130123456789", false},
        {"1301234567a", false},
        {"", false},
        {"1３012345678", false},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatterCheck::PhoneNumberCheck(c.text), c.ok) << c.text;
}

class ConfigurationTest : public platform::testsupport::AppTest {};

// GoogleTest does not allow TEST and TEST_F in one suite, so the test that needs the fixture's
// console capture cannot join FormatterCheckTest.
class FormatterLogTest : public platform::testsupport::AppTest {};

TEST_F(FormatterLogTest, ABlankPasswordIsNotLogged) {
    EXPECT_EQ(FormatterCheck::validatePassword("       "), 4);
    // Shows that the check did write to the console; on an empty log the next expectation would
    // prove nothing.
    EXPECT_TRUE(consoleCapture().contains("arrayRgx"));
    EXPECT_FALSE(consoleCapture().contains("       "));
}

TEST_F(ConfigurationTest, ValuesPersistThroughTheFile) {
    auto& config = Configuration::instace();
    config.setObject(platform::Value("text"), "s");
    config.setInt(7, "n");
    config.setObject(platform::Value(2.5), "d");
    config.setObject(platform::Value::bytes({0, 1, 254}), "b");
    config.setObject(platform::Value{{"nested", platform::Value::array({1, "two", true})}}, "dict");
    // The last argument picks one of two slots for the same key. With false the value lands under
    // "x_restore", as the lookup below shows, and leaves "kept" alone.
    config.setObject(platform::Value("kept"), "x", true);
    config.setObject(platform::Value("restored"), "x", false);
    EXPECT_TRUE(fs::exists(Configuration::filePath()));
    EXPECT_EQ(Configuration::filePath(),
              platform::AppHome::library() / "Configuration" / "Config.plist");

    Configuration::resetForTesting();
    auto& again = Configuration::instace();
    EXPECT_EQ(again.stringForKey("s").text(), "text");
    EXPECT_EQ(again.intForKey("n"), 7);
    EXPECT_EQ(again.objectForKey("d").doubleValue(), 2.5);
    EXPECT_EQ(again.objectForKey("b").byteValue(), (std::vector<uint8_t>{0, 1, 254}));
    EXPECT_EQ(again.objectForKey("dict")["nested"].at(1).text(), "two");
    EXPECT_TRUE(again.objectForKey("dict")["nested"].at(2).boolValue());
    EXPECT_EQ(again.objectForKey("x", true).text(), "kept");
    EXPECT_EQ(again.objectForKey("x_restore").text(), "restored");
    // INT64_MAX answers both for a value that is no number and for a missing key, so it takes
    // hasKey to tell them apart.
    EXPECT_EQ(again.intForKey("s"), INT64_MAX);
    EXPECT_EQ(again.intForKey("absent"), INT64_MAX);
    EXPECT_FALSE(again.hasKey("absent"));

    // 2^33 + 5 is 8589934597; its low 32 bits hold 5 and the bit above them is lost.
    again.setInt(int64_t(1) << 33 | 5, "big");  // read back as a 32-bit value
    EXPECT_EQ(again.intForKey("big"), 5);

    // No save call stands between these changes and the reset, so removing and merging must each
    // reach the file by themselves.
    again.removeObjectForKey("s");
    again.addEntriesFromDictionary(platform::Value{{"m1", 1}, {"m2", "two"}});
    Configuration::resetForTesting();
    EXPECT_FALSE(Configuration::instace().hasKey("s"));
    EXPECT_EQ(Configuration::instace().objectForKey("m2").text(), "two");
    // The atomic rewrite leaves no stray files beside the plist.
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(Configuration::filePath().parent_path())) {
        (void)e;
        ++files;
    }
    EXPECT_EQ(files, 1u);
}

TEST_F(ConfigurationTest, RememberedCredentialsAreEncrypted) {
    Configuration::setAccount("13800138000");
    Configuration::setPassword("p@ss word");
    EXPECT_TRUE(Configuration::instace().objectForKey("K_DS_LA").isBytes());
    auto raw = platform::readFile(Configuration::filePath());
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->find("13800138000"), std::string::npos);
    EXPECT_EQ(raw->find("p@ss word"), std::string::npos);
    Configuration::resetForTesting();
    EXPECT_EQ(Configuration::getAccount(), "13800138000");
    EXPECT_EQ(Configuration::getPassword(), "p@ss word");

    // Data that does not decrypt gives no password instead of garbage, and text stored where bytes
    // belong gives no account.
    Configuration::instace().setObject(platform::Value::bytes({1, 2, 3}), "K_DS_LP");
    EXPECT_EQ(Configuration::getPassword(), std::nullopt);
    Configuration::instace().setObject(platform::Value("plain"), "K_DS_LA");
    EXPECT_EQ(Configuration::getAccount(), std::nullopt);
}

TEST_F(ConfigurationTest, AnOlderFileInDocumentsMovesOnce) {
    // As written by a previous layout.
    std::string old = plist::write(platform::Value{{"legacy", "yes"}, {"count", 3}});
    ASSERT_TRUE(
        platform::writeFileAtomically(platform::AppHome::documents() / "Config.plist", old));
    auto& config = Configuration::instace();
    EXPECT_EQ(config.objectForKey("legacy").text(), "yes");
    EXPECT_EQ(config.intForKey("count"), 3);
    EXPECT_FALSE(fs::exists(platform::AppHome::documents() / "Config.plist"));
    EXPECT_TRUE(fs::exists(Configuration::filePath()));
}

TEST_F(ConfigurationTest, AnUnreadableFileStartsEmpty) {
    ASSERT_TRUE(platform::writeFileAtomically(Configuration::filePath(),
                                              std::string("<plist><dict><key>a</key>")));
    EXPECT_FALSE(Configuration::instace().hasKey("a"));
    Configuration::instace().setObject(platform::Value("v"), "a");
    Configuration::resetForTesting();
    EXPECT_EQ(Configuration::instace().objectForKey("a").text(), "v");
}

// A dict holding `levels` arrays one inside the other.
std::string nestedPlist(int levels) {
    std::string xml = "<plist><dict><key>k</key>";
    for (int i = 0; i < levels; ++i) xml += "<array>";
    for (int i = 0; i < levels; ++i) xml += "</array>";
    return xml + "</dict></plist>";
}

TEST_F(ConfigurationTest, AFileNestedTooDeepIsUnreadableAndLeftInPlace) {
    const std::string deep = nestedPlist(200000);
    ASSERT_TRUE(platform::writeFileAtomically(Configuration::filePath(), deep));
    // Has to exist before the instance is fetched, or the message written while loading would be
    // missed.
    platform::ConsoleCapture console;
    EXPECT_FALSE(Configuration::instace().hasKey("k"));
    EXPECT_TRUE(console.contains("Config.plist is unreadable"));
    EXPECT_EQ(platform::readFile(Configuration::filePath()), deep);
}

TEST(PlistTest, ReadsWhatItWritesAndRefusesMalformedDocuments) {
    // 512 levels as the JSON readers allow, the dict being the first.
    EXPECT_TRUE(plist::read(nestedPlist(511)));
    // 512 arrays and the dict make 513 levels, one too many; 511 and the dict make exactly 512.
    EXPECT_FALSE(plist::read(nestedPlist(512)));

    platform::Value v{{"a", 1},
                      {"b", platform::Value::array({"x", 2.25, false})},
                      {"c", platform::Value::bytes({9})}};
    auto back = plist::read(plist::write(v));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, v);
    // In order: no document, a plist without a value, a value without its key, a key without its
    // value, an unknown element, and data that is not Base64.
    for (const char* bad : {"", "<plist/>", "<plist><dict><string>x</string></dict></plist>",
                            "<plist><dict><key>a</key></dict></plist>", "<plist><foo/></plist>",
                            "<plist><data>!!</data></plist>"}) {
        EXPECT_FALSE(plist::read(bad)) << bad;
    }
}

}  // namespace
