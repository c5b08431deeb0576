#pragma once

// A benchmark's own app home under the temporary folder, so a run never reads or leaves
// anything in a real one.

#include <filesystem>
#include <string>

#include <unistd.h>

#include "platform/foundation/keychain.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/runloop.h"
#include "platform/foundation/user_defaults.h"

namespace benchsupport {

// One folder per run of the benchmark `name`; the run removes it at its end.
inline std::filesystem::path benchHome(const std::string& name) {
    return std::filesystem::temp_directory_path() /
           ("okavo-bench-" + name + "-" + std::to_string(::getpid()));
}

// The app's home, keychain, defaults and main queue, fresh, under `home`.
inline void startAppIn(const std::filesystem::path& home) {
    std::filesystem::create_directories(home / "keychain");
    platform::AppHome::setRoot(home / "home");
    platform::Keychain::resetForTesting(home / "keychain");
    platform::UserDefaults::resetForTesting();
    platform::mainQueue().resetForTesting();
}

}  // namespace benchsupport
