/*
 * Checks what the app keeps on disk and a few small helpers beside it. User defaults, plain files
 * and the keychain are written, then read back after a relaunch, a reload or from a second object,
 * so that the file and not memory gives the answer. Damaged files are put in place on purpose to
 * see what is reported and what a later write does. The rest covers file names made from any
 * bytes, UUID strings, console lines stamped by the test clock and the order of reset hooks.
 */
#include <gtest/gtest.h>

#include "tests/support/set_aside.h"

#include <filesystem>
#include <regex>
#include <set>
#include <thread>

#include "platform/foundation/keychain.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/reset.h"
#include "platform/foundation/user_defaults.h"
#include "platform/foundation/uuid.h"
#include "tests/support/app_test.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using testsupport::AppTest;

class StorageTest : public AppTest {};

TEST_F(StorageTest, AppHomeFoldersLiveUnderTheChosenRoot) {
    EXPECT_EQ(AppHome::root(), home());
    EXPECT_EQ(AppHome::documents(), home() / "Documents");
    EXPECT_EQ(AppHome::caches(), home() / "Library" / "Caches");
    EXPECT_EQ(AppHome::configuration(), home() / "Library" / "Configuration");
    EXPECT_EQ(AppHome::documentation(), home() / "Library" / "Documentation");
    EXPECT_EQ(AppHome::tmp(), home() / "tmp");
    // The paths alone would match even if nothing had been created, so these folders are also
    // looked up on disk.
    for (const auto& p : {AppHome::documents(), AppHome::caches(), AppHome::tmp()}) {
        EXPECT_TRUE(fs::is_directory(p)) << p;
    }
}

TEST_F(StorageTest, UserDefaultsSurviveARelaunch) {
    auto& defaults = UserDefaults::standard();
    EXPECT_EQ(defaults.filePath().parent_path(), home() / "Library" / "Preferences");
    defaults.setString("cd3f7a", "id_u_session");
    defaults.setInteger(1433116800, "AppInstallDate");
    defaults.setBool(true, "isFromExchangeWiFi");
    defaults.setDouble(0.25, "ratio");
    // Zero and 0xff bytes are not plain text, so this shows that binary values come back from the
    // file byte for byte and still as bytes.
    defaults.setObject(Value(Value::Bytes{0, 1, 0xff}), "uccookies");
    defaults.setObject(Value{{"names", Value::array({"a", "b"})}}, "signedUpNames");
    defaults.setString("gone", "temporary");
    defaults.removeObjectForKey("temporary");

    relaunch();

    auto& again = UserDefaults::standard();
    EXPECT_EQ(again.stringForKey("id_u_session"), "cd3f7a");
    EXPECT_EQ(again.integerForKey("AppInstallDate"), 1433116800);
    EXPECT_TRUE(again.boolForKey("isFromExchangeWiFi"));
    EXPECT_DOUBLE_EQ(again.doubleForKey("ratio"), 0.25);
    EXPECT_EQ(again.objectForKey("uccookies").byteValue(), (Value::Bytes{0, 1, 0xff}));
    EXPECT_EQ(again.objectForKey("signedUpNames")["names"].at(1).text(), "b");
    EXPECT_FALSE(again.hasKey("temporary"));
    EXPECT_TRUE(again.objectForKey("temporary").isMissing());
    // Typed reads do not convert: the stored integer gives an empty string, not "1433116800".
    EXPECT_EQ(again.stringForKey("AppInstallDate"), "");  // not a text
}

TEST_F(StorageTest, SettingNullRemovesTheKey) {
    auto& defaults = UserDefaults::standard();
    defaults.setString("x", "k");
    defaults.setObject(Value::null(), "k");
    // Reading the file again shows that the removal reached the disk and not only the copy in
    // memory.
    defaults.reloadFromDisk();
    EXPECT_FALSE(defaults.hasKey("k"));
}

TEST_F(StorageTest, ReadingAMissingKeyDoesNotCreateIt) {
    auto& defaults = UserDefaults::standard();
    EXPECT_TRUE(defaults.objectForKey("absent").isMissing());
    EXPECT_EQ(defaults.stringForKey("absent"), "");
    EXPECT_FALSE(defaults.hasKey("absent"));
}

TEST_F(StorageTest, CorruptDefaultsFileLoadsEmptyWithALogLine) {
    // In turn: JSON cut off before its closing brace, valid JSON whose top level is not a
    // dictionary, bytes that are not UTF-8, and an empty file.
    const char* corrupt[] = {"{\"id_u_session\": \"abc\"", "[1,2,3]", "\xff\xfe", ""};
    for (const char* text : corrupt) {
        auto& defaults = UserDefaults::standard();
        ASSERT_TRUE(writeFileAtomically(defaults.filePath(), std::string_view(text)));
        // Cleared on each turn, or a log line from the turn before would satisfy the checks below.
        consoleCapture().clear();
        defaults.reloadFromDisk();
        EXPECT_TRUE(defaults.dictionaryRepresentation().empty()) << text;
        EXPECT_TRUE(consoleCapture().contains("UserDefaults")) << text;
        EXPECT_TRUE(consoleCapture().contains("unreadable")) << text;
        // The store still works and replaces the bad file.
        defaults.setString("v", "k");
        defaults.reloadFromDisk();
        EXPECT_EQ(defaults.stringForKey("k"), "v");
        defaults.removeObjectForKey("k");
    }
}

