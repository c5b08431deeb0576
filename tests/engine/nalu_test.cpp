#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/decoder/ImsIOBuffer.h"
#include "engine/decoder/NaluAnalyzer.h"

using Bytes = std::vector<uint8_t>;

namespace {

struct Collected {
    Bytes bytes;
    uint8_t type;
    int startCodeLen;
    uint64_t timestamp;
};

class CollectingSink : public NaluAnalyzerSink {
  public:
    void onNalu(const NaluUnit& u) override {
        units.push_back({Bytes(u.data, u.data + u.size), u.nalType, u.startCodeLen, u.timestamp});
    }
    std::vector<Collected> units;
};

}  // namespace

TEST(NaluAnalyzer, SplitsAtThreeAndFourByteStartCodes) {
    const Bytes stream = {0, 0, 0, 1,    0x67, 0xAA, 0xBB,  //
                          0, 0, 0, 1,    0x68, 0xCC,        //
                          0, 0, 1, 0x65, 0xDD, 0xEE};
    CollectingSink sink;
    NaluAnalyzer analyzer;
    analyzer.init(&sink, true);
    EXPECT_TRUE(analyzer.analyze(stream.data(), stream.size(), 4711));
    ASSERT_EQ(sink.units.size(), 3u);
    EXPECT_EQ(sink.units[0].bytes, Bytes(stream.begin(), stream.begin() + 7));
    EXPECT_EQ(sink.units[1].bytes, Bytes(stream.begin() + 7, stream.begin() + 13));
    EXPECT_EQ(sink.units[2].bytes, Bytes(stream.begin() + 13, stream.end()));
    const uint8_t types[] = {7, 8, 5};
    const int codes[] = {4, 4, 3};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(sink.units[i].type, types[i]);
        EXPECT_EQ(sink.units[i].startCodeLen, codes[i]);
        EXPECT_EQ(sink.units[i].timestamp, 4711u);
    }
    EXPECT_EQ(analyzer.buffer().readPos, 0u);
    EXPECT_EQ(analyzer.buffer().writePos, 0u) << "nothing carries over with emitLast";
}

TEST(NaluAnalyzer, EdgesOfTheData) {
    struct Case {
        const char* what;
        Bytes data;
        bool result;
        std::vector<Bytes> units;
    };
    const Case cases[] = {
        {"no start code", {1, 2, 3, 4, 5, 6}, false, {}},
        {"leading garbage is skipped",
         {0xFF, 0x00, 0x12, 0, 0, 1, 0x65, 0x11},
         true,
         {{0, 0, 1, 0x65, 0x11}}},
        {"4-byte start code in the last four bytes", {0xAA, 0, 0, 0, 1}, false, {}},
        {"3-byte start code at the very end", {0xAA, 0xBB, 0, 0, 1}, false, {}},
        {"start code with one header byte", {0, 0, 0, 1, 0x41}, true, {{0, 0, 0, 1, 0x41}}},
        {"trailing start code without header",
         {0, 0, 1, 0x41, 0x9A, 0, 0, 0, 1},
         true,
         {{0, 0, 1, 0x41, 0x9A, 0, 0, 0, 1}}},
    };
    for (const Case& c : cases) {
        CollectingSink sink;
        NaluAnalyzer analyzer;
        analyzer.init(&sink, true);
        EXPECT_EQ(analyzer.analyze(c.data.data(), c.data.size(), 1), c.result) << c.what;
        ASSERT_EQ(sink.units.size(), c.units.size()) << c.what;
        for (size_t i = 0; i < c.units.size(); ++i)
            EXPECT_EQ(sink.units[i].bytes, c.units[i]) << c.what;
        EXPECT_EQ(analyzer.buffer().writePos, 0u) << c.what << ": buffer left empty";
    }
}

TEST(NaluAnalyzer, WithoutEmitLastTheLastUnitWaitsForMoreData) {
    CollectingSink sink;
    NaluAnalyzer analyzer;
    analyzer.init(&sink, false);
    const Bytes first = {0, 0, 1, 0x67, 0xAA, 0, 0, 1, 0x68, 0xBB};
    EXPECT_TRUE(analyzer.analyze(first.data(), first.size(), 1));
    ASSERT_EQ(sink.units.size(), 1u);
    EXPECT_EQ(sink.units[0].type, 7);

    const Bytes second = {0xBC, 0, 0, 0, 1, 0x65, 0xCC};
    EXPECT_TRUE(analyzer.analyze(second.data(), second.size(), 2));
    ASSERT_EQ(sink.units.size(), 2u);
    EXPECT_EQ(sink.units[1].bytes, (Bytes{0, 0, 1, 0x68, 0xBB, 0xBC}));
    EXPECT_EQ(sink.units[1].timestamp, 2u);
}

TEST(ImsIOBuffer, GrowsMovesAndKeepsTheUnreadBytes) {
    ImsIOBuffer b;
    ASSERT_TRUE(b.expect(100));
    EXPECT_EQ(b.capacity, 100u) << "the first storage is exactly what was asked";
    Bytes data(100);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
    EXPECT_EQ(b.write(data.data(), data.size()), 100u);
    EXPECT_EQ(b.write(nullptr, 5), 0u);

    // Enough room once the read bytes are dropped: the bytes move, no growth.
    b.readPos = 60;
    ASSERT_TRUE(b.expect(50));
    EXPECT_EQ(b.capacity, 100u);
    EXPECT_EQ(b.readPos, 0u);
    EXPECT_EQ(b.writePos, 40u);
    EXPECT_EQ(Bytes(b.bytes, b.bytes + 40), Bytes(data.begin() + 60, data.end()));

    // Not enough: grows to the needed size plus the grow step.
    b.readPos = 5;
    ASSERT_TRUE(b.expect(200));
    EXPECT_EQ(b.capacity, 200u + 40u + 1024u);
    EXPECT_EQ(b.readPos, 0u);
    EXPECT_EQ(b.writePos, 35u);
    EXPECT_EQ(Bytes(b.bytes, b.bytes + 35), Bytes(data.begin() + 65, data.end()));
}

TEST(ImsIOBuffer, MoveDataWithASmallGap) {
    ImsIOBuffer b;
    Bytes data(35);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(100 + i);
    b.write(data.data(), data.size());
    b.readPos = 10;  // 25 unread behind a gap of 10: pieces of 10, 10 and 5
    b.moveData();
    EXPECT_EQ(b.readPos, 0u);
    EXPECT_EQ(b.writePos, 25u);
    EXPECT_EQ(Bytes(b.bytes, b.bytes + 25), Bytes(data.begin() + 10, data.end()));
}
