// The relay client against the simulated relay: speed tests, sessions,
// relay errors, broken messages, the camera's direct connection and talk-back.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "engine/relay/ISCMSubscriberClient.h"
#include "engine/relay/xnet/xnet.h"
#include "relay_support.h"

using namespace relaytest;
using sim::RelayPortKind;
using sim::RelayVideoFault;

namespace {

// Only ever waited for what must come: a sanitized run on two busy cores is slow.
constexpr int kWait = 30000;

// Used before checks that something did not happen, such as a second session or a retry. No event
// marks an absence, so the test leaves it time to show. A slow machine can hide an unwanted event
// this way but cannot make a correct run fail.
void sleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Each test calls start() itself, because the simulator's options and the relay list differ from
// test to test. Tests that loop over cases reset client and relay at the end of each round and
// call start() again, while log and player live on through all the rounds.
class RelayClientTest : public ::testing::Test {
  protected:
    // The relays text goes to the client through openParam, apart from options.hosts, which
    // configures the simulator. A test can therefore hand the client a list that does not match
    // the simulator, such as an empty one or an entry with a port.
    void start(sim::RelaySim::Options options = {}, const std::string& relays = "127.0.0.1") {
        relay = startRelay(std::move(options));
        ASSERT_NE(relay, nullptr);
        client = std::make_unique<ISCMSubscriberClient>(openParam(*relay, relays), &player);
    }
    void TearDown() override {
        // The client goes first, so that its sessions end while the relay is still there. The
        // other order would have it see disconnects during teardown.
        client.reset();
        relay.reset();
    }
    size_t videoPackets() { return player.count(comn::kMediaH264); }
    // Counts from the moment of the call, so frames delivered earlier prove nothing: with 30
    // packets already there and more = 10, it waits for the 40th. Calling it again after a fault
    // or a reconnection shows that delivery really resumed.
    bool framesFlow(size_t more = 10) {
        const size_t base = videoPackets();
        return eventually([&] { return videoPackets() >= base + more; }, kWait);
    }