TEST_F(StorageTest, DefaultsFileIsNeverTorn) {
    auto& defaults = UserDefaults::standard();
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::thread reader([&] {
        while (!stop) {
            auto text = readFile(defaults.filePath());
            // A file that cannot be read, as before the first write, is not counted; only text
            // that is there but does not parse is a torn write.
            if (text && !Value::fromJson(*text)) ++bad;
        }
    });
    // The value grows from 0 to 1990 characters, so the file keeps changing length and a partly
    // written one would end in the middle of the JSON.
    for (int i = 0; i < 200; ++i) defaults.setString(std::string(size_t(i) * 10, 'x'), "big");
    stop = true;
    reader.join();
    EXPECT_EQ(bad, 0);
    // No temporary files are left beside it.
    int files = 0;
    for (const auto& e : fs::directory_iterator(defaults.filePath().parent_path())) {
        (void)e;
        ++files;
    }
    // The one file is the defaults file itself; a temporary file left by any of the 200 writes
    // would raise the count.
    EXPECT_EQ(files, 1);
}

TEST(SafePathComponent, KeepsSafeBytesAndEscapesTheRestAndReadsBack) {
    struct Case {
        const char* name;
        const char* expected;
    };
    // Dots are escaped only when the whole name is "." or "..", which a file system reads as
    // folders. The percent sign is escaped too, which keeps the way back unambiguous: a name that
    // is literally "%empty" becomes "%25empty" and cannot be taken for the empty name. Text
    // outside ASCII is escaped byte by byte, three UTF-8 bytes for each of these characters.
    const Case cases[] = {
        {"SN-1234_ab.cd", "SN-1234_ab.cd"},
        {"../etc/passwd", "..%2Fetc%2Fpasswd"},
        {".", "%2E"},
        {"..", "%2E%2E"},
        {"...", "..."},
        {"a b", "a%20b"},
        {"100%", "100%25"},
        {"客厅", "%E5%AE%A2%E5%8E%85"},
        {"a\\b", "a%5Cb"},
        {"", "%empty"},  // never the folder itself
    };
    for (const auto& c : cases) {
        EXPECT_EQ(safePathComponent(c.name), c.expected) << c.name;
        // And back: a name read again from a file's name is the one it was made of.
        EXPECT_EQ(nameFromPathComponent(c.expected), c.name) << c.expected;
    }
    // The length is given because a string built from the literal alone would stop at the zero
    // byte and hold just "a".
    EXPECT_EQ(safePathComponent(std::string("a\0b", 3)), "a%00b");
    EXPECT_EQ(nameFromPathComponent("a%00b"), std::string("a\0b", 3));
}

TEST_F(StorageTest, AtomicWriteAndRead) {
    // Nothing here creates the folder "sub", so the write has to make it.
    fs::path p = AppHome::caches() / "sub" / "file.bin";
    std::vector<uint8_t> bytes{0, 1, 2, 255};
    ASSERT_TRUE(writeFileAtomically(p, bytes));
    EXPECT_EQ(readFileBytes(p), bytes);
    ASSERT_TRUE(writeFileAtomically(p, std::string_view("second")));
    EXPECT_EQ(readFile(p), "second");
    EXPECT_FALSE(readFile(home() / "absent").has_value());
    EXPECT_FALSE(readFile(home() / "Documents").has_value());  // a folder is no file, not a throw
    EXPECT_FALSE(readFileBytes(home() / "Documents").has_value());
    EXPECT_FALSE(writeFileAtomically(home() / "Documents", std::string_view("x")));  // a folder
}

TEST_F(StorageTest, KeychainLivesOutsideTheAppHomeAndSurvivesItsRemoval) {
    auto& keychain = Keychain::shared();
    EXPECT_EQ(keychain.root(), keychainDir());
    EXPECT_EQ(keychain.set("okavo", "deviceId", "E621E1F8"), Keychain::Ok);
    auto rel = keychain.filePath().lexically_relative(home());
    // A relative path that starts with ".." leads out of the app home; an empty one means that no
    // relative path exists between the two.
    EXPECT_TRUE(rel.empty() || *rel.begin() == "..");
    // Only Library is deleted, the folder that holds the preferences and caches; the keychain file
    // must not depend on it.
    fs::remove_all(home() / "Library");  // an uninstall
    EXPECT_EQ(keychain.get("okavo", "deviceId"), "E621E1F8");
    // A second object on the same folder shares no memory with the first, so its answer has to
    // come from the file.
    Keychain other(keychainDir());  // another process
    EXPECT_EQ(other.get("okavo", "deviceId"), "E621E1F8");
}

