/*
 * Prints steps, notes and errors for a person, and can move the process's own descriptors 1 and 2
 * into a file. Finished text goes through clearProgress() first, so it never lands behind a
 * half-written progress line, and is flushed at once. The redirect duplicates the original
 * descriptors before it replaces them, so streams from its out() and err() still reach the old
 * destination. stop() puts the originals back and closes those streams, so a ConsoleOut built on
 * them must not print afterwards.
 */
#include "cmd/console_out.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

#include <cerrno>
#include <cstring>

namespace okavo {

std::string fixed(double value, int decimals) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

double secondsSince(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // The microseconds are summed before dividing and may pass a million: 1.7 s user and 0.6 s
    // system give 1 + 1300000 / 1e6 = 2.3.
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

ConsoleOut::ConsoleOut(FILE* out, FILE* err)
    : out_(out), err_(err), tty_(isatty(fileno(out)) != 0) {}

void ConsoleOut::clearProgress() {
    if (!progressShown_) return;
    if (tty_) std::fputs("\r\033[K", out_);
    progressShown_ = false;
}

void ConsoleOut::step(int number, int total, const std::string& title) {
    clearProgress();
    std::fprintf(out_, "[%d/%d] %s\n", number, total, title.c_str());
    std::fflush(out_);
}

void ConsoleOut::note(const std::string& text) {
    clearProgress();
    std::fprintf(out_, "      %s\n", text.c_str());
    std::fflush(out_);
}

void ConsoleOut::plain(const std::string& text) {
    clearProgress();
    std::fprintf(out_, "%s\n", text.c_str());
    std::fflush(out_);
}

void ConsoleOut::table(const TableRows& rows) {
    size_t width = 0;
    for (const auto& row : rows) width = std::max(width, row.first.size());
    plain("");
    for (const auto& [key, value] : rows) {
        // The padding cannot underflow, as width is the longest key. With the keys "fps" and
        // "camera", width is 6: the first gets 5 spaces, the second 2, and both values start after
        // 10 characters. Sizes are bytes.
        plain("  " + key + std::string(width - key.size() + 2, ' ') + value);
    }
}

void ConsoleOut::progress(const std::string& text) {
    const auto now = std::chrono::steady_clock::now();
    if (tty_) {
        // No newline follows, so the next call can overwrite the line; progressShown_ tells
        // clearProgress() that it is still open.
        std::fprintf(out_, "\r\033[K      %s", text.c_str());
        progressShown_ = true;
    } else {
        // A log file gets a line a second at most.
        if (now - lastProgress_ < std::chrono::seconds(1)) return;
        std::fprintf(out_, "      ... %s\n", text.c_str());
    }
    lastProgress_ = now;
    std::fflush(out_);
}

void ConsoleOut::progressDone(const std::string& text) {
    // Back to the clock's epoch, so the one-second limit does not hold back the first line of the
    // next task.
    lastProgress_ = {};
    note(text);
}

void ConsoleOut::error(const std::string& text) {
    clearProgress();
    std::fflush(out_);
    std::fprintf(err_, "okavo: %s\n", text.c_str());
    std::fflush(err_);
}

DiagnosticsRedirect::~DiagnosticsRedirect() {
    stop();
}

bool DiagnosticsRedirect::start(const std::filesystem::path& file, std::string* error) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (error) *error = "cannot open " + file.string() + ": " + std::strerror(errno);
        return false;
    }
    // Text still buffered belongs to the old destination; flushed after dup2 it would end up in
    // the file.
    std::fflush(stdout);
    std::fflush(stderr);
    savedOut_ = ::dup(STDOUT_FILENO);
    savedErr_ = ::dup(STDERR_FILENO);
    // The stream gets a duplicate of its own, so fclose() on it leaves savedOut_ open for the
    // restore.
    out_ = savedOut_ >= 0 ? ::fdopen(::dup(savedOut_), "w") : nullptr;
    err_ = savedErr_ >= 0 ? ::fdopen(::dup(savedErr_), "w") : nullptr;
    ::dup2(fd, STDOUT_FILENO);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
    // Diagnostics stay in order with each other when the process ends abruptly.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    return true;
}

void DiagnosticsRedirect::keepUntilExit() {
    std::fflush(out());
    std::fflush(err());
    // With both saved descriptors at -1, stop() returns at once, the destructor's call included: 1
    // and 2 stay on the file, and out_ and err_ stay open for last messages.
    if (savedOut_ >= 0) ::close(savedOut_);
    if (savedErr_ >= 0) ::close(savedErr_);
    savedOut_ = savedErr_ = -1;
}

void DiagnosticsRedirect::stop() {
    if (savedOut_ < 0 && savedErr_ < 0) return;
    std::fflush(stdout);
    std::fflush(stderr);
    if (savedOut_ >= 0) {
        ::dup2(savedOut_, STDOUT_FILENO);
        ::close(savedOut_);
        savedOut_ = -1;
    }
    if (savedErr_ >= 0) {
        ::dup2(savedErr_, STDERR_FILENO);
        ::close(savedErr_);
        savedErr_ = -1;
    }
    if (out_) std::fclose(out_);
    if (err_) std::fclose(err_);
    out_ = err_ = nullptr;
}

}  // namespace okavo
