#include "app/service/ov_service_hooks.h"

#include <mutex>
#include <utility>

namespace OVServiceHooks {
namespace {

std::mutex& hooksMutex() {
    static std::mutex m;
    return m;
}

Hooks& installed() {
    static Hooks* hooks = new Hooks;
    return *hooks;
}

// A copy taken under the lock, so a hook runs without it.
Hooks current() {
    std::lock_guard lock(hooksMutex());
    return installed();
}

}  // namespace

void install(Hooks hooks) {
    std::lock_guard lock(hooksMutex());
    installed() = std::move(hooks);
}

void startPush(const OVUserInfo& user) {
    if (auto hook = current().startPush) hook(user);
}

void stopPush() {
    if (auto hook = current().stopPush) hook();
}

void playSetupStarted() {
    if (auto hook = current().playSetupStarted) hook();
}

}  // namespace OVServiceHooks