    // Members are destroyed in reverse order. The client holds a pointer to player, so player has
    // to stay declared before client.
    StdoutCapture log;
    FakePlayer player;
    std::unique_ptr<sim::RelaySim> relay;
    std::unique_ptr<ISCMSubscriberClient> client;
};

TEST_F(RelayClientTest, LiveSessionDeliversVideoAndAudioAfterAuthentication) {
    start();
    ASSERT_TRUE(client->playLive());
    ASSERT_TRUE(framesFlow(20));
    ASSERT_TRUE(eventually([&] { return player.count(comn::kMediaOpus) >= 20; }, kWait));
    EXPECT_EQ(player.messageCount(QUILLON_MSG_RELAY_CONNECTED), 1u);
    // The first delivered video frame is a key frame and the rest follow in order.
    const auto packets = player.packets();
    // Audio and video share one list in order of arrival, so the first video frame has to be
    // searched for and need not be the first packet.
    auto first = std::find_if(packets.begin(), packets.end(),
                              [](const Delivered& d) { return d.mediaType == comn::kMediaH264; });
    ASSERT_NE(first, packets.end());
    EXPECT_TRUE(first->key);

    const auto auths = relay->auths();
    // At least one for video and one for voice; the exact count of each is checked below.
    ASSERT_GE(auths.size(), 2u);
    for (const sim::RelayAuth& a : auths) {
        EXPECT_TRUE(a.accepted);
        EXPECT_EQ(a.serial, relay->options().serial);
        EXPECT_EQ(a.signature, relay->options().signature);
        EXPECT_EQ(a.relayId, relay->options().relayId);
    }
    EXPECT_EQ(relay->authCount(RelayPortKind::kVideo), 1u);
    EXPECT_TRUE(eventually([&] { return relay->authCount(RelayPortKind::kVoice) == 1; }, kWait));
    const RelayStateView view = relay_state_view();
    EXPECT_TRUE(view.live);
    EXPECT_NE(view.videoTask, 0u);
    EXPECT_NE(view.voiceTask, 0u);
    EXPECT_TRUE(view.videoAuthenticated);
    EXPECT_TRUE(view.voiceAuthenticated);
    EXPECT_GE(log.count("] recv type 2, # "), 1u);
}

TEST_F(RelayClientTest, EveryHostIsTestedOnBothPortsOfEachKind) {
    sim::RelaySim::Options o;
    o.hosts = {"127.0.0.1", "127.0.0.2"};
    start(o, "127.0.0.1,127.0.0.2");
    ASSERT_TRUE(client->playLive());
    // Two hosts, two kinds and two ports each make 8 speed tests.
    ASSERT_TRUE(eventually([&] { return relay->probes().size() == 8; }, kWait));
    const int v0 = relay->videoPort(0), v1 = relay->videoPort(1);
    const int a0 = relay->voicePort(0), a1 = relay->voicePort(1);
    // The order matters: all the video tests come before the voice tests, and within a kind the
    // hosts follow the relay list, port 0 before port 1. It is compared with the client's "begin"
    // lines, not with the order in which the probes reach the relay.
    const std::vector<std::string> expected = {
        "127.0.0.1:" + std::to_string(v0), "127.0.0.1:" + std::to_string(v1),
        "127.0.0.2:" + std::to_string(v0), "127.0.0.2:" + std::to_string(v1),
        "127.0.0.1:" + std::to_string(a0), "127.0.0.1:" + std::to_string(a1),
        "127.0.0.2:" + std::to_string(a0), "127.0.0.2:" + std::to_string(a1)};
    const auto begins = log.lines(" begin");
    ASSERT_EQ(begins.size(), 8u);
    for (size_t i = 0; i < 8; ++i) {
        // The text on both sides pins the whole address, so a port that is merely the beginning of
        // a longer number does not match.
        EXPECT_NE(begins[i].find(".T] " + expected[i] + " begin"), std::string::npos) << begins[i];
    }
    // The probes carry the same credentials as the later authentication. They are checked without
    // regard to their order.
    for (const sim::RelayProbe& p : relay->probes()) {
        EXPECT_EQ(p.serial, relay->options().serial);
        EXPECT_EQ(p.signature, relay->options().signature);
        EXPECT_EQ(p.relayId, relay->options().relayId);
    }
}

// Answers held back until the winners are chosen.
struct Held {
    std::string host;
    int port;  // index 0..3: video 0, video 1, voice 0, voice 1; -1 every port
};

// What to hold back and who must win as a result. The voice port is not part of the expectation,
// only the voice host.
struct WinnerCase {
    const char* name;
    std::vector<Held> held;
    sim::RelayProbeAnswer answer;
    std::string videoHost;
    int videoPort;  // index, -1 either
    std::string voiceHost;
};

// Which answer comes first is not left to timing: the answers that must lose are held until both
// sessions have authenticated. The host and port of each authentication then tell which speed test
// won.
TEST_F(RelayClientTest, FirstAnswerPerKindWins) {
    const WinnerCase cases[] = {
        {"the first host is slow",
         {{"127.0.0.1", -1}},
         sim::RelayProbeAnswer::kNoError,
         "127.0.0.2",
         -1,
         "127.0.0.2"},
        {"video and voice decide apart",
         {{"127.0.0.1", 0}, {"127.0.0.1", 1}, {"127.0.0.2", 2}, {"127.0.0.2", 3}},
         sim::RelayProbeAnswer::kNoError,
         "127.0.0.2",
         -1,
         "127.0.0.1"},
        {"one port of one host answers first",
         {{"127.0.0.1", 0}, {"127.0.0.2", -1}},
         sim::RelayProbeAnswer::kNoError,
         "127.0.0.1",
         1,
         "127.0.0.1"},
        {"a relay error is an answer",
         {{"127.0.0.2", -1}},
         sim::RelayProbeAnswer::kError,
         "127.0.0.1",
         -1,
         "127.0.0.1"},
    };
    for (const WinnerCase& c : cases) {
        SCOPED_TRACE(c.name);
        sim::RelaySim::Options o;
        o.hosts = {"127.0.0.1", "127.0.0.2"};
        start(o, "127.0.0.1,127.0.0.2");
        const int ports[4] = {relay->videoPort(0), relay->videoPort(1), relay->voicePort(0),
                              relay->voicePort(1)};
        // Has to be in place before playLive(), which starts the speed tests. For setProbeDelay
        // port 0 stands for every port of the host, so the table's -1 is turned into 0.
        for (const Held& h : c.held) {
            relay->setProbeDelay(h.host, h.port < 0 ? 0 : ports[h.port],
                                 sim::RelaySim::kProbeAnswerHeld);
        }
        relay->setProbeAnswer(c.answer);
        // The log runs on through all the cases, so the lines of earlier rounds are counted first.
        // After one full round this is 8, and the wait below is for 16.
        const size_t latencies = log.count(" latency ");
        ASSERT_TRUE(client->playLive());
        // Both winners must be settled before the held answers are released, or a released answer
        // could still win.
        ASSERT_TRUE(eventually(
            [&] {
                return relay->authCount(RelayPortKind::kVideo) == 1 &&
                       relay->authCount(RelayPortKind::kVoice) == 1;
            },
            kWait));
        // Let the held answers come in too: they only log their latency.
        relay->releaseProbeAnswers();
        // All 8 speed tests log a latency, the losers included, so this line count proves that the
        // late answers have arrived.
        ASSERT_TRUE(log.waitFor(" latency ", kWait, latencies + 8));
        // Time for a late answer to open a second session, which the counts below would show.
        sleepMs(200);
        EXPECT_EQ(relay->authCount(RelayPortKind::kVideo), 1u);
        EXPECT_EQ(relay->authCount(RelayPortKind::kVoice), 1u);
        for (const sim::RelayAuth& a : relay->auths()) {
            if (a.kind == RelayPortKind::kVideo) {
                EXPECT_EQ(a.host, c.videoHost);
                // Where both video ports of the winning host were free to answer, either may win
                // and only the host is checked.
                if (c.videoPort >= 0) {
                    EXPECT_EQ(a.port, ports[c.videoPort]);
                }
            } else {
                EXPECT_EQ(a.host, c.voiceHost);
            }
        }
        client.reset();
        relay.reset();
    }
}

// Video and voice are decided apart: with both voice ports refusing, voice gives up while video
// carries on.
TEST_F(RelayClientTest, AllSpeedTestsOfAKindFailingOpensNoSessionOfThatKind) {
    start();
    relay->stopListening(RelayPortKind::kVoice);
    ASSERT_TRUE(client->playLive());
    ASSERT_TRUE(log.waitFor(".T] all test failed", kWait));
    ASSERT_TRUE(framesFlow());
    sleepMs(300);
    // Exactly one line, for voice; a second would mean that the video tests had failed as well.
    EXPECT_EQ(log.count("all test failed"), 1u);
    // With false the refused authentications count too, so this says that none was even tried.
    EXPECT_EQ(relay->authCount(RelayPortKind::kVoice, false), 0u);
    EXPECT_EQ(relay_state_view().voiceTask, 0u);
    EXPECT_EQ(relay->authCount(RelayPortKind::kVideo), 1u);
}

// A port that stops listening stays bound: tests run side by side, and a
// freed port handed to another test's server (or picked as a client's own
// source port) would answer where a refusal is expected.
TEST_F(RelayClientTest, APortThatStoppedListeningRefusesAndCannotBeTakenMeanwhile) {
    start();
    relay->stopListening(RelayPortKind::kVoice);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(relay->voicePort(i)));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int taker = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(taker, 0);
        // The failed bind shows that the port is still taken, and the refused connect below that
        // nobody listens on it. Only both together give the state the test wants.
        EXPECT_NE(bind(taker, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        EXPECT_EQ(errno, EADDRINUSE);
        close(taker);
        const int caller = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(caller, 0);
        EXPECT_NE(connect(caller, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        EXPECT_EQ(errno, ECONNREFUSED);
        close(caller);
    }
}

// An entry of the form address:port is not a plain address, so it is looked up as a name. The
// failing resolver then makes every speed test of both kinds fail.
TEST_F(RelayClientTest, RelayEntryWithAPortFailsItsLookupOnce) {
    start({}, "127.0.0.1:80");
    int lookups = 0;
    std::mutex m;
    // Never ask a real name server from a test.
    xnet_set_resolver([&](const std::string&, in_addr&) {
        std::lock_guard<std::mutex> lock(m);
        ++lookups;
        return -2;  // EAI_NONAME
    });
    ASSERT_TRUE(client->playLive());
    // Two lines, one for video and one for voice.
    ASSERT_TRUE(log.waitFor("all test failed", kWait, 2));
    sleepMs(300);
    // The resolver refers to the local counter and mutex, so it must be taken out before they go
    // out of scope.
    xnet_set_resolver(nullptr);
    std::lock_guard<std::mutex> lock(m);
    EXPECT_EQ(lookups, 4);  // one per speed test, none retried
    EXPECT_EQ(relay->probes().size(), 0u);
}

// An empty list is no error for playLive(): it returns true, yet no speed test begins and no video
// task exists.
TEST_F(RelayClientTest, EmptyRelayListStartsNothing) {
    start({}, "");
    ASSERT_TRUE(client->playLive());
    sleepMs(300);
    EXPECT_EQ(log.count(" begin"), 0u);
    EXPECT_EQ(relay->probes().size(), 0u);
    EXPECT_EQ(relay_state_view().videoTask, 0u);
}

// One refused video authentication and what follows from its retry flag. The connected message
// counts connections, not accepted authentications: with retry 0 it still comes once although the
// only authentication was refused.
struct RefusalCase {
    int retry;
    size_t auths;      // video authentications the relay sees
    size_t connected;  // -978 messages
    bool framesFollow;
};

TEST_F(RelayClientTest, RelayErrorRetryFlagDecidesReconnection) {
    const RefusalCase cases[] = {{0, 1, 1, false}, {1, 2, 2, true}};
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.retry);
        start();
        // The player outlives the rounds, so its packets and messages from the previous case must
        // go before they are counted.
        player.clear();
        // Only one authentication is refused. With retry 1 the second attempt is therefore
        // accepted, which gives 2 authentications, 2 connected messages and then frames.
        relay->refuseAuth(RelayPortKind::kVideo, 20003, c.retry, 1);
        ASSERT_TRUE(client->playLive());
        ASSERT_TRUE(
            log.waitFor("recv message type err 20003, retry:" + std::to_string(c.retry), kWait));
        if (c.framesFollow) {
            ASSERT_TRUE(framesFlow());
        } else {
            ASSERT_TRUE(log.waitFor("error 20003 (relay auth error)", kWait));
            sleepMs(800);
            // The log is not cleared between rounds, so an exact count of 1 relies on the case
            // that gives up being the first in the table.
            EXPECT_EQ(log.count(".V] error 20003 (relay auth error)"), 1u);
            EXPECT_NE(log.text().find("left_retry:0"), std::string::npos);
            EXPECT_EQ(relay_state_view().videoTask, 0u);
            EXPECT_EQ(videoPackets(), 0u);
        }
        EXPECT_EQ(relay->authCount(RelayPortKind::kVideo, false), c.auths);
        EXPECT_EQ(player.messageCount(QUILLON_MSG_RELAY_CONNECTED), c.connected);
        client.reset();
        relay.reset();
    }
}

// A fault, the log line it must cause, and whether the client connects again or gives the video
// session up.
struct FaultCase {
    RelayVideoFault fault;
    const char* line;
    bool reconnects;
};

TEST_F(RelayClientTest, BrokenMessagesFromTheRelay) {
    const FaultCase cases[] = {
        {RelayVideoFault::kBadMagic, ".V] error 90003 (message format unknown)", true},
        {RelayVideoFault::kOverLength, ".V] error 90003 (message format unknown)", true},
        {RelayVideoFault::kShortMedia, ".V] recv message too small 30", false},
        {RelayVideoFault::kEncryptMagic2, ".V] unknown encrypt magic 2", false},
        {RelayVideoFault::kAbruptClose, ".V] error 90002 (peer disconnect)", true},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.line);
        start();
        player.clear();
        ASSERT_TRUE(client->playLive());
        ASSERT_TRUE(framesFlow());
        // Counts are taken before the fault because two cases share a line. kOverLength starts
        // with the one line kBadMagic left behind and must wait for the second.
        const size_t lines = log.count(c.line);
        const size_t formatErrors = log.count("error 90003 (message format unknown)");
        relay->injectVideoFault(c.fault);
        ASSERT_TRUE(log.waitFor(c.line, kWait, lines + 1));
        if (c.reconnects) {
            // The first authentication belongs to the session that broke, the second to its
            // replacement.
            ASSERT_TRUE(
                eventually([&] { return relay->authCount(RelayPortKind::kVideo) == 2; }, kWait));
            ASSERT_TRUE(framesFlow());
            EXPECT_EQ(player.messageCount(QUILLON_MSG_RELAY_CONNECTED), 2u);
        } else {
            // These faults log their own line and then end the session with the general format
            // error. The retries left are 0 at once, so there is no reconnection.
            ASSERT_TRUE(
                log.waitFor("error 90003 (message format unknown)", kWait, formatErrors + 1));
            sleepMs(800);
            EXPECT_EQ(relay->authCount(RelayPortKind::kVideo), 1u);
            EXPECT_EQ(relay_state_view().videoTask, 0u);
            // Earlier cases left errors of the same kind in the log; the last line is the one from
            // this round.
            const auto errors = log.lines(".V] error 90003");
            ASSERT_FALSE(errors.empty());
            EXPECT_NE(errors.back().find("left_retry:0"), std::string::npos);
        }
        client.reset();
        relay.reset();
    }
}

