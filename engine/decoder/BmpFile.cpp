#include "engine/decoder/BmpFile.h"

#include <cstdio>

namespace {

void put16(uint8_t* at, uint32_t v) {
    at[0] = static_cast<uint8_t>(v);
    at[1] = static_cast<uint8_t>(v >> 8);
}

void put32(uint8_t* at, uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

bool makeBmpHeader(int32_t width, int32_t height, std::array<uint8_t, kBmpHeaderSize>& out) {
    if (width <= 0 || height <= 0) return false;
    const int64_t imageBytes = static_cast<int64_t>(width) * height * 4;
    if (imageBytes + kBmpHeaderSize > INT32_MAX) return false;

    out.fill(0);
    uint8_t* h = out.data();
    h[0] = 'B';
    h[1] = 'M';
    put32(h + 2, static_cast<uint32_t>(imageBytes + kBmpHeaderSize));
    put32(h + 10, kBmpHeaderSize);
    put32(h + 14, 40);
    put32(h + 18, static_cast<uint32_t>(width));
    // A negative height stores the rows top row first.
    put32(h + 22, static_cast<uint32_t>(-height));
    put16(h + 26, 1);
    put16(h + 28, 32);
    return true;
}

bool writeBmpFile(const char* path, const uint8_t* bgra, int32_t width, int32_t height) {
    std::array<uint8_t, kBmpHeaderSize> header;
    if (path == nullptr || bgra == nullptr || !makeBmpHeader(width, height, header)) return false;
    const size_t imageBytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;

    FILE* file = std::fopen(path, "wb");
    if (file == nullptr) {
        printf("CreateBmp fail,open %s fail\n", path);
        return false;
    }
    bool ok = std::fwrite(header.data(), 14, 1, file) == 1;
    ok = ok && std::fwrite(header.data() + 14, 40, 1, file) == 1;
    ok = ok && std::fwrite(bgra, imageBytes, 1, file) == 1;
    ok = std::fclose(file) == 0 && ok;
    // A half-written picture is worse than none: the album would keep it.
    if (!ok) std::remove(path);
    return ok;
}
