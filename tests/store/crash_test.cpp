// Crash records are made in forked children: each child installs the handlers and
// crashes; the parent reads what the child left behind. The children start no threads.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <regex>
#include <stdexcept>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "app/foundation/bt_crash_report.h"
#include "platform/foundation/paths.h"
#include "tests/support/app_test.h"

namespace {

using Record = std::map<std::string, std::vector<std::string>>;

class CrashTest : public platform::testsupport::AppTest {
  protected:
    std::filesystem::path documents() { return platform::AppHome::documents(); }

    // Runs `crash` in a child with the handlers installed; returns the child's wait status.
    int crashInChild(const std::function<void()>& crash) {
        pid_t pid = fork();
        if (pid == 0) {
            BTCrashReport::InitCrashReport();
            crash();
            _exit(99);  // the crash did not end the process
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return status;
    }

    std::string crashText() { return platform::readFile(documents() / "crash.txt").value_or(""); }

    // crash.plist as a list of records, each key with its values (one, or the array's).
    std::vector<Record> plist() {
        std::vector<Record> out;
        pugi::xml_document doc;
        if (!doc.load_file((documents() / "crash.plist").c_str())) return out;
        for (auto dict : doc.child("plist").child("array").children("dict")) {
            Record r;
            std::string key;
            for (auto node : dict.children()) {
                if (std::string(node.name()) == "key") {
                    key = node.text().get();
                } else if (std::string(node.name()) == "array") {
                    for (auto s : node.children("string")) r[key].push_back(s.text().get());
                    if (r[key].empty()) r[key] = {};
                } else {
                    r[key].push_back(std::string(node.name()) + ":" + node.text().get());
                }
            }
            out.push_back(r);
        }
        return out;
    }

    static Record signalRecord(const std::string& name, int number) {
        return Record{{"name", {"string:" + name}},
                      {"reason", {"string:" + std::to_string(number)}}};
    }
};

int zero() {
    static volatile int z = 0;
    return z;
}

void throwRuntimeError() {
    throw std::runtime_error("disk <full> & gone");
}

// An exception that leaves a noexcept function is never caught (gtest would catch one
// thrown straight from the test body).
void callWithoutCatching(void (*fn)()) noexcept {
    fn();
}

TEST_F(CrashTest, EachSignalLeavesOneRecordInBothFilesAndEndsTheProcess) {
#ifdef OKAVO_SANITIZED
    // The sanitizers report a real fault before our handler could run.
    const bool realFaults = false;
#else
    const bool realFaults = true;
#endif
    struct Case {
        const char* name;
        int signal;
        std::function<void()> crash;
    };
    const Case cases[] = {
        {"SIGSEGV", SIGSEGV,
         [&] {
             if (!realFaults) raise(SIGSEGV);
             volatile int* p = nullptr;
             (void)*p;
         }},
        {"SIGFPE", SIGFPE,
         [&] {
             if (!realFaults) raise(SIGFPE);
             volatile int numerator = 7;
             volatile int x = numerator / zero();
             (void)x;
         }},
        {"SIGABRT", SIGABRT, [] { abort(); }},
        {"SIGBUS", SIGBUS, [] { raise(SIGBUS); }},
        {"SIGILL", SIGILL, [] { raise(SIGILL); }},
        {"SIGTRAP", SIGTRAP, [] { kill(getpid(), SIGTRAP); }},
        // A termination request is recorded and still ends the process.
        {"SIGTERM", SIGTERM, [] { kill(getpid(), SIGTERM); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(documents() / "crash.txt");
        std::filesystem::remove(documents() / "crash.plist");
        int status = crashInChild(c.crash);
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), c.signal);
        const std::regex line("^\\d{14}\tname:" + std::string(c.name) +
                              "\nreason:" + std::to_string(c.signal) + "\n$");
        EXPECT_TRUE(std::regex_match(crashText(), line)) << crashText();
        EXPECT_EQ(plist(), std::vector<Record>{signalRecord(c.name, c.signal)});
    }
}

TEST_F(CrashTest, NewestRecordGoesFirstAndABrokenPlistStartsAfresh) {
    ASSERT_TRUE(WIFSIGNALED(crashInChild([] { raise(SIGILL); })));
    ASSERT_TRUE(WIFSIGNALED(crashInChild([] { raise(SIGBUS); })));
    EXPECT_EQ(plist(), (std::vector<Record>{signalRecord("SIGBUS", SIGBUS),
                                            signalRecord("SIGILL", SIGILL)}));
    const std::regex twoLines(
        "^\\d{14}\tname:SIGILL\nreason:\\d+\n\\d{14}\tname:SIGBUS\nreason:\\d+\n$");
    EXPECT_TRUE(std::regex_match(crashText(), twoLines)) << crashText();

    ASSERT_TRUE(platform::writeFileAtomically(documents() / "crash.plist", "not a plist"));
    ASSERT_TRUE(WIFSIGNALED(crashInChild([] { raise(SIGSEGV); })));
    EXPECT_EQ(plist(), std::vector<Record>{signalRecord("SIGSEGV", SIGSEGV)});
}

TEST_F(CrashTest, UncaughtExceptionLeavesItsRecordThenTheAbort) {
    int status = crashInChild([] { callWithoutCatching(throwRuntimeError); });
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGABRT);

    auto records = plist();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0], signalRecord("SIGABRT", SIGABRT));
    Record& ex = records[1];
    EXPECT_EQ(ex.size(), 4u);
    EXPECT_EQ(ex["name"], std::vector<std::string>{"string:std::runtime_error"});
    EXPECT_EQ(ex["reason"], std::vector<std::string>{"string:disk <full> & gone"});
    ASSERT_FALSE(ex["call_stack"].empty());
    ASSERT_EQ(ex["time_stamp"].size(), 1u);
    EXPECT_TRUE(std::regex_match(ex["time_stamp"][0],
                                 std::regex(R"(date:\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));

    // crash.txt: the exception's record with its call stack as a list prints itself, then
    // the abort's.
    const std::string text = crashText();
    const std::regex shape(
        "^\\d{14}\tname:std::runtime_error\nreason:disk <full> & gone\nCallStackDetail:\\(\n"
        "(    \"[^\n]* [^\n]*\",\n)*    \"[^\n]* [^\n]*\"\n\\)\n"
        "\\d{14}\tname:SIGABRT\nreason:6\n$");
    EXPECT_TRUE(std::regex_match(text, shape)) << text;
}

TEST_F(CrashTest, ASignalOutsideTheTableIsIgnored) {
    crashSignalHandler(SIGUSR1);
    EXPECT_FALSE(std::filesystem::exists(documents() / "crash.txt"));
    EXPECT_FALSE(std::filesystem::exists(documents() / "crash.plist"));
    ASSERT_EQ(BTCrashReport::signalTable().size(), 8u);
    EXPECT_EQ(BTCrashReport::signalTable().front().signal, SIGABRT);
    EXPECT_EQ(BTCrashReport::signalTable().back().signal, SIGKILL);
    EXPECT_FALSE(BTCrashReport::backtrace().empty());
}

}  // namespace