TEST_F(RelayClientTest, SequenceGapDropsFramesUntilAKeyFrame) {
    start();
    ASSERT_TRUE(client->playLive());
    ASSERT_TRUE(framesFlow(30));
    relay->injectVideoFault(RelayVideoFault::kSequenceGap);
    // A key frame comes every 25 frames.
    ASSERT_TRUE(framesFlow(40));
    std::vector<Delivered> video;
    for (const Delivered& d : player.packets()) {
        if (d.mediaType == comn::kMediaH264) video.push_back(d);
    }
    bool sawGap = false;
    for (size_t i = 1; i < video.size(); ++i) {
        // Consecutive numbers are the normal case; only a jump gets past this line.
        if (video[i].sequence == video[i - 1].sequence + 1) continue;
        EXPECT_FALSE(sawGap) << "one gap only";
        sawGap = true;
        // The first frame after the gap is the next key frame; what came
        // between was dropped.
        EXPECT_TRUE(video[i].key);
        // One missing number alone gives a difference of 2. Frame 40 followed by 42 would fail,
        // while 40 followed by 50 shows that frames received after the gap were held back too.
        EXPECT_GT(video[i].sequence, video[i - 1].sequence + 2);
    }
    EXPECT_TRUE(sawGap);
}

// Follows the video from the relay to the camera's direct link and back. The relay's session is
// given up only at the camera's first key frame, and reopened only when the link has no
// reconnections left.
TEST_F(RelayClientTest, DirectLinkToTheCameraAndBackToTheRelay) {
    start();
    ASSERT_TRUE(client->playLive());
    ASSERT_TRUE(framesFlow());
    relay->setLanAnnouncement(true);
    const std::string lanLine = "lan [127.0.0.1:" + std::to_string(relay->lanPort()) + "]";
    ASSERT_TRUE(log.waitFor(lanLine, kWait));
    // Until a key frame arrives, the camera's other frames are skipped, so the player gets nothing
    // it could not decode.
    ASSERT_TRUE(log.waitFor(".L] skip lan frame 3, because iframe has not arrived", kWait));
    ASSERT_TRUE(eventually([&] { return relay_state_view().lanKeyFrame; }, kWait));
    // The camera's key frame closed the relay's video session.
    ASSERT_TRUE(eventually([&] { return relay->openSessions(RelayPortKind::kVideo) == 0; }, kWait));
    EXPECT_EQ(relay_state_view().videoTask, 0u);
    auto lanAuths = relay->auths();
    auto lanAuth = std::find_if(lanAuths.begin(), lanAuths.end(), [](const sim::RelayAuth& a) {
        return a.kind == RelayPortKind::kLan;
    });
    ASSERT_NE(lanAuth, lanAuths.end());
    // The camera's link authenticates without a relay id, unlike the sessions with the relay.
    EXPECT_FALSE(lanAuth->hasRelayId);
    EXPECT_TRUE(lanAuth->accepted);
    // The relay's video session is closed by now, so new frames at the player must come over the
    // direct link; the growing kLan counter confirms it.
    const uint64_t lanFrames = relay->framesSent(RelayPortKind::kLan);
    ASSERT_TRUE(framesFlow());
    EXPECT_GT(relay->framesSent(RelayPortKind::kLan), lanFrames);

    // The camera's link drops: after its reconnections the relay's video
    // session comes back and its frames are delivered again.
    relay->dropLan();
    ASSERT_TRUE(eventually(
        [&] {
            // One snapshot for all three conditions, so that they are judged on the same state.
            const RelayStateView v = relay_state_view();
            return v.lanTask == 0 && !v.lanKeyFrame && v.videoTask != 0;
        },
        kWait));
    ASSERT_TRUE(eventually([&] { return relay->authCount(RelayPortKind::kVideo) == 2; }, kWait));
    ASSERT_TRUE(framesFlow());
    // One for each of the relay's two video sessions; the direct link adds none.
    EXPECT_EQ(player.messageCount(QUILLON_MSG_RELAY_CONNECTED), 2u);
    // Not at the link's first error: only once its reconnections are used up.
    const std::string text = log.text();
    // Positions in the log text stand for order in time: the link's last error must come before
    // the reopening.
    const size_t reopened = text.find("relay video reopened");
    ASSERT_NE(reopened, std::string::npos);
    const std::vector<std::string> lanErrors = log.lines(".L] error");
    ASSERT_GE(lanErrors.size(), 2u);
    EXPECT_EQ(lanErrors.front().find("left_retry:0"), std::string::npos) << lanErrors.front();
    EXPECT_NE(lanErrors.back().find("left_retry:0"), std::string::npos) << lanErrors.back();
    EXPECT_LT(text.find(lanErrors.back()), reopened);
    EXPECT_EQ(log.count("relay video reopened"), 1u);
    // The relay still announces the same port: the link is not reopened.
    sleepMs(500);
    EXPECT_EQ(log.count("lan [127.0.0.1:"), 1u);
    // The port is remembered after the link has gone.
    EXPECT_EQ(relay_state_view().lastLanPort, relay->lanPort());
}

