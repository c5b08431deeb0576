#pragma once

// Runs the okavo program as a person would, with a deadline of its own: a run that does
// not end in time is killed and reported as hung.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace demotest {

struct RunResult {
    int exitCode = -1;  // -1 when it did not exit by itself
    bool hung = false;
    double seconds = 0;
    std::string out;
    std::string err;
};

// `dataHome` becomes the program's XDG_DATA_HOME, so nothing lands in the real one;
// `environment` adds "NAME=value" entries.
RunResult runOkavo(const std::vector<std::string>& args, const std::filesystem::path& dataHome,
                   double limitSeconds, const std::vector<std::string>& environment = {});

// A run left going while the test does something else; its output goes to files named
// after `name` in `dataHome`. The destructor kills a run nobody waited for.
class StartedOkavo {
  public:
    StartedOkavo(const std::vector<std::string>& args, const std::filesystem::path& dataHome,
                 const std::vector<std::string>& environment = {},
                 const std::string& name = "okavo");
    ~StartedOkavo();
    StartedOkavo(const StartedOkavo&) = delete;
    StartedOkavo& operator=(const StartedOkavo&) = delete;
    bool started() const { return pid_ > 0; }
    // Waits for its end, killing it once `limitSeconds` have passed.
    RunResult wait(double limitSeconds);
    // Ends it at once, as a crash would.
    void kill9();

  private:
    int pid_ = -1;
    std::filesystem::path outFile_, errFile_;
    std::string startError_;
    double startedAt_ = 0;
};

// Rows of the closing table, "  <label>  <value>", by label.
std::map<std::string, std::string> tableRows(const std::string& out);

// The standard output of a shell command; empty when it failed.
std::string commandOutput(const std::string& command);

}  // namespace demotest
