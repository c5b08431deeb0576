// Runs the simulated business service until interrupted:
//   sim-service [--ca-out FILE]
// and prints its base address and the CA file that makes it trusted.

#include <csignal>
#include <cstdio>
#include <string>

#include <pthread.h>

#include "sim/common/test_ca.h"
#include "sim/service/service_server.h"

int main(int argc, char** argv) {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Blocked before any thread starts, then waited for below.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    std::string caOut;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--ca-out" && i + 1 < argc) {
            caOut = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [--ca-out FILE]\n", argv[0]);
            return 2;
        }
    }
    sim::ServiceServer server;
    if (!server.start()) {
        std::fprintf(stderr, "the service could not start\n");
        return 1;
    }
    if (!caOut.empty() && !sim::TestCA::shared().writeCaFile(caOut)) {
        std::fprintf(stderr, "could not write %s\n", caOut.c_str());
        return 1;
    }
    std::printf("base %s\nca %s\n", server.baseURL().c_str(),
                caOut.empty() ? sim::ServiceServer::caFile().c_str() : caOut.c_str());
    std::fflush(stdout);
    int received = 0;
    sigwait(&signals, &received);
    server.stop();
    return 0;
}
