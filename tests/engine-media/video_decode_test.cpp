// Decoding real H.264 streams: one picture per access unit, picture formats,
// and BMP snapshots compared with what ffmpeg makes of the same frames.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <chrono>
#include <thread>

#include "engine/decoder/BmpFile.h"
#include "engine/decoder/H264Decoder.h"
#include "video_support.h"

namespace fs = std::filesystem;
using namespace mediatest;

namespace {

// Keeps each picture as packed I420, the way the picture queue stores it.
class CollectSink : public TMediaSink {
  public:
    bool init() override { return true; }
    void uninit() override {}
    bool onMediaFrame(const Quillon_MediaFrame& f) override {
        Picture p{f.width, f.height, f.timestamp, f.seq, {}};
        for (int plane = 0; plane < 3; ++plane) {
            const int w = plane == 0 ? f.width : f.width / 2;
            const int h = plane == 0 ? f.height : f.height / 2;
            for (int y = 0; y < h; ++y) {
                const uint8_t* row = f.plane[plane] + static_cast<ptrdiff_t>(y) * f.stride[plane];
                p.i420.insert(p.i420.end(), row, row + w);
            }
        }
        pictures.push_back(std::move(p));
        return true;
    }
    struct Picture {
        int width, height;
        uint64_t timestamp;
        int64_t seq;
        Bytes i420;
    };
    std::vector<Picture> pictures;
};

struct Diff {
    int max = 0;
    double mean = 0;
};

Diff compare(const uint8_t* a, const uint8_t* b, size_t n) {
    Diff d;
    double sum = 0;
    for (size_t i = 0; i < n; ++i) {
        const int v = std::abs(int(a[i]) - int(b[i]));
        d.max = std::max(d.max, v);
        sum += v;
    }
    d.mean = n > 0 ? sum / double(n) : 0;
    return d;
}

class VideoDecodeTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { h264Decoder::initLibrary(); }

    fs::path stream(const StreamSpec& spec, const std::string& name = "in.h264") {
        const fs::path path = dir / name;
        EXPECT_TRUE(makeH264(path, spec)) << "ffmpeg could not make " << spec.pixFmt;
        return path;
    }

    TempDir dir;
};

TEST_F(VideoDecodeTest, EveryAccessUnitBecomesOneQueuedPictureInOrder) {
    const StreamSpec spec{320, 240, 12, "yuv420p", ""};
    const fs::path path = stream(spec);
    std::vector<Bytes> units = readAccessUnits(path);
    ASSERT_EQ(units.size(), 12u);
    const Bytes expected = ffmpegRaw(path, 12, "yuv420p");
    const size_t pictureBytes = 320 * 240 * 3 / 2;
    ASSERT_EQ(expected.size(), 12 * pictureBytes);

    MessageLog log;
    ProbeVideoManager video;
    ASSERT_TRUE(video.init());
    video.setCallback(&MessageLog::callback, &log, 0x1234);
    for (size_t i = 0; i < units.size(); ++i) {
        // Sequence numbers past 2^31 come out sign-extended.
        video.pushPacket(packetOf(units[i], 0xFFFFFFF0u + uint32_t(i), 250 + 700 * int64_t(i)));
    }
    for (size_t i = 0; i < units.size(); ++i) {
        Quillon_MediaFrame f{};
        ASSERT_EQ(video.popFrame(5000, f), 0) << "picture " << i;
        EXPECT_EQ(f.width, 320);
        EXPECT_EQ(f.height, 240);
        EXPECT_EQ(f.frameType, 2);
        EXPECT_EQ(f.reserved, 0);
        EXPECT_EQ(f.timestamp, 250u + 700u * i);
        EXPECT_EQ(f.seq, int64_t(int32_t(0xFFFFFFF0u + uint32_t(i))));
        EXPECT_EQ(f.stride[0], int32_t(pictureBytes));
        EXPECT_EQ(f.plane[1], nullptr);
        EXPECT_EQ(f.plane[2], nullptr);
        EXPECT_EQ(std::memcmp(f.plane[0], expected.data() + i * pictureBytes, pictureBytes), 0)
            << "picture " << i << " differs from ffmpeg's";
        video.releaseFrame(f);
        EXPECT_EQ(f.plane[0], nullptr);
    }
    ASSERT_TRUE(log.waitFor(units.size()));
    const auto messages = log.snapshot();
    ASSERT_EQ(messages.size(), units.size());
    for (size_t i = 0; i < messages.size(); ++i) {
        EXPECT_EQ(messages[i].player, 0x1234);
        EXPECT_EQ(messages[i].code, QUILLON_MSG_VIDEO_FRAME);
        EXPECT_EQ(messages[i].value1, long((250 + 700 * i) / 1000));
        EXPECT_EQ(messages[i].value2, 0);
        EXPECT_EQ(messages[i].user, &log);
    }
}

