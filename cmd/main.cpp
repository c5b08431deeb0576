// okavo: the phone client, headless.
//
//   okavo [--home DIR] [--config FILE] [--pictures DIR] [--verbose]
//       drives the app along its main road against the servers of the configuration file
//       (default: okavo.conf in the user's data folder)
//   okavo demo [--home DIR] [--config FILE] [--pictures DIR] [--short] [--fps N] [--steps N,...]
//              [--verbose]
//       starts the simulated service on 127.0.0.1, writes a configuration pointing at it
//       (default: in the app home) and walks the app's roads on its screens against it
//   okavo [demo] --window [--scale N] ...
//       the app in a desktop window for a person to use instead (the demo starts and seeds
//       its simulated service first); without a display it says so and exits 2
//
// The steps go to standard output, errors to standard error; the app's and the engine's own
// diagnostics go to console.txt in the app home (--verbose leaves them on the terminal).

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>

#include "cmd/console_out.h"
#include "cmd/demo.h"
#include "cmd/main_road.h"
#include "cmd/okavo_config.h"
#include "platform/device/kernel_network.h"
#include "cmd/window_app.h"
#include "app/foundation/ov_temp_files.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/runloop.h"
#include "platform/ui/resources.h"

namespace {

void usage(FILE* to) {
    std::fputs(
        "usage: okavo [--home DIR] [--config FILE] [--pictures DIR] [--verbose]\n"
        "       okavo [--home DIR] [--config FILE] --open-wechat MESSAGE\n"
        "       okavo demo [--home DIR] [--config FILE] [--pictures DIR] [--short] [--fps N]\n"
        "                  [--steps N,N,...] [--verbose]\n"
        "       okavo [demo] --window [--scale N] [--home DIR] [--config FILE] [--verbose]\n"
        "\n"
        "  --home DIR     the app's home folder (default: under the user's data folder);\n"
        "                 a demo empties a home an earlier demo made, never another folder\n"
        "  --config FILE  server addresses, account and deadlines (the demo writes it)\n"
        "  --pictures DIR write a PNG picture of each screen the app shows into DIR\n"
        "                 (the demo always does: into \"gallery\" in its home by default)\n"
        "  --open-wechat MESSAGE\n"
        "                 log in and open MESSAGE (a .json file of the chat app's outbox) in the\n"
        "                 app, as the chat app does when its user taps it; accept the invitation\n"
        "  --short        demo only: shorter play, talk-back and clip\n"
        "  --fps N        demo only: pictures a second of the simulated camera (default 15)\n"
        "  --steps N,...  demo only, without --window: walk only these steps (by number),\n"
        "                 skip the others\n"
        "  --window       the app in a desktop window, used with mouse and keyboard\n"
        "  --scale N      window pixels per point (default 1)\n"
        "  --verbose      leave the app's and the engine's diagnostics on the terminal\n",
        to);
}

struct Arguments {
    bool demo = false;
    bool shortRun = false;
    std::set<int> steps;
    bool verbose = false;
    int fps = okavo::kDemoFps;
    bool window = false;
    double scale = 1;
    std::filesystem::path home;
    std::filesystem::path config;
    std::filesystem::path pictures;
    std::filesystem::path wechatMessage;
};

// Returns an exit code when the program should end at once.
std::optional<int> parse(int argc, char** argv, Arguments* args) {
    int i = 1;
    if (i < argc && std::string(argv[i]) == "demo") {
        args->demo = true;
        ++i;
    }
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](std::filesystem::path* out) {
            if (i + 1 >= argc || argv[i + 1][0] == '\0') return false;
            *out = argv[++i];
            return true;
        };
        if (arg == "--home") {
            if (!value(&args->home)) {
                std::fprintf(stderr, "okavo: --home wants a folder\n");
                return okavo::kExitUsage;
            }
        } else if (arg == "--config") {
            if (!value(&args->config)) {
                std::fprintf(stderr, "okavo: --config wants a file\n");
                return okavo::kExitUsage;
            }
        } else if (arg == "--open-wechat" && !args->demo) {
            if (!value(&args->wechatMessage)) {
                std::fprintf(stderr, "okavo: --open-wechat wants a message file\n");
                return okavo::kExitUsage;
            }
        } else if (arg == "--pictures") {
            if (!value(&args->pictures)) {
                std::fprintf(stderr, "okavo: --pictures wants a folder\n");
                return okavo::kExitUsage;
            }
        } else if (arg == "--short" && args->demo) {
            args->shortRun = true;
        } else if (arg == "--steps" && args->demo) {
            std::string list = i + 1 < argc ? argv[++i] : "";
            bool ok = !list.empty();
            for (size_t at = 0; ok && at <= list.size();) {
                const size_t comma = std::min(list.find(',', at), list.size());
                const std::string n = list.substr(at, comma - at);
                char* end = nullptr;
                const long step = std::strtol(n.c_str(), &end, 10);
                ok = !n.empty() && *end == '\0' && step >= 1 && step <= 99;
                if (ok) args->steps.insert(static_cast<int>(step));
                at = comma + 1;
            }
            if (!ok) {
                std::fprintf(stderr, "okavo: --steps wants step numbers, such as 1,2,13\n");
                return okavo::kExitUsage;
            }
        } else if (arg == "--fps" && args->demo) {
            const std::string n = i + 1 < argc ? argv[++i] : "";
            char* end = nullptr;
            const long fps = std::strtol(n.c_str(), &end, 10);
            if (n.empty() || *end != '\0' || fps < 1 || fps > okavo::kMaxDemoFps) {
                std::fprintf(stderr, "okavo: --fps wants a whole number from 1 to %d\n",
                             okavo::kMaxDemoFps);
                return okavo::kExitUsage;
            }
            args->fps = static_cast<int>(fps);
        } else if (arg == "--window") {
            args->window = true;
        } else if (arg == "--scale") {
            char* end = nullptr;
            const double scale = i + 1 < argc ? std::strtod(argv[i + 1], &end) : 0;
            if (!end || *end != '\0' || !(scale > 0 && scale <= 8)) {
                std::fprintf(stderr, "okavo: --scale wants a number above 0, at most 8\n");
                return okavo::kExitUsage;
            }
            args->scale = scale;
            ++i;
        } else if (arg == "--verbose") {
            args->verbose = true;
        } else if (arg == "--help" || arg == "-h") {
            usage(stdout);
            return okavo::kExitOk;
        } else {
            std::fprintf(stderr, "okavo: unknown argument \"%s\"\n", arg.c_str());
            usage(stderr);
            return okavo::kExitUsage;
        }
    }
    // In the window the person walks the roads, so no step list can be honoured.
    if (args->window && !args->steps.empty()) {
        std::fprintf(
            stderr,
            "okavo: --steps does not go with --window, where you walk the roads yourself\n");
        return okavo::kExitUsage;
    }
    return std::nullopt;
}

