// Reads the picture size out of an H.264 sequence parameter set.
#pragma once

#include <cstddef>
#include <cstdint>

struct SpsInfo {
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t profileIdc = 0;
    uint8_t levelIdc = 0;
    uint32_t chromaFormatIdc = 1;
    bool frameMbsOnly = true;
    bool cropped = false;
};

// bytes: the SPS after its one-byte NAL header, as it travels (with any
// emulation-prevention bytes). False, with a cleared result, when the size
// it describes cannot be a picture.
bool parseSps(const uint8_t* bytes, size_t length, SpsInfo& out);
