#include "tests/support/app_test.h"

#include <cstdio>
#include <cstdlib>

#include "platform/foundation/keychain.h"
#include "platform/foundation/notifications.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/user_defaults.h"

namespace platform::testsupport {

// Prompt sounds play through OpenAL: with no sound card, its null device plays them at
// their real speed, unless a suite has chosen a device of its own.
static const bool kSoundWithoutCard = ::setenv("ALSOFT_DRIVERS", "null", 0) == 0;

AppTest::AppTest() = default;
AppTest::~AppTest() = default;

void AppTest::resetAll() {
    // Work still running on the pool may post back or touch singletons; let it finish.
    waitForGlobalQueue();
    mainQueue().resetForTesting();
    NotificationCenter::shared().resetForTesting();
    runResetHooks();
}

void AppTest::waitForGlobalQueue() {
    if (!globalQueue().waitIdle(5.0)) {
        std::fprintf(stderr, "AppTest: global queue still busy after 5 s; resetting anyway\n");
    }
}

void AppTest::SetUp() {
    console_ = std::make_unique<ConsoleCapture>();
    AppHome::setRoot(home_.path());
    Keychain::resetForTesting(keychain_.path());
    resetAll();
    clock_ = std::make_shared<VirtualClock>();
    mainQueue().setClock(clock_);
    UserDefaults::resetForTesting();
}

void AppTest::TearDown() {
    resetAll();
    console_.reset();
}

void AppTest::relaunch() {
    waitForGlobalQueue();
    mainQueue().resetForTesting();
    mainQueue().setClock(clock_);
    NotificationCenter::shared().resetForTesting();
    runResetHooks();
    UserDefaults::resetForTesting();
}

}  // namespace platform::testsupport
