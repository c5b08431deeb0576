#include "platform/foundation/paths.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <mutex>
#include <random>

#include "platform/foundation/dates.h"
#include "platform/foundation/runloop.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

std::mutex& rootMutex() {
    static std::mutex m;
    return m;
}

fs::path& rootStorage() {
    static fs::path root;
    return root;
}

fs::path ensured(fs::path p) {
    std::error_code ec;
    fs::create_directories(p, ec);
    return p;
}

}  // namespace

fs::path userDataDir() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return fs::path(xdg) / "okavo";
    if (const char* home = std::getenv("HOME"); home && *home) {
        return fs::path(home) / ".local" / "share" / "okavo";
    }
    return fs::temp_directory_path() / "okavo";
}

void AppHome::setRoot(const fs::path& root) {
    {
        std::lock_guard lock(rootMutex());
        rootStorage() = root;
    }
    documents();
    caches();
    configuration();
    documentation();
    preferences();
    tmp();
}

fs::path AppHome::root() {
    std::lock_guard lock(rootMutex());
    if (rootStorage().empty()) rootStorage() = defaultRoot();
    return rootStorage();
}

fs::path AppHome::defaultRoot() {
    return userDataDir() / "home";
}

fs::path AppHome::documents() {
    return ensured(root() / "Documents");
}
fs::path AppHome::library() {
    return ensured(root() / "Library");
}
fs::path AppHome::caches() {
    return ensured(root() / "Library" / "Caches");
}
fs::path AppHome::configuration() {
    return ensured(root() / "Library" / "Configuration");
}
fs::path AppHome::documentation() {
    return ensured(root() / "Library" / "Documentation");
}
fs::path AppHome::preferences() {
    return ensured(root() / "Library" / "Preferences");
}
fs::path AppHome::tmp() {
    return ensured(root() / "tmp");
}

std::unique_ptr<HomeLock> HomeLock::acquire(const fs::path& home, std::string* error) {
    const fs::path file = home / kFileName;
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (error) *error = "cannot lock the home " + home.string() + ": " + std::strerror(errno);
        return nullptr;
    }
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int why = errno;
        ::close(fd);
        if (error) {
            *error = why == EWOULDBLOCK
                         ? "the home " + home.string() + " is in use by another okavo"
                         : "cannot lock the home " + home.string() + ": " + std::strerror(why);
        }
        return nullptr;
    }
    return std::unique_ptr<HomeLock>(new HomeLock(fd));
}

HomeLock::~HomeLock() {
    ::close(fd_);
}

std::optional<fs::path> setAsideDamaged(const fs::path& path, std::string* error) {
    const std::string stamp = formatDate(wallNow(), "yyyyMMdd-HHmmss");
    fs::path aside = path.string() + ".damaged-" + stamp;
    std::error_code ec;
    for (int n = 2; fs::exists(fs::symlink_status(aside, ec)); ++n) {
        aside = path.string() + ".damaged-" + stamp + "-" + std::to_string(n);
    }
    fs::rename(path, aside, ec);
    if (ec) {
        if (error) *error = ec.message();
        return std::nullopt;
    }
    return aside;
}

bool copyFileWhole(const fs::path& from, const fs::path& to, std::error_code& ec) {
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (!ec) return true;
    std::error_code other;
    if (!fs::equivalent(from, to, other)) fs::remove(to, other);
    return false;
}

std::string safePathComponent(std::string_view name) {
    static const char* hex = "0123456789ABCDEF";
    auto escape = [](std::string& out, unsigned char c) {
        out += '%';
        out += hex[c >> 4];
        out += hex[c & 15];
    };
    // An empty name would name the folder itself. "%" never starts anything but an
    // escape below, so this placeholder is no other name's component.
    if (name.empty()) return "%empty";
    std::string out;
    out.reserve(name.size());
    if (name == "." || name == "..") {
        for (char c : name) escape(out, static_cast<unsigned char>(c));
        return out;
    }
    for (char ch : name) {
        auto c = static_cast<unsigned char>(ch);
        bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '_' || c == '-';
        if (keep) {
            out += ch;
        } else {
            escape(out, c);
        }
    }
    return out;
}

std::string nameFromPathComponent(std::string_view component) {
    if (component == "%empty") return {};
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(component.size());
    for (size_t i = 0; i < component.size(); ++i) {
        if (component[i] == '%' && i + 2 < component.size() && digit(component[i + 1]) >= 0 &&
            digit(component[i + 2]) >= 0) {
            out += char(digit(component[i + 1]) * 16 + digit(component[i + 2]));
            i += 2;
        } else {
            out += component[i];
        }
    }
    return out;
}

bool writeFileAtomically(const fs::path& path, std::string_view bytes) {
    std::error_code ec;
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
    static std::atomic<unsigned> counter{0};
    fs::path temp = path;
    temp += ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter++);
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const char* p = bytes.data();
    size_t left = bytes.size();
    bool ok = true;
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        p += n;
        left -= size_t(n);
    }
    if (ok && ::fsync(fd) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) ok = false;
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    // Make the rename itself durable.
    if (path.has_parent_path()) {
        int dfd = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dfd >= 0) {
            ::fsync(dfd);
            ::close(dfd);
        }
    }
    return true;
}

bool writeFileAtomically(const fs::path& path, const std::vector<uint8_t>& bytes) {
    return writeFileAtomically(
        path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::optional<std::string> readFile(const fs::path& path) {
    // Plain reads: a stream opened on a folder throws at its first read, and no caller
    // expects an exception for what is just "no file here".
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string data;
    char chunk[65536];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        data.append(chunk, static_cast<size_t>(n));
    }
    ::close(fd);
    return data;
}

std::optional<std::vector<uint8_t>> readFileBytes(const fs::path& path) {
    auto text = readFile(path);
    if (!text) return std::nullopt;
    return std::vector<uint8_t>(text->begin(), text->end());
}

}  // namespace platform
