#pragma once

// `okavo demo`: starts the simulated service on 127.0.0.1, writes a configuration that
// points at it, and drives the app along the main road against it.

#include <filesystem>
#include <memory>

#include "cmd/console_out.h"
#include "cmd/main_road.h"
#include "cmd/okavo_config.h"

namespace sim {
class SimStack;
}

namespace okavo {

struct DemoOptions {
    std::filesystem::path home;
    std::filesystem::path configFile;  // where the configuration is written
    std::filesystem::path consoleFile;
    bool shortRun = false;              // shorter play, talk and clip (the test's run)
    std::filesystem::path picturesDir;  // see RoadOptions
};

int runDemo(const DemoOptions& options, ConsoleOut& out);

// Starts the simulated service of the demo (its account seeded with an online and an
// offline camera) and writes a configuration pointing at it into `config` and the file.
// Null, the reason printed, when it cannot.
std::unique_ptr<sim::SimStack> startDemoService(const std::filesystem::path& configFile,
                                                ConsoleOut& out, OkavoConfig* config);

// The plays' lengths of a demo run.
RoadOptions demoRoadOptions(bool shortRun);

}  // namespace okavo
