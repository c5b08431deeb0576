/*
 * Builds the demo's surroundings and runs it: a simulated service is started, a configuration is
 * derived from its live URLs and ports, and the app is booted on that configuration and walked
 * along its roads. startDemoService() does the first half and hands the running stack to its
 * caller, who must keep it alive as long as the app talks to it. Failures are printed where they
 * occur and travel up as null or false, which runDemo() turns into kExitFailed.
 */
#include "cmd/demo.h"

#include <chrono>
#include <cstdio>
#include <string>

#include "cmd/demo_roads.h"
#include "cmd/gallery.h"
#include "platform/device/network_status.h"

namespace okavo {

sim::SimStack::Options demoStackOptions(int fps) {
    sim::SimStack::Options options;
    options.relay.width = 640;
    options.relay.height = 360;
    // One key frame a second, whatever the rate.
    options.relay.fps = fps;
    options.relay.gop = fps;
    // At 15 fps the gop is 15 and frames is 30: two seconds of pictures in two key frame groups.
    options.relay.frames = 2 * fps;
    options.relay.lanCamera = false;
    // A camera of current firmware: it reports its resolution codes, and fluent streams
    // a smaller picture.
    options.relay.resolutionCode = 1;
    // Half of 640x360 on each side, so both pictures keep the same 16:9 shape.
    options.relay.altWidth = 320;
    options.relay.altHeight = 180;
    return options;
}

std::filesystem::path demoCaFile(const std::filesystem::path& home) {
    return home / "okavo-demo-ca.pem";
}

bool writeDemoCa(const std::filesystem::path& home, std::string* error) {
    if (sim::SimStack::writeCaFile(demoCaFile(home).string())) return true;
    if (error)
        *error = "the service's certificate could not be written to " + demoCaFile(home).string();
    return false;
}

// The URLs and ports are read from the stack, so it has to be started before this is called. With
// a home, the CA path is only named here; writeDemoCa() must have written the file before the app
// reads it.
OkavoConfig demoConfig(const sim::SimStack& stack, const std::filesystem::path& home) {
    OkavoConfig config;
    config.userCentre = stack.userCentreURL();
    config.service = stack.serviceURL();
    config.logServer = stack.logURL();
    config.pushList = stack.pushListURL();
    config.webHost = stack.webPageURL();
    config.forumHost = stack.forumURL();
    config.caFile = home.empty() ? sim::SimStack::caFile() : demoCaFile(home).string();
    config.relayVideoPorts[0] = stack.relayVideoPort(0);
    config.relayVideoPorts[1] = stack.relayVideoPort(1);
    config.relayVoicePorts[0] = stack.relayVoicePort(0);
    config.relayVoicePorts[1] = stack.relayVoicePort(1);
    config.account = stack.options().account;
    config.password = stack.options().password;
    return config;
}

// The order matters: the stack must be up before its addresses are read, and the CA file is
// written before the configuration that names it. On failure the local unique_ptr destroys the
// stack and configOut is left untouched.
std::unique_ptr<sim::SimStack> startDemoService(const std::filesystem::path& configFile,
                                                ConsoleOut& out, OkavoConfig* configOut, int fps,
                                                const std::filesystem::path& home,
                                                bool newCamerasToPair) {
    const auto start = std::chrono::steady_clock::now();
    sim::SimStack::Options options = demoStackOptions(fps);
    options.newCamerasToPair = newCamerasToPair;
    auto stack = std::make_unique<sim::SimStack>(options);
    out.progress("starting the simulated service...");
    std::string error;
    if (!stack->start(&error)) {
        out.error("the simulated service could not start: " + error);
        return nullptr;
    }
    out.progressDone(
        "simulated service up after " +
        std::to_string(static_cast<int>(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count())) +
        " ms: user centre, business service, log host, push service, relay (640x360, " +
        std::to_string(fps) + " fps, H.264 and Opus)");
    // demoStackOptions() sets no account, so the names are read back from the stack, the same
    // source demoConfig() uses for the sign-in.
    const sim::SimStack::Options& seeded = stack->options();
    out.note("seeded the account " + seeded.account + " with the cameras " +
             stack->cameras()[0].sn + " (online) and " + stack->cameras()[1].sn + " (offline)");
    out.note("a second account to share with: " + seeded.secondAccount + ", password " +
             seeded.secondPassword);
    if (newCamerasToPair) {
        out.note("new cameras wait to be paired by QR code or by sound (the list's add button)");
    }

    if (!home.empty() && !writeDemoCa(home, &error)) {
        out.error(error);
        return nullptr;
    }
    OkavoConfig config = demoConfig(*stack, home);
    // This may still add the outbox to config, so the caller's copy is made only afterwards and
    // matches what was written to the file.
    if (!finishDemoConfig(config, configFile, out, home)) return nullptr;
    *configOut = config;
    return stack;
}

// Changes config in place, and sets the outbox before writing so that the file contains it.
// Without a home the outbox keeps the value it came with.
bool finishDemoConfig(OkavoConfig& config, const std::filesystem::path& configFile, ConsoleOut& out,
                      const std::filesystem::path& home) {
    // The demo's chat app is its own, not the machine's.
    if (!home.empty()) config.wechatOutbox = (home / "wechat-outbox").string();
    std::string error;
    if (!config.write(configFile, &error)) {
        out.error(error);
        return false;
    }
    out.note("configuration written to " + configFile.string());
    if (!home.empty()) out.note("the chat app's outbox: " + config.wechatOutbox);
    // The simulated service is on this machine, but the app asks the machine's network
    // monitor first: with no route anywhere it sends nothing at all.
    if (platform::networkIsOffline()) {
        out.error(
            "this machine has no network route at all (no link up but the loopback): "
            "the app finds itself offline and sends no request, so its roads fail");
    }
    // Only a failed write gives false. A missing network route is printed as an error, yet the
    // start goes on.
    return true;
}

int runDemo(const DemoOptions& options, ConsoleOut& out) {
    const auto start = std::chrono::steady_clock::now();
    out.plain(
        "okavo demo: the simulated service on 127.0.0.1, the app along its roads, on its screens");
    out.note("app home " + options.home.string());

    OkavoConfig config;
    std::unique_ptr<sim::SimStack> service =
        startDemoService(options.configFile, out, &config, options.fps, options.home);
    if (!service) return kExitFailed;
    sim::SimStack& stack = *service;
    out.plain("");

    std::string error;
    Gallery gallery;
    const std::filesystem::path galleryDir =
        options.picturesDir.empty() ? options.home / "gallery" : options.picturesDir;
    // Opened before the app boots, so a gallery folder that cannot be used ends the run before any
    // road is walked.
    if (!gallery.open(galleryDir, &error)) {
        out.error(error);
        return kExitFailed;
    }

    bootApp(config, options.home);
    // shortRun only picks the lengths; the files and the chosen steps are copied over them from
    // the options.
    DemoRoadOptions road = demoRoadLengths(options.shortRun);
    road.consoleFile = options.consoleFile;
    road.configFile = options.configFile;
    road.steps = options.steps;
    const int code = walkDemoRoads(config, stack, road, gallery, out);

    // The service is stopped only after the last road, and before the clock is read, so the
    // printed seconds cover start, walk and stop.
    stack.stop();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    char line[96];
    std::snprintf(line, sizeof line, "demo %s after %.1f s", code == 0 ? "done" : "FAILED",
                  seconds);
    out.plain("");
    out.plain(line);
    out.plain("the screens it showed: " + gallery.indexPath().string());
    // The roads' result is passed on unchanged. A failed walk still gets its time and gallery path
    // printed, so its screens can be looked at.
    return code;
}

}  // namespace okavo
