// Runs the simulated log-upload host until interrupted and prints its address.

#include <cstdio>

#include "sim/common/standalone.h"
#include "sim/logserver/log_server.h"

int main() {
    sim::StopSignals signals;

    sim::LogServer server;
    if (!server.start()) {
        std::fprintf(stderr, "the log server could not start\n");
        return 1;
    }
    std::printf("base %s\n", server.baseURL().c_str());
    std::fflush(stdout);
    signals.wait();
    server.stop();
    return 0;
}
