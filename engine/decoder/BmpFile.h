// 32-bit BMP snapshot files: 54-byte header, top row first, BGRA pixels.
#pragma once

#include <array>
#include <cstdint>

constexpr int kBmpHeaderSize = 54;

// The file and information headers for a width x height picture of 32-bit
// pixels. False when the image would not fit a signed 32-bit byte count.
bool makeBmpHeader(int32_t width, int32_t height, std::array<uint8_t, kBmpHeaderSize>& out);

// Writes header and pixels (rows of width x 4 bytes, no padding). A file that
// could not be written completely is removed.
bool writeBmpFile(const char* path, const uint8_t* bgra, int32_t width, int32_t height);
