// The talk-back resampler with rates and block sizes of the input's choosing, fed in
// blocks of any size into output buffers of any room.

#include "app/liveview/ov_audio_resample.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const int inRate = static_cast<int>(in.takeIn(-10, 200000));
    const int outRate = static_cast<int>(in.takeIn(-10, 200000));
    const int block = static_cast<int>(in.takeIn(-1, 70000));
    rs_data* rs = OVAudioResample::resample_initIn(inRate, outRate, block);
    if (!rs) return 0;
    // Records the resampler accepts up to 16 M samples a block; the fuzzer spends its time on
    // smaller ones (the regression inputs keep the largest ratios covered).
    if (rs->outCapacity > 1 << 18 && (inRate & 7) != 0) {
        OVAudioResample::resample_close(rs);
        return 0;
    }
    // Samples per call and output room per call.
    const int inStep = static_cast<int>(in.takeIn(1, 65536));
    const int room = static_cast<int>(in.takeIn(1, 65536));
    std::vector<int16_t> samples(std::min<size_t>(in.left() / 2 + 1, 8192));
    for (auto& s : samples) s = in.take<int16_t>();
    std::vector<int16_t> out(static_cast<size_t>(room));
    size_t at = 0;
    for (int calls = 0; calls < 2000; ++calls) {
        const int n = static_cast<int>(std::min<size_t>(inStep, samples.size() - at));
        const bool last = at + n == samples.size();
        const int got =
            OVAudioResample::resample(rs, samples.data() + at, n, out.data(), room, last);
        if (got < 0 || got > room || rs->inUsed > n || rs->inUsed < 0) __builtin_trap();
        at += static_cast<size_t>(rs->inUsed);
        if (last && rs->inUsed == n && got == 0 && rs->outPending == 0) break;
    }
    OVAudioResample::resample_close(rs);
    return 0;
}
