#include "app/foundation/bt_crash_report.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <memory>

#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/value.h"

// Everything the signal handler touches is prepared at install: fixed buffers for the
// paths, the time-zone offset, and only async-signal-safe calls (open, read, write,
// rename, close) inside the handler itself.
namespace {

constexpr const char kPlistHead[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<array>\n";
constexpr const char kPlistTail[] = "</array>\n</plist>\n";
constexpr size_t kHeadLen = sizeof(kPlistHead) - 1;
constexpr size_t kTailLen = sizeof(kPlistTail) - 1;

char gCrashTxtPath[PATH_MAX];
char gCrashPlistPath[PATH_MAX];
long gUtcOffset = 0;
alignas(16) char gAltStack[64 * 1024];

// ---- async-signal-safe helpers ----

// A small fixed buffer that fills up and then drops the rest.
struct Buf {
    char* data;
    size_t cap;
    size_t len = 0;

    void add(const char* s, size_t n) {
        size_t room = cap - len;
        if (n > room) n = room;
        memcpy(data + len, s, n);
        len += n;
    }
    void add(const char* s) { add(s, strlen(s)); }
    void addNumber(long long v, int width = 0) {
        char tmp[24];
        int i = 0;
        bool negative = v < 0;
        unsigned long long u = negative ? 0ULL - static_cast<unsigned long long>(v)
                                        : static_cast<unsigned long long>(v);
        do {
            tmp[i++] = static_cast<char>('0' + u % 10);
            u /= 10;
        } while (u != 0);
        while (i < width) tmp[i++] = '0';
        if (negative) add("-", 1);
        while (i > 0) add(&tmp[--i], 1);
    }
};

bool writeAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

bool readAt(int fd, char* p, size_t n, off_t offset) {
    while (n > 0) {
        ssize_t r = ::pread(fd, p, n, offset);
        if (r <= 0) {
            if (r < 0 && errno == EINTR) continue;
            return false;
        }
        p += r;
        n -= static_cast<size_t>(r);
        offset += r;
    }
    return true;
}

// Civil date from days since 1970-01-01 (proleptic Gregorian).
void civilFromDays(long long z, int& y, unsigned& m, unsigned& d) {
    z += 719468;
    long long era = (z >= 0 ? z : z - 146096) / 146097;
    unsigned doe = static_cast<unsigned>(z - era * 146097);
    unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long long year = static_cast<long long>(yoe) + era * 400;
    unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<int>(year + (m <= 2));
}

// "yyyyMMddHHmmss" in local time, or "yyyy-MM-ddTHH:mm:ssZ" in UTC for the plist.
void addTime(Buf& b, bool plistDate) {
    long long t = static_cast<long long>(::time(nullptr));
    if (!plistDate) t += gUtcOffset;
    long long days = t >= 0 ? t / 86400 : (t - 86399) / 86400;
    long long secs = t - days * 86400;
    int y;
    unsigned m, d;
    civilFromDays(days, y, m, d);
    b.addNumber(y, 4);
    if (plistDate) b.add("-");
    b.addNumber(m, 2);
    if (plistDate) b.add("-");
    b.addNumber(d, 2);
    if (plistDate) b.add("T");
    b.addNumber(secs / 3600, 2);
    if (plistDate) b.add(":");
    b.addNumber(secs % 3600 / 60, 2);
    if (plistDate) b.add(":");
    b.addNumber(secs % 60, 2);
    if (plistDate) b.add("Z");
}

// One crash.txt line: time stamp, tab, the record text.
void appendCrashLine(const char* text, size_t len) {
    if (gCrashTxtPath[0] == '\0') return;
    char stamp[32];
    Buf b{stamp, sizeof(stamp)};
    addTime(b, false);
    b.add("\t");
    int fd = ::open(gCrashTxtPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    // Time stamp and text in one piece where they fit, so concurrent appends stay whole.
    char line[4096];
    if (b.len + len <= sizeof(line)) {
        memcpy(line, stamp, b.len);
        memcpy(line + b.len, text, len);
        writeAll(fd, line, b.len + len);
    } else {
        writeAll(fd, stamp, b.len);
        writeAll(fd, text, len);
    }
    ::close(fd);
}

// Puts `record` (a <dict> element) at index 0 of crash.plist, writing a new file and
// renaming it over the old one. A file that is not our array is replaced by one that
// holds only the new record.
void prependPlistRecord(const char* record, size_t len) {
    if (gCrashPlistPath[0] == '\0') return;
    char tmpPath[PATH_MAX + 32];
    Buf tp{tmpPath, sizeof(tmpPath) - 1};
    tp.add(gCrashPlistPath);
    tp.add(".tmp.");
    tp.addNumber(::getpid());
    tmpPath[tp.len] = '\0';

    int old = ::open(gCrashPlistPath, O_RDONLY | O_CLOEXEC);
    off_t size = 0;
    bool valid = false;
    if (old >= 0) {
        size = ::lseek(old, 0, SEEK_END);
        if (size >= static_cast<off_t>(kHeadLen + kTailLen)) {
            char head[kHeadLen];
            char tail[kTailLen];
            valid = readAt(old, head, kHeadLen, 0) && memcmp(head, kPlistHead, kHeadLen) == 0 &&
                    readAt(old, tail, kTailLen, size - static_cast<off_t>(kTailLen)) &&
                    memcmp(tail, kPlistTail, kTailLen) == 0;
        }
    }
    int out = ::open(tmpPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) {
        if (old >= 0) ::close(old);
        return;
    }
    bool ok = writeAll(out, kPlistHead, kHeadLen) && writeAll(out, record, len);
    if (ok && valid) {
        char chunk[4096];
        off_t at = static_cast<off_t>(kHeadLen);
        while (ok && at < size) {
            size_t n = static_cast<size_t>(std::min<off_t>(size - at, sizeof(chunk)));
            ok = readAt(old, chunk, n, at) && writeAll(out, chunk, n);
            at += static_cast<off_t>(n);
        }
    } else if (ok) {
        ok = writeAll(out, kPlistTail, kTailLen);
    }
    if (old >= 0) ::close(old);
    ok = ::fsync(out) == 0 && ok;
    ::close(out);
    if (ok) {
        ::rename(tmpPath, gCrashPlistPath);
    } else {
        ::unlink(tmpPath);
    }
}

// ---- the exception record (not in a signal handler: ordinary code is fine) ----

std::string xmlEscaped(std::string_view text) {
    std::string safe = platform::sanitizeUtf8(text);
    std::string out;
    out.reserve(safe.size());
    for (char c : safe) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                // XML 1.0 allows no other control characters.
                if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') {
                    out += '?';
                } else {
                    out += c;
                }
        }
    }
    return out;
}

