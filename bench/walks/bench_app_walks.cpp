// The demo's roads walked again and again in one process, as a person who uses the app all
// day does: after each walk, the resident memory, the heap still in use and the threads.
// The goal: from the second walk on, each walk adds under 5 % and the threads stay where the
// first walk left them. The simulated service runs in a child process, so the figures are
// the app's alone; its own resident memory and threads are printed beside them. Each walk's
// own steps go to walks.txt in the run's home, the libraries' diagnostics to console.txt
// beside it.
//
//   bench_app_walks [--walks N] [--full] [--keep] [--one-process]
//       N walks (default 5); --full walks the demo's full lengths instead of the short run's;
//       --keep leaves the run's home in place; --one-process runs the service in the app's
//       process, as the demo does (its figures then count the service's too).
#include <malloc.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/support/app_home.h"
#include "cmd/console_out.h"
#include "cmd/demo.h"
#include "cmd/demo_roads.h"
#include "cmd/demo_service.h"
#include "cmd/gallery.h"
#include "cmd/main_road.h"
#include "platform/foundation/runloop.h"
#include "platform/ui/picture_cache.h"
#include "sim/stack/sim_stack.h"

namespace {

struct Figures {
    double residentMiB = 0;
    double heapMiB = 0;
    int threads = 0;
    size_t poolThreads = 0;  // of them, the app's shared worker pool
    double picturesMiB = 0;  // what the picture cache keeps, up to its budget
};

Figures measure() {
    Figures f;
    f.residentMiB = okavo::statusFigure(::getpid(), "VmRSS") / 1024;
    f.threads = static_cast<int>(okavo::statusFigure(::getpid(), "Threads"));
    const struct mallinfo2 heap = mallinfo2();
    // Small blocks in the arenas and the large ones mapped on their own.
    f.heapMiB = static_cast<double>(heap.uordblks + heap.hblkhd) / (1024.0 * 1024.0);
    f.poolThreads = platform::globalQueue().threadCount();
    f.picturesMiB =
        static_cast<double>(platform::PictureCache::shared().bytes()) / (1024.0 * 1024.0);
    return f;
}

std::string growth(double now, double before) {
    if (before <= 0) return "";
    char text[32];
    std::snprintf(text, sizeof text, "%+.1f %%", 100 * (now - before) / before);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    int walks = 5;
    bool full = false;
    bool keep = false;
    bool oneProcess = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--walks" && i + 1 < argc) {
            walks = std::atoi(argv[++i]);
        } else if (arg == "--full") {
            full = true;
        } else if (arg == "--keep") {
            keep = true;
        } else if (arg == "--one-process") {
            oneProcess = true;
        } else {
            std::fprintf(stderr, "usage: %s [--walks N] [--full] [--keep] [--one-process]\n",
                         argv[0]);
            return 2;
        }
    }
    if (walks < 1) walks = 1;
    // As the program runs headless: sound into OpenAL's null device, no shader cache left.
    setenv("ALSOFT_DRIVERS", "null", 0);
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);

    const std::filesystem::path root = benchsupport::benchHome("walks");
    benchsupport::startAppIn(root);
    const std::filesystem::path home = root / "home";
    std::filesystem::create_directories(home);

    okavo::DiagnosticsRedirect redirect;
    std::string error;
    if (!redirect.start(root / "console.txt", &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    FILE* report = redirect.out();
    FILE* walkLog = std::fopen((root / "walks.txt").c_str(), "w");
    if (!walkLog) walkLog = redirect.err();
    okavo::ConsoleOut out(walkLog, walkLog);

    okavo::OkavoConfig config;
    std::unique_ptr<sim::SimStack> stack;
    std::unique_ptr<okavo::ChildService> child;
    std::unique_ptr<okavo::DemoService> service;
    if (oneProcess) {
        stack =
            okavo::startDemoService(root / "okavo-demo.conf", out, &config, okavo::kDemoFps, root);
        if (stack) service = std::make_unique<okavo::StackService>(*stack);
    } else {
        child = okavo::ChildService::start(root / "okavo-demo.conf", out, &config, okavo::kDemoFps,
                                           root);
    }
    okavo::DemoService* const walkedAgainst = child ? child.get() : service.get();
    if (!walkedAgainst) {
        std::fprintf(redirect.err(), "the simulated service did not start; see %s\n",
                     (root / "walks.txt").c_str());
        return 1;
    }
    const Figures servers = measure();
    std::fprintf(report, "the demo's roads walked %d times in one process (%s lengths); %s\n",
                 walks, full ? "full" : "short", root.c_str());
    if (child) {
        std::fprintf(report,
                     "the simulated service in process %d: %.0f MiB resident, %d threads; "
                     "this process before the app: %.0f MiB resident, %.0f MiB heap\n\n",
                     static_cast<int>(child->pid()), child->residentMiB(), child->threads(),
                     servers.residentMiB, servers.heapMiB);
    } else {
        std::fprintf(
            report,
            "with the simulated service alone: %.0f MiB resident, %.0f MiB heap, %d threads\n\n",
            servers.residentMiB, servers.heapMiB, servers.threads);
    }
    std::fprintf(report, "%-5s %-8s %12s %9s %12s %9s %8s %6s %12s %12s %9s\n", "walk", "steps",
                 "resident MiB", "growth", "heap MiB", "growth", "threads", "pool", "pictures MiB",
                 "service MiB", "growth");
    std::fflush(report);

    okavo::bootApp(config, home);
    okavo::DemoRoadOptions road = okavo::demoRoadLengths(!full);
    Figures last;
    double lastService = 0;
    int failedWalks = 0;
    for (int walk = 1; walk <= walks; ++walk) {
        okavo::Gallery gallery;
        if (!gallery.open(root / ("gallery-" + std::to_string(walk)), &error)) {
            std::fprintf(redirect.err(), "%s\n", error.c_str());
            return 1;
        }
        // The camera keeps the volume a walk sets: each walk drags it somewhere new.
        road.volume = walk % 2 ? 30 : 40;
        const int code = okavo::walkDemoRoads(config, *walkedAgainst, road, gallery, out);
        std::fflush(walkLog);
        if (code != 0) ++failedWalks;
        // What the last screens left on the main loop is done before the figures are read.
        platform::mainQueue().runUntil([] { return false; }, 1.0);
        const Figures now = measure();
        const double serviceNow = child ? child->residentMiB() : 0;
        std::fprintf(report, "%-5d %-8s %12.0f %9s %12.0f %9s %8d %6zu %12.1f %12s %9s\n", walk,
                     code == 0 ? "all done" : "FAILED", now.residentMiB,
                     walk > 1 ? growth(now.residentMiB, last.residentMiB).c_str() : "", now.heapMiB,
                     walk > 1 ? growth(now.heapMiB, last.heapMiB).c_str() : "", now.threads,
                     now.poolThreads, now.picturesMiB,
                     child ? std::to_string(std::lround(serviceNow)).c_str() : "-",
                     child && walk > 1 ? growth(serviceNow, lastService).c_str() : "");
        std::fflush(report);
        last = now;
        lastService = serviceNow;
    }
    if (stack) stack->stop();
    if (child) child->stop();
    if (failedWalks) {
        std::fprintf(report, "\n%d walk(s) had a failed step; see %s\n", failedWalks,
                     (root / "walks.txt").c_str());
    }
    std::fflush(nullptr);
    if (!keep && !failedWalks) {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    redirect.keepUntilExit();
    // The libraries' teardown joins their threads; the figures are printed already.
    std::fflush(nullptr);
    std::_Exit(failedWalks ? 1 : 0);
}
