#include "app/foundation/ov_write_file_tool.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/foundation/dates.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/reset.h"
#include "platform/foundation/runloop.h"

namespace {

// One queue for both files: appends land in the order they were asked for, and an
// emptying or a read sees only whole appends.
platform::SerialQueue& fileQueue() {
    // Never destroyed: the engine's threads may still log while the process exits.
    static platform::SerialQueue* queue = [] {
        auto* q = new platform::SerialQueue("log-files");
        platform::registerResetHook("OVWriteFileTool", [] { OVWriteFileTool::waitUntilWritten(); });
        return q;
    }();
    return *queue;
}

std::string line(std::string_view text) {
    std::string out = platform::formatDate(platform::wallNow(), "yyyyMMddHHmmss");
    out += '\t';
    out += text;
    return out;
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

}  // namespace

std::filesystem::path OVWriteFileTool::logFilePath() {
    return platform::AppHome::documents() / "log.txt";
}

std::filesystem::path OVWriteFileTool::crashFilePath() {
    return platform::AppHome::documents() / "crash.txt";
}

void OVWriteFileTool::writeFile(std::string text) {
    // The time and the folder are taken now, not when the queue gets to it.
    std::string entry = line(text);
    std::filesystem::path path = logFilePath();
    fileQueue().async(
        [path = std::move(path), entry = std::move(entry)] { writeLogWithFileName(path, entry); });
}

void OVWriteFileTool::writeCarshWithFileName(const std::string& /*path*/, std::string text) {
    std::string entry = line(text);
    std::filesystem::path path = crashFilePath();
    fileQueue().async(
        [path = std::move(path), entry = std::move(entry)] { writeLogWithFileName(path, entry); });
}

bool OVWriteFileTool::writeLogWithFileName(const std::filesystem::path& path,
                                           std::string_view text) {
    platform::console(path.string());
    // One write() on an O_APPEND descriptor: the bytes go to the end as one piece.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = writeAll(fd, text);
    ::close(fd);
    return ok;
}

void OVWriteFileTool::clearFile(const std::filesystem::path& path) {
    fileQueue().async([path] {
        std::error_code ec;
        if (!std::filesystem::exists(path, ec)) return;
        int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) return;
        if (::ftruncate(fd, 0) != 0) platform::consolef("清空失败: %s", path.c_str());
        ::close(fd);
    });
}

void OVWriteFileTool::clearFile(const std::filesystem::path& path, std::string uploaded) {
    fileQueue().async([path, uploaded = std::move(uploaded)] {
        std::optional<std::string> content = platform::readFile(path);
        if (!content || content->compare(0, uploaded.size(), uploaded) != 0) return;
        std::string rest = content->substr(uploaded.size());
        if (!platform::writeFileAtomically(path, rest)) {
            platform::consolef("清空失败: %s", path.c_str());
        }
    });
}

std::optional<std::string> OVWriteFileTool::readFile(const std::filesystem::path& path) {
    std::optional<std::string> content;
    fileQueue().sync([&] { content = platform::readFile(path); });
    return content;
}

void OVWriteFileTool::waitUntilWritten() {
    fileQueue().sync([] {});
}
