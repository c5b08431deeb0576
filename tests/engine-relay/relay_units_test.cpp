// The relay client's tables (task parameters, QoS, frame checks), the media
// cipher against the relay's own, the bandwidth statistics and the
// recorded-playback client.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "engine/CBandWidth.h"
#include "engine/VodClient.h"
#include "engine/relay/relay_config.h"
#include "engine/relay/relay_core.h"
#include "engine/relay/relay_qos.h"
#include "relay_support.h"
#include "sim/relay/relay_wire.h"

using namespace relaytest;
using std::chrono::milliseconds;

namespace {

// ---- task parameters ----

TEST(RelayTaskParams, DefaultsAreTheServiceTable) {
    struct Row {
        RelayTaskKind kind;
        const char* tag;
        int stallS, connectS;
        uint32_t reconnections;
        int longMs, shortMs;
        uint32_t shortCount;
        bool keepalive;
        int silenceS;  // the peer's silence fails the task
    };
    const Row rows[] = {
        {RelayTaskKind::kSpeedTest, ".T", 20, 11, 5, 1000, 0, 2, false, 20},
        {RelayTaskKind::kVideo, ".V", 20, 11, 100, 5000, 1000, 20, true, 20},
        {RelayTaskKind::kVoice, ".A", 20, 11, 100, 5000, 1000, 20, true, 0},
        {RelayTaskKind::kLan, ".L", 20, 11, 5, 5000, 1000, 20, true, 20},
    };
    // Uses untouched defaults, not fastConfig(), because the table describes the values in force
    // when no test has shortened them.
    const RelayConfig defaults;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.tag);
        const XNET_PARAM p = relay_task_param(r.kind, defaults);
        EXPECT_EQ(p.tag, r.tag);
        EXPECT_EQ(p.stallTimeout, std::chrono::seconds(r.stallS));
        EXPECT_EQ(p.connectTimeout, std::chrono::seconds(r.connectS));
        EXPECT_EQ(p.reconnections, r.reconnections);
        EXPECT_EQ(p.longDelay, milliseconds(r.longMs));
        EXPECT_EQ(p.shortDelay, milliseconds(r.shortMs));
        EXPECT_EQ(p.shortCount, r.shortCount);
        EXPECT_EQ(p.keepalive, r.keepalive);
        EXPECT_EQ(p.silenceTimeout, std::chrono::seconds(r.silenceS));
        // The tag, timeouts and counts come from the table, but the host list stays empty and
        // listening stays off.
        EXPECT_TRUE(p.hosts.empty());
        EXPECT_FALSE(p.listen);
    }
    EXPECT_EQ(defaults.videoPorts[0], 80);
    EXPECT_EQ(defaults.videoPorts[1], 8081);
    EXPECT_EQ(defaults.voicePorts[0], 443);
    EXPECT_EQ(defaults.voicePorts[1], 444);
}

// ---- QoS ----

XNET_BUF buffer(uint16_t type, uint64_t queuedAt, bool sending = false) {
    XNET_BUF b;
    // A real message is built so that relay_buffer_type() can read the type back out of the bytes.
    const std::vector<uint8_t> m = relay_core::buildMessage(type, std::vector<uint8_t>(8, 0));
    b.data = std::make_unique<uint8_t[]>(m.size());
    std::memcpy(b.data.get(), m.data(), m.size());
    b.length = static_cast<uint32_t>(m.size());
    b.queuedAt = queuedAt;
    // A nonzero count of sent bytes marks the buffer as partly written. Dropping it then would
    // leave the peer with a truncated message.
    b.sent = sending ? 3 : 0;
    return b;
}

// A talk's start (time 1) or end (time 0) mark: an audio message without payload.
XNET_BUF talkMark(uint64_t time, uint64_t queuedAt) {
    XNET_BUF b;
    std::vector<uint8_t> m(relay_core::kMediaHeaderSize);
    // The vector starts at full header size as room to build in, then takes the length the builder
    // returns.
    m.resize(relay_core::buildMediaMessage(m.data(), m.size(), 0, time, relay_core::kKindAudio, 0,
                                           nullptr, 0, nullptr));
    b.data = std::make_unique<uint8_t[]>(m.size());
    std::memcpy(b.data.get(), m.data(), m.size());
    b.length = static_cast<uint32_t>(m.size());
    b.queuedAt = queuedAt;
    return b;
}

