#pragma once

// `okavo demo`: starts the simulated service on 127.0.0.1, writes a configuration that
// points at it, and drives the app along the main road against it.

#include <filesystem>

#include "cmd/console_out.h"
#include "cmd/main_road.h"
#include "sim/stack/sim_stack.h"

namespace okavo {

struct DemoOptions {
    std::filesystem::path home;
    std::filesystem::path configFile;  // where the configuration is written
    std::filesystem::path consoleFile;
    bool shortRun = false;              // shorter play, talk and clip (the test's run)
    std::filesystem::path picturesDir;  // see RoadOptions
};

int runDemo(const DemoOptions& options, ConsoleOut& out);

// The simulated service as the demo starts it.
sim::SimStack::Options demoStackOptions();
// The configuration that points the app at a started stack and signs in its first account.
OkavoConfig demoConfig(const sim::SimStack& stack);

// The plays' lengths of a demo run.
RoadOptions demoRoadOptions(bool shortRun);

}  // namespace okavo
