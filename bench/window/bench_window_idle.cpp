// The app in its window at scale 2 (`okavo demo --window --scale 2`), on a private virtual
// display (Xvfb) the benchmark starts, its loop run as the program runs it: how often the
// app's threads wake and how much of a core they take while the login screen stands still,
// while one spinner turns on it, and while a camera's live picture plays (the simulated
// camera sends 15 pictures a second). The goals: a still screen under 30 wake-ups a second in
// all and under 0.5 % of a core; a lone spinner on the login button under 2 % of a core; the
// live picture at most 20 wake-ups a second of the main thread, about one a picture. The
// simulated service runs in a child process and the display in its own: the figures are the
// app's alone (the live picture's include the engine's threads).
//
//   bench_window_idle [--seconds N]    N seconds a measure (default 10)
#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "app/account/ov_login_vc.h"
#include "app/liveview/player_gl_view.h"
#include "bench/support/app_home.h"
#include "bench/support/login_spinner.h"
#include "cmd/console_out.h"
#include "cmd/demo.h"
#include "cmd/demo_service.h"
#include "cmd/okavo_config.h"
#include "cmd/window_app.h"
#include "platform/ui/basic_views.h"
#include "platform/ui/table_view.h"
#include "platform/ui/test_driver.h"
#include "platform/ui/window.h"
#include "tests/desktop/virtual_display.h"

namespace {

double steadyNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Context switches of each of the process's threads so far, by thread id: each time a thread
// slept and woke again, or was put aside.
struct ThreadSwitches {
    std::string name;
    long switches = 0;
};

std::map<int, ThreadSwitches> switchesByThread() {
    std::map<int, ThreadSwitches> out;
    DIR* dir = opendir("/proc/self/task");
    if (!dir) return out;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        const std::string task = std::string("/proc/self/task/") + entry->d_name;
        ThreadSwitches t;
        std::ifstream comm(task + "/comm");
        std::getline(comm, t.name);
        const pid_t tid = std::atoi(entry->d_name);
        t.switches = long(okavo::statusFigure(tid, "voluntary_ctxt_switches") +
                          okavo::statusFigure(tid, "nonvoluntary_ctxt_switches"));
        out[tid] = t;
    }
    closedir(dir);
    return out;
}

// Times the main thread went to sleep and was woken again, so far.
long mainThreadWakeUps() {
    return long(okavo::statusFigure(gettid(), "voluntary_ctxt_switches"));
}

// Runs the window's loop as `okavo --window` does for `seconds`, and prints what it cost.
void measure(okavo::WindowApp& app, const char* what, double seconds) {
    const long mainWakeUps = mainThreadWakeUps();
    const uint64_t sleeps = app.window().sleeps();
    const auto before = switchesByThread();
    const double cpu = cpuSeconds();
    const uint64_t frames = app.window().framesShown();
    const double start = steadyNow();
    while (steadyNow() - start < seconds) app.window().step(0.5);
    const double elapsed = steadyNow() - start;
    const double used = cpuSeconds() - cpu;
    const long mainWoken = mainThreadWakeUps() - mainWakeUps;
    const uint64_t slept = app.window().sleeps() - sleeps;
    const auto after = switchesByThread();
    long total = 0;
    std::string threads;
    for (const auto& [id, t] : after) {
        auto was = before.find(id);
        const long n = t.switches - (was == before.end() ? 0 : was->second.switches);
        total += n;
        if (n == 0) continue;
        char one[96];
        std::snprintf(one, sizeof one, " %s %.1f/s", t.name.c_str(), double(n) / elapsed);
        threads += one;
    }
    std::printf(
        "%-28s %6.1f wake-ups/s  %5.2f %% of a core  %5.1f frames/s shown  (%zu threads:%s)\n",
        what, double(total) / elapsed, 100 * used / elapsed,
        double(app.window().framesShown() - frames) / elapsed, after.size(), threads.c_str());
    // The main thread's own: the loop's sleeps ended, and the rest, its waits on the display
    // (the round trip after each frame shown).
    std::printf("%-28s %6.1f wake-ups/s of the main thread, %.1f/s of them the loop's sleeps\n", "",
                double(mainWoken) / elapsed, double(slept) / elapsed);
}

// Signed in as a person does (through the same taps), the online camera opened: its live
// picture plays while nothing else on the screen changes.
bool playLive(okavo::WindowApp& app, platform::TestDriver& driver, double seconds) {
    auto* login = dynamic_cast<OVLoginVC*>(driver.topViewController());
    if (!login) return false;
    driver.type(login->textUserName(), app.config().account);
    driver.type(login->textUserKey(), app.config().password);
    driver.tap(login->btnLogin());
    platform::TableView* table = nullptr;
    const bool listed = app.window().runUntil(
        [&] {
            table = driver.tabBarController() ? driver.findFirst<platform::TableView>() : nullptr;
            return table && table->cellForRow({0, 0});
        },
        30);
    if (!listed || !driver.selectRow(table, {0, 0})) {
        std::fprintf(stderr, "bench_window_idle: no camera listed after signing in\n");
        return false;
    }
    PlayerGLView* video = nullptr;
    if (!app.window().runUntil(
            [&] {
                video = driver.findFirst<PlayerGLView>();
                return video && video->framesDrawn() > 10;
            },
            30)) {
        std::fprintf(stderr, "bench_window_idle: the live view shows no moving picture\n");
        return false;
    }
    const uint64_t drawn = video->framesDrawn();
    const double start = steadyNow();
    measure(app, "live picture playing", seconds);
    std::printf("%-28s %6.1f pictures/s drawn by the live view\n", "",
                double(video->framesDrawn() - drawn) / (steadyNow() - start));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 10;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) seconds = std::atof(argv[++i]);
    }
    if (!(seconds > 0)) seconds = 10;
    const std::filesystem::path root = benchsupport::benchHome("window-idle");
    int status = 1;
    {
        std::filesystem::create_directories(root / "home");
        okavo::ConsoleOut out{stdout, stderr};
        // The service first: its child is forked before this process starts any thread.
        okavo::OkavoConfig config;
        std::unique_ptr<okavo::ChildService> service = okavo::ChildService::start(
            root / "okavo-demo.conf", out, &config, okavo::kDemoFps, root);
        if (!service) return 1;
        desktoptest::VirtualDisplay display;
        std::string error;
        if (!display.start(&error)) {
            std::fprintf(stderr, "bench_window_idle: no virtual display: %s\n", error.c_str());
            return 1;
        }
        setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        setenv("ALSOFT_DRIVERS", "null", 1);
        // As `okavo --window --config FILE --scale 2` against the service.
        okavo::WindowAppOptions options;
        options.home = root / "home";
        options.configFile = root / "okavo-demo.conf";
        options.scale = 2;
        int code = -1;
        std::unique_ptr<okavo::WindowApp> app =
            okavo::WindowApp::start(options, config, out, &code);
        platform::TestDriver driver;
        if (app && app->window().runUntil(
                       [&] { return dynamic_cast<OVLoginVC*>(driver.topViewController()); }, 30)) {
            // What the start left to do settles first.
            app->window().runUntil({}, 2);
            measure(*app, "still login screen", seconds);
            auto spinner = benchsupport::turnSpinnerOnTheLoginButton();
            measure(*app, "one spinner turning on it", seconds);
            spinner->removeFromSuperview();
            status = playLive(*app, driver, seconds) ? 0 : 1;
        } else {
            std::fprintf(stderr, "bench_window_idle: the app did not reach its login screen\n");
        }
        app.reset();
        service->stop();
    }
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return status;
}
