#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/foundation/log.h"
#include "platform/foundation/reset.h"
#include "platform/foundation/runloop.h"
#include "tests/support/temp_dir.h"

namespace platform::testsupport {

using platform::registerResetHook;
using platform::runResetHooks;

// Base fixture for anything that touches the platform singletons. Each test gets:
//  - a fresh temporary app home (AppHome::root()) and user defaults read from it,
//  - a fresh keychain folder outside the home,
//  - a VirtualClock installed on the main loop (advance() fires due timers in order),
//  - a captured console (consoleCapture().contains("..."))
// and every singleton is reset before and after, the later libraries' ones through
// registerResetHook().
class AppTest : public ::testing::Test {
  protected:
    AppTest();
    ~AppTest() override;
    void SetUp() override;
    void TearDown() override;

    const std::filesystem::path& home() const { return home_.path(); }
    const std::filesystem::path& keychainDir() const { return keychain_.path(); }
    VirtualClock& clock() { return *clock_; }
    std::shared_ptr<VirtualClock> clockPtr() { return clock_; }
    ConsoleCapture& consoleCapture() { return *console_; }

    // Moves virtual time, firing due timers and running the tasks they post.
    void advance(double seconds) { clock_->advance(seconds); }
    // Pumps the main loop until pred holds or `timeoutSeconds` of real time pass.
    bool runUntil(const std::function<bool()>& pred, double timeoutSeconds = 30.0) {
        return mainQueue().runUntil(pred, timeoutSeconds);
    }
    size_t drain() { return mainQueue().drain(); }

    // Simulates a relaunch of the app on the same home: drops queued work and observers,
    // runs the reset hooks and reopens user defaults from disk.
    void relaunch();

    // Waits (up to 5 s) until no task is queued or running on the pool.
    void waitForGlobalQueue();

  private:
    void resetAll();

    TempDir home_{"okavo-home"};
    TempDir keychain_{"okavo-keychain"};
    std::shared_ptr<VirtualClock> clock_;
    std::unique_ptr<ConsoleCapture> console_;
};

}  // namespace platform::testsupport
