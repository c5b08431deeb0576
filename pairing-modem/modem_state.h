#pragma once

// Process-wide working state of the modem back end, shared by its source files.

#include <cstddef>
#include <mutex>

namespace sw_internal {

struct RsState {
    int mode = 0;
    int m = 0, n = 0, k = 0;
    int primitive = 0;  // primitive polynomial, bit i the coefficient of x^i
    int alphaTo[16] = {};
    int indexOf[16] = {};
    int gen[5] = {};  // in log form
};

// Longest stream: start, header, 91 blocks of a 360-digit string (634 data symbols) and the
// zero fill up to a multiple of at most 8 channels.
constexpr size_t kMaxStream = 10 + 640;

struct ModemState {
    RsState rs;
    int digitSum = 0;
    int stream[kMaxStream] = {};
    size_t streamCount = 0;
};

ModemState& state();

// One encoding at a time: sw_text_to_wav and sw_encode_pcm hold it.
std::mutex& encoderLock();

// Builds S from checked digits (each 0..7) with the current tone configuration's frame width.
// Returns the number of data symbols E (a multiple of the width).
size_t buildStream(const int* digits, size_t len, int width);

// Reuses channel tones across the frames of one encoding; the end frees the cache.
void beginToneCache();
void endToneCache();

}  // namespace sw_internal
