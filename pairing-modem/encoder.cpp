// Digit string to PCM samples to WAV file.

#include <cstring>
#include <unistd.h>

#include "pairing-modem/sound_wave.h"
#include "pairing-modem/modem_state.h"

namespace {

using sw_internal::state;

// Windowed float sample to 16 bits: scaled in single precision, truncated toward zero, low 16
// bits kept, low byte first.
inline void storeFrame(const float* samples, const float* window, bool windowed, int n,
                       uint8_t* out) {
    for (int i = 0; i < n; ++i) {
        const float x = windowed ? samples[i] * window[i] : samples[i];
        const float scaled = x * 32768.0f;
        const int v = static_cast<int>(scaled);
        const auto bits = static_cast<uint16_t>(static_cast<uint32_t>(v) & 0xFFFF);
        out[2 * i] = static_cast<uint8_t>(bits);
        out[2 * i + 1] = static_cast<uint8_t>(bits >> 8);
    }
}

int encodeLocked(const char* digitText, size_t len, bool windowed, std::vector<uint8_t>& pcm) {
    // Refusals come before any process-wide state changes.
    if (!digitText || len >= SW_DIGIT_LIMIT) return SW_TOO_LONG;
    int digits[SW_DIGIT_LIMIT];
    sw_octal_digits(digitText, len, digits);
    for (size_t i = 0; i < len; ++i)
        if (digits[i] < 0) return SW_TOO_LONG;

    const SwToneConfig& config = sw_tone_config();
    const int width = config.channels;
    const int n = config.symbolLength;
    const size_t dataSymbols = sw_internal::buildStream(digits, len, width);
    const int* S = state().stream;

    const size_t dataFrames = dataSymbols / static_cast<size_t>(width);
    const size_t frames = 4 + dataFrames;
    pcm.assign(2 * frames * static_cast<size_t>(n), 0);

    std::vector<float> frame(static_cast<size_t>(n));
    std::vector<int> interleaved(dataSymbols);
    sw_interleave(S + 10, dataSymbols, width, interleaved.data());

    const float* window = config.window.data();
    const size_t frameBytes = 2 * static_cast<size_t>(n);
    sw_tone_single(S[0], frame.data());
    storeFrame(frame.data(), window, windowed, n, pcm.data());
    for (size_t f = 0; f < 3; ++f) {
        sw_tone_triple(S[1 + 3 * f], S[2 + 3 * f], S[3 + 3 * f], frame.data());
        storeFrame(frame.data(), window, windowed, n, pcm.data() + (1 + f) * frameBytes);
    }
    sw_internal::beginToneCache();
    for (size_t f = 0; f < dataFrames; ++f) {
        sw_tone_frame(interleaved.data() + f * static_cast<size_t>(width), frame.data());
        storeFrame(frame.data(), window, windowed, n, pcm.data() + (4 + f) * frameBytes);
    }
    sw_internal::endToneCache();

    state().digitSum = 0;
    return SW_OK;
}

}  // namespace

int sw_encode_pcm(const char* digits, size_t len, bool window, std::vector<uint8_t>& pcm) {
    std::lock_guard<std::mutex> lock(sw_internal::encoderLock());
    return encodeLocked(digits, len, window, pcm);
}

int sw_text_to_wav(const char* digits, const char* path) {
    std::lock_guard<std::mutex> lock(sw_internal::encoderLock());
    static bool configured = false;
    if (!configured) {
        sw_tone_config();  // built-in values unless a configuration was loaded before
        configured = true;
    }

    // A stale file of the same name must not survive a refused or failed encoding and be
    // played in its place.
    if (path && *path) ::unlink(path);

    std::vector<uint8_t> pcm;
    const int rc = encodeLocked(digits, digits ? std::strlen(digits) : 0, true, pcm);
    if (rc != SW_OK) return rc;
    if (!path || !*path) return SW_NO_FILE;
    SwWavWriter* writer = sw_wav_create(path, 1, 16, SW_SAMPLE_RATE, 1);
    if (!writer) return SW_NO_FILE;
    const bool written =
        sw_wav_write(writer, pcm.data(), pcm.size()) == 1 && writer->byteCount == 50 + pcm.size();
    const bool closed = sw_wav_close(writer) == 0;
    if (!written || !closed) {
        ::unlink(path);
        return SW_NO_FILE;
    }
    return SW_OK;
}