// The old-style property-list text of a list of texts, as a list prints itself.
std::string describeFrames(const std::vector<std::string>& frames) {
    std::string out = "(\n";
    for (size_t i = 0; i < frames.size(); ++i) {
        out += "    \"";
        for (char c : frames[i]) {
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
        out += '"';
        if (i + 1 < frames.size()) out += ',';
        out += '\n';
    }
    out += ")";
    return out;
}

std::string demangledCurrentExceptionName() {
    std::type_info* type = abi::__cxa_current_exception_type();
    if (!type) return "unknown";
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(
        abi::__cxa_demangle(type->name(), nullptr, nullptr, &status), std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(type->name());
}

std::string plistTime() {
    char buf[32];
    Buf b{buf, sizeof(buf)};
    addTime(b, true);
    return std::string(buf, b.len);
}

std::atomic<bool> gExceptionRecorded{false};

}  // namespace

const std::vector<BTCrashReport::SignalEntry>& BTCrashReport::signalTable() {
    static const std::vector<SignalEntry> table = {
        {SIGABRT, "SIGABRT"}, {SIGBUS, "SIGBUS"},   {SIGFPE, "SIGFPE"},   {SIGILL, "SIGILL"},
        {SIGSEGV, "SIGSEGV"}, {SIGTRAP, "SIGTRAP"}, {SIGTERM, "SIGTERM"}, {SIGKILL, "SIGKILL"},
    };
    return table;
}

void crashSignalHandler(int signal) {
    const char* name = nullptr;
    for (const auto& entry : BTCrashReport::signalTable()) {
        if (entry.signal == signal) {
            name = entry.name;
            break;
        }
    }
    if (!name) return;
    int savedErrno = errno;

    char console[64];
    Buf c{console, sizeof(console)};
    c.add("CatchSignal:");
    c.add(name);
    c.add("(");
    c.addNumber(signal);
    c.add(")\n");
    writeAll(STDERR_FILENO, console, c.len);

    char text[128];
    Buf t{text, sizeof(text)};
    t.add("name:");
    t.add(name);
    t.add("\nreason:");
    t.addNumber(signal);
    t.add("\n");
    appendCrashLine(text, t.len);

    char record[256];
    Buf r{record, sizeof(record)};
    r.add("\t<dict>\n\t\t<key>name</key>\n\t\t<string>");
    r.add(name);
    r.add("</string>\n\t\t<key>reason</key>\n\t\t<string>");
    r.addNumber(signal);
    r.add("</string>\n\t</dict>\n");
    prependPlistRecord(record, r.len);

    // One record per crash: with the default action back, the signal ends the process
    // as soon as this handler returns (a fault would otherwise repeat forever, and a
    // termination request would be swallowed).
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(signal, &dfl, nullptr);
    ::raise(signal);
    errno = savedErrno;
}

void uncaughtExceptionHandler() {
    std::exception_ptr current = std::current_exception();
    if (current && !gExceptionRecorded.exchange(true)) {
        std::string name = demangledCurrentExceptionName();
        std::optional<std::string> reason;
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            reason = e.what();
        } catch (...) {
        }
        std::vector<std::string> stack = BTCrashReport::backtrace();
        std::string frames = describeFrames(stack);
        platform::consolef("Name:%s", name.c_str());
        platform::consolef("Reason:%s", reason ? reason->c_str() : "(null)");
        platform::consolef("CallStackDetail:%s", frames.c_str());

        std::string text = "name:" + name + "\nreason:" + reason.value_or("(null)") +
                           "\nCallStackDetail:" + frames + "\n";
        appendCrashLine(text.data(), text.size());

        std::string record = "\t<dict>\n\t\t<key>call_stack</key>\n\t\t<array>\n";
        for (const auto& frame : stack) {
            record += "\t\t\t<string>" + xmlEscaped(frame) + "</string>\n";
        }
        record +=
            "\t\t</array>\n\t\t<key>name</key>\n\t\t<string>" + xmlEscaped(name) + "</string>\n";
        if (reason) {
            record += "\t\t<key>reason</key>\n\t\t<string>" + xmlEscaped(*reason) + "</string>\n";
        }
        record += "\t\t<key>time_stamp</key>\n\t\t<date>" + plistTime() + "</date>\n\t</dict>\n";
        prependPlistRecord(record.data(), record.size());
    }
    // The abort reaches the signal handler, which adds the SIGABRT record in front.
    std::abort();
}

