#pragma once

// A decoder of pairing sound files, written from the file format alone: what a camera in
// pairing mode hears. The tests show with it that a WAV really carries its text, and the
// demo's new camera listens with it. It shares no code with the encoder.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace wavetest {

struct WaveDecode {
    bool ok = false;
    std::string error;  // the first check that failed
    int frames = 0;
    std::vector<int> header;                   // S1 .. S9
    std::vector<std::vector<int>> dataFrames;  // the symbols heard on each data frame
    std::string digits;                        // coding flag included
    std::optional<std::string> text;           // UTF-8
};

// Goertzel power of `freq` over n samples.
double tonePower(const double* samples, int n, double freq);

WaveDecode decodeWave(const std::vector<uint8_t>& file);

// Samples of a 16-bit mono WAV with the 58-byte header, as the decoder reads them.
std::vector<int16_t> pcmSamples(const std::vector<uint8_t>& file);
void setPcmSamples(std::vector<uint8_t>& file, const std::vector<int16_t>& samples);

std::vector<uint8_t> readFile(const std::string& path);

// AES-128-CBC (key and IV "pq81m_zx&rtv4hna") of web-safe Base64, through EVP.
std::optional<std::string> decryptPayload(const std::string& base64);

}  // namespace wavetest
