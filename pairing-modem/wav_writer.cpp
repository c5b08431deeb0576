// WAV writer: a 58-byte header (format chunk with an extension size, a fact chunk) whose sizes
// are patched when the file is closed.

#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "pairing-modem/sound_wave.h"

namespace {

void put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void put32(uint8_t* p, uint32_t v) {
    put16(p, v & 0xFFFF);
    put16(p + 2, v >> 16);
}

bool patch32(std::FILE* f, long offset, uint64_t value) {
    uint8_t b[4];
    put32(b, static_cast<uint32_t>(value));
    return std::fseek(f, offset, SEEK_SET) == 0 && std::fwrite(b, 1, 4, f) == 4;
}

}  // namespace

SwWavWriter* sw_wav_create(const char* path, int channels, int bitsPerSample, int sampleRate,
                           int formatTag) {
    if (!path || !*path) return nullptr;
    const uint32_t blockAlign = static_cast<uint32_t>(bitsPerSample / 8 * channels);
    uint8_t h[SW_WAV_HEADER_SIZE] = {};
    std::memcpy(h + 0, "RIFF", 4);
    std::memcpy(h + 8, "WAVE", 4);
    std::memcpy(h + 12, "fmt ", 4);
    put32(h + 16, 18);
    put16(h + 20, static_cast<uint32_t>(formatTag));
    put16(h + 22, static_cast<uint32_t>(channels));
    put32(h + 24, static_cast<uint32_t>(sampleRate));
    put32(h + 28, static_cast<uint32_t>(sampleRate * channels * bitsPerSample / 8));
    put16(h + 32, blockAlign);
    put16(h + 34, static_cast<uint32_t>(bitsPerSample));
    put16(h + 36, 0);
    std::memcpy(h + 38, "fact", 4);
    put32(h + 42, 4);
    std::memcpy(h + 50, "data", 4);

    std::FILE* f = std::fopen(path, "wb");
    if (!f) return nullptr;
    const bool written = std::fwrite(h, 1, sizeof h, f) == sizeof h;
    if (std::fclose(f) != 0 || !written) {
        ::unlink(path);
        return nullptr;
    }
    // Reopened for update so that close can patch the sizes in place.
    f = std::fopen(path, "r+b");
    if (!f) {
        ::unlink(path);  // a header with zero counts is no WAV to play
        return nullptr;
    }
    auto* w = static_cast<SwWavWriter*>(std::malloc(sizeof(SwWavWriter)));
    if (!w || std::fseek(f, SW_WAV_HEADER_SIZE, SEEK_SET) != 0) {
        std::free(w);
        std::fclose(f);
        ::unlink(path);
        return nullptr;
    }
    w->file = f;
    w->blockAlign = static_cast<uint16_t>(blockAlign);
    w->byteCount = 50;
    return w;
}

int sw_wav_write(SwWavWriter* writer, const void* bytes, size_t count) {
    if (!writer || !bytes || count == 0) return 0;
    const size_t written = std::fwrite(bytes, 1, count, writer->file);
    if (written == 0) return 0;
    writer->byteCount += written;
    return 1;
}

int sw_wav_close(SwWavWriter*& writer) {
    if (!writer) return -1;
    std::FILE* f = writer->file;
    const uint64_t dataBytes = writer->byteCount - 50;
    const uint16_t align = writer->blockAlign ? writer->blockAlign : 1;
    bool ok = patch32(f, 4, writer->byteCount);
    ok = patch32(f, 54, dataBytes) && ok;
    ok = patch32(f, 46, dataBytes / align) && ok;
    ok = std::fclose(f) == 0 && ok;
    std::free(writer);
    writer = nullptr;
    return ok ? 0 : -1;
}