struct FormatCase {
    const char* name;
    StreamSpec spec;
    const char* reference;  // what ffmpeg converts to for the comparison
    int maxDiff;
};

// Test names show the case, not its bytes.
void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << c.name;
}

class PictureFormatTest : public VideoDecodeTest,
                          public ::testing::WithParamInterface<FormatCase> {};

// Pictures that are not 8-bit 4:2:0 reach the queue converted, not misread;
// full-range 4:2:0 passes through untouched.
TEST_P(PictureFormatTest, QueuedPictureIsPlanarI420OfTheDecodedFrame) {
    const FormatCase& c = GetParam();
    const fs::path path = stream(c.spec);
    std::vector<Bytes> units = readAccessUnits(path);
    ASSERT_EQ(units.size(), size_t(c.spec.frames));
    // The same filter the pipeline converts with.
    const Bytes expected = ffmpegRaw(path, c.spec.frames, c.reference, "bilinear");
    const size_t bytes = size_t(c.spec.width) * c.spec.height * 3 / 2;
    ASSERT_EQ(expected.size(), bytes * size_t(c.spec.frames));

    h264Decoder decoder;
    CollectSink sink;
    decoder.setSink(&sink);
    ASSERT_TRUE(decoder.open());
    for (size_t i = 0; i < units.size(); ++i) {
        decoder.decode(packetOf(units[i], uint32_t(i), int64_t(i)));
        ASSERT_EQ(sink.pictures.size(), i + 1) << "access unit " << i;
    }
    for (size_t i = 0; i < sink.pictures.size(); ++i) {
        const auto& p = sink.pictures[i];
        ASSERT_EQ(p.i420.size(), bytes);
        const Diff d = compare(p.i420.data(), expected.data() + i * bytes, bytes);
        EXPECT_LE(d.max, c.maxDiff) << "picture " << i;
        EXPECT_LT(d.mean, 0.5) << "picture " << i;
    }

    // Through the pipeline, with every picture queued before the renderer
    // takes the first: each keeps its own bytes while later ones decode.
    ProbeVideoManager video;
    ASSERT_TRUE(video.init());
    for (size_t i = 0; i < units.size(); ++i) {
        video.pushPacket(packetOf(units[i], uint32_t(i), int64_t(i)));
    }
    for (int waited = 0; video.pictureCount() < units.size() && waited < 500; ++waited) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (size_t i = 0; i < units.size(); ++i) {
        Quillon_MediaFrame f{};
        ASSERT_EQ(video.popFrame(5000, f), 0) << "picture " << i;
        ASSERT_EQ(size_t(f.stride[0]), bytes);
        EXPECT_EQ(std::memcmp(f.plane[0], sink.pictures[i].i420.data(), bytes), 0)
            << "queued picture " << i << " differs from the decoded one";
        video.releaseFrame(f);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, PictureFormatTest,
    ::testing::Values(
        FormatCase{"limited420", {320, 240, 3, "yuv420p", ""}, "yuv420p", 0},
        FormatCase{"full420", {320, 240, 3, "yuvj420p", ""}, "yuvj420p", 0},
        FormatCase{"limited422", {320, 240, 3, "yuv422p", "-profile:v high422"}, "yuv420p", 3},
        FormatCase{"limited444", {320, 240, 3, "yuv444p", "-profile:v high444"}, "yuv420p", 3},
        FormatCase{"tenBit420", {320, 240, 3, "yuv420p10le", "-profile:v high10"}, "yuv420p", 3}),
    [](const auto& info) { return std::string(info.param.name); });

struct SnapCase {
    const char* name;
    StreamSpec spec;
};

// Test names show the case, not its bytes.
void PrintTo(const SnapCase& c, std::ostream* os) {
    *os << c.name;
}

class SnapshotTest : public VideoDecodeTest, public ::testing::WithParamInterface<SnapCase> {};

// The BMP holds the last decoded picture; its pixels match ffmpeg's BGRA
// conversion of the same frame.
TEST_P(SnapshotTest, BmpMatchesFfmpegConversionOfTheLastPicture) {
    const StreamSpec& spec = GetParam().spec;
    const fs::path path = stream(spec);
    std::vector<Bytes> units = readAccessUnits(path);
    ASSERT_EQ(units.size(), size_t(spec.frames));

    ProbeVideoManager video;
    MessageLog log;
    ASSERT_TRUE(video.init());
    video.setCallback(&MessageLog::callback, &log, 1);
    for (size_t i = 0; i < units.size(); ++i) video.pushPacket(packetOf(units[i], 0, 0));
    ASSERT_TRUE(log.waitFor(units.size()));
    const fs::path bmp = dir / "snap.bmp";
    ASSERT_TRUE(video.snap(bmp.c_str()));

    const Bytes file = readFile(bmp);
    const size_t pixels = size_t(spec.width) * spec.height * 4;
    ASSERT_EQ(file.size(), 54 + pixels);
    std::array<uint8_t, kBmpHeaderSize> header;
    ASSERT_TRUE(makeBmpHeader(spec.width, spec.height, header));
    EXPECT_EQ(std::memcmp(file.data(), header.data(), 54), 0);

    const Bytes reference = ffmpegRaw(path, spec.frames, "bgra");
    ASSERT_EQ(reference.size(), pixels * size_t(spec.frames));
    const Diff d = compare(file.data() + 54, reference.data() + pixels * (spec.frames - 1), pixels);
    EXPECT_LE(d.max, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, SnapshotTest,
    ::testing::Values(SnapCase{"hd720", {1280, 720, 4, "yuv420p", ""}},
                      SnapCase{"fullRange", {640, 360, 4, "yuvj420p", ""}},
                      SnapCase{"chroma422", {640, 360, 4, "yuv422p", "-profile:v high422"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BmpHeader, MatchesTheFileLayoutFor720p) {
    std::array<uint8_t, kBmpHeaderSize> h;
    ASSERT_TRUE(makeBmpHeader(1280, 720, h));
    const uint8_t expected[54] = {
        'B',  'M',  0x36, 0x40, 0x38, 0x00,         // file size 3,686,454
        0,    0,    0,    0,    54,   0,    0, 0,   // reserved, pixel offset
        40,   0,    0,    0,                        // information header size
        0x00, 0x05, 0,    0,                        // width 1280
        0x30, 0xFD, 0xFF, 0xFF,                     // height -720: top row first
        1,    0,    32,   0,                        // planes, bits per pixel
        0,    0,    0,    0,    0,    0,    0, 0,   // no compression, image size 0
        0,    0,    0,    0,    0,    0,    0, 0,   // resolutions
        0,    0,    0,    0,    0,    0,    0, 0};  // colours
    EXPECT_EQ(std::memcmp(h.data(), expected, 54), 0);
    EXPECT_EQ(54 + 1280 * 720 * 4, 3686454);
    EXPECT_FALSE(makeBmpHeader(0, 720, h));
    EXPECT_FALSE(makeBmpHeader(30000, 30000, h)) << "byte count past 32 bits";
}

TEST_F(VideoDecodeTest, SnapshotFailsCleanlyWithoutAPicture) {
    const fs::path path = stream({320, 240, 3, "yuv420p", ""});
    std::vector<Bytes> units = readAccessUnits(path);
    h264Decoder decoder;
    CollectSink sink;
    decoder.setSink(&sink);
    ASSERT_TRUE(decoder.open());
    const fs::path bmp = dir / "snap.bmp";

    testing::internal::CaptureStdout();
    EXPECT_FALSE(decoder.snapshot(bmp.c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "H264Decode m_frameCount null\n");

    for (auto& u : units) decoder.decode(packetOf(u, 0, 0));
    EXPECT_EQ(decoder.frameCount(), 3);
    EXPECT_TRUE(decoder.flush());
    testing::internal::CaptureStdout();
    EXPECT_FALSE(decoder.snapshot(bmp.c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "H264Decode m_frameCount null\n");
    EXPECT_FALSE(fs::exists(bmp));

    testing::internal::CaptureStdout();
    EXPECT_FALSE(decoder.snapshot(nullptr));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "H264Decode path is null\n");

    // After a flush the stream decodes again from its key frame.
    for (auto& u : units) decoder.decode(packetOf(u, 0, 0));
    const fs::path nowhere = dir / "missing" / "snap.bmp";
    testing::internal::CaptureStdout();
    EXPECT_FALSE(decoder.snapshot(nowhere.c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "CreateBmp fail,open " + nowhere.string() + " fail\n");
    EXPECT_TRUE(decoder.snapshot(bmp.c_str()));
}

TEST_F(VideoDecodeTest, SizeChangeMidStreamTakesTheNewSize) {
    std::vector<Bytes> small = readAccessUnits(stream({320, 240, 3, "yuv420p", ""}, "a.h264"));
    std::vector<Bytes> large = readAccessUnits(stream({640, 360, 3, "yuv420p", ""}, "b.h264"));
    h264Decoder decoder;
    CollectSink sink;
    decoder.setSink(&sink);
    ASSERT_TRUE(decoder.open());
    for (auto& u : small) decoder.decode(packetOf(u, 0, 0));
    for (auto& u : large) decoder.decode(packetOf(u, 0, 0));
    ASSERT_EQ(sink.pictures.size(), 6u);
    EXPECT_EQ(sink.pictures[2].width, 320);
    EXPECT_EQ(sink.pictures[3].width, 640);
    EXPECT_EQ(sink.pictures[3].height, 360);
    const fs::path bmp = dir / "snap.bmp";
    ASSERT_TRUE(decoder.snapshot(bmp.c_str()));
    EXPECT_EQ(fs::file_size(bmp), 54u + 640 * 360 * 4);
}

TEST_F(VideoDecodeTest, DamagedAndEmptyPacketsAreSkipped) {
    std::vector<Bytes> units = readAccessUnits(stream({320, 240, 4, "yuv420p", ""}));
    h264Decoder decoder;
    CollectSink sink;
    decoder.setSink(&sink);
    EXPECT_EQ(decoder.decode(packetOf(units[0], 0, 0)), -1) << "not open yet";
    ASSERT_TRUE(decoder.open());

    Bytes none;
    EXPECT_EQ(decoder.decode(packetOf(none, 0, 0)), -1);
    Bytes junk(5000);
    for (size_t i = 0; i < junk.size(); ++i) junk[i] = uint8_t(i * 131 + 7);
    decoder.decode(packetOf(junk, 0, 0));
    Bytes cut(units[0].begin(), units[0].begin() + long(units[0].size() / 3));
    decoder.decode(packetOf(cut, 0, 0));
    sink.pictures.clear();

    // An empty packet must not leave the codec draining: the stream goes on.
    for (auto& u : units) decoder.decode(packetOf(u, 0, 0));
    EXPECT_EQ(sink.pictures.size(), units.size());
}

}  // namespace