// A run of count equal buffers, each queued ageMs before the test's now.
struct QosGroup {
    int count;
    uint16_t type;
    uint64_t ageMs;
    bool sending;
};

// One queue, the level relay_qos() should return for it, and what should remain in the queue
// afterwards.
struct QosCase {
    const char* name;
    std::vector<QosGroup> queue;
    int level;
    std::vector<uint16_t> left;  // types left, in order
};

TEST(RelayQos, LevelsAndDrops) {
    // Larger than the greatest age in the table, 9000, so the unsigned subtraction now - ageMs
    // cannot wrap.
    const uint64_t now = 100000;
    auto repeat = [](int n, uint16_t t) {
        return std::vector<uint16_t>(static_cast<size_t>(n), t);
    };
    // Ten buffers are left alone even at 9 s old, while twelve are judged by age: 500 ms gives
    // level 0, 1500 ms level 1 and 4000 ms level 2. In the key frame row there are 1 + 1 + 2 + 8 +
    // 1 = 13 buffers just 10 ms old, so the three of type 2 cause level 2, not age. Types 1 and 6
    // survive, and so does the type 2 buffer that is partly sent.
    const QosCase cases[] = {
        {"ten old buffers: nothing", {{10, 4, 9000, false}}, 0, repeat(10, 4)},
        {"12 audio 1.5 s old: level 1 drops no audio", {{12, 4, 1500, false}}, 1, repeat(12, 4)},
        {"12 audio 4 s old: level 2 drops all", {{12, 4, 4000, false}}, 2, {}},
        {"12 fresh: nothing", {{12, 3, 500, false}}, 0, repeat(12, 3)},
        {"stale P frames go at level 1",
         {{6, 3, 2500, false}, {6, 3, 1500, false}},
         1,
         repeat(6, 3)},
        {"P frames being sent stay", {{1, 3, 2500, true}, {11, 3, 2100, false}}, 1, repeat(1, 3)},
        {"three key frames: level 2 keeps authentication and the buffer being sent",
         {{1, 1, 10, false},
          {1, 2, 10, true},
          {2, 2, 10, false},
          {8, 3, 10, false},
          {1, 6, 10, false}},
         2,
         {1, 2, 6}},
        {"over 120 buffers: level 2", {{121, 4, 0, false}}, 2, {}},
    };
    for (const QosCase& c : cases) {
        SCOPED_TRACE(c.name);
        XNET_SENDQUEUE queue;
        for (const QosGroup& g : c.queue) {
            for (int i = 0; i < g.count; ++i)
                queue.push_back(buffer(g.type, now - g.ageMs, g.sending));
        }
        // Fresh statistics for each case, since they carry counts from one call to the next.
        XNET_STATS stats{};
        EXPECT_EQ(relay_qos(9, ".A", stats, queue, now, false), c.level);
        // The queue is edited in place; comparing the types in order also catches survivors that
        // were reordered.
        std::vector<uint16_t> left;
        for (const XNET_BUF& b : queue) left.push_back(relay_buffer_type(b));
        EXPECT_EQ(left, c.left);
    }
}

TEST(RelayQos, TalkMarksOutliveEveryLevel) {
    // However far behind the queue is, a talk keeps its start and its end, in order.
    const uint64_t now = 100000;
    // The ages match the table above, where twelve audio buffers of 1500 ms reach level 1 and of
    // 4000 ms reach level 2.
    for (const uint64_t age : {uint64_t(0), uint64_t(1500), uint64_t(4000)}) {
        // With the two marks these make 12, 121 and 202 buffers. 121 is the smallest queue the
        // table shows at level 2 with fresh buffers, so even age 0 is tested with drops.
        for (const int audio : {10, 119, 200}) {
            SCOPED_TRACE(std::to_string(audio) + " audio " + std::to_string(age) + " ms old");
            XNET_SENDQUEUE queue;
            queue.push_back(talkMark(1, now - age));
            for (int i = 0; i < audio; ++i) queue.push_back(buffer(4, now - age));
            // The end mark is queued at now, whatever the age of the rest, like a talk that has
            // just ended behind a backlog.
            queue.push_back(talkMark(0, now));
            ASSERT_TRUE(relay_buffer_is_mark(queue.front()));
            // The buffer behind the mark is audio with a payload, so the type alone must not make
            // it a mark.
            ASSERT_FALSE(relay_buffer_is_mark(*std::next(queue.begin())));
            XNET_STATS stats{};
            const int level = relay_qos(9, ".A", stats, queue, now, false);
            ASSERT_GE(queue.size(), 2u);
            EXPECT_TRUE(relay_buffer_is_mark(queue.front()));
            EXPECT_TRUE(relay_buffer_is_mark(queue.back()));
            const size_t marks = static_cast<size_t>(
                std::count_if(queue.begin(), queue.end(), relay_buffer_is_mark));
            EXPECT_EQ(marks, 2u);
            // Below level 2 no audio is dropped, so audio + 2 buffers remain; at level 2 just the
            // two marks do.
            EXPECT_EQ(queue.size(), level == 2 ? 2u : static_cast<size_t>(audio + 2));
        }
    }
}

