/*
 * Runs the okavo binary as a child process and turns its end into a RunResult. The StartedOkavo
 * constructor prepares arguments, environment and output files and spawns the child; wait() polls
 * it against a deadline and reads the files once it has ended. pid_ ties the methods together: it
 * is positive only while there is a child to reap, so kill9(), wait() and the destructor can
 * follow each other without touching a process that is gone. Two text helpers, for the closing
 * table and for shell commands, stand apart from this.
 */
#include "tests/demo/run_okavo.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace demotest {

namespace {

std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A sanitized program runs several times slower, on a loaded two-core machine slower still:
// the deadline only tells a hang from a slow run, so it grows with it.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr double kDeadlineScale = 3;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// Clang tells of its sanitizers through __has_feature, so a limit of 60 s becomes 180 s here too.
constexpr double kDeadlineScale = 3;
#else
constexpr double kDeadlineScale = 1;
#endif
#else
constexpr double kDeadlineScale = 1;
#endif

}  // namespace

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A failed spawn does not throw: pid_ stays -1, started() is false and wait() hands back
// startError_ as the error text.
StartedOkavo::StartedOkavo(const std::vector<std::string>& args,
                           const std::filesystem::path& dataHome,
                           const std::vector<std::string>& environment, const std::string& name)
    : outFile_(dataHome / (name + ".out")), errFile_(dataHome / (name + ".err")) {
    std::filesystem::create_directories(dataHome);

    std::vector<std::string> argStore{OKAVO_BINARY};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers lead into argStore, which must not grow after this: a reallocation would leave
    // them dangling.
    for (std::string& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);

    // The three names set below are dropped from the inherited environment, so an old value cannot
    // compete with the new one.
    std::vector<std::string> envStore;
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, "XDG_DATA_HOME=", 14) != 0 &&
            std::strncmp(*e, "ALSOFT_DRIVERS=", 15) != 0 &&
            std::strncmp(*e, "MESA_SHADER_CACHE_DISABLE=", 26) != 0) {
            envStore.emplace_back(*e);
        }
    }
    envStore.push_back("XDG_DATA_HOME=" + dataHome.string());
    envStore.push_back("ALSOFT_DRIVERS=null");
    // Shaders are compiled afresh: nothing written to a cache under the user's home.
    envStore.push_back("MESA_SHADER_CACHE_DISABLE=true");
    envStore.insert(envStore.end(), environment.begin(), environment.end());
    std::vector<char*> envp;
    for (std::string& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);

    // Output goes to files, not pipes: a child nobody reads from yet cannot block on a full pipe.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outFile_.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile_.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    startedAt_ = now();
    // posix_spawn returns the error number itself, which is why strerror gets rc and not errno.
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        startError_ = std::string("could not start ") + argv[0] + ": " + std::strerror(rc);
        return;
    }
    pid_ = pid;
}

StartedOkavo::~StartedOkavo() {
    if (pid_ > 0) kill9();
}

void StartedOkavo::kill9() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int status = 0;
    // Reaping waits until the process is really gone, so what the kernel held for it is released
    // before the caller goes on.
    waitpid(pid_, &status, 0);
    pid_ = -1;
}

// The limit counts from the start of the run, not from this call: with a limit of 120 s and a
// scale of 1, a wait begun 50 s into the run has 70 s left.
RunResult StartedOkavo::wait(double limitSeconds) {
    RunResult result;
    if (pid_ <= 0) {
        result.err = startError_;
        return result;
    }
    int status = 0;
    while (true) {
        const pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) break;
        if (now() - startedAt_ > limitSeconds * kDeadlineScale) {
            result.hung = true;
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    pid_ = -1;
    result.seconds = now() - startedAt_;
    // A run ended by a signal, its own or ours, keeps the exit code -1.
    if (!result.hung && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    result.out = slurp(outFile_);
    result.err = slurp(errFile_);
    return result;
}

RunResult runOkavo(const std::vector<std::string>& args, const std::filesystem::path& dataHome,
                   double limitSeconds, const std::vector<std::string>& environment) {
    return StartedOkavo(args, dataHome, environment).wait(limitSeconds);
}

// "  camera  CAM1 (shared)" has its gap at 8 and its value at 10, giving "camera" and "CAM1
// (shared)". A repeated label keeps its last value.
std::map<std::string, std::string> tableRows(const std::string& out) {
    std::map<std::string, std::string> rows;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        // Table rows are indented by two spaces and split by a gap of two or more.
        if (line.size() < 3 || line.compare(0, 2, "  ") != 0 || line[2] == ' ') continue;
        const size_t gap = line.find("  ", 2);
        if (gap == std::string::npos) continue;
        const size_t value = line.find_first_not_of(' ', gap);
        if (value == std::string::npos) continue;
        rows[line.substr(2, gap - 2)] = line.substr(value);
    }
    return rows;
}

// A non-zero exit status discards even what the command had already printed.
std::string commandOutput(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    std::array<char, 4096> buffer;
    size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), p)) > 0) out.append(buffer.data(), n);
    if (pclose(p) != 0) return "";
    return out;
}

}  // namespace demotest
