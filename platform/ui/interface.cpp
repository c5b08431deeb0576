#include "platform/ui/interface.h"

#include <map>
#include <mutex>

#include "platform/foundation/log.h"

namespace platform {

namespace {
std::mutex registryMutex;
std::map<std::string, InterfaceBuilder, std::less<>>& registry() {
    static std::map<std::string, InterfaceBuilder, std::less<>> r;
    return r;
}
}  // namespace

void registerInterface(const std::string& name, InterfaceBuilder builder) {
    std::lock_guard<std::mutex> lock(registryMutex);
    registry()[name] = std::move(builder);
}

bool hasInterface(std::string_view name) {
    std::lock_guard<std::mutex> lock(registryMutex);
    return registry().count(name) > 0;
}

std::vector<std::shared_ptr<Object>> loadInterface(std::string_view name, Object* owner) {
    InterfaceBuilder builder;
    {
        std::lock_guard<std::mutex> lock(registryMutex);
        auto it = registry().find(name);
        if (it != registry().end()) builder = it->second;
    }
    if (!builder) {
        console("no interface named " + std::string(name));
        return {};
    }
    return builder(owner);
}

}  // namespace platform
