// Tone configuration and synthesis. Where a value is float and where double matters: the camera
// was tuned against these exact samples, so the precision of every step follows the format.

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "pairing-modem/sound_wave.h"

namespace {

constexpr float kSamplePeriod = 1.0f / 44100.0f;
constexpr double kTwoPi = 2.0 * M_PI;

constexpr int kSingleTone[32] = {3087, 3339, 3591,  3843,  4095,  4347,  4599,  4851,
                                 5103, 5355, 5607,  5859,  6111,  6363,  6615,  6867,
                                 7119, 7371, 7623,  8253,  8505,  8883,  9135,  9387,
                                 9639, 9891, 10143, 10395, 10647, 10899, 11151, 11403};

constexpr int kTriple1Base = 3024;
constexpr int kTriple2Base = 5040;
constexpr int kTripleStep = 126;
constexpr int kTriple3[16] = {7056, 7182, 7308, 7434, 7560, 7686, 7812, 7938,
                              8064, 8190, 8316, 8442, 8568, 8694, 8946, 9198};

constexpr double kWeights[8][8] = {
    {1.0},
    {0.5, 0.5},
    {0.3, 0.3, 0.4},
    {0.3, 0.2, 0.2, 0.3},
    {0.25, 0.15, 0.15, 0.15, 0.3},
    {0.2, 0.15, 0.1, 0.1, 0.15, 0.3},
    {0.2, 0.1, 0.1, 0.075, 0.075, 0.15, 0.3},
    {0.2, 0.1, 0.05, 0.05, 0.05, 0.05, 0.2, 0.3},
};

struct RawConfig {
    int unit = 630;
    int multiplier = 5;
    int channels = 8;
    int baseFreq = 4953;
    int freqStep = 98;
};

// Only values the modem can render: 1 to 8 channels (the weights stop there), at most four
// seconds per symbol, every tone below the Nyquist frequency.
bool usable(const RawConfig& c) {
    if (c.unit <= 0 || c.multiplier <= 0 || c.unit > 44100 * 4 / c.multiplier) return false;
    if (c.unit * c.multiplier < 2) return false;
    if (c.channels < 1 || c.channels > 8) return false;
    if (c.baseFreq <= 0 || c.freqStep <= 0) return false;
    const long long top = static_cast<long long>(c.baseFreq) +
                          static_cast<long long>(c.freqStep) * (8LL * c.channels - 1);
    return top < SW_SAMPLE_RATE / 2;
}

bool readConfigFile(const char* path, RawConfig& out) {
    std::FILE* f = std::fopen(path, "r");
    if (!f) return false;
    RawConfig c;
    int* fields[5] = {&c.unit, &c.multiplier, &c.channels, &c.baseFreq, &c.freqStep};
    bool ok = true;
    for (int* field : fields) {
        char name[20];
        if (std::fscanf(f, "%19s %d", name, field) != 2) {
            ok = false;
            break;
        }
    }
    std::fclose(f);
    if (ok) out = c;
    return ok;
}

SwToneConfig g_config;
bool g_loaded = false;
std::vector<double> g_frameSums;  // scratch of sw_tone_frame, kept between frames

// During an encoding each channel tone is computed once and reused by every frame that sends
// it: the same sin() of the same argument, so the samples do not change, only the time.
struct ToneCache {
    bool active = false;
    std::vector<double> values;  // channel frequency index * N + i
    std::vector<bool> filled;
} g_cache;

inline double tone(int freq, int i) {
    return std::sin(kTwoPi * freq * i * static_cast<double>(kSamplePeriod));
}

}  // namespace

namespace sw_internal {

void beginToneCache() {
    const SwToneConfig& c = sw_tone_config();
    g_cache.values.assign(c.channelFreq.size() * static_cast<size_t>(c.symbolLength), 0.0);
    g_cache.filled.assign(c.channelFreq.size(), false);
    g_cache.active = true;
}

void endToneCache() {
    g_cache = ToneCache{};
}

}  // namespace sw_internal

