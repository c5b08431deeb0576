#include "engine/decoder/SpsParser.h"

#include <vector>

namespace {

// Bits most significant first. A fixed-length read past the end yields
// 1-bits, so a truncated SPS ends every Exp-Golomb code quickly.
class BitReader {
  public:
    BitReader(const uint8_t* data, size_t length) : data_(data), bits_(length * 8) {}

    uint32_t bit() {
        if (pos_ >= bits_) return 1;
        const uint32_t b = (data_[pos_ / 8] >> (7 - pos_ % 8)) & 1u;
        ++pos_;
        return b;
    }
    uint64_t bits(int n) {
        uint64_t v = 0;
        for (int i = 0; i < n; ++i) v = (v << 1) | bit();
        return v;
    }
    void skip(int n) { bits(n); }
    uint64_t ue() {
        int zeros = 0;
        while (pos_ < bits_ && zeros < 32 && peek() == 0) {
            ++zeros;
            ++pos_;
        }
        if (pos_ < bits_) ++pos_;  // the terminating 1
        return ((uint64_t{1} << zeros) - 1) + bits(zeros);
    }
    int64_t se() {
        const uint64_t k = ue();
        const auto magnitude = static_cast<int64_t>((k + 1) / 2);
        return (k & 1) ? magnitude : -magnitude;
    }

  private:
    uint32_t peek() const { return (data_[pos_ / 8] >> (7 - pos_ % 8)) & 1u; }

    const uint8_t* data_;
    size_t bits_;
    size_t pos_ = 0;
};

// 00 00 03 becomes 00 00: the 03 only keeps start codes out of the payload.
std::vector<uint8_t> unescape(const uint8_t* bytes, size_t length) {
    std::vector<uint8_t> out;
    out.reserve(length);
    int zeros = 0;
    for (size_t i = 0; i < length; ++i) {
        if (zeros >= 2 && bytes[i] == 3) {
            zeros = 0;
            continue;
        }
        out.push_back(bytes[i]);
        zeros = bytes[i] == 0 ? zeros + 1 : 0;
    }
    return out;
}

bool hasChromaInfo(uint32_t profile) {
    switch (profile) {
        case 100:
        case 110:
        case 122:
        case 244:
        case 44:
        case 83:
        case 86:
        case 118:
        case 128:
        case 138:
        case 139:
        case 134:
        case 135:
            return true;
        default:
            return profile > 99;
    }
}

void skipScalingList(BitReader& r, int size) {
    int64_t last = 8;
    int64_t next = 8;
    for (int j = 0; j < size; ++j) {
        // Kept to 8 bits; a damaged SPS may carry deltas far out of range.
        if (next != 0) next = (((last + r.se()) % 256) + 256) % 256;
        last = next == 0 ? last : next;
    }
}

}  // namespace

bool parseSps(const uint8_t* bytes, size_t length, SpsInfo& out) {
    out = SpsInfo{};
    if (bytes == nullptr || length == 0) return false;
    const std::vector<uint8_t> rbsp = unescape(bytes, length);
    BitReader r(rbsp.data(), rbsp.size());

    SpsInfo info;
    info.profileIdc = static_cast<uint8_t>(r.bits(8));
    r.skip(8);
    info.levelIdc = static_cast<uint8_t>(r.bits(8));
    r.ue();  // seq_parameter_set_id

    bool separatePlanes = false;
    if (hasChromaInfo(info.profileIdc)) {
        const uint64_t chroma = r.ue();
        if (chroma > 3) return false;
        info.chromaFormatIdc = static_cast<uint32_t>(chroma);
        if (chroma == 3) separatePlanes = r.bit() != 0;
        r.ue();     // bit_depth_luma_minus8
        r.ue();     // bit_depth_chroma_minus8
        r.skip(1);  // qpprime_y_zero_transform_bypass_flag
        if (r.bit() != 0) {
            const int lists = chroma != 3 ? 8 : 12;
            for (int i = 0; i < lists; ++i) {
                if (r.bit() != 0) skipScalingList(r, i < 6 ? 16 : 64);
            }
        }
    }

    r.ue();  // log2_max_frame_num_minus4
    const uint64_t pocType = r.ue();
    if (pocType == 0) {
        r.ue();
    } else if (pocType == 1) {
        r.skip(1);
        r.se();
        r.se();
        const uint64_t cycle = r.ue();
        if (cycle > 255) return false;
        for (uint64_t i = 0; i < cycle; ++i) r.se();
    }
    r.ue();     // max_num_ref_frames
    r.skip(1);  // gaps_in_frame_num_value_allowed_flag

    const uint64_t mbWidth = r.ue() + 1;
    const uint64_t mapHeight = r.ue() + 1;
    info.frameMbsOnly = r.bit() != 0;
    const uint64_t fieldFactor = info.frameMbsOnly ? 1 : 2;
    uint64_t width = 16 * mbWidth;
    uint64_t height = fieldFactor * 16 * mapHeight;

    if (!info.frameMbsOnly) r.skip(1);  // mb_adaptive_frame_field_flag
    r.skip(1);                          // direct_8x8_inference_flag
    if (r.bit() != 0) {
        const uint64_t left = r.ue();
        const uint64_t right = r.ue();
        const uint64_t top = r.ue();
        const uint64_t bottom = r.ue();
        // Crop units of the chroma format, as the decoder applies them.
        const uint32_t chroma = separatePlanes ? 0 : info.chromaFormatIdc;
        const uint64_t unitX = (chroma == 1 || chroma == 2) ? 2 : 1;
        const uint64_t unitY = (chroma == 1 ? 2 : 1) * fieldFactor;
        const uint64_t cropX = unitX * (left + right);
        const uint64_t cropY = unitY * (top + bottom);
        if (cropX >= width || cropY >= height) return false;
        width -= cropX;
        height -= cropY;
        info.cropped = true;
    }
    if (width == 0 || height == 0 || width > 0xFFFF || height > 0xFFFF) return false;
    info.width = static_cast<uint16_t>(width);
    info.height = static_cast<uint16_t>(height);
    out = info;
    return true;
}
