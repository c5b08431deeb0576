#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/decoder/NaluAnalyzer.h"
#include "engine/decoder/SpsParser.h"

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

namespace {

std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buf[256];
    while (fgets(buf, sizeof buf, pipe) != nullptr) out += buf;
    pclose(pipe);
    return out;
}

class TempDir {
  public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "engine-sps-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~TempDir() { fs::remove_all(path); }
    fs::path path;
};

struct Units : NaluAnalyzerSink {
    void onNalu(const NaluUnit& u) override { all.push_back(Bytes(u.data, u.data + u.size)); }
    std::vector<Bytes> all;
};

// Writes the fields of a hand-made SPS, then adds emulation prevention as an
// encoder would.
class BitWriter {
  public:
    void u(int n, uint64_t v) {
        for (int i = n - 1; i >= 0; --i) bit((v >> i) & 1);
    }
    void ue(uint64_t v) {
        const uint64_t x = v + 1;
        int len = 0;
        while ((x >> len) > 1) ++len;
        u(len, 0);
        u(len + 1, x);
    }
    Bytes escaped() {
        bit(1);  // rbsp stop bit
        while (bits_ % 8 != 0) bit(0);
        Bytes out;
        int zeros = 0;
        for (uint8_t b : bytes_) {
            if (zeros >= 2 && b <= 3) {
                out.push_back(3);
                zeros = 0;
            }
            out.push_back(b);
            zeros = b == 0 ? zeros + 1 : 0;
        }
        return out;
    }

  private:
    void bit(uint64_t b) {
        if (bits_ % 8 == 0) bytes_.push_back(0);
        if (b) bytes_.back() |= static_cast<uint8_t>(0x80 >> (bits_ % 8));
        ++bits_;
    }
    Bytes bytes_;
    size_t bits_ = 0;
};

}  // namespace

// Streams made here with the ffmpeg command line; ffprobe says what size
// each one has, and the SPS parser must agree.
TEST(SpsParser, SizesOfGeneratedStreamsMatchFfprobe) {
    ASSERT_NE(run("ffmpeg -version").find("ffmpeg version"), std::string::npos)
        << "the ffmpeg command line makes the test streams";
    struct Case {
        const char* size;
        const char* options;
        bool cropped;
    };
    const Case cases[] = {
        {"640x480", "-pix_fmt yuv420p", false},
        {"640x480", "-pix_fmt yuv420p -profile:v baseline", false},
        {"1280x720", "-pix_fmt yuv420p", false},
        {"1920x1080", "-pix_fmt yuv420p", true},
        {"1920x1080", "-pix_fmt yuv420p -x264-params interlaced=1", true},
        {"642x482", "-pix_fmt yuv444p", true},
        {"1920x1080", "-pix_fmt yuv422p", true},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.size) + " " + c.options);
        const std::string file = (dir.path / "out.h264").string();
        const std::string make = std::string("ffmpeg -v error -y -f lavfi -i testsrc=size=") +
                                 c.size + ":rate=25 -frames:v 1 -c:v libx264 -bf 0 " + c.options +
                                 " -f h264 " + file + " 2>&1";
        ASSERT_EQ(run(make), "");
        const std::string probed =
            run("ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of "
                "csv=p=0 " +
                file);
        int width = 0, height = 0;
        ASSERT_EQ(sscanf(probed.c_str(), "%d,%d", &width, &height), 2) << probed;

        std::ifstream in(file, std::ios::binary);
        const Bytes stream((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        Units units;
        NaluAnalyzer analyzer;
        analyzer.init(&units, true);
        ASSERT_TRUE(analyzer.analyze(stream.data(), stream.size(), 0));
        size_t total = 0;
        const Bytes* sps = nullptr;
        for (const Bytes& u : units.all) {
            total += u.size();
            const size_t code = u[2] == 1 ? 3 : 4;
            if ((u[code] & 0x1F) == 7 && sps == nullptr) sps = &u;
        }
        EXPECT_EQ(total, stream.size()) << "the units cover the whole stream";
        ASSERT_NE(sps, nullptr);

        const size_t code = (*sps)[2] == 1 ? 3 : 4;
        SpsInfo info;
        ASSERT_TRUE(parseSps(sps->data() + code + 1, sps->size() - code - 1, info));
        EXPECT_EQ(info.width, width);
        EXPECT_EQ(info.height, height);
        EXPECT_EQ(info.cropped, c.cropped);
    }
}

TEST(SpsParser, EmulationPreventionBytesAreRemovedFirst) {
    BitWriter w;
    w.u(8, 66);  // profile
    w.u(8, 0);   // constraint flags
    w.u(8, 0);   // level
    w.ue(63);    // seq_parameter_set_id: six leading zeros after two zero bytes
    w.ue(0);     // log2_max_frame_num_minus4
    w.ue(2);     // pic_order_cnt_type
    w.ue(1);     // max_num_ref_frames
    w.u(1, 0);   // gaps
    w.ue(39);    // 40 macroblocks wide
    w.ue(29);    // 30 high
    w.u(1, 1);   // frame_mbs_only
    w.u(1, 1);   // direct_8x8_inference
    w.u(1, 0);   // no cropping
    w.u(1, 0);   // no VUI
    const Bytes sps = w.escaped();
    ASSERT_EQ(sps[3], 3) << "the hand-made SPS carries an emulation-prevention byte";

    SpsInfo info;
    ASSERT_TRUE(parseSps(sps.data(), sps.size(), info));
    EXPECT_EQ(info.profileIdc, 66);
    EXPECT_EQ(info.width, 640);
    EXPECT_EQ(info.height, 480);
}

TEST(SpsParser, DamagedInputGivesNoSizeAndNoCrash) {
    SpsInfo info;
    EXPECT_FALSE(parseSps(nullptr, 0, info));
    const Bytes cropTooLarge = [] {
        BitWriter w;
        w.u(8, 66);
        w.u(16, 0x001E);
        w.ue(0);
        w.ue(0);
        w.ue(2);
        w.ue(1);
        w.u(1, 0);
        w.ue(0);  // 16 wide
        w.ue(0);  // 16 high
        w.u(1, 1);
        w.u(1, 1);
        w.u(1, 1);  // cropping
        w.ue(4);    // left 8 pixels
        w.ue(4);    // right 8 pixels: nothing left
        w.ue(0);
        w.ue(0);
        return w.escaped();
    }();
    info.width = 7;
    EXPECT_FALSE(parseSps(cropTooLarge.data(), cropTooLarge.size(), info));
    EXPECT_EQ(info.width, 0) << "the result is cleared";

    std::mt19937 rng(3);
    for (int i = 0; i < 2000; ++i) {
        Bytes junk(rng() % 40);
        for (auto& b : junk) b = static_cast<uint8_t>(rng());
        parseSps(junk.data(), junk.size(), info);
    }
}
