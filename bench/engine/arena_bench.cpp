// Arena allocation and release against malloc and free, with a number of
// blocks already live as in a working media queue.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "engine/comn/MemArena.h"

namespace {

constexpr uint64_t kArenaSize = 4 * 1024 * 1024;  // the video packet queue's arena

std::vector<uint64_t> sizes() {
    std::mt19937 rng(5);
    std::vector<uint64_t> out(1024);
    for (auto& s : out) s = 200 + rng() % 8000;  // P frames and Opus packets
    return out;
}

void BM_ArenaAllocFree(benchmark::State& state) {
    const auto live = static_cast<size_t>(state.range(0));
    comn::CMemArena arena;
    arena.create(kArenaSize);
    const std::vector<uint64_t> s = sizes();
    std::vector<void*> held;
    for (size_t i = 0; i < live; ++i) held.push_back(arena.alloc(s[i % s.size()]));
    size_t i = 0;
    for (auto _ : state) {
        void* p = arena.alloc(s[i++ % s.size()]);
        benchmark::DoNotOptimize(p);
        arena.free(p);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// The queue's own pattern: the oldest goes, a new one comes.
void BM_ArenaFifo(benchmark::State& state) {
    const auto live = static_cast<size_t>(state.range(0));
    comn::CMemArena arena;
    arena.create(kArenaSize);
    const std::vector<uint64_t> s = sizes();
    std::vector<void*> ring;
    for (size_t i = 0; i < live; ++i) ring.push_back(arena.alloc(s[i % s.size()]));
    size_t i = 0;
    for (auto _ : state) {
        arena.free(ring[i % live]);
        ring[i % live] = arena.alloc(s[i % s.size()]);
        benchmark::DoNotOptimize(ring[i % live]);
        ++i;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_MallocFree(benchmark::State& state) {
    const auto live = static_cast<size_t>(state.range(0));
    const std::vector<uint64_t> s = sizes();
    std::vector<void*> held;
    for (size_t i = 0; i < live; ++i) held.push_back(std::malloc(s[i % s.size()]));
    size_t i = 0;
    for (auto _ : state) {
        void* p = std::malloc(s[i++ % s.size()]);
        benchmark::DoNotOptimize(p);
        std::free(p);
    }
    for (void* p : held) std::free(p);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_MallocFifo(benchmark::State& state) {
    const auto live = static_cast<size_t>(state.range(0));
    const std::vector<uint64_t> s = sizes();
    std::vector<void*> ring;
    for (size_t i = 0; i < live; ++i) ring.push_back(std::malloc(s[i % s.size()]));
    size_t i = 0;
    for (auto _ : state) {
        std::free(ring[i % live]);
        ring[i % live] = std::malloc(s[i % s.size()]);
        benchmark::DoNotOptimize(ring[i % live]);
        ++i;
    }
    for (void* p : ring) std::free(p);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

}  // namespace

BENCHMARK(BM_MallocFree)->Arg(0)->Arg(64)->Arg(400);
BENCHMARK(BM_ArenaAllocFree)->Arg(0)->Arg(64)->Arg(400);
BENCHMARK(BM_MallocFifo)->Arg(64)->Arg(400);
BENCHMARK(BM_ArenaFifo)->Arg(64)->Arg(400);

BENCHMARK_MAIN();