TEST(RelayQos, LineCountsQueuedAndDroppedSinceTheLastLine) {
    StdoutCapture log;
    const uint64_t now = 50000;
    XNET_SENDQUEUE queue;
    // Three of type 2, five of type 3 and four of type 4 make twelve fresh buffers. The three of
    // type 2 bring level 2, which empties the queue, hence 3-3, 5-5 and 4-4 in the line.
    for (int i = 0; i < 3; ++i) queue.push_back(buffer(2, now - 100));
    for (int i = 0; i < 5; ++i) queue.push_back(buffer(3, now - 100));
    for (int i = 0; i < 4; ++i) queue.push_back(buffer(4, now - 100));
    XNET_STATS stats{};
    EXPECT_EQ(relay_qos(7, ".A", stats, queue, now, true), 2);
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(log.count("[7.A] qos level(2) wifi_signal(-1), I:3-3, P:5-5, V:4-4"), 1u);

    // Within a second no new line; the counts carry over to the next one.
    for (int i = 0; i < 12; ++i) queue.push_back(buffer(4, now + 500 - 4000));
    // 500 ms after the first line: the twelve buffers are 4000 ms old and get dropped, but nothing
    // is logged.
    EXPECT_EQ(relay_qos(7, ".A", stats, queue, now + 500, true), 2);
    EXPECT_EQ(log.count("qos level"), 1u);
    for (int i = 0; i < 12; ++i) queue.push_back(buffer(4, now + 1600 - 4000));
    EXPECT_EQ(relay_qos(7, ".A", stats, queue, now + 1600, true), 2);
    EXPECT_EQ(log.count("[7.A] qos level(2) wifi_signal(-1), I:0-0, P:0-0, V:12-24"), 1u);
}

// ---- frame checks ----

struct Frame {
    // One call of onFrame(); kind 1 is video and 2 is audio, and resolution 0 means that no code
    // was given.
    uint64_t seq;
    uint32_t kind;
    uint32_t key;
    int resolution;
    int width;
    int height;
};

// delivered lists the sequence numbers that should reach the player, messages what should be
// posted to it.
struct FrameCase {
    const char* name;
    std::vector<Frame> frames;
    std::vector<uint64_t> delivered;
    std::vector<Message> messages;
};

