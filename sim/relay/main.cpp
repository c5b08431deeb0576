// Runs the simulated relay until interrupted:
//   sim-relay [--size WxH] [--fps N] [--lan] [--no-encrypt]
// and prints its ports and the play parameters a client needs.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "sim/common/standalone.h"
#include "sim/relay/relay_server.h"

int main(int argc, char** argv) {
    sim::StopSignals signals;

    sim::RelaySim::Options options;
    bool lan = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--size" && i + 1 < argc) {
            if (std::sscanf(argv[++i], "%dx%d", &options.width, &options.height) != 2) {
                std::fprintf(stderr, "--size wants WxH\n");
                return 2;
            }
        } else if (arg == "--fps" && i + 1 < argc) {
            options.fps = std::atoi(argv[++i]);
            options.gop = options.fps;
        } else if (arg == "--lan") {
            lan = true;
        } else if (arg == "--no-encrypt") {
            options.encrypt = false;
        } else {
            std::fprintf(stderr, "usage: %s [--size WxH] [--fps N] [--lan] [--no-encrypt]\n",
                         argv[0]);
            return 2;
        }
    }
    if (options.width <= 0 || options.height <= 0 || options.fps <= 0) {
        std::fprintf(stderr, "bad size or rate\n");
        return 2;
    }
    sim::RelaySim relay(options);
    std::string error;
    if (!relay.start(&error)) {
        std::fprintf(stderr, "the relay could not start: %s\n", error.c_str());
        return 1;
    }
    relay.setLanAnnouncement(lan);
    std::printf("video %d %d\nvoice %d %d\nlan %d\n", relay.videoPort(0), relay.videoPort(1),
                relay.voicePort(0), relay.voicePort(1), relay.lanPort());
    std::printf("sn %s\nsig %s\nrelayId %s\nplay_key %s\nrelays 127.0.0.1\n",
                options.serial.c_str(), options.signature.c_str(), options.relayId.c_str(),
                options.playKey.c_str());
    std::fflush(stdout);
    signals.wait();
    relay.stop();
    return 0;
}
