#pragma once

#include <cstdint>

namespace comn {

enum : int32_t {
    kMediaPcm = 1,
    kMediaOpus = 8,
    kMediaH264 = 16,
};

// One compressed media unit; copied by value, its bytes owned by whoever
// holds it (a queue's arena once pushed).
struct StreamPacket {
    uint8_t* data = nullptr;
    int32_t size = 0;
    int32_t mediaType = 0;
    uint32_t seq = 0;
    uint32_t isKey = 0;
    int64_t timestamp = 0;
};

}  // namespace comn