TEST(RelayFrames, SequenceKeyFrameAndStreamChangeRules) {
    // Message -998 carries the width and the resolution code, and comes with the key frame that
    // opens a new stream. In the gap row, 5 does not follow 3, so 5 and 6 are dropped; 7 is a key
    // frame and resumes delivery, without a second message because width and code are unchanged.
    // In the row without a code, 2 and 3 are dropped because the width went from 1280 to 640
    // without a key frame, and 4 brings the second message.
    const FrameCase cases[] = {
        {"in order from a key frame",
         {{1, 1, 1, 0, 320, 240}, {2, 1, 0, 0, 320, 240}, {3, 1, 0, 0, 320, 240}},
         {1, 2, 3},
         {{-998, 320, 0}}},
        {"no key frame yet",
         {{1, 1, 0, 0, 320, 240}, {2, 1, 0, 0, 320, 240}, {3, 1, 1, 0, 320, 240}},
         {3},
         {{-998, 320, 0}}},
        {"a gap drops frames until a key frame",
         {{1, 1, 1, 0, 320, 240},
          {2, 1, 0, 0, 320, 240},
          {3, 1, 0, 0, 320, 240},
          {5, 1, 0, 0, 320, 240},
          {6, 1, 0, 0, 320, 240},
          {7, 1, 1, 0, 320, 240},
          {8, 1, 0, 0, 320, 240}},
         {1, 2, 3, 7, 8},
         {{-998, 320, 0}}},
        {"resolution code counts, not the width",
         {{1, 1, 1, 2, 320, 240}, {2, 1, 0, 2, 640, 360}, {3, 1, 0, 2, 640, 360}},
         {1, 2, 3},
         {{-998, 320, 2}}},
        {"without a code the width counts; a change without key frame waits",
         {{1, 1, 1, 0, 1280, 720},
          {2, 1, 0, 0, 640, 360},
          {3, 1, 0, 0, 640, 360},
          {4, 1, 1, 0, 640, 360},
          {5, 1, 0, 0, 640, 360}},
         {1, 4, 5},
         {{-998, 1280, 0}, {-998, 640, 0}}},
        {"audio passes every check", {{9, 2, 0, 0, 0, 0}, {4, 2, 0, 0, 0, 0}}, {9, 4}, {}},
    };
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlayer player;
        Quillon_OpenParam param{};
        // Each case needs a new client, since the last sequence number and the stream's size are
        // remembered between frames. The player is declared first so that it outlives the client.
        ISCMSubscriberClient client(param, &player);
        uint8_t payload[16] = {};
        for (const Frame& f : c.frames) {
            client.onFrame(f.seq, f.kind, f.key, payload, sizeof payload, 1000 + f.seq,
                           f.resolution, f.width, f.height);
        }
        std::vector<uint64_t> seqs;
        for (const Delivered& d : player.packets()) seqs.push_back(d.sequence);
        EXPECT_EQ(seqs, c.delivered);
        const std::vector<Message> got = player.messages();
        // Asserted before the loop, which indexes both lists by the same i.
        ASSERT_EQ(got.size(), c.messages.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].code, c.messages[i].code);
            EXPECT_EQ(got[i].value1, c.messages[i].value1);
            EXPECT_EQ(got[i].value2, c.messages[i].value2);
        }
    }
}

TEST(RelayFrames, PacketsCarryTheMediaFields) {
    FakePlayer player;
    Quillon_OpenParam param{};
    ISCMSubscriberClient client(param, &player);
    uint8_t payload[33] = {};
    // The video frame has to be a key frame; otherwise it would be withheld and two packets would
    // arrive instead of three.
    client.onFrame(1, 1, 1, payload, sizeof payload, 777, 0, 320, 240);
    client.onFrame(5, 2, 0, payload, 20, 778, 0, 0, 0);
    client.onFrame(6, 3, 0, payload, 7, 779, 0, 0, 0);
    const auto p = player.packets();
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0].mediaType, comn::kMediaH264);
    EXPECT_TRUE(p[0].key);
    EXPECT_EQ(p[0].size, 33u);
    EXPECT_EQ(p[0].timestamp, 777);
    EXPECT_EQ(p[1].mediaType, comn::kMediaOpus);
    EXPECT_EQ(p[1].size, 20u);
    // A kind that is neither video nor audio gets no media type.
    EXPECT_EQ(p[2].mediaType, 0);
}

TEST(RelayFrames, RelayListIsSplitAtEveryComma) {
    struct Row {
        const char* relays;
        std::vector<std::string> hosts;
    };
    // Empty entries at the front or in the middle are kept, but a comma at the end adds none: ",a"
    // gives two hosts, and "a,b," also gives two. An empty string gives no host at all.
    const Row rows[] = {
        {"", {}},          {"a", {"a"}},         {"a,b", {"a", "b"}}, {"a,,b", {"a", "", "b"}},
        {",a", {"", "a"}}, {"a,b,", {"a", "b"}},
    };
    for (const Row& r : rows) {
        Quillon_OpenParam param{};
        snprintf(param.relays, sizeof param.relays, "%s", r.relays);
        // The player can be null because no frame is fed in; the test reads just the parsed list.
        ISCMSubscriberClient client(param, nullptr);
        EXPECT_EQ(client.relays(), r.hosts) << r.relays;
    }
}

// ---- the cipher against the relay's own ----