void BTCrashReport::InitCrashReport() {
    auto copyPath = [](char* dst, const std::filesystem::path& p) {
        std::string s = p.string();
        if (s.size() >= PATH_MAX) {
            dst[0] = '\0';
            return;
        }
        memcpy(dst, s.c_str(), s.size() + 1);
    };
    std::filesystem::path documents = platform::AppHome::documents();
    copyPath(gCrashTxtPath, documents / "crash.txt");
    copyPath(gCrashPlistPath, documents / "crash.plist");

    tzset();
    time_t now = ::time(nullptr);
    struct tm local {};
    if (localtime_r(&now, &local)) gUtcOffset = local.tm_gmtoff;

    // The first backtrace loads the unwinder; do it now, not while crashing.
    void* frames[4];
    ::backtrace(frames, 4);

    // A stack overflow can only be recorded on a stack of its own. Keep one that is
    // already there (the sanitizers install theirs and free it later).
    stack_t current{};
    if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE)) {
        stack_t alt{};
        alt.ss_sp = gAltStack;
        alt.ss_size = sizeof(gAltStack);
        ::sigaltstack(&alt, nullptr);
    }

    for (const auto& entry : signalTable()) {
        struct sigaction action {};
        action.sa_handler = crashSignalHandler;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_ONSTACK;
        // The kill signal cannot be caught; the refusal is expected and ignored.
        ::sigaction(entry.signal, &action, nullptr);
    }
    std::set_terminate(uncaughtExceptionHandler);
}

std::vector<std::string> BTCrashReport::backtrace() {
    void* frames[128];
    int n = ::backtrace(frames, 128);
    std::vector<std::string> out;
    if (n <= 0) return out;
    std::unique_ptr<char*, void (*)(void*)> symbols(::backtrace_symbols(frames, n), std::free);
    out.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        out.emplace_back(symbols ? symbols.get()[i] : "?");
    }
    return out;
}
