// Runs the simulated business service until interrupted:
//   sim-service [--ca-out FILE]
// and prints its base address and the CA file that makes it trusted.

#include <cstdio>
#include <string>

#include "sim/common/standalone.h"
#include "sim/service/service_server.h"
#include "sim/service/share_routes.h"

int main(int argc, char** argv) {
    sim::StopSignals signals;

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
    sim::ShareRoutes shares(server);
    if (!server.start()) {
        std::fprintf(stderr, "the service could not start\n");
        return 1;
    }
    auto ca = sim::caFileToShow(caOut);
    if (!ca) return 1;
    std::printf("base %s\nca %s\n", server.baseURL().c_str(), ca->c_str());
    std::fflush(stdout);
    signals.wait();
    server.stop();
    return 0;
}
