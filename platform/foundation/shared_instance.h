#pragma once

// A process-wide object made on first use. Its slot is made once and never freed, so it
// stays usable while the process exits, and registers the owner's reset hook the first
// time it is reached.

#include <mutex>

#include "platform/foundation/reset.h"

namespace platform {

template <class T>
struct SharedInstance {
    std::mutex mutex;
    T* instance = nullptr;

    // The object; `make` (returning a new T*) runs under the lock when there is none yet.
    template <class Make>
    T& get(Make make) {
        std::lock_guard lock(mutex);
        if (!instance) instance = make();
        return *instance;
    }
};

// The one `Slot` of its type, with `reset` registered under `name` when it is made.
template <class Slot>
Slot& registeredSlot(const char* name, void (*reset)()) {
    static Slot* slot = [&] {
        auto* created = new Slot();
        registerResetHook(name, reset);
        return created;
    }();
    return *slot;
}

}  // namespace platform