TEST_F(RelayClientTest, TalkBackBeforeVoiceAuthenticationIsDropped) {
    sim::RelaySim::Options o;
    start(o);
    // No voice session before the talk below is sent, however slow the machine.
    relay->setProbeDelay("127.0.0.1", relay->voicePort(0), sim::RelaySim::kProbeAnswerHeld);
    relay->setProbeDelay("127.0.0.1", relay->voicePort(1), sim::RelaySim::kProbeAnswerHeld);
    ASSERT_TRUE(client->playLive());
    const uint8_t opus[] = {0xF8, 0xFF, 0xFE};
    // An empty payload with time 1 marks the start of a talk; the last argument is the time and
    // the first the sequence number.
    client->sendTalk(0, 2, 0, nullptr, 0, 1);
    client->sendTalk(5, 2, 0, opus, sizeof opus, 10);
    relay->releaseProbeAnswers();
    ASSERT_TRUE(eventually([&] { return relay_state_view().voiceAuthenticated; }, kWait));
    // Time for a packet that had been queued instead of dropped to reach the relay once voice is
    // authenticated.
    sleepMs(300);
    EXPECT_TRUE(relay->talkback().empty());
    // The packet is logged as sent although it never reached the relay, so this line is no proof
    // of delivery.
    EXPECT_EQ(log.count("[] send type 4, # 5, 0x0, len 3"), 1u);

    client->sendTalk(6, 2, 0, opus, sizeof opus, 11);
    ASSERT_TRUE(eventually([&] { return relay->talkback().size() == 1; }, kWait));
    const sim::RelayTalkPacket t = relay->talkback()[0];
    EXPECT_TRUE(t.authenticated);
    EXPECT_EQ(t.sequence, 6u);
    EXPECT_EQ(t.time, 11u);
    EXPECT_EQ(t.type, 4);
    EXPECT_EQ(t.encryptMagic, 1u);
    EXPECT_EQ(t.payload, std::vector<uint8_t>(opus, opus + sizeof opus));
}

