// Runs the simulated log-upload host until interrupted and prints its address.

#include <csignal>
#include <cstdio>

#include <pthread.h>

#include "sim/logserver/log_server.h"

int main() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    sim::LogServer server;
    if (!server.start()) {
        std::fprintf(stderr, "the log server could not start\n");
        return 1;
    }
    std::printf("base %s\n", server.baseURL().c_str());
    std::fflush(stdout);
    int received = 0;
    sigwait(&signals, &received);
    server.stop();
    return 0;
}