TEST(RelayCipher, EngineAndRelayCiphersAgree) {
    // Keys of exactly 32 bytes, fewer and more: both sides must turn each into the same cipher
    // key.
    const std::string keys[] = {"k3y-0f-the-s1m-relay-play-sessio", "short",
                                "a-play-key-longer-than-thirty-two-bytes-in-all"};
    const uint8_t counters[][8] = {
        {0, 0, 0, 0, 0, 0, 0, 0},
        {1, 0, 0, 0, 0, 0, 0, 0},
        {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0},  // the low word carries into the high one
        {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0},
    };
    // ChaCha works in blocks of 64 bytes, so these sizes end inside, at and just past a block
    // boundary. Sizes 65 and 200 need a second block, and that is where the counter with a full
    // low word carries.
    const size_t sizes[] = {1, 63, 64, 65, 200};
    for (const std::string& k : keys) {
        const relay_core::MediaKey engineKey = relay_core::makeMediaKey(k.c_str());
        const std::vector<uint8_t> relayKey = sim::relaywire::cipherKey(k);
        for (const auto& counter : counters) {
            // Eight counter bytes followed by eight fixed nonce bytes, 56, 63 and so on up to 105.
            uint8_t wire16[16];
            std::memcpy(wire16, counter, 8);
            for (int i = 8; i < 16; ++i) wire16[i] = static_cast<uint8_t>(i * 7);
            for (size_t n : sizes) {
                std::vector<uint8_t> a(n), b(n);
                // Both buffers start out equal and are enciphered in place, so any difference
                // afterwards comes from the ciphers.
                for (size_t i = 0; i < n; ++i) a[i] = b[i] = static_cast<uint8_t>(i * 13 + 1);
                relay_core::mediaCipher(engineKey, wire16, a.data(), n);
                ASSERT_TRUE(sim::relaywire::chacha(relayKey.data(), wire16, b.data(), n));
                EXPECT_EQ(a, b) << "key " << k << " size " << n << " counter " << int(counter[0]);
            }
        }
    }
}

TEST(RelayCipher, MessagesCrossBetweenEngineAndRelay) {
    const std::string playKey = "k3y-0f-the-s1m-relay-play-sessio";
    const relay_core::MediaKey engineKey = relay_core::makeMediaKey(playKey.c_str());
    const std::vector<uint8_t> relayKey = sim::relaywire::cipherKey(playKey);
    std::vector<uint8_t> payload(301);
    // The values wrap after 256, and 301 is not a multiple of 64: the last block holds 301 - 256 =
    // 45 bytes.
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i);

    // Phone to relay.
    uint8_t out[512];
    // Eight different bytes in the sequence number expose a wrong byte order or a half that got
    // lost.
    const size_t n = relay_core::buildMediaMessage(out, sizeof out, 0x0102030405060708ull, 99, 2, 0,
                                                   payload.data(), payload.size(), &engineKey);
    ASSERT_GT(n, 0u);
    sim::relaywire::Media m;
    std::vector<uint8_t> got;
    ASSERT_TRUE(sim::relaywire::readMedia(out, n, relayKey.data(), m, got));
    EXPECT_EQ(got, payload);
    // The engine's kind 2, audio, travels as message type 4.
    EXPECT_EQ(m.type, 4);
    EXPECT_EQ(m.sequence, 0x0102030405060708ull);
    EXPECT_EQ(m.encryptMagic, 1u);
    EXPECT_EQ(m.resolution, 1);

    // Relay to phone.
    sim::relaywire::Media in;
    in.type = 2;
    // With its low 32 bits set, this value would come back changed if it were sign-extended from
    // 32 bits.
    in.sequence = 0xFFFFFFFFull;
    in.timestamp = 1234567;
    in.key = 1;
    in.encryptMagic = 1;
    in.width = 640;
    in.height = 360;
    // The octets are stored last one first: 5, 1, 0xA8 = 168 and 0xC0 = 192 read as 192.168.1.5.
    in.lanOctets[0] = 5;
    in.lanOctets[1] = 1;
    in.lanOctets[2] = 0xA8;
    in.lanOctets[3] = 0xC0;
    in.lanPort = 7000;
    in.resolution = 3;
    std::vector<uint8_t> message =
        sim::relaywire::mediaMessage(in, payload.data(), payload.size(), relayKey.data());
    const relay_core::ReadResult r =
        relay_core::readMessage(message.data(), message.size(), engineKey, 1, ".V");
    ASSERT_EQ(r.kind, relay_core::ReadResult::kMedia);
    EXPECT_EQ(std::vector<uint8_t>(r.payload, r.payload + r.payloadLength), payload);
    EXPECT_EQ(r.media.sequence, 0xFFFFFFFFull);
    EXPECT_EQ(r.media.width, 640);
    EXPECT_EQ(relay_core::lanAddressText(r.media.lanAddress), "192.168.1.5");
    EXPECT_EQ(r.media.lanPort, 7000);
    EXPECT_EQ(r.media.resolution, 3);
}