// A socket thread that fell behind (held inside a frame's delivery, as a full video queue
// holds it) finds a whole talk waiting when it runs again. Thinning that queue may drop
// sound, but the talk's end still reaches the relay, once and after the last packet.
TEST_F(RelayClientTest, TalkEndReachesTheRelayOnceAndLastWhenTheSocketThreadFallsBehind) {
    start();
    ASSERT_TRUE(client->playLive());
    ASSERT_TRUE(framesFlow());
    ASSERT_TRUE(eventually([&] { return relay_state_view().voiceAuthenticated; }, kWait));
    const uint8_t opus[] = {0xF8, 0xFF, 0xFE};
    // The start mark has an empty payload too; only its time of 1 tells it from the end mark.
    auto isEnd = [](const sim::RelayTalkPacket& p) { return p.payload.empty() && p.time == 0; };
    uint64_t sequence = 0;
    // 119 packets between the marks fill the queue one past what it keeps.
    for (const int packets : {5, 119, 120, 300}) {
        SCOPED_TRACE(std::to_string(packets) + " packets");
        // The relay keeps the packets of all rounds, so each round looks only at what came after
        // this point.
        const size_t before = relay->talkback().size();
        player.hold();
        // Must be certain before the talk is sent. A thread still running would empty the queue as
        // it fills, and nothing would have to be thinned.
        ASSERT_TRUE(player.waitHeld(kWait));
        client->sendTalk(0, 2, 0, nullptr, 0, 1);
        for (int i = 0; i < packets; ++i) client->sendTalk(++sequence, 2, 0, opus, sizeof opus, 5);
        client->sendTalk(0, 2, 0, nullptr, 0, 0);
        player.release();
        // Waits until the newest packet is an end mark and came in this round; the end of the
        // previous round would otherwise satisfy it at once.
        ASSERT_TRUE(eventually(
            [&] {
                const auto talk = relay->talkback();
                return talk.size() > before && isEnd(talk.back());
            },
            kWait))
            << "the relay never heard the end of the talk";
        const auto talk = relay->talkback();
        const std::vector<sim::RelayTalkPacket> heard(talk.begin() + static_cast<long>(before),
                                                      talk.end());
        EXPECT_EQ(std::count_if(heard.begin(), heard.end(), isEnd), 1);
        // What sound got through came in order, before the end.
        uint64_t last = 0;
        // Sequence numbers start at 1 and go on rising through the rounds, so 0 lies below all of
        // them. The loop stops short of the last entry, the end mark, and skips the start mark,
        // which has no payload.
        for (size_t i = 0; i + 1 < heard.size(); ++i) {
            if (heard[i].payload.empty()) continue;
            EXPECT_GT(heard[i].sequence, last);
            last = heard[i].sequence;
        }
    }
}

