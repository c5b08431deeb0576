#pragma once

#include <functional>

class OVUserInfo;

// What the service client sets off in the subsystems above it: the push client at login
// and logout, the player's start stamp at the play set-up. The app installs them once at
// launch; a step with no hook installed does nothing. Kept over the tests' resets.
namespace OVServiceHooks {

// Installed by OVAppHooks::install() (app launch, cmd's bootApp, benchmarks, test fixtures).
struct Hooks {
    // After a finished login, with the signed-in user.
    std::function<void(const OVUserInfo& user)> startPush;
    // When a logout is under way.
    std::function<void()> stopPush;
    // As the play set-up request goes out.
    std::function<void()> playSetupStarted;
};

void install(Hooks hooks);

void startPush(const OVUserInfo& user);
void stopPush();
void playSetupStarted();

}  // namespace OVServiceHooks
