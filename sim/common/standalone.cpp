#include "sim/common/standalone.h"

#include <cstdio>

#include <pthread.h>

#include "sim/common/test_ca.h"

namespace sim {

StopSignals::StopSignals() {
    sigemptyset(&signals_);
    sigaddset(&signals_, SIGINT);
    sigaddset(&signals_, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
}

void StopSignals::wait() {
    int received = 0;
    sigwait(&signals_, &received);
}

std::optional<std::string> caFileToShow(const std::string& requested) {
    if (requested.empty()) return TestCA::shared().caFile();
    if (!TestCA::shared().writeCaFile(requested)) {
        std::fprintf(stderr, "could not write %s\n", requested.c_str());
        return std::nullopt;
    }
    return requested;
}

}  // namespace sim