// ---- bandwidth statistics ----

struct Report {
    // In order: video bytes, audio bytes, video frames, audio frames, and five values that stay 0.
    int64_t v[9];
};
// Global because the report callback has no user pointer. There is no lock, as the tests using
// recordReport() call report() on their own thread.
std::vector<Report> gReports;
std::vector<Quillon_Handle> gReportPlayers;

long recordReport(Quillon_Handle player, int64_t a, int64_t b, int64_t c, int64_t d, int64_t e,
                  int64_t f, int64_t g, int64_t h, int64_t i) {
    gReports.push_back({{a, b, c, d, e, f, g, h, i}});
    gReportPlayers.push_back(player);
    return 0;
}

class BandwidthTest : public ::testing::Test {
  protected:
    // The globals outlive a test, so each one must start from empty lists.
    void SetUp() override {
        gReports.clear();
        gReportPlayers.clear();
    }
    // The thread never reports on its own: the test calls report().
    CBandWidth bw{3600 * 1000};
};

TEST_F(BandwidthTest, SteadyStreamReportsItsRate) {
    bw.start(42, 5, recordReport, nullptr);
    for (int second = 0; second < 8; ++second) {
        // 25 frames of 4000 bytes make 100000 per report. The first report already shows the full
        // rate, so the average is taken over the periods seen so far, not over the window of 5.
        for (int i = 0; i < 25; ++i) bw.add(comn::kMediaH264, 4000);
        bw.report();
    }
    ASSERT_EQ(gReports.size(), 8u);
    for (const Report& r : gReports) {
        EXPECT_EQ(r.v[0], 100000);
        EXPECT_EQ(r.v[1], 0);
        EXPECT_EQ(r.v[2], 25);
        EXPECT_EQ(r.v[3], 0);
        for (int i = 4; i < 9; ++i) EXPECT_EQ(r.v[i], 0);
    }
    EXPECT_EQ(gReportPlayers.front(), 42);
}

TEST_F(BandwidthTest, WindowAveragesTheLastSeconds) {
    struct Row {
        int window;
        std::vector<int> framesPerSecond;
        std::vector<int64_t> reported;
        std::vector<int64_t> bytes;  // averaged on their own, not frames times size
    };
    // Averages are rounded down. With window 5 the second report is (5 + 10) / 2 = 7 frames, yet
    // 150 / 2 = 75 bytes. The sixth has lost the first period: (10 + 15 + 20 + 25 + 30) / 5 = 20.
    // Window 1 gives the latest period alone, and window 0 gives the first count and then zeros.
    const Row rows[] = {
        {5,
         {5, 10, 15, 20, 25, 30, 35},
         {5, 7, 10, 12, 15, 20, 25},
         {50, 75, 100, 125, 150, 200, 250}},
        {1, {25, 10, 3}, {25, 10, 3}, {250, 100, 30}},
        {0, {25, 10, 3}, {25, 0, 0}, {250, 0, 0}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.window);
        gReports.clear();
        // A separate object for each row keeps one row's history out of the next row's averages.
        CBandWidth stats(3600 * 1000);
        stats.start(1, r.window, recordReport, nullptr);
        for (int frames : r.framesPerSecond) {
            for (int i = 0; i < frames; ++i) stats.add(comn::kMediaH264, 10);
            stats.report();
        }
        ASSERT_EQ(gReports.size(), r.reported.size());
        for (size_t i = 0; i < r.reported.size(); ++i) {
            EXPECT_EQ(gReports[i].v[2], r.reported[i]) << "report " << i;
            EXPECT_EQ(gReports[i].v[0], r.bytes[i]) << "report " << i;
        }
    }
}

TEST_F(BandwidthTest, EverythingButVideoCountsAsAudioAndNothingBeforeStart) {
    bw.add(comn::kMediaH264, 1000);  // before start: lost
    bw.start(1, 5, recordReport, nullptr);
    bw.add(comn::kMediaOpus, 100);
    bw.add(comn::kMediaPcm, 50);
    // Media type 99 is neither video nor a named audio type but still counts as audio: 100 + 50 +
    // 10 = 160 bytes in 3 frames.
    bw.add(99, 10);
    bw.add(comn::kMediaH264, 2000);
    bw.report();
    ASSERT_EQ(gReports.size(), 1u);
    EXPECT_EQ(gReports[0].v[0], 2000);
    EXPECT_EQ(gReports[0].v[1], 160);
    EXPECT_EQ(gReports[0].v[2], 1);
    EXPECT_EQ(gReports[0].v[3], 3);
}

