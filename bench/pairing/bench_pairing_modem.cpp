// Encoding the longest pairing payload (111 bytes -> 152 Base64 characters -> 358 digits) into
// sound. Reports time per encoding and the peak heap the encoding holds; the baseline writes a
// WAV of silence of the same size, so the ratio shows what the synthesis costs beyond the I/O.

#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "pairing-modem/audio_play_library.h"
#include "pairing-modem/sound_wave.h"

namespace {

std::atomic<size_t> g_live{0};
std::atomic<size_t> g_peak{0};

void noteAlloc(void* p) {
    if (!p) return;
    const size_t now = g_live.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
    size_t peak = g_peak.load();
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
}

void noteFree(void* p) {
    if (p) g_live.fetch_sub(malloc_usable_size(p));
}

// Heap held by the measured call, above what was live before it.
struct PeakScope {
    size_t base = g_live.load();
    PeakScope() { g_peak.store(base); }
    size_t peak() const { return g_peak.load() - base; }
};

std::string longestPayloadText() {
    static const char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string s;
    for (int i = 0; i < 152; ++i) s += alphabet[(i * 37 + 11) % 64];
    return s;
}

std::string scratchPath(const char* name) {
    return std::string("/tmp/bench-pairing-") + std::to_string(::getpid()) + "-" + name;
}

void BM_EncodeLongestPayloadPcm(benchmark::State& state) {
    const std::string text = longestPayloadText();
    size_t peak = 0;
    for (auto _ : state) {
        PeakScope scope;
        const auto digits = AudioPlayLibrary::encodeAll(text);
        std::vector<uint8_t> pcm;
        sw_encode_pcm(digits->c_str(), digits->size(), true, pcm);
        benchmark::DoNotOptimize(pcm.data());
        peak = std::max(peak, scope.peak());
    }
    state.counters["peak_heap_MB"] = static_cast<double>(peak) / (1024.0 * 1024.0);
}

void BM_CreateWavLongestPayload(benchmark::State& state) {
    const std::string text = longestPayloadText();
    const std::string path = scratchPath("payload.wav");
    size_t peak = 0;
    for (auto _ : state) {
        PeakScope scope;
        if (AudioPlayLibrary::createWav(text, path) != SW_OK) state.SkipWithError("not written");
        peak = std::max(peak, scope.peak());
    }
    ::unlink(path.c_str());
    state.counters["peak_heap_MB"] = static_cast<double>(peak) / (1024.0 * 1024.0);
}

// Baseline: the same 84 frames of samples written as silence, no synthesis.
void BM_BaselineWriteSilentWav(benchmark::State& state) {
    const std::string path = scratchPath("silence.wav");
    const std::vector<uint8_t> silence(2 * 84 * 3150, 0);
    for (auto _ : state) {
        ::unlink(path.c_str());
        SwWavWriter* w = sw_wav_create(path.c_str(), 1, 16, SW_SAMPLE_RATE, 1);
        sw_wav_write(w, silence.data(), silence.size());
        sw_wav_close(w);
    }
    ::unlink(path.c_str());
}

BENCHMARK(BM_BaselineWriteSilentWav)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeLongestPayloadPcm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreateWavLongestPayload)->Unit(benchmark::kMillisecond);

}  // namespace

// Replacing the global allocation functions to count bytes; GCC takes the malloc/free pairing
// below for a mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(size_t size) {
    void* p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    noteAlloc(p);
    return p;
}
void* operator new[](size_t size) {
    return operator new(size);
}
void operator delete(void* p) noexcept {
    noteFree(p);
    std::free(p);
}
void operator delete[](void* p) noexcept {
    operator delete(p);
}
void operator delete(void* p, size_t) noexcept {
    operator delete(p);
}
void operator delete[](void* p, size_t) noexcept {
    operator delete(p);
}

BENCHMARK_MAIN();
