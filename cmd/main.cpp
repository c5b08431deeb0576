// okavo: the phone client, headless.
//
//   okavo [--home DIR] [--config FILE] [--pictures DIR] [--verbose]
//       drives the app along its main road against the servers of the configuration file
//       (default: okavo.conf in the user's data folder)
//   okavo demo [--home DIR] [--config FILE] [--pictures DIR] [--short] [--verbose]
//       starts the simulated service on 127.0.0.1, writes a configuration pointing at it
//       (default: in the app home) and drives the app along the main road against it
//
// The steps go to standard output, errors to standard error; the app's and the engine's own
// diagnostics go to console.txt in the app home (--verbose leaves them on the terminal).

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "cmd/console_out.h"
#include "cmd/demo.h"
#include "cmd/main_road.h"
#include "cmd/okavo_config.h"
#include "platform/device/kernel_network.h"
#include "platform/foundation/paths.h"

namespace {

void usage(FILE* to) {
    std::fputs(
        "usage: okavo [--home DIR] [--config FILE] [--pictures DIR] [--verbose]\n"
        "       okavo [--home DIR] [--config FILE] --open-wechat MESSAGE\n"
        "       okavo demo [--home DIR] [--config FILE] [--pictures DIR] [--short] [--verbose]\n"
        "\n"
        "  --home DIR     the app's home folder (default: under the user's data folder)\n"
        "  --config FILE  server addresses, account and deadlines (the demo writes it)\n"
        "  --pictures DIR write a PNG picture of each screen the app shows into DIR\n"
        "  --open-wechat MESSAGE\n"
        "                 log in and open MESSAGE (a .json file of the chat app's outbox) in the\n"
        "                 app, as the chat app does when its user taps it; accept the invitation\n"
        "  --short        demo only: shorter play, talk-back and clip\n"
        "  --verbose      leave the app's and the engine's diagnostics on the terminal\n",
        to);
}

struct Arguments {
    bool demo = false;
    bool shortRun = false;
    bool verbose = false;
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
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    // Headless: OpenAL mixes into its null device unless told otherwise.
    setenv("ALSOFT_DRIVERS", "null", 0);
    // The network monitor follows this machine's routes once the app starts it.
    platform::followKernelNetworkStatus();

    Arguments args;
    if (std::optional<int> code = parse(argc, argv, &args)) return *code;

    std::error_code ec;
    if (args.home.empty() && args.demo) {
        // The demo's own home starts empty each time.
        args.home = platform::userDataDir() / "demo";
        std::filesystem::remove_all(args.home, ec);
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

    std::filesystem::create_directories(args.home, ec);
    if (ec) {
        std::fprintf(stderr, "okavo: cannot make the home %s: %s\n", args.home.c_str(),
                     ec.message().c_str());
        return okavo::kExitUsage;
    }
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
    if (args.demo) {
        okavo::DemoOptions demo;
        demo.home = args.home;
        demo.configFile = args.config;
        demo.consoleFile = args.verbose ? std::filesystem::path() : consoleFile;
        demo.shortRun = args.shortRun;
        demo.picturesDir = args.pictures;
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
    redirect.keepUntilExit();
    std::fflush(nullptr);
    // The libraries' teardown joins their threads; should one stall, the process still ends.
    std::thread([code] {
        std::this_thread::sleep_for(std::chrono::seconds(10));
        std::_Exit(code);
    }).detach();
    return code;
}
