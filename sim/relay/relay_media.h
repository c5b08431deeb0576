// The relay's camera media, made at start-up: an H.264 test pattern through
// libavcodec's libx264 and a tone through libopus. Also the decoding the
// relay uses to check what the phone talked back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

using RelayBytes = std::vector<uint8_t>;

struct RelayAccessUnit {
    RelayBytes bytes;  // Annex B, start codes included
    bool key = false;
};

struct RelayVideo {
    int width = 0;
    int height = 0;
    std::vector<RelayAccessUnit> units;  // loops; the first is a key frame
};

// frames pictures of a moving pattern at fps, a key frame (with its
// parameter sets) every gop pictures. Empty on failure.
RelayVideo makeRelayVideo(int width, int height, int fps, int gop, int frames, std::string* error);

// Opus packets (48 kHz mono, frameMs each) of a sine tone; one second loops
// seamlessly when hz is whole.
std::vector<RelayBytes> makeRelayTone(int hz, int totalMs, int frameMs, std::string* error);

// Decodes Opus packets to 16-bit mono PCM at rate.
std::vector<int16_t> decodeOpus(const std::vector<RelayBytes>& packets, int rate);

// The strongest frequency (Goertzel over lowHz..highHz in stepHz) of pcm.
double dominantFrequency(const std::vector<int16_t>& pcm, int rate, int lowHz = 100,
                         int highHz = 4000, int stepHz = 10);

// PCM of a sine tone, 16-bit mono.
std::vector<int16_t> sinePcm(double hz, int rate, size_t samples, double amplitude = 8000.0);

}  // namespace sim
