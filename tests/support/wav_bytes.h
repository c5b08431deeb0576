#pragma once

// The bytes of a 16-bit mono PCM WAV file, for tests that play sounds of their own.

#include <cstdint>
#include <functional>
#include <string>

namespace testsupport {

// `samples` samples at `rate` a second, each `sample(i)`; silence without one.
inline std::string monoWav16(int rate, uint32_t samples,
                             const std::function<int16_t(uint32_t)>& sample = {}) {
    const uint32_t data = samples * 2;
    std::string b = "RIFF";
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(char((v >> (8 * i)) & 0xff));
    };
    auto u16 = [&](uint16_t v) {
        b.push_back(char(v & 0xff));
        b.push_back(char(v >> 8));
    };
    u32(36 + data);
    b += "WAVEfmt ";
    u32(16);
    u16(1), u16(1), u32(uint32_t(rate)), u32(uint32_t(rate) * 2), u16(2), u16(16);
    b += "data";
    u32(data);
    for (uint32_t i = 0; i < samples; ++i) u16(sample ? uint16_t(sample(i)) : 0);
    return b;
}

}  // namespace testsupport
