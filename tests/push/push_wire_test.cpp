#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "app/messages/push_wire.h"

using namespace push;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytesOf(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

Bytes header(uint16_t version, uint16_t op) {
    return {uint8_t(version >> 8), uint8_t(version), uint8_t(op >> 8), uint8_t(op)};
}

void append(Bytes& out, const Bytes& more) {
    out.insert(out.end(), more.begin(), more.end());
}

void be16(Bytes& out, uint16_t v) {
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

void be32(Bytes& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}

Bytes record(std::string_view payload, uint32_t declared) {
    Bytes r(12, 0xAB);
    be32(r, declared);
    append(r, bytesOf(payload));
    return r;
}

Bytes record(std::string_view payload) {
    return record(payload, static_cast<uint32_t>(payload.size()));
}

Bytes message(std::string_view id, const Bytes& records) {
    Bytes m = header(5, 3);
    be16(m, static_cast<uint16_t>(id.size()));
    append(m, bytesOf(id));
    be32(m, static_cast<uint32_t>(records.size()));
    append(m, records);
    return m;
}

Bytes bindResult(std::string_view body) {
    Bytes b = header(5, 6);
    be16(b, static_cast<uint16_t>(body.size()));
    append(b, bytesOf(body));
    return b;
}

// A MESSAGE whose whole size is exactly `total` bytes: one record filling it.
Bytes messageOfSize(size_t total) {
    size_t recordsLength = total - 10 - 2;  // id "m1"
    std::string payload(recordsLength - 16, 'x');
    return message("m1", record(payload));
}

std::string describe(const Package& p) {
    switch (p.kind) {
        case Package::Kind::Pong:
            return "PONG";
        case Package::Kind::BindResult:
            return std::string(p.bindOk ? "BIND ok " : "BIND refused ") + p.bindBody;
        case Package::Kind::Message: {
            std::string s = "MESSAGE " + p.messageId + " [";
            for (const auto& pl : p.payloads)
                s += std::to_string(pl.size()) + ":" + pl.substr(0, 8) + ",";
            return s + "]";
        }
        case Package::Kind::Error:
            return "ERROR";
    }
    return "?";
}

std::vector<std::string> readAll(const Bytes& stream, const std::vector<size_t>& chunks,
                                 std::vector<std::string>* texts = nullptr) {
    PackageReader reader([texts](const std::string& t) {
        if (texts) texts->push_back(t);
    });
    std::vector<Package> packages;
    size_t pos = 0, i = 0;
    while (pos < stream.size() && !reader.broken()) {
        size_t n = chunks.empty() ? stream.size() : chunks[i++ % chunks.size()];
        n = std::min(n, stream.size() - pos);
        reader.feed(stream.data() + pos, n, packages);
        pos += n;
    }
    std::vector<std::string> out;
    for (const auto& p : packages) out.push_back(describe(p));
    return out;
}

}  // namespace

TEST(PushServerList, BodiesSplitAtLineFeedsAndCollapseAdjacentRepeats) {
    struct Case {
        std::string body;
        std::vector<std::string> entries;
    } cases[] = {
        {"10.1.2.3:9000\n10.1.2.3:9000\n10.1.2.4", {"10.1.2.3:9000", "10.1.2.4"}},
        {"10.1.2.3", {"10.1.2.3"}},
        {"10.1.2.3\n", {"10.1.2.3", ""}},
        {"", {""}},
        {"a\nb\na", {"a", "b", "a"}},
        {"a\n\n\nb", {"a", "", "b"}},
        {"a\r\nb", {"a\r", "b"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseServerList(c.body), c.entries) << "body: " << c.body;
    }
}

TEST(PushServerList, EntriesSplitIntoAddressAndPort) {
    struct Case {
        std::string entry;
        std::string host;
        uint16_t port;
    } cases[] = {
        {"10.1.2.3:9000", "10.1.2.3", 9000},
        {"10.1.2.3", "10.1.2.3", 80},
        {"10.1.2.3:", "10.1.2.3", 0},
        {"10.1.2.3:12ab", "10.1.2.3", 12},
        {"10.1.2.3:65537", "10.1.2.3", 1},
        {"10.1.2.3:80:90", "10.1.2.3", 80},
        {"", "", 80},
    };
    for (const auto& c : cases) {
        ServerAddress a = splitServerEntry(c.entry);
        EXPECT_EQ(a.host, c.host) << c.entry;
        EXPECT_EQ(a.port, c.port) << c.entry;
    }
}

TEST(PushServerList, AddressIsMadeInTwoHundredFiftySixBytes) {
    EXPECT_EQ(serverListAddress("http://127.0.0.1:8080"),
              "http://127.0.0.1:8080/list/get?product=60002&version=1");
    std::string longBase = "http://" + std::string(300, 'h');
    EXPECT_EQ(serverListAddress(longBase), longBase.substr(0, 255));
}

TEST(PushPackages, PhoneSideBytes) {
    EXPECT_EQ(push_build_ping(), (Bytes{0, 5, 0, 0}));
    EXPECT_EQ(push_build_ack(""), (Bytes{0, 5, 0, 4, 0, 0}));
    EXPECT_EQ(push_build_ack("m\x01z"), (Bytes{0, 5, 0, 4, 0, 3, 'm', 1, 'z'}));
    EXPECT_TRUE(push_build_ack(std::string(70000, 'x')).empty());

    // A 16-digit clock: "ts:" 16 digits LF "u:abc@60002" is 31 bytes, 37 in all.
    Bytes bind = push_build_bind("abc", 1433116800123456);
    ASSERT_EQ(bind.size(), 37u);
    EXPECT_EQ(Bytes(bind.begin(), bind.begin() + 6), (Bytes{0, 5, 0, 2, 0x00, 0x1F}));
    EXPECT_EQ(std::string(bind.begin() + 6, bind.end()), "ts:1433116800123456\nu:abc@60002");

    // Pairs go out in key order whatever order they were made in.
    Bytes ordered = push_build_bind(std::map<std::string, std::string>{{"u", "x"}, {"ts", "1"}});
    EXPECT_EQ(std::string(ordered.begin() + 6, ordered.end()), "ts:1\nu:x");
}

TEST(PushPackages, BindResultIsComparedOnItsFirstTwelveBytes) {
    struct Case {
        std::string body;
        bool accepted;
    } cases[] = {
        {"id:60002\nr:0", true},
        {"id:60002\nr:0\nmore text", true},
        {"id:60002\nr:1", false},
        {"id:60002\nr:", false},
        {"id:60003\nr:0", false},
        {"", false},
        {std::string("id:60002\nr:0\0", 13), true},
    };
    for (const auto& c : cases) EXPECT_EQ(bindAccepted(c.body), c.accepted) << c.body;
}

TEST(PushPackages, RecordWalkStopsAtTheFirstRecordPastTheEnd) {
    struct Case {
        const char* name;
        Bytes records;
        std::vector<size_t> lengths;
    };
    Bytes two = record("first");
    append(two, record("second", 100));
    Bytes truncatedHeader = record("a");
    truncatedHeader.insert(truncatedHeader.end(), 10, 0);
    Bytes huge = record("a");
    append(huge, record("", 0xFFFFFFFF));
    Bytes afterOverrun = record("x", 1000);
    append(afterOverrun, record("never"));
    Case cases[] = {
        {"none", {}, {}},
        {"one empty payload", record(""), {0}},
        {"second runs past the end", two, {5}},
        {"a partial record header", truncatedHeader, {1}},
        {"a 32-bit length does not wrap", huge, {1}},
        {"nothing after an overrun", afterOverrun, {}},
    };
    for (const auto& c : cases) {
        std::vector<size_t> lengths;
        for (auto span : walkRecords(c.records.data(), c.records.size()))
            lengths.push_back(span.length);
        EXPECT_EQ(lengths, c.lengths) << c.name;
    }
}

// Every stream gives the same packages whether it arrives whole, a byte at a time or in
// ragged chunks.
TEST(PushReader, SameResultForAnyChunking) {
    Bytes twoRecords = record("payload-one");
    append(twoRecords, record("payload-two-overrun", 500));
    Bytes mixed = header(5, 1);
    append(mixed, message("id-7", record("abc")));
    append(mixed, bindResult("id:60002\nr:0\nx"));
    append(mixed, header(5, 1));
    Bytes badVersion = header(5, 1);
    append(badVersion, header(4, 1));
    append(badVersion, header(5, 1));
    std::string bigId(9000, 'i');  // beyond the first buffer

    struct Case {
        const char* name;
        Bytes stream;
        std::vector<std::string> expected;
    } cases[] = {
        {"pong", header(5, 1), {"PONG"}},
        {"bind accepted", bindResult("id:60002\nr:0"), {"BIND ok id:60002\nr:0"}},
        {"bind refused", bindResult("id:60002\nr:1"), {"BIND refused id:60002\nr:1"}},
        {"empty bind body", bindResult(""), {"BIND refused "}},
        {"empty message", message("", {}), {"MESSAGE  []"}},
        {"second record overruns", message("m", twoRecords), {"MESSAGE m [11:payload-,]"}},
        {"several packages",
         mixed,
         {"PONG", "MESSAGE id-7 [3:abc,]", "BIND ok id:60002\nr:0\nx", "PONG"}},
        {"long id", message(bigId, record("z")), {"MESSAGE " + bigId + " [1:z,]"}},
        {"version 4 ends the stream", badVersion, {"PONG", "ERROR"}},
        {"server PING", header(5, 0), {"ERROR"}},
        {"BIND from the server", header(5, 2), {"ERROR"}},
        {"ACK from the server", header(5, 4), {"ERROR"}},
        {"operation 5", header(5, 5), {"ERROR"}},
        {"operation 7", header(5, 7), {"ERROR"}},
    };
    std::mt19937 rng(7);
    for (const auto& c : cases) {
        EXPECT_EQ(readAll(c.stream, {}), c.expected) << c.name << " whole";
        EXPECT_EQ(readAll(c.stream, {1}), c.expected) << c.name << " bytewise";
        std::vector<size_t> ragged;
        for (int i = 0; i < 16; ++i) ragged.push_back(1 + rng() % 7);
        EXPECT_EQ(readAll(c.stream, ragged), c.expected) << c.name << " ragged";
    }
}

TEST(PushReader, MessageSizeLimitIsTheWholePackage) {
    Bytes exact = messageOfSize(4194304);
    ASSERT_EQ(exact.size(), 4194304u);
    std::vector<std::string> texts;
    auto packages = readAll(exact, {65536}, &texts);
    ASSERT_EQ(packages.size(), 1u);
    EXPECT_EQ(packages[0].substr(0, 11), "MESSAGE m1 ");
    EXPECT_NE(
        std::find(texts.begin(), texts.end(), "buffer not enough, resize from 8192 to 4194304\n"),
        texts.end());

    texts.clear();
    Bytes over = messageOfSize(4194305);
    // The size is known from the first 10 + L bytes; nothing more is read.
    over.resize(16);
    EXPECT_EQ(readAll(over, {}, &texts), std::vector<std::string>{"ERROR"});
    EXPECT_EQ(texts.back(), "recv toooooo long");

    // Lengths near 2^32 are compared in 64 bits, never wrapped into a small size.
    Bytes wrap = header(5, 3);
    be16(wrap, 0xFFFF);
    append(wrap, Bytes(0xFFFF, 'i'));
    be32(wrap, 0xFFFFFFFF);
    EXPECT_EQ(readAll(wrap, {4096}), std::vector<std::string>{"ERROR"});
}

TEST(PushReader, ConsoleTexts) {
    struct Case {
        Bytes stream;
        std::string text;
    } cases[] = {
        {header(4, 1), "error join response, version: 4, operation: 1\n"},
        {header(5, 4), "unsupported operation: 4\n"},
        {header(5, 1), "recv PONG package"},
        {message("", {}), "recv MESSAGE package"},
        {bindResult("id:60002\nr:0"), "bind result id:60002\nr:0\n"},
        {header(5, 1), "recv 4 bytes\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> texts;
        readAll(c.stream, {}, &texts);
        EXPECT_NE(std::find(texts.begin(), texts.end(), c.text), texts.end()) << c.text;
    }
}

TEST(PushReader, BufferOnlyGrowsAndIsReused) {
    PackageReader reader;
    std::vector<Package> out;
    Bytes big = message(std::string(10000, 'a'), record("q"));
    reader.feed(big.data(), big.size(), out);
    size_t grown = reader.capacity();
    EXPECT_GE(grown, big.size());
    Bytes small = message("b", record("r"));
    reader.feed(small.data(), small.size(), out);
    EXPECT_EQ(reader.capacity(), grown);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].messageId, "b");
    EXPECT_EQ(out[1].payloads, std::vector<std::string>{"r"});
}
