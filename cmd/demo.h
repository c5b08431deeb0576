#pragma once

// `okavo demo`: starts the simulated service on 127.0.0.1, writes a configuration that
// points at it, and walks the app's roads on its screens against it (demo_roads.h).

#include <filesystem>
#include <memory>
#include <set>

#include "cmd/console_out.h"
#include "cmd/main_road.h"
#include "cmd/okavo_config.h"
#include "sim/stack/sim_stack.h"

namespace okavo {

// The engine paces its decoding at about 16 pictures a second while fewer than 4 packets
// wait; a camera at 15 stays under that, so the picture is never held back in the queue.
constexpr int kDemoFps = 15;
constexpr int kMaxDemoFps = 60;

struct DemoOptions {
    std::filesystem::path home;
    std::filesystem::path configFile;  // where the configuration is written
    std::filesystem::path consoleFile;
    bool shortRun = false;              // shorter play, talk and clip (the test's run)
    std::filesystem::path picturesDir;  // the gallery; empty: "gallery" in the home
    int fps = kDemoFps;                 // pictures a second of the simulated camera
    std::set<int> steps;                // the steps to walk; empty: all
};

int runDemo(const DemoOptions& options, ConsoleOut& out);

// The simulated service as the demo starts it, its camera sending fps pictures a second.
sim::SimStack::Options demoStackOptions(int fps = kDemoFps);
// The file in a demo's home that holds the certificate of the simulated service's CA.
std::filesystem::path demoCaFile(const std::filesystem::path& home);
// Writes the stack's CA certificate to demoCaFile(home); false, with the reason, when it
// cannot.
bool writeDemoCa(const std::filesystem::path& home, std::string* error);
// The configuration that points the app at a started stack and signs in its first account.
// With a home, the app trusts the CA file writeDemoCa() puts there, so a run that is killed
// leaves nothing in the system's temporary folder; without, the stack's own file there.
OkavoConfig demoConfig(const sim::SimStack& stack, const std::filesystem::path& home = {});

// Starts the simulated service of the demo (its account seeded with an online and an
// offline camera) and writes a configuration pointing at it into `config` and the file;
// with a home, the demo's chat app keeps its outbox there. With `newCamerasToPair` the
// service also plays the new cameras a person pairs (the demo's road plays its own).
// Null, the reason printed, when it cannot.
std::unique_ptr<sim::SimStack> startDemoService(const std::filesystem::path& configFile,
                                                ConsoleOut& out, OkavoConfig* config,
                                                int fps = kDemoFps,
                                                const std::filesystem::path& home = {},
                                                bool newCamerasToPair = false);
// The rest of that start once the stack is up: the chat app's outbox in the home, the
// configuration written to the file; false, the reason printed, when it cannot be written.
bool finishDemoConfig(OkavoConfig& config, const std::filesystem::path& configFile, ConsoleOut& out,
                      const std::filesystem::path& home);

}  // namespace okavo