size_t threadCount() {
    size_t n = 0;
    // Linux lists one directory per thread here; the names starting with a dot are "." and "..".
    // If the directory cannot be opened, the result is 0.
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d)) n += e->d_name[0] != '.' ? 1 : 0;
        closedir(d);
    }
    return n;
}

TEST_F(BandwidthTest, StartingTwiceMakesOneThreadAndReplacesTheValues) {
    bw.start(1, 5, nullptr, nullptr);
    EXPECT_TRUE(bw.isRunning());
    // Taken after the first start and compared with a later count, because the process may have
    // other threads of its own.
    const size_t threads = threadCount();
    bw.start(2, 5, recordReport, nullptr);
    EXPECT_EQ(threadCount(), threads);
    bw.report();
    // The first start had no callback, so a single report for player 2 shows that both player and
    // callback were replaced.
    ASSERT_EQ(gReportPlayers.size(), 1u);
    EXPECT_EQ(gReportPlayers[0], 2);
}

// Atomic because the statistics thread raises it while the test thread reads it.
std::atomic<int> gPeriodReports{0};

long countReport(Quillon_Handle, int64_t, int64_t, int64_t, int64_t, int64_t, int64_t, int64_t,
                 int64_t, int64_t) {
    ++gPeriodReports;
    return 0;
}

TEST(BandwidthThread, ReportsOncePerPeriod) {
    using Clock = std::chrono::steady_clock;
    gPeriodReports = 0;
    const auto begun = Clock::now();
    {
        CBandWidth stats(40);
        stats.start(1, 5, countReport, nullptr);
        // Two reports however slowly the thread gets its turns, and at least ten
        // periods for a thread that reports too often to show it.
        const auto deadline = begun + std::chrono::seconds(20);
        // Runs until there are two reports and 400 ms have passed, but gives up after 20 s.
        while ((gPeriodReports < 2 || Clock::now() - begun < milliseconds(400)) &&
               Clock::now() < deadline) {
            std::this_thread::sleep_for(milliseconds(5));
        }
        // The destructor stops the thread.
    }
    // Each report ends a whole period's wait, so the time the thread ran bounds them.
    const auto ran = std::chrono::duration_cast<milliseconds>(Clock::now() - begun).count();
    EXPECT_GE(gPeriodReports.load(), 2);
    // With a 40 ms period, a run of 410 ms allows at most 410 / 40 = 10 reports.
    EXPECT_LE(gPeriodReports.load(), ran / 40) << ran << " ms";
}

// ---- recorded playback ----

class VodPlayer : public IVodPlayer {
  public:
    int onPacket(const comn::StreamPacket& p, int live) override {
        // The replay thread delivers here while a test may be reading the lists, so tests take the
        // same mutex.
        std::lock_guard<std::mutex> lock(mutex);
        timestamps.push_back(p.timestamp);
        lives.push_back(live);
        return 0;
    }
    // No lock here: the range tests call requestRange() and read ranges on one thread.
    int requestRecordRange(uint64_t start, uint64_t end) override {
        ranges.emplace_back(start, end);
        return answer;
    }
    std::mutex mutex;
    std::vector<int64_t> timestamps;
    std::vector<int> lives;
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    int answer = 0;
};

TEST(VodClient, RangesAreConsecutiveThirtySecondWindows) {
    VodPlayer player;
    VodClient vod(&player);
    // Without a source the request fails before it reaches the player, and the window does not
    // move.
    EXPECT_EQ(vod.requestRange(), -1001);  // no recording source
    EXPECT_TRUE(player.ranges.empty());
    EXPECT_EQ(vod.rangeStart(), 0u);
    EXPECT_EQ(vod.status(), -9);

    // Just the address of this variable is handed over; the requests themselves are seen at the
    // player.
    int source = 0;
    vod.setConnection(&source);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(vod.requestRange(), 0);
    const std::vector<std::pair<uint64_t, uint64_t>> expected = {
        {0, 30000}, {30000, 60000}, {60000, 90000}};
    EXPECT_EQ(player.ranges, expected);
    EXPECT_EQ(vod.rangeStart(), 90000u);
    EXPECT_EQ(vod.status(), -10);

    // A nonzero answer is passed back to the caller, yet the window still moves from 90000 to
    // 120000, so the next request does not repeat the refused range.
    player.answer = 7;
    EXPECT_EQ(vod.requestRange(), 7);
    EXPECT_EQ(vod.rangeStart(), 120000u);
}

