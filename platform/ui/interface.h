#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/object.h"

namespace platform {

// Interface files are C++ builders registered by name. A builder makes the top-level
// objects of its file and connects them to the owner it is given (a screen sets its view
// and outlets there); the owner may be null.
using InterfaceBuilder = std::function<std::vector<std::shared_ptr<Object>>(Object* owner)>;

void registerInterface(const std::string& name, InterfaceBuilder builder);
// A layout file holding only the screen's view at the screen's size, for a screen that
// builds everything inside it in code.
void registerPlainInterface(const std::string& name);
bool hasInterface(std::string_view name);
// The top-level objects, or none when no builder has that name.
std::vector<std::shared_ptr<Object>> loadInterface(std::string_view name, Object* owner);

// The last top-level object of type T (the way screens pick their cell or view).
template <typename T>
std::shared_ptr<T> loadLastFromInterface(std::string_view name, Object* owner) {
    auto objects = loadInterface(name, owner);
    for (auto it = objects.rbegin(); it != objects.rend(); ++it) {
        if (auto t = std::dynamic_pointer_cast<T>(*it)) return t;
    }
    return nullptr;
}

}  // namespace platform
