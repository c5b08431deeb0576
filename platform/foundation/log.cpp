#include "platform/foundation/log.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <ctime>

#include "platform/foundation/runloop.h"

namespace platform {

namespace {

struct ConsoleState {
    std::mutex mutex;
    ConsoleSink sink;
};

ConsoleState& state() {
    static ConsoleState* s = new ConsoleState();  // used from threads until exit
    return *s;
}

// The "%@" form of a date: "2015-06-01 08:00:00 +0000".
std::string timestamp() {
    double now = wallNow();
    auto seconds = static_cast<time_t>(std::floor(now));
    struct tm tm {};
    gmtime_r(&seconds, &tm);
    char buf[40];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S +0000", &tm);
    return buf;
}

}  // namespace

void console(std::string_view text) {
    std::string line = "time = " + timestamp() + "," + std::string(text);
    ConsoleState& s = state();
    std::lock_guard lock(s.mutex);
    if (s.sink) {
        s.sink(line);
    } else {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
}

void consolef(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text;
    if (n > 0) {
        text.resize(size_t(n) + 1);
        std::vsnprintf(text.data(), text.size(), format, args);
        text.resize(size_t(n));
    }
    va_end(args);
    console(text);
}

ConsoleSink setConsoleSink(ConsoleSink sink) {
    ConsoleState& s = state();
    std::lock_guard lock(s.mutex);
    ConsoleSink previous = std::move(s.sink);
    s.sink = std::move(sink);
    return previous;
}

ConsoleCapture::ConsoleCapture() {
    previous_ = setConsoleSink([this](const std::string& line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(line);
    });
}

ConsoleCapture::~ConsoleCapture() {
    setConsoleSink(std::move(previous_));
}

std::vector<std::string> ConsoleCapture::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

bool ConsoleCapture::contains(std::string_view fragment) const {
    return count(fragment) > 0;
}

size_t ConsoleCapture::count(std::string_view fragment) const {
    std::lock_guard lock(mutex_);
    size_t n = 0;
    for (const auto& l : lines_) {
        if (l.find(fragment) != std::string::npos) ++n;
    }
    return n;
}

void ConsoleCapture::clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
}

}  // namespace platform
