#include "app/foundation/ov_temp_files.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <system_error>

#include "platform/foundation/paths.h"

namespace {

constexpr std::string_view kPrefix = "okavo-";

bool running(long pid) {
    if (pid == long(::getpid())) return true;
    // A process of another user still counts: its folder is not ours to clear.
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

// The process id a name in the temporary folder says owns it, or 0 for a name not ours.
long ownerOf(std::string_view name) {
    if (name.substr(0, kPrefix.size()) != kPrefix) return 0;
    const std::string_view digits = name.substr(kPrefix.size());
    if (digits.empty() || digits.size() > 9 || digits[0] == '0') return 0;
    long pid = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return 0;
        pid = pid * 10 + (c - '0');
    }
    return pid <= INT_MAX ? pid : 0;
}

}  // namespace

OVTempFiles::Path OVTempFiles::folder() {
    const Path dir = platform::AppHome::tmp() / (std::string(kPrefix) + std::to_string(::getpid()));
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return dir;
}

OVTempFiles::Path OVTempFiles::file(std::string_view name) {
    return folder() / platform::safePathComponent(name);
}

OVTempFiles::Path OVTempFiles::snapshot(std::string_view sn) {
    return folder() / (platform::safePathComponent(sn) + ".bmp");
}

OVTempFiles::Path OVTempFiles::clip(std::string_view sn) {
    return folder() / (platform::safePathComponent(sn) + ".mp4");
}

void OVTempFiles::clearLeftovers(const Path& tmp) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(tmp, ec)) {
        const long pid = ownerOf(entry.path().filename().string());
        if (pid == 0) continue;
        std::error_code typeEc;
        // Only a real folder: a link of that name may lead anywhere.
        if (entry.is_symlink(typeEc) || !entry.is_directory(typeEc)) continue;
        if (running(pid)) continue;
        std::filesystem::remove_all(entry.path(), typeEc);
    }
}
