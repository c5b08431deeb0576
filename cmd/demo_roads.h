#pragma once

// The demo's walk through the app: from a fresh launch, the roads a person takes, on the
// app's own screens, by taps and typing through the test driver only. Each step prints one
// line of what happened (with a progress line while it waits), a picture of every screen
// it shows goes to the gallery, and a step that fails says so and why; the walk goes on to
// the next road and ends with a closing table of figures the app itself saw.

#include <set>
#include <string>

#include "cmd/console_out.h"
#include "cmd/gallery.h"
#include "cmd/okavo_config.h"

namespace sim {
class SimStack;
}

namespace okavo {

class DemoService;

struct DemoRoadOptions {
    double playSeconds = 5;
    double talkSeconds = 1;
    // The live view keeps a clip only once it is 3 s long.
    double recordSeconds = 4;
    double talkToneHz = 1000;
    std::string renameTo = "Study";
    int volume = 30;
    std::string feedbackContact = "13800138000";
    std::string feedbackText = "回放时画面偶尔卡住，请看看";
    std::filesystem::path consoleFile;  // listed among the files written
    std::filesystem::path configFile;
    std::set<int> steps;  // the steps to walk, by number; empty: all
};

// The lengths of a demo run (shorter for the test's run).
DemoRoadOptions demoRoadLengths(bool shortRun);

// Walks every road against the started stack, with the app booted on `config` (bootApp);
// returns 0 when every step was done, 1 when one failed.
int walkDemoRoads(const OkavoConfig& config, sim::SimStack& stack, const DemoRoadOptions& options,
                  Gallery& gallery, ConsoleOut& out);
// The same against a service that may run in another process.
int walkDemoRoads(const OkavoConfig& config, DemoService& service, const DemoRoadOptions& options,
                  Gallery& gallery, ConsoleOut& out);

}  // namespace okavo
