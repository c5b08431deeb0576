#pragma once

// What the program prints for a person: numbered steps, indented notes, a progress line
// for anything that takes time, errors. The engine, the push loop and the libraries write
// their own diagnostics to standard output and standard error; those go to a console file
// instead, so the steps stay readable.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace okavo {

using TableRows = std::vector<std::pair<std::string, std::string>>;

// A number with a fixed count of decimals, as the steps and tables print it.
std::string fixed(double value, int decimals = 1);
// Seconds since `t`.
double secondsSince(std::chrono::steady_clock::time_point t);
// CPU seconds this process has used, all its threads together.
double processCpuSeconds();

class ConsoleOut {
  public:
    // Prints to `out` and `err`; a progress line rewrites itself when `out` is a terminal,
    // elsewhere it is printed at most once a second.
    ConsoleOut(FILE* out, FILE* err);

    void step(int number, int total, const std::string& title);
    void note(const std::string& text);
    void progress(const std::string& text);
    // Ends a progress line with its final text.
    void progressDone(const std::string& text);
    void error(const std::string& text);
    void plain(const std::string& text);
    // A closing table: a blank line, then each row indented, its values in one column.
    void table(const TableRows& rows);

  private:
    void clearProgress();

    FILE* out_;
    FILE* err_;
    bool tty_;
    bool progressShown_ = false;
    std::chrono::steady_clock::time_point lastProgress_{};
};

// Moves the process's standard output and standard error into `file` (emptied first) and
// hands back streams on the original ones. Restores them when it goes away.
class DiagnosticsRedirect {
  public:
    DiagnosticsRedirect() = default;
    ~DiagnosticsRedirect();
    DiagnosticsRedirect(const DiagnosticsRedirect&) = delete;
    DiagnosticsRedirect& operator=(const DiagnosticsRedirect&) = delete;

    // False (with the reason) when the file cannot be opened; nothing is moved then.
    bool start(const std::filesystem::path& file, std::string* error);
    void stop();
    // Leaves the diagnostics where they are for good: what the libraries print while the
    // process ends still goes to the file.
    void keepUntilExit();
    FILE* out() const { return out_ ? out_ : stdout; }
    FILE* err() const { return err_ ? err_ : stderr; }

  private:
    int savedOut_ = -1;
    int savedErr_ = -1;
    FILE* out_ = nullptr;
    FILE* err_ = nullptr;
};

}  // namespace okavo
