#include "platform/foundation/reset.h"

#include <mutex>
#include <utility>
#include <vector>

namespace platform {

namespace {

struct Registry {
    std::mutex mutex;
    std::vector<std::pair<std::string, std::function<void()>>> hooks;
};

Registry& registry() {
    static Registry* r = new Registry();
    return *r;
}

}  // namespace

void registerResetHook(const std::string& name, std::function<void()> hook) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    for (auto& [n, h] : r.hooks) {
        if (n == name) {
            h = std::move(hook);
            return;
        }
    }
    r.hooks.emplace_back(name, std::move(hook));
}

void runResetHooks() {
    std::vector<std::function<void()>> hooks;
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        for (const auto& [n, h] : r.hooks) hooks.push_back(h);
    }
    // Called outside the lock: a hook may register others.
    for (const auto& h : hooks) {
        if (h) h();
    }
}

}  // namespace platform
