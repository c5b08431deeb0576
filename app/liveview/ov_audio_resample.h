#pragma once

// A small sample-rate converter for 16-bit samples: linear interpolation on Q15 positions,
// fed in blocks, with a history that carries the last samples over to the next call.
// Output that does not fit the caller's buffer is kept and handed out first next time.

#include <cstdint>
#include <vector>

struct rs_data {
    double rateFactor = 1;  // output rate / input rate
    uint32_t timeQ15 = 0;   // position in the history, 1/32768 sample steps
    int inPos = 0;
    int outPending = 0;
    int outStart = 0;  // where the pending output begins in outBuffer
    int inHeld = 0;
    int margin = 10;
    int inUsed = 0;
    int inCapacity = 0;
    int outCapacity = 0;
    std::vector<int16_t> history;    // inCapacity + margin samples
    std::vector<int16_t> outBuffer;  // outCapacity samples
};

class OVAudioResample {
  public:
    // Null when a rate is not positive, the block size is 20 samples or fewer (two history
    // margins: such a block would make nothing before the last call), or the ratio or sizes
    // are beyond what its 32-bit positions can step through.
    static rs_data* resample_initIn(int inRate, int outRate, int blockSize);
    // Samples written to `out`, or -1 for a null record or a negative count.
    static int resample(rs_data* rs, const int16_t* in, int inSize, int16_t* out, int outSize,
                        bool last);
    static void resample_close(rs_data* rs);
};
