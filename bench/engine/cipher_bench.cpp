// The media cipher against libsodium called directly: the wrapper should add
// nothing measurable to the keystream work.
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <vector>

#include "engine/relay/relay_core.h"

namespace {

void BM_MediaCipher(benchmark::State& state) {
    const auto n = static_cast<size_t>(state.range(0));
    const relay_core::MediaKey key = relay_core::makeMediaKey("0123456789abcdef0123456789abcdef");
    std::vector<uint8_t> wire(16, 7), payload(n, 1);
    for (auto _ : state) {
        relay_core::mediaCipher(key, wire.data(), payload.data(), payload.size());
        benchmark::DoNotOptimize(payload.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}

void BM_SodiumAlone(benchmark::State& state) {
    const auto n = static_cast<size_t>(state.range(0));
    if (sodium_init() < 0) state.SkipWithError("sodium_init");
    const relay_core::MediaKey key = relay_core::makeMediaKey("0123456789abcdef0123456789abcdef");
    std::vector<uint8_t> nonce(8, 7), payload(n, 1);
    for (auto _ : state) {
        crypto_stream_chacha20_xor_ic(payload.data(), payload.data(), n, nonce.data(),
                                      0x0707070707070707ull, key.data());
        benchmark::DoNotOptimize(payload.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}

// Deciphering a whole received message: header checks, cipher and field reads.
void BM_ReadMediaMessage(benchmark::State& state) {
    const auto n = static_cast<size_t>(state.range(0));
    const relay_core::MediaKey key = relay_core::makeMediaKey("0123456789abcdef0123456789abcdef");
    std::vector<uint8_t> payload(n, 3), message(54 + n);
    relay_core::buildMediaMessage(message.data(), message.size(), 1, 2, 1, 1, payload.data(), n,
                                  &key);
    for (auto _ : state) {
        // Deciphering twice in place leaves the message as it was.
        auto r = relay_core::readMessage(message.data(), message.size(), key, 1, ".V");
        benchmark::DoNotOptimize(r.payload);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}

}  // namespace

BENCHMARK(BM_SodiumAlone)->Arg(1500)->Arg(65536);
BENCHMARK(BM_MediaCipher)->Arg(1500)->Arg(65536);
BENCHMARK(BM_ReadMediaMessage)->Arg(1500)->Arg(65536);
