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

// `dataHome` becomes the program's XDG_DATA_HOME, so nothing lands in the real one.
RunResult runOkavo(const std::vector<std::string>& args, const std::filesystem::path& dataHome,
                   double limitSeconds);

// Rows of the closing table, "  <label>  <value>", by label.
std::map<std::string, std::string> tableRows(const std::string& out);

// The standard output of a shell command; empty when it failed.
std::string commandOutput(const std::string& command);

}  // namespace demotest