int sw_load_tone_config(const char* path) {
    RawConfig raw;
    if (path && *path) {
        RawConfig fromFile;
        if (readConfigFile(path, fromFile) && usable(fromFile)) raw = fromFile;
    }
    SwToneConfig c;
    c.unit = raw.unit;
    c.multiplier = raw.multiplier;
    c.channels = raw.channels;
    c.baseFreq = raw.baseFreq;
    c.freqStep = raw.freqStep;
    c.symbolLength = raw.unit * raw.multiplier;
    c.channelFreq.resize(static_cast<size_t>(c.channels) * 8);
    for (int q = 0; q < c.channels; ++q)
        for (int d = 0; d < 8; ++d)
            c.channelFreq[q * 8 + d] = c.baseFreq + c.freqStep * (8 * q + d);
    for (int q = 0; q < 8; ++q) c.weights[q] = kWeights[c.channels - 1][q];
    c.window.resize(static_cast<size_t>(c.symbolLength));
    sw_hamming_window(c.symbolLength, c.window.data(), 1.0f);
    g_config = std::move(c);
    g_loaded = true;
    return 0;
}

const SwToneConfig& sw_tone_config() {
    if (!g_loaded) sw_load_tone_config(nullptr);
    return g_config;
}

void sw_hamming_window(int n, float* window, float gain) {
    if (n <= 0) return;
    if (n == 1) {
        window[0] = gain;
        return;
    }
    for (int i = 0; i < (n + 1) / 2; ++i) {
        const double w = (0.54 - 0.46 * std::cos(kTwoPi * i / (n - 1))) * gain;
        window[i] = static_cast<float>(w);
        window[n - 1 - i] = window[i];
    }
}

void sw_tone_single(int symbol, float* out) {
    const int n = sw_tone_config().symbolLength;
    const int freq = kSingleTone[symbol & 31];
    for (int i = 0; i < n; ++i) out[i] = static_cast<float>(tone(freq, i));
}

void sw_tone_triple(int s1, int s2, int s3, float* out) {
    const int n = sw_tone_config().symbolLength;
    const int f1 = kTriple1Base + kTripleStep * (s1 & 15);
    const int f2 = kTriple2Base + kTripleStep * (s2 & 15);
    const int f3 = kTriple3[s3 & 15];
    float largest = 0.0f;
    for (int i = 0; i < n; ++i) {
        out[i] = static_cast<float>(0.3 * tone(f1, i) + 0.3 * tone(f2, i) + 0.4 * tone(f3, i));
        largest = std::fmax(largest, std::fabs(out[i]));
    }
    if (largest == 0.0f) return;
    for (int i = 0; i < n; ++i) out[i] = out[i] / largest;
}

void sw_tone_frame(const int* symbols, float* out) {
    const SwToneConfig& c = sw_tone_config();
    const int n = c.symbolLength;
    // The divisor is the largest running partial sum, not only the largest final sum, so that
    // no output reaches 1.
    g_frameSums.assign(static_cast<size_t>(n), 0.0);
    double* acc = g_frameSums.data();
    // Four running maxima, each over every fourth sample: one compare per sample that no other
    // waits for (a single maximum chains every sample's compare to the one before). The
    // maximum of the four is the same number.
    double lanes[4] = {0.0, 0.0, 0.0, 0.0};
    // Channels in order 0, 1, ...: the same additions per sample as a sample-by-sample loop.
    for (int q = 0; q < c.channels; ++q) {
        const int index = q * 8 + (symbols[q] & 7);
        const double weight = c.weights[q];
        const double* cached = nullptr;
        if (g_cache.active) {
            double* slot = g_cache.values.data() + static_cast<size_t>(index) * n;
            if (!g_cache.filled[index]) {
                for (int i = 0; i < n; ++i) slot[i] = tone(c.channelFreq[index], i);
                g_cache.filled[index] = true;
            }
            cached = slot;
        }
        if (cached) {
            for (int i = 0; i < n; ++i) acc[i] += weight * cached[i];
        } else {
            for (int i = 0; i < n; ++i) acc[i] += weight * tone(c.channelFreq[index], i);
        }
        int i = 0;
        for (; i + 4 <= n; i += 4) {
            for (int k = 0; k < 4; ++k) {
                const double a = std::fabs(acc[i + k]);
                lanes[k] = a > lanes[k] ? a : lanes[k];
            }
        }
        for (; i < n; ++i) {
            const double a = std::fabs(acc[i]);
            lanes[0] = a > lanes[0] ? a : lanes[0];
        }
    }
    const double largest = std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3]));
    for (int i = 0; i < n; ++i)
        out[i] = largest == 0.0 ? 0.0f : static_cast<float>(acc[i] / largest);
}