TEST_F(StorageTest, KeychainItemsAndErrors) {
    auto& keychain = Keychain::shared();
    Keychain::Status status = Keychain::Ok;
    EXPECT_FALSE(keychain.get("s", "a", &status));
    EXPECT_EQ(status, Keychain::ItemNotFound);
    // Nine bytes counted by hand: a zero, 0xff, a space and the six letters. Without the length
    // the string would end at the leading zero and be empty.
    std::string binary("\0\xff secret", 9);
    EXPECT_EQ(keychain.set("s", "a", binary), Keychain::Ok);
    EXPECT_EQ(keychain.set("s", "b", "other"), Keychain::Ok);
    EXPECT_EQ(keychain.get("s", "a"), binary);
    EXPECT_EQ(keychain.remove("s", "a"), Keychain::Ok);
    // Removing twice is reported as not found, while the item under the other account, checked
    // next, stays as it was.
    EXPECT_EQ(keychain.remove("s", "a"), Keychain::ItemNotFound);
    EXPECT_EQ(keychain.get("s", "b"), "other");

    keychain.setFailing(true);
    EXPECT_FALSE(keychain.get("s", "b", &status));
    EXPECT_EQ(status, Keychain::Failure);
    EXPECT_EQ(keychain.set("s", "b", "x"), Keychain::Failure);
    keychain.setFailing(false);
    // The old value shows that the write refused above changed nothing.
    EXPECT_EQ(keychain.get("s", "b"), "other");

    // A damaged file is reported; a write keeps it aside, never overwrites it, and starts
    // the items afresh.
    ASSERT_TRUE(writeFileAtomically(keychain.filePath(), std::string_view("{broken")));
    EXPECT_FALSE(keychain.get("s", "b", &status));
    EXPECT_EQ(status, Keychain::IoError);
    // A removal does not repair a damaged file and reports the same error as a read; the set that
    // follows is what starts a new one.
    EXPECT_EQ(keychain.remove("s", "b"), Keychain::IoError);
    EXPECT_EQ(keychain.set("s", "c", "x"), Keychain::Ok);
    EXPECT_EQ(keychain.get("s", "c"), "x");
    EXPECT_FALSE(keychain.get("s", "b", &status));
    // The status changes from IoError to ItemNotFound: the file is readable again, but the items
    // of the old one are not carried over.
    EXPECT_EQ(status, Keychain::ItemNotFound);
    // Exactly one copy is expected, with the damaged bytes unchanged, so their content can still
    // be looked at afterwards.
    EXPECT_EQ(::testsupport::setAsideCopies(keychain.filePath()),
              std::vector<std::string>{"{broken"});
}

TEST(Uuid, UpperCaseVersion4) {
    // The third group starts with the version digit 4, and the fourth with 8, 9, A or B, which
    // carry the variant bits. With 32 hex digits and four hyphens the length is 36.
    const std::regex shape("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        std::string u = makeUuidString();
        EXPECT_EQ(u.size(), 36u);
        EXPECT_TRUE(std::regex_match(u, shape)) << u;
        seen.insert(u);
    }
    // A set drops duplicates, so 100 entries mean that no two strings were equal.
    EXPECT_EQ(seen.size(), 100u);
}

TEST_F(StorageTest, ConsoleLinesCarryTheTimePrefix) {
    consoleCapture().clear();
    console("hello");
    consolef("code %d", -109997);
    // 3661 s is one hour, one minute and one second, which takes the stamp from 00:00:00 to
    // 01:01:01. The prefix is in UTC, as its +0000 says.
    advance(3661);
    // Joined before the lines are read, so the worker's line is in the capture and comes last.
    std::thread([] { console("from a worker"); }).join();
    auto lines = consoleCapture().lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "time = 2015-06-01 00:00:00 +0000,hello");
    EXPECT_EQ(lines[1], "time = 2015-06-01 00:00:00 +0000,code -109997");
    EXPECT_EQ(lines[2], "time = 2015-06-01 01:01:01 +0000,from a worker");
}

TEST(ResetHooks, RunInOrderAndReplaceByName) {
    std::vector<std::string> ran;
    registerResetHook("storage-test-a", [&] { ran.push_back("a"); });
    registerResetHook("storage-test-b", [&] { ran.push_back("b"); });
    registerResetHook("storage-test-a", [&] { ran.push_back("a2"); });
    runResetHooks();
    // The replaced hook keeps the place of its first registration, so "a2" runs before "b"
    // although it was registered last.
    EXPECT_EQ(ran, (std::vector<std::string>{"a2", "b"}));
    // Both hooks hold a reference to the local vector; left registered, a later run would write to
    // it after this test has ended.
    registerResetHook("storage-test-a", nullptr);
    registerResetHook("storage-test-b", nullptr);
}

}  // namespace
}  // namespace platform
