#pragma once

// A process-wide object made on first use. Its slot is made once and never freed, so it
// stays usable while the process exits, and registers the owner's reset hook the first
// time it is reached.

#include <mutex>
#include <vector>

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

// A shared object that tests replace: a reset retires the object instead of deleting it,
// so references handed out before the reset stay valid.
template <class T>
struct RetiringInstance : SharedInstance<T> {
    std::vector<T*> retired;

    void retire() {
        retire([](T&) {});
    }
    // The same, after `letGo` dropped what the object held for the run that ends: a
    // retired object stays for good, and so would its data, one set more per reset.
    template <class LetGo>
    void retire(LetGo letGo) {
        std::lock_guard lock(this->mutex);
        if (!this->instance) return;
        letGo(*this->instance);
        retired.push_back(this->instance);
        this->instance = nullptr;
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
