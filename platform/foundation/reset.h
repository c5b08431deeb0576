#pragma once

#include <functional>
#include <string>

namespace platform {

// Process-wide singletons register how to return to a fresh state, so the test fixture
// can reset every one of them between cases without knowing them. A later registration
// under the same name replaces the earlier one.
void registerResetHook(const std::string& name, std::function<void()> hook);
// Runs every hook, in registration order.
void runResetHooks();

}  // namespace platform