TEST(VodClient, StatusTable) {
    struct Row {
        int32_t state;
        int queued;
        int status;
    };
    // In states -9 and -10 the status is the state itself until more than 320 packets are queued,
    // and then the number queued: 320 still gives -9, 321 gives 321. States 0 and -7 give -8, even
    // with 400 queued.
    const Row rows[] = {
        {-9, 0, -9},     {-9, 320, -9}, {-9, 321, 321}, {-10, 0, -10},
        {-10, 321, 321}, {0, 0, -8},    {-7, 400, -8},
    };
    for (const Row& r : rows) {
        VodPlayer player;
        VodClient vod(&player);
        // Set before startQueue(), or the new thread could take packets and the exact counts of
        // 320 and 321 would be off.
        vod.queue().paused = 1;  // the replay thread keeps its hands off
        ASSERT_TRUE(vod.queue().startQueue(&player, 1 << 20));
        uint8_t byte = 1;
        for (int i = 0; i < r.queued; ++i) {
            comn::StreamPacket p;
            p.data = &byte;
            p.size = 1;
            p.mediaType = comn::kMediaH264;
            ASSERT_EQ(vod.push(p), 0);
        }
        // Set directly, so the states can be checked without a recording source.
        vod.setStateForTesting(r.state);
        EXPECT_EQ(vod.status(), r.status) << "state " << r.state << " queued " << r.queued;
    }
}

TEST(VodClient, PushFailsWhileTheQueueWasNeverPrepared) {
    StdoutCapture log;
    VodPlayer player;
    VodClient vod(&player);
    uint8_t byte = 1;
    comn::StreamPacket p;
    p.data = &byte;
    p.size = 1;
    // startQueue() was not called, so there is nowhere to put the packet; push() reports the
    // failure by its result and by a log line.
    EXPECT_EQ(vod.push(p), -1);
    EXPECT_EQ(log.count("push vodQueue error:0"), 1u);
}

TEST(VodClient, PacingTable) {
    struct Row {
        uint64_t previous, t;
        float speed;
        int wait;
    };
    // The wait is the step between timestamps divided by the speed: 40 / 2 = 20 and 40 / 0.5 = 80.
    // A step backwards waits 0, and a step of 1000 or more counts as a jump and waits 70, while
    // 999 is waited in full. Speed 0 is treated as 1, which avoids a division by zero.
    const Row rows[] = {
        {0, 40, 1.0f, 40}, {100, 90, 1.0f, 0}, {0, 999, 1.0f, 999}, {0, 1000, 1.0f, 70},
        {0, 40, 2.0f, 20}, {0, 40, 0.5f, 80},  {0, 40, 0.0f, 40},   {5, 5, 1.0f, 0},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(VodQueue::pacingWaitMs(r.previous, r.t, r.speed), r.wait)
            << r.previous << " -> " << r.t << " at " << r.speed;
    }
}

TEST(VodClient, ReplayThreadHandsPacketsToThePlayerAsLive) {
    VodPlayer player;
    VodClient vod(&player);
    ASSERT_TRUE(vod.queue().startQueue(&player, 1 << 20));
    uint8_t byte = 1;
    // Steps of 20 ms keep the paced replay short, far below the 5 s limit of the wait.
    for (int64_t t : {0, 20, 40}) {
        comn::StreamPacket p;
        p.data = &byte;
        p.size = 1;
        p.timestamp = t;
        ASSERT_EQ(vod.push(p), 0);
    }
    ASSERT_TRUE(eventually(
        [&] {
            std::lock_guard<std::mutex> lock(player.mutex);
            return player.timestamps.size() == 3;
        },
        5000));
    // Declared last, so the lock is released before vod is destroyed; player was declared first
    // and outlives the replay thread's owner.
    std::lock_guard<std::mutex> lock(player.mutex);
    EXPECT_EQ(player.timestamps, (std::vector<int64_t>{0, 20, 40}));
    EXPECT_EQ(player.lives, (std::vector<int>{1, 1, 1}));
}

}  // namespace
