#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The in-app console. Each line reads "time = <time>,<text>", the time taken from the main
// loop's clock ("2015-06-01 08:00:00 +0000"). Thread-safe; lines go to the installed
// sink (standard error by default).
void console(std::string_view text);
void consolef(const char* format, ...) __attribute__((format(printf, 1, 2)));

using ConsoleSink = std::function<void(const std::string& line)>;
// Installs a sink; an empty one restores standard error. Returns the previous sink.
ConsoleSink setConsoleSink(ConsoleSink sink);

// Collects console lines while it lives (tests), then restores the previous sink.
class ConsoleCapture {
  public:
    ConsoleCapture();
    ~ConsoleCapture();
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    std::vector<std::string> lines() const;
    // True when some line contains `fragment`.
    bool contains(std::string_view fragment) const;
    size_t count(std::string_view fragment) const;
    void clear();

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    ConsoleSink previous_;
};

}  // namespace platform