// Without these the app would run without its texts, pictures, sounds or live picture.
std::optional<std::string> missingResources() {
    static const char* const kNeeded[] = {
        "TesselOkavo.strings", "pictures.txt", "Vertext.glsl", "Fragment.glsl",
        "photo.mp3",           "code.mp3",     "greed.mp3",    "reset.mp3",
        "sound1.mp3",          "sound2.mp3",
    };
    const std::filesystem::path dir = platform::Resources::directory();
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) {
        return "no resources folder " + dir.string() +
               " (set OKAVO_RESOURCES to the folder that holds them)";
    }
    std::string missing;
    for (const char* name : kNeeded) {
        if (!std::filesystem::is_regular_file(dir / name, ec)) {
            missing += (missing.empty() ? "" : ", ") + std::string(name);
        }
    }
    if (missing.empty()) return std::nullopt;
    return "the resources folder " + dir.string() + " lacks " + missing;
}

// Removes everything in the home but the lock file, which this process holds.
void emptyButTheLock(const std::filesystem::path& home) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(home, ec)) {
        if (entry.path().filename() != platform::HomeLock::kFileName) {
            std::filesystem::remove_all(entry.path(), ec);
        }
    }
}

bool holdsOnlyTheLock(const std::filesystem::path& home) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(home, ec)) {
        if (entry.path().filename() != platform::HomeLock::kFileName) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    // The network monitor follows this machine's routes once the app starts it.
    platform::followKernelNetworkStatus();

    Arguments args;
    if (std::optional<int> code = parse(argc, argv, &args)) return *code;
    // Headless: OpenAL mixes into its null device unless told otherwise. A person at a
    // window hears the default device.
    if (!args.window) setenv("ALSOFT_DRIVERS", "null", 0);
    // The demo leaves nothing behind: no shader cache under the user's home.
    if (args.demo) setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);

    std::error_code ec;
    const bool defaultDemoHome = args.home.empty() && args.demo;
    if (defaultDemoHome) {
        args.home = platform::userDataDir() / "demo";
    } else if (args.home.empty()) {
        args.home = platform::AppHome::defaultRoot();
    }
    args.home = std::filesystem::absolute(args.home, ec);
    if (args.demo && args.config.empty()) args.config = args.home / "okavo-demo.conf";
    if (!args.demo && args.config.empty()) args.config = platform::userDataDir() / "okavo.conf";

    okavo::OkavoConfig config;
    if (!args.demo) {
        std::string error;
        std::optional<okavo::OkavoConfig> read = okavo::readConfig(args.config, &error);
        if (!read) {
            std::fprintf(stderr, "okavo: bad configuration: %s\n", error.c_str());
            if (!std::filesystem::exists(args.config)) {
                std::fprintf(stderr,
                             "okavo: give one with --config FILE, or run \"okavo demo\", which "
                             "writes one for the simulated service\n");
            }
            return okavo::kExitUsage;
        }
        config = *read;
    }

    if (std::optional<std::string> missing = missingResources()) {
        std::fprintf(stderr, "okavo: %s\n", missing->c_str());
        return okavo::kExitUsage;
    }

    std::filesystem::create_directories(args.home, ec);
    if (ec) {
        std::fprintf(stderr, "okavo: cannot make the home %s: %s\n", args.home.c_str(),
                     ec.message().c_str());
        return okavo::kExitUsage;
    }
    // One process per home: a second one would write the same store, files and clips.
    std::string lockError;
    const std::unique_ptr<platform::HomeLock> homeLock =
        platform::HomeLock::acquire(args.home, &lockError);
    if (!homeLock) {
        std::fprintf(stderr, "okavo: %s\n", lockError.c_str());
        return okavo::kExitUsage;
    }
    // A demo walks from a fresh launch, so a home a demo made starts empty again: the
    // stale session and lock of a former run would stand in its way. A folder that held
    // something else when a demo first came to it is never emptied.
    const std::filesystem::path demoMark = ".okavo-demo-home";
    bool markDemoHome = false;
    if (args.demo) {
        if (defaultDemoHome || std::filesystem::exists(args.home / demoMark, ec)) {
            emptyButTheLock(args.home);
        }
        markDemoHome = defaultDemoHome || holdsOnlyTheLock(args.home);
    }
    if (markDemoHome) std::ofstream(args.home / demoMark).put('\n');
    // Only the holder of the home's lock may do this: what an ended run left goes, a
    // person's files and a running process's stay.
    OVTempFiles::clearLeftovers(args.home / "tmp");
    const std::filesystem::path consoleFile = args.home / "console.txt";
    okavo::DiagnosticsRedirect redirect;
    if (!args.verbose) {
        std::string error;
        if (!redirect.start(consoleFile, &error)) {
            std::fprintf(stderr, "okavo: %s\n", error.c_str());
            return okavo::kExitUsage;
        }
    }
    okavo::ConsoleOut out(redirect.out(), redirect.err());

    int code = okavo::kExitOk;
    if (args.window) {
        okavo::WindowAppOptions window;
        window.home = args.home;
        window.configFile = args.config;
        window.scale = args.scale;
        window.demo = args.demo;
        if (auto app = okavo::WindowApp::start(window, config, out, &code)) code = app->run();
    } else if (args.demo) {
        okavo::DemoOptions demo;
        demo.home = args.home;
        demo.configFile = args.config;
        demo.consoleFile = args.verbose ? std::filesystem::path() : consoleFile;
        demo.shortRun = args.shortRun;
        demo.steps = args.steps;
        demo.picturesDir = args.pictures;
        demo.fps = args.fps;
        code = okavo::runDemo(demo, out);
    } else {
        okavo::bootApp(config, args.home);
        okavo::RoadOptions road;
        road.home = args.home;
        road.configFile = args.config;
        road.consoleFile = args.verbose ? std::filesystem::path() : consoleFile;
        road.picturesDir = args.pictures;
        road.wechatMessage = args.wechatMessage;
        code = okavo::runMainRoad(config, road, out);
    }
    // Pool work the app started (its startup job, log uploads) reads objects that exit
    // destroys: let it end, and its threads with it, before they go.
    platform::globalQueue().finish(5.0);
    redirect.keepUntilExit();
    std::fflush(nullptr);
    // The libraries' teardown joins their threads; should one stall, the process still ends.
    std::thread([code] {
        std::this_thread::sleep_for(std::chrono::seconds(10));
        std::_Exit(code);
    }).detach();
    return code;
}
