// Runs the simulated user centre until interrupted:
//   sim-usercentre [--account NAME:PASSWORD]... [--ca-out FILE]
// and prints its https and http endpoints.

#include <cstdio>
#include <string>

#include "sim/common/standalone.h"
#include "sim/usercentre/usercentre_server.h"

int main(int argc, char** argv) {
    sim::StopSignals signals;

    sim::UserCentreServer server;
    std::string caOut;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--account" && i + 1 < argc) {
            std::string spec = argv[++i];
            auto colon = spec.find(':');
            if (colon == std::string::npos) {
                std::fprintf(stderr, "--account wants NAME:PASSWORD\n");
                return 2;
            }
            sim::UCAccountRecord account;
            account.account = spec.substr(0, colon);
            account.password = spec.substr(colon + 1);
            account.nickname = account.account;
            server.addAccount(account);
        } else if (arg == "--ca-out" && i + 1 < argc) {
            caOut = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [--account NAME:PASSWORD]... [--ca-out FILE]\n",
                         argv[0]);
            return 2;
        }
    }
    if (!server.start()) {
        std::fprintf(stderr, "the user centre could not start\n");
        return 1;
    }
    auto ca = sim::caFileToShow(caOut);
    if (!ca) return 1;
    std::printf("https %s\nhttp %s\nca %s\n", server.httpsURL().c_str(), server.httpURL().c_str(),
                ca->c_str());
    std::fflush(stdout);
    signals.wait();
    server.stop();
    return 0;
}
