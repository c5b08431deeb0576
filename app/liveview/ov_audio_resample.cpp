#include "app/liveview/ov_audio_resample.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kOne = 32768;
constexpr int kMargin = 10;

// The input advance per output sample in Q15, rounded as the interpolation uses it; 0 when
// the ratio is beyond what a 32-bit position can step through (far up or far down).
uint32_t stepFor(double factor) {
    const double step = 1.0 / factor * kOne + 0.5;
    if (!(step >= 1) || step >= double(1u << 31)) return 0;
    return static_cast<uint32_t>(step);
}

// How many samples one interpolation over n input steps makes: every position in
// [start, start + n) whole samples, `step` apart. Counted from the rounded step, since the
// rounding can make it more than factor * n.
size_t outputFor(uint32_t step, int n) {
    return (static_cast<uint64_t>(n) * kOne + step - 1) / step;
}

// Interpolates n input steps from `history` at `position` (Q15), moving the position.
int interpolate(const int16_t* history, int16_t* out, uint32_t step, uint32_t& position,
                uint16_t n) {
    const uint32_t end = position + static_cast<uint32_t>(n) * kOne;
    int count = 0;
    while (position < end) {
        const uint32_t i = position / kOne;
        const uint32_t f = position % kOne;
        const int32_t v = (history[i] * static_cast<int32_t>(kOne - f) +
                           history[i + 1] * static_cast<int32_t>(f) + 16384) >>
                          15;
        out[count++] = static_cast<int16_t>(v);
        position += step;
    }
    return count;
}

// Moves up to `room` pending samples to `out`; answers how many. The pending samples are
// read from where the last call stopped, not moved up: a small room would otherwise move
// the whole backlog on every call.
int handOut(rs_data* rs, int16_t* out, int room) {
    const int n = std::min(room, rs->outPending);
    if (n <= 0) return 0;
    std::copy_n(rs->outBuffer.begin() + rs->outStart, n, out);
    rs->outStart += n;
    rs->outPending -= n;
    if (rs->outPending == 0) rs->outStart = 0;
    return n;
}

}  // namespace

rs_data* OVAudioResample::resample_initIn(int inRate, int outRate, int blockSize) {
    // Each call keeps two margins of history back until the last block, so a block of two
    // margins or fewer would never make output before it.
    if (inRate <= 0 || outRate <= 0 || blockSize <= 2 * kMargin) return nullptr;
    const double factor = static_cast<double>(outRate) / inRate;
    const uint32_t step = stepFor(factor);
    // One interpolation call may take at most 65535 steps; larger blocks cannot be served.
    if (step == 0 || blockSize > 65535) return nullptr;
    const double outCap =
        std::max(factor * blockSize + 2, static_cast<double>(outputFor(step, blockSize)));
    if (outCap > 1 << 24) return nullptr;
    auto* rs = new rs_data();
    rs->rateFactor = factor;
    rs->timeQ15 = 10 * kOne;
    rs->inPos = 10;
    rs->inHeld = 10;
    rs->margin = kMargin;
    rs->inCapacity = blockSize;
    rs->outCapacity = static_cast<int>(outCap);
    rs->history.assign(static_cast<size_t>(blockSize + rs->margin), 0);
    rs->outBuffer.assign(static_cast<size_t>(rs->outCapacity), 0);
    return rs;
}

void OVAudioResample::resample_close(rs_data* rs) {
    delete rs;
}

int OVAudioResample::resample(rs_data* rs, const int16_t* in, int inSize, int16_t* out, int outSize,
                              bool last) {
    if (!rs || inSize < 0 || outSize < 0 || (inSize > 0 && !in) || (outSize > 0 && !out)) return -1;
    rs->inUsed = 0;
    if (rs->outPending > 0) return handOut(rs, out, outSize);
    int written = 0;
    for (;;) {
        const int take = std::min(rs->inCapacity - rs->inHeld, inSize - rs->inUsed);
        if (take > 0) {
            std::copy_n(in + rs->inUsed, take, rs->history.begin() + rs->inHeld);
            rs->inUsed += take;
            rs->inHeld += take;
        }
        int n;
        if (last && rs->inUsed == inSize) {
            // The tail: pad with silence so the last samples are interpolated too.
            if (rs->history.size() < static_cast<size_t>(rs->inHeld + rs->margin))
                rs->history.resize(static_cast<size_t>(rs->inHeld + rs->margin), 0);
            std::fill_n(rs->history.begin() + rs->inHeld, rs->margin, 0);
            n = rs->inHeld - rs->margin;
        } else {
            n = rs->inHeld - 2 * rs->margin;
        }
        if (n <= 0) return written;
        // The interpolation reads one sample past each step: it stays inside the history
        // because at least a margin of samples follows the last step.
        const uint32_t step = stepFor(rs->rateFactor);
        rs->outBuffer.resize(std::max(rs->outBuffer.size(), outputFor(step, n)));
        uint32_t position = rs->timeQ15;
        const int made = interpolate(rs->history.data(), rs->outBuffer.data(), step, position,
                                     static_cast<uint16_t>(n));
        rs->timeQ15 = position - static_cast<uint32_t>(n) * kOne;
        rs->inPos += n;
        const int creep = static_cast<int>(rs->timeQ15 / kOne) - rs->margin;
        if (creep != 0) {
            rs->timeQ15 -= static_cast<uint32_t>(creep) * kOne;
            rs->inPos += creep;
        }
        // Far down-sampling can step past everything held: nothing is kept then.
        const int from = std::clamp(rs->inPos - rs->margin, 0, rs->inHeld);
        const int keep = std::max(0, rs->inHeld - from);
        std::copy(rs->history.begin() + from, rs->history.begin() + from + keep,
                  rs->history.begin());
        rs->inHeld = keep;
        rs->inPos = rs->margin;
        rs->outPending = made;
        written += handOut(rs, out + written, outSize - written);
        if (rs->outPending > 0) return written;
        if (rs->inUsed == inSize && take <= 0 && !last) return written;
        if (last && rs->inUsed == inSize) return written;
    }
}
