#pragma once

// Back end of the sound-wave modem: a digit string ("0".."7", the first digit the coding flag)
// becomes check digits, two Reed-Solomon codes, a stream of symbols in frames, tones and a
// 16-bit mono WAV file at 44100 Hz.
//
// The code tables, the symbol stream and the running digit sum are process-wide, as the camera
// side of this format was built around them; sw_text_to_wav and sw_encode_pcm serialise on one
// lock, the lower-level functions below expect their caller to run one encoding at a time.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

// Results of sw_text_to_wav and sw_encode_pcm.
constexpr int SW_OK = 0;
constexpr int SW_TOO_LONG = 1;  // also: a digit that is not 0..7
constexpr int SW_NO_FILE = 101;

// A digit string of this length or more is refused.
constexpr size_t SW_DIGIT_LIMIT = 361;

constexpr int SW_START_SYMBOL = 12;
constexpr int SW_SAMPLE_RATE = 44100;
constexpr int SW_WAV_HEADER_SIZE = 58;

// ---- Text coding back end -------------------------------------------------------------------

// "0".."7" become 0..7, every other character -1.
void sw_octal_digits(const char* digits, size_t len, int* out);

// Fills the five data positions of one block: its digits, the sum digit (last block), the check
// digit, zeros. Adds the block's digits to the running digit sum first. Returns the number of
// filled positions.
int sw_block_check(const int* digits, int count, bool last, int* positions);

// The running digit sum of the encoding in progress (0 between encodings).
int sw_digit_sum();

// Selects Reed-Solomon mode 3 (GF(8), n 7, k 5) or 4 (GF(16), n 15, k 11) and builds its field
// and generator.
void sw_rs_init(int mode);
void sw_rs_build_gf();
void sw_rs_gen_poly();
// Parity of the k data positions of the current code, lowest degree first (n - k symbols).
void sw_rs_encode(const int* data, int* parity);

struct SwRsCode {
    int mode;
    int m, n, k;
    const int* alphaTo;  // alpha^i, i = 0 .. n-1
    const int* indexOf;  // log of each element; log 0 is -1
    const int* gen;      // generator coefficients x^0 .. x^(n-k), in log form
};
SwRsCode sw_rs_current();

// Reads the E data symbols row by row into E/width rows and out column by column.
void sw_interleave(const int* data, size_t count, int width, int* out);

// The symbol stream of the last encoding: S[0] the start symbol, S[1..9] the header block, then
// the data symbols including the zero fill (not interleaved).
const int* sw_symbol_stream(size_t* count);

// ---- Tone synthesis and WAV file ------------------------------------------------------------

struct SwToneConfig {
    int unit;                      // samples
    int multiplier;                // symbol length = unit * multiplier
    int channels;                  // tones per data frame
    int baseFreq;                  // Hz
    int freqStep;                  // Hz
    int symbolLength;              // unit * multiplier
    std::vector<int> channelFreq;  // channels * 8: f(q, d) = base + step * (8q + d)
    double weights[8];
    std::vector<float> window;  // Hamming window of symbolLength
};

// Loads the tone configuration (built-in values without a path, or when the file cannot be read
// or holds values the modem cannot use) and the derived tables. Returns 0.
int sw_load_tone_config(const char* path);
// The current configuration; loads the built-in one on first use.
const SwToneConfig& sw_tone_config();

void sw_hamming_window(int n, float* window, float gain);
// One symbol period each, into `out` of the configured symbol length.
void sw_tone_single(int symbol, float* out);
void sw_tone_triple(int s1, int s2, int s3, float* out);
void sw_tone_frame(const int* symbols, float* out);

// Encodes the digit string into 16-bit little-endian PCM. 0, or 1 for a digit string of 361
// digits or more (or one holding a character other than 0..7), before any state is touched.
int sw_encode_pcm(const char* digits, size_t len, bool window, std::vector<uint8_t>& pcm);

struct SwWavWriter {
    std::FILE* file;
    uint16_t blockAlign;
    uint64_t byteCount;  // starts at 50, grows by every byte written
};

SwWavWriter* sw_wav_create(const char* path, int channels, int bitsPerSample, int sampleRate,
                           int formatTag);
// 1 when something was written, else 0.
int sw_wav_write(SwWavWriter* writer, const void* bytes, size_t count);
// Patches the header, closes the file, frees the writer and clears the reference. 0, or -1 when
// the header could not be written or the file not closed cleanly.
int sw_wav_close(SwWavWriter*& writer);

// The whole back end: 0 file written, 1 digit string refused, 101 file not created. An older
// file at the path is removed first, and a failed write leaves no file behind.
int sw_text_to_wav(const char* digits, const char* path);
