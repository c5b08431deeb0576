#include "platform/ui/interface.h"

#include <map>
#include <mutex>

#include "platform/foundation/log.h"
#include "platform/ui/screen.h"
#include "platform/ui/view.h"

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

void registerPlainInterface(const std::string& name) {
    registerInterface(name, [](Object*) {
        return std::vector<std::shared_ptr<Object>>{std::make_shared<View>(Screen::bounds())};
    });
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
