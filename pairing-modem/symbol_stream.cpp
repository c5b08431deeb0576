// Digits to symbols: block checks, the header block, the data blocks, zero fill, interleaving.

#include <algorithm>

#include "pairing-modem/sound_wave.h"
#include "pairing-modem/modem_state.h"

namespace sw_internal {

ModemState& state() {
    static ModemState s;
    return s;
}

std::mutex& encoderLock() {
    static std::mutex m;
    return m;
}

size_t buildStream(const int* digits, size_t len, int width) {
    auto& st = state();
    int* S = st.stream;

    // Header block over GF(16): length and its check nibble.
    sw_rs_init(4);
    const int d1 = static_cast<int>(len >> 8);
    const int d2 = static_cast<int>((len >> 4) & 15);
    const int d3 = static_cast<int>(len & 15);
    const int d4 = (d1 != 0 && d2 != 0 && d3 != 0) ? (d1 * d3 * d2) % 16 : (d1 + d2 + d3) % 16;
    int header[11] = {0, d1, d2, d3, d4, 0, 0, 0, 0, 0, 0};
    int headerParity[4];
    sw_rs_encode(header, headerParity);
    S[0] = SW_START_SYMBOL;
    for (int i = 0; i < 4; ++i) S[1 + i] = headerParity[i];
    for (int i = 0; i < 5; ++i) S[5 + i] = header[i];

    // Data blocks over GF(8): four payload positions each, the first block taking the remainder
    // so that the last one holds three digits and the sum digit.
    sw_rs_init(3);
    const size_t blocks = (len + 1 + 3) / 4;
    const size_t r = (len + 1) % 4 == 0 ? 4 : (len + 1) % 4;
    size_t pos = 10;
    for (size_t b = 0; b < blocks; ++b) {
        const size_t start = b == 0 ? 0 : r + 4 * (b - 1);
        const size_t count = b == 0 ? std::min(r, len) : std::min<size_t>(4, len - start);
        int positions[5];
        const int filled =
            sw_block_check(digits + start, static_cast<int>(count), b + 1 == blocks, positions);
        int parity[2];
        sw_rs_encode(positions, parity);
        S[pos++] = parity[0];
        S[pos++] = parity[1];
        for (int i = 0; i < filled; ++i) S[pos++] = positions[i];
    }
    while ((pos - 10) % static_cast<size_t>(width) != 0) S[pos++] = 0;
    st.streamCount = pos;
    return pos - 10;
}

}  // namespace sw_internal

using sw_internal::state;

void sw_octal_digits(const char* digits, size_t len, int* out) {
    for (size_t i = 0; i < len; ++i) {
        const char c = digits[i];
        out[i] = (c >= '0' && c <= '7') ? c - '0' : -1;
    }
}

int sw_block_check(const int* digits, int count, bool last, int* positions) {
    static constexpr int kWeights[4] = {7, 9, 5, 8};
    auto& st = state();
    count = std::clamp(count, 0, last ? 3 : 4);
    for (int i = 0; i < count; ++i) st.digitSum += digits[i];

    int filled = 0;
    int s = 0;
    for (int i = 0; i < count; ++i) {
        positions[filled] = digits[i];
        s += kWeights[filled] * digits[i];
        ++filled;
    }
    if (last) {
        const int sumDigit = st.digitSum % 8;
        positions[filled] = sumDigit;
        s += kWeights[filled] * sumDigit;
        ++filled;
    }
    positions[filled++] = ((s % 8) + (s / 8)) % 8;
    for (int i = filled; i < 5; ++i) positions[i] = 0;
    return filled;
}

int sw_digit_sum() {
    return state().digitSum;
}

void sw_interleave(const int* data, size_t count, int width, int* out) {
    const size_t w = static_cast<size_t>(width);
    const size_t rows = count / w;
    for (size_t j = 0; j < rows; ++j)
        for (size_t q = 0; q < w; ++q) out[q * rows + j] = data[j * w + q];
}

const int* sw_symbol_stream(size_t* count) {
    if (count) *count = state().streamCount;
    return state().stream;
}
