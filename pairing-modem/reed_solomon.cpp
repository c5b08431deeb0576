// Reed-Solomon codes of the modem: GF(8) for the data blocks, GF(16) for the header block.
// The camera decodes with the same shift-register form, so parity order and shortening follow it.

#include "pairing-modem/sound_wave.h"
#include "pairing-modem/modem_state.h"

using sw_internal::state;

void sw_rs_init(int mode) {
    auto& rs = state().rs;
    rs = {};
    rs.mode = mode;
    if (mode == 4) {
        rs.m = 4;
        rs.n = 15;
        rs.k = 11;
        rs.primitive = 0x13;  // x^4 + x + 1
    } else {
        rs.mode = 3;
        rs.m = 3;
        rs.n = 7;
        rs.k = 5;
        rs.primitive = 0xB;  // x^3 + x + 1
    }
    sw_rs_build_gf();
    sw_rs_gen_poly();
}

void sw_rs_build_gf() {
    auto& rs = state().rs;
    const int size = 1 << rs.m;
    int element = 1;
    for (int i = 0; i < rs.n; ++i) {
        rs.alphaTo[i] = element;
        element <<= 1;
        if (element & size) element ^= rs.primitive;
    }
    rs.indexOf[0] = -1;
    for (int i = 0; i < rs.n; ++i) rs.indexOf[rs.alphaTo[i]] = i;
}

void sw_rs_gen_poly() {
    auto& rs = state().rs;
    const int parity = rs.n - rs.k;
    // Coefficients as field elements while multiplying, logs at the end.
    int g[5] = {rs.alphaTo[0], 1, 0, 0, 0};  // x + alpha^0
    for (int i = 1; i < parity; ++i) {
        g[i + 1] = 1;
        for (int j = i; j > 0; --j) {
            g[j] = g[j] == 0 ? g[j - 1] : g[j - 1] ^ rs.alphaTo[(rs.indexOf[g[j]] + i) % rs.n];
        }
        g[0] = rs.alphaTo[(rs.indexOf[g[0]] + i) % rs.n];
    }
    for (int i = 0; i <= parity; ++i) rs.gen[i] = rs.indexOf[g[i]];
}

void sw_rs_encode(const int* data, int* parity) {
    const auto& rs = state().rs;
    const int np = rs.n - rs.k;
    for (int j = 0; j < np; ++j) parity[j] = 0;
    for (int i = rs.k - 1; i >= 0; --i) {
        const int feedback = rs.indexOf[(data[i] ^ parity[np - 1]) & (rs.n)];
        if (feedback != -1) {
            for (int j = np - 1; j > 0; --j) {
                parity[j] = rs.gen[j] != -1
                                ? parity[j - 1] ^ rs.alphaTo[(rs.gen[j] + feedback) % rs.n]
                                : parity[j - 1];
            }
            parity[0] = rs.alphaTo[(rs.gen[0] + feedback) % rs.n];
        } else {
            for (int j = np - 1; j > 0; --j) parity[j] = parity[j - 1];
            parity[0] = 0;
        }
    }
}

SwRsCode sw_rs_current() {
    const auto& rs = state().rs;
    return {rs.mode, rs.m, rs.n, rs.k, rs.alphaTo, rs.indexOf, rs.gen};
}
