#include <regex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "app/foundation/ov_write_file_tool.h"
#include "platform/foundation/dates.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/runloop.h"
#include "tests/support/app_test.h"

namespace {

class LogFilesTest : public platform::testsupport::AppTest {
  protected:
    std::string stamp() { return platform::formatDate(platform::wallNow(), "yyyyMMddHHmmss"); }
    std::string contentOf(const std::filesystem::path& p) {
        OVWriteFileTool::waitUntilWritten();
        return platform::readFile(p).value_or("<missing>");
    }
    std::vector<std::string> linesOf(const std::string& text) {
        std::vector<std::string> out;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
};

TEST_F(LogFilesTest, AppendsStampTabAndTextToAFileItCreates) {
    const auto log = OVWriteFileTool::logFilePath();
    ASSERT_FALSE(std::filesystem::exists(log));
    OVWriteFileTool::writeFile("\ttype=1\ttaskid=42\tt1=1433116800000\tt2=1433116800250\n");
    EXPECT_EQ(contentOf(log),
              stamp() + "\t\ttype=1\ttaskid=42\tt1=1433116800000\tt2=1433116800250\n");

    advance(3661);
    OVWriteFileTool::writeFile("");
    EXPECT_EQ(linesOf(contentOf(log)).back(), stamp() + "\t");

    // The crash file takes its own name whatever path is given.
    OVWriteFileTool::writeCarshWithFileName("/elsewhere/other.txt", "name:X\nreason:1\n");
    EXPECT_EQ(contentOf(OVWriteFileTool::crashFilePath()), stamp() + "\tname:X\nreason:1\n");
    EXPECT_FALSE(std::filesystem::exists("/elsewhere/other.txt"));
}

TEST_F(LogFilesTest, LinesFromEightThreadsStayWholeAndInOrder) {
    constexpr int kThreads = 8;
    constexpr int kLines = 1000;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) {
                OVWriteFileTool::writeFile(
                    "\ttype=2\tthread=" + std::to_string(t) + "\tn=" + std::to_string(i) +
                    "\tpad=" + std::string(static_cast<size_t>(i % 97), 'x') + "\n");
            }
        });
    }
    for (auto& w : writers) w.join();
    auto lines = linesOf(contentOf(OVWriteFileTool::logFilePath()));
    ASSERT_EQ(lines.size(), size_t(kThreads * kLines));
    const std::regex shape(R"(^\d{14}\t\ttype=2\tthread=(\d)\tn=(\d+)\tpad=(x*)$)");
    std::vector<int> next(kThreads, 0);
    for (const auto& line : lines) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, shape)) << line;
        int t = std::stoi(m[1]);
        int n = std::stoi(m[2]);
        EXPECT_EQ(n, next[t]++);
        EXPECT_EQ(m[3].length(), size_t(n % 97));
    }
}

TEST_F(LogFilesTest, EmptyingAfterAnUploadKeepsLinesWrittenSince) {
    const auto log = OVWriteFileTool::logFilePath();
    OVWriteFileTool::writeFile("\ttype=4\ttaskid=1\terrorCode=-1001\n");
    OVWriteFileTool::writeFile("\ttype=4\ttaskid=2\terrorCode=-1001\n");
    std::optional<std::string> uploaded = OVWriteFileTool::readFile(log);
    ASSERT_TRUE(uploaded);
    OVWriteFileTool::writeFile("\ttype=6\tstatus=1\n");  // while the upload is out
    OVWriteFileTool::clearFile(log, *uploaded);
    EXPECT_EQ(contentOf(log), stamp() + "\t\ttype=6\tstatus=1\n");

    // The file was emptied meanwhile: what was uploaded is no longer at its front.
    OVWriteFileTool::clearFile(log);
    OVWriteFileTool::writeFile("\ttype=5\tstatus=0\tnet=0\n");
    OVWriteFileTool::clearFile(log, stamp() + "\t\ttype=6\tstatus=1\n");
    EXPECT_EQ(contentOf(log), stamp() + "\t\ttype=5\tstatus=0\tnet=0\n");
}

TEST_F(LogFilesTest, EmptyingEmptiesAnExistingFileAndCreatesNone) {
    const auto log = OVWriteFileTool::logFilePath();
    const auto crash = OVWriteFileTool::crashFilePath();
    OVWriteFileTool::writeFile("\ttype=6\tstatus=2\n");
    OVWriteFileTool::clearFile(log);
    OVWriteFileTool::clearFile(crash);
    EXPECT_EQ(contentOf(log), "");
    EXPECT_FALSE(std::filesystem::exists(crash));
    EXPECT_FALSE(OVWriteFileTool::readFile(crash));
}

TEST_F(LogFilesTest, AFileThatCannotBeWrittenLosesTheTextQuietly) {
    EXPECT_FALSE(OVWriteFileTool::writeLogWithFileName(home() / "no" / "such" / "dir.txt", "x"));
    EXPECT_TRUE(OVWriteFileTool::writeLogWithFileName(home() / "plain.txt", "abc"));
    EXPECT_TRUE(OVWriteFileTool::writeLogWithFileName(home() / "plain.txt", "def"));
    EXPECT_EQ(platform::readFile(home() / "plain.txt"), "abcdef");
}

}  // namespace
