#include "platform/ui/screen.h"

#include <mutex>

namespace platform {

void ensureUiResetHook();  // window.cpp

namespace {
std::mutex profileMutex;
ScreenProfile& current() {
    static ScreenProfile p;
    return p;
}
}  // namespace

ScreenProfile Screen::profile() {
    std::lock_guard<std::mutex> lock(profileMutex);
    return current();
}

void Screen::setProfile(const ScreenProfile& profile) {
    ensureUiResetHook();
    std::lock_guard<std::mutex> lock(profileMutex);
    current() = profile;
}

void Screen::resetForTesting() {
    setProfile(ScreenProfile{});
}

}  // namespace platform