// Looks for the first half of each secret, so that a shortened one is found as well: of a
// 32-character key the first 16 characters must not appear, and the log may only say <32 bytes>.
TEST_F(RelayClientTest, SecretsAreLoggedByLengthOnly) {
    start();
    ASSERT_TRUE(client->playLive());
    ASSERT_TRUE(framesFlow());
    const std::string text = log.text();
    const std::string& key = relay->options().playKey;
    const std::string& sig = relay->options().signature;
    EXPECT_EQ(text.find(key.substr(0, key.size() / 2)), std::string::npos);
    EXPECT_EQ(text.find(sig.substr(0, sig.size() / 2)), std::string::npos);
    EXPECT_EQ(log.count("mediaKey=<" + std::to_string(key.size()) + " bytes>"), 2u);
    EXPECT_EQ(log.count("authKey=<" + std::to_string(sig.size()) + " bytes>"), 2u);
    EXPECT_EQ(log.count("subscriber init sn=" + relay->options().serial), 1u);
    EXPECT_EQ(log.count("publisher init sn=" + relay->options().serial), 1u);
}

TEST_F(RelayClientTest, StopDetachesThePlayerForGood) {
    start();
    ASSERT_TRUE(client->playLive());
    ASSERT_TRUE(framesFlow());
    // Refused while the video session exists.
    EXPECT_FALSE(client->playLive());
    EXPECT_EQ(log.count("playLive error,task already exist:"), 1u);
    // Stopping twice is allowed, and the second call returns true as well.
    EXPECT_TRUE(client->stopLive());
    EXPECT_TRUE(client->stopLive());
    const RelayStateView stopped = relay_state_view();
    EXPECT_FALSE(stopped.live);
    EXPECT_EQ(stopped.videoTask, 0u);
    EXPECT_EQ(stopped.voiceTask, 0u);
    // The client's own state is clear as soon as stopLive() returns, but the relay notices the
    // closed connection later, hence the wait.
    ASSERT_TRUE(eventually([&] { return relay->openSessions(RelayPortKind::kVideo) == 0; }, kWait));

    // Live again on the same client: sessions run, but nobody receives.
    player.clear();
    ASSERT_TRUE(client->playLive());
    ASSERT_TRUE(eventually([&] { return relay->authCount(RelayPortKind::kVideo) == 2; }, kWait));
    // The relay's own counter shows that video is being sent in the second session. Without it an
    // empty player could just mean that nothing was running.
    const uint64_t sent = relay->framesSent(RelayPortKind::kVideo);
    ASSERT_TRUE(
        eventually([&] { return relay->framesSent(RelayPortKind::kVideo) > sent + 10; }, kWait));
    EXPECT_TRUE(player.packets().empty());
    EXPECT_TRUE(player.messages().empty());
}

}  // namespace
