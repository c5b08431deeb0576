// The engine through its Quillon_ functions against the simulated relay:
// pictures, messages, bandwidth reports, talk-back, the registry's rules and
// a hundred open-play-close cycles.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <thread>

#include "engine/QuillonPlayer.h"
#include "engine/decoder/GlobalManager.h"
#include "engine/decoder/H264Decoder.h"
#include "engine/quillon.h"
#include "relay_support.h"
#include "tests/support/open_descriptors.h"

using namespace relaytest;
using sim::RelayPortKind;
using sim::RelayVideoFault;

namespace {

// Headless: OpenAL mixes into nothing.
const bool kNullOutput = setenv("ALSOFT_DRIVERS", "null", 1) == 0;

// Only ever waited for what must come: a sanitized run on two busy cores is slow.
constexpr int kWait = 30000;

void sleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

EngineEvents& events() {
    return EngineEvents::shared();
}

// First in this program: no player can be made before the engine's one-time
// start, and the player that failed says goodbye.
TEST(QuillonRegistry, OpenBeforeInitMakesNoPlayer) {
    if (h264Decoder::libraryReady()) GTEST_SKIP() << "the engine was started earlier in this run";
    ASSERT_TRUE(kNullOutput);
    events().clear();
    Quillon_SetMsgCallBack(EngineEvents::onMessage, &events());
    Quillon_OpenParam param{};
    EXPECT_EQ(Quillon_Open(&param), 0);
    EXPECT_EQ(events().count(QUILLON_MSG_PLAYER_CLOSED), 1u);

    EXPECT_EQ(Quillon_Init(), 0);
    EXPECT_EQ(Quillon_Init(), 0);
    const Quillon_Handle h = Quillon_Open(&param);
    EXPECT_GT(h, 0);
    EXPECT_EQ(Quillon_Close(h), 0);
    EXPECT_EQ(events().count(QUILLON_MSG_PLAYER_CLOSED), 2u);
    Quillon_SetMsgCallBack(nullptr, nullptr);
}

class QuillonLiveTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(kNullOutput);
        Quillon_Init();
        Quillon_SetMsgCallBack(EngineEvents::onMessage, &events());
    }
    void SetUp() override { start({}); }
    void start(sim::RelaySim::Options options) {
        relay = startRelay(std::move(options));
        ASSERT_NE(relay, nullptr);
        param = openParam(*relay);
        events().clear();
    }
    void TearDown() override {
        Quillon_Close(0);
        renderer.reset();
        relay.reset();
    }
    // The bridge's order of calls.
    Quillon_Handle openAndPlay() {
        const Quillon_Handle h = Quillon_Open(&param);
        EXPECT_GT(h, 0);
        EXPECT_EQ(Quillon_Play_Live(h), 0);
        EXPECT_EQ(Quillon_SetBDCallBack(h, 5, EngineEvents::onBandwidth, nullptr), 0);
        EXPECT_EQ(Quillon_SetAudioDecode(h, 48000, 1), 0);
        EXPECT_EQ(Quillon_SetAudioEncode(h, 48000, 1, 25), 0);
        return h;
    }
    bool picturesFlow(Quillon_Handle h, size_t more = 10) {
        const size_t base = events().count(QUILLON_MSG_VIDEO_FRAME, h);
        return events().waitCount(QUILLON_MSG_VIDEO_FRAME, base + more, kWait, h);
    }
    bool voiceReady() {
        return eventually(
            [&] {
                return relay->authCount(RelayPortKind::kVoice) >= 1 &&
                       relay_state_view().voiceAuthenticated;
            },
            kWait);
    }

    StdoutCapture log;
    std::unique_ptr<sim::RelaySim> relay;
    std::unique_ptr<Renderer> renderer = std::make_unique<Renderer>();
    Quillon_OpenParam param{};
};

TEST_F(QuillonLiveTest, LivePlayDeliversPicturesSoundMessagesAndBandwidth) {
    const Quillon_Handle h = openAndPlay();
    EXPECT_EQ(Quillon_PlaySound(h), 0);
    ASSERT_TRUE(events().waitCount(QUILLON_MSG_RELAY_CONNECTED, 1, kWait, h));
    ASSERT_TRUE(picturesFlow(h, 1));
    // Reports from here on cover periods in which the stream flowed.
    const size_t reportsBeforeTheStream = events().reports().size();
    ASSERT_TRUE(picturesFlow(h, 30));
    ASSERT_TRUE(eventually([&] { return renderer->frames() >= 20; }, kWait));
    EXPECT_EQ(renderer->lastWidth(), 320);
    EXPECT_EQ(renderer->lastHeight(), 240);

    const auto messages = events().messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(events().count(QUILLON_MSG_STREAM_CHANGED, h), 1u);
    const long now = static_cast<long>(time(nullptr));
    for (const EngineMessage& m : messages) {
        EXPECT_EQ(m.player, h);
        if (m.code == QUILLON_MSG_STREAM_CHANGED) {
            EXPECT_EQ(m.value1, 320);
            EXPECT_EQ(m.value2, 0);
        }
        // The picture's timestamp in whole seconds: the relay stamps wall-clock time.
        if (m.code == QUILLON_MSG_VIDEO_FRAME) {
            EXPECT_LE(std::labs(m.value1 - now), 10) << m.value1;
            EXPECT_EQ(m.value2, 0);
        }
    }
    EXPECT_TRUE(eventually(
        [] { return GlobalManager::instance().audioManager().decodedPackets() >= 20; }, kWait));
    // Talk-back frames of rate / frames-per-second samples, always at 16 kbit/s.
    const OpusAudioEncoder& encoder = GlobalManager::instance().audioManager().encoder();
    EXPECT_EQ(encoder.frameSamples, 1920);
    EXPECT_EQ(encoder.bitrate, 16000);

    // The sixth report after the stream began averages five periods of a 25 fps
    // stream with 20 ms sound packets. A period lasts a second and however long the
    // reporting thread then waits for its turn, so what is expected comes from the
    // time between the reports.
    ASSERT_TRUE(
        eventually([&] { return events().reports().size() >= reportsBeforeTheStream + 6; }, 20000));
    const auto reports = events().reports();
    for (const BandwidthReport& r : reports) {
        EXPECT_EQ(r.player, h);
        EXPECT_EQ(r.rest, 0);
    }
    const BandwidthReport& last = reports.back();
    const double period =
        std::chrono::duration<double>(last.at - reports[reports.size() - 6].at).count() / 5;
    EXPECT_GE(period, 1.0);
    EXPECT_GE(last.videoFrames, std::floor(25 * period) - 3) << period << " s a period";
    EXPECT_LE(last.videoFrames, 25 * period + 2) << period << " s a period";
    EXPECT_GE(last.audioFrames, std::floor(50 * period) - 6) << period << " s a period";
    EXPECT_LE(last.audioFrames, 50 * period + 2) << period << " s a period";
    size_t bytes = 0;
    for (const auto& u : relay->video().units) bytes += u.bytes.size();
    const double meanUnit = static_cast<double>(bytes) / relay->video().units.size();
    ASSERT_GT(last.videoFrames, 0);
    EXPECT_NEAR(static_cast<double>(last.videoBytes) / last.videoFrames, meanUnit, meanUnit * 0.3);
    EXPECT_GT(last.audioBytes, 0);

    EXPECT_EQ(Quillon_StopSound(h), 0);
    EXPECT_EQ(Quillon_Stop(h), 0);
    EXPECT_EQ(Quillon_Close(h), 0);
    EXPECT_EQ(events().count(QUILLON_MSG_PLAYER_CLOSED, h), 1u);
    for (const char* trace :
         {"Quillon_Open", "Quillon_Play_Live", "Quillon_SetBDCallBack", "Quillon_SetAudioDecode",
          "Quillon_SetAudioEncode", "Quillon_PlaySound", "Quillon_StopSound", "Quillon_Stop",
          "Quillon_Close"}) {
        EXPECT_GE(log.count(std::string(trace) + "\n"), 1u) << trace;
    }
}

std::vector<uint8_t> toneBuffers(double hz, int buffers, int bytesEach) {
    const size_t samples = static_cast<size_t>(buffers) * bytesEach / 2;
    const std::vector<int16_t> pcm = sim::sinePcm(hz, 48000, samples);
    std::vector<uint8_t> out(samples * 2);
    std::memcpy(out.data(), pcm.data(), out.size());
    return out;
}

TEST_F(QuillonLiveTest, TalkBackDecodesToTheToneSentAndNumbersContinueAcrossPlayers) {
    const Quillon_Handle h = openAndPlay();
    ASSERT_TRUE(voiceReady());
    const std::vector<uint8_t> pcm = toneBuffers(1000, 25, 3840);
    EXPECT_EQ(Quillon_SendTalkAudio(h, 0, 2, 0, nullptr, 0, 1), 0);
    for (int i = 0; i < 25; ++i) {
        EXPECT_EQ(Quillon_SendTalkAudio(h, i + 1, 2, 0, pcm.data() + i * 3840, 3840, 1000 + i * 40),
                  0);
    }
    EXPECT_EQ(Quillon_SendTalkAudio(h, 0, 2, 0, nullptr, 0, 0), 0);
    ASSERT_TRUE(eventually([&] { return relay->talkback().size() == 27; }, kWait));
    const auto talk = relay->talkback();

    EXPECT_EQ(talk.front().sequence, 0u);
    EXPECT_TRUE(talk.front().payload.empty());
    EXPECT_EQ(talk.front().time, 1u);
    EXPECT_EQ(talk.back().sequence, 0u);
    EXPECT_TRUE(talk.back().payload.empty());
    EXPECT_EQ(talk.back().time, 0u);
    std::vector<sim::RelayBytes> packets;
    const uint64_t first = talk[1].sequence;
    for (size_t i = 1; i <= 25; ++i) {
        EXPECT_EQ(talk[i].sequence, first + i - 1);
        EXPECT_EQ(talk[i].type, 4);
        EXPECT_EQ(talk[i].encryptMagic, 1u);
        EXPECT_TRUE(talk[i].authenticated);
        EXPECT_EQ(talk[i].time, 1000u + (i - 1) * 40);
        packets.push_back(talk[i].payload);
    }
    const std::vector<int16_t> decoded = sim::decodeOpus(packets, 48000);
    EXPECT_EQ(decoded.size(), 25u * 1920u);
    EXPECT_NEAR(sim::dominantFrequency(decoded, 48000), 1000.0, 20.0);

    // A second player continues the numbers.
    const Quillon_Handle h2 = openAndPlay();
    ASSERT_NE(h2, h);
    ASSERT_TRUE(eventually([&] { return relay->authCount(RelayPortKind::kVoice) >= 2; }, kWait));
    ASSERT_TRUE(voiceReady());
    EXPECT_EQ(Quillon_SendTalkAudio(h2, 0, 2, 0, pcm.data(), 3840, 5), 0);
    ASSERT_TRUE(eventually([&] { return relay->talkback().size() == 28; }, kWait));
    EXPECT_EQ(relay->talkback().back().sequence, first + 25);
}

TEST_F(QuillonLiveTest, OpenReplacesThePlayerAndStaleHandlesAreRefused) {
    EXPECT_EQ(Quillon_Close(0), 0);
    EXPECT_EQ(log.count("closeAllPlayer"), 0u);
    EXPECT_EQ(Quillon_Open(nullptr), 0);

    const Quillon_Handle h1 = Quillon_Open(&param);
    ASSERT_GT(h1, 0);
    const Quillon_Handle h2 = Quillon_Open(&param);
    ASSERT_GT(h2, 0);
    // The old player was gone, and said so, before the new handle came back.
    EXPECT_EQ(events().count(QUILLON_MSG_PLAYER_CLOSED, h1), 1u);
    EXPECT_EQ(events().count(QUILLON_MSG_PLAYER_CLOSED, h2), 0u);
    EXPECT_EQ(log.count("closeAllPlayer"), 1u);
    // Handles come from a counter, never from an address.
    EXPECT_EQ(h2, h1 + 1);

    const std::string path = "/tmp/engine-relay-stale.bmp";
    const std::vector<std::pair<const char*, std::function<int(Quillon_Handle)>>> calls = {
        {"Play_Live", [](Quillon_Handle h) { return Quillon_Play_Live(h); }},
        {"Stop", [](Quillon_Handle h) { return Quillon_Stop(h); }},
        {"PlaySound", [](Quillon_Handle h) { return Quillon_PlaySound(h); }},
        {"StopSound", [](Quillon_Handle h) { return Quillon_StopSound(h); }},
        {"Snap", [&](Quillon_Handle h) { return Quillon_Snap(h, path.c_str()); }},
        {"SendTalkAudio",
         [](Quillon_Handle h) { return Quillon_SendTalkAudio(h, 0, 2, 0, nullptr, 0, 1); }},
        {"SetBDCallBack",
         [](Quillon_Handle h) {
             return Quillon_SetBDCallBack(h, 5, EngineEvents::onBandwidth, nullptr);
         }},
        {"SetAudioEncode",
         [](Quillon_Handle h) { return Quillon_SetAudioEncode(h, 48000, 1, 25); }},
        {"SetAudioDecode", [](Quillon_Handle h) { return Quillon_SetAudioDecode(h, 48000, 1); }},
        {"StartRecord", [&](Quillon_Handle h) { return Quillon_StartRecord(h, 3, path.c_str()); }},
        {"StopRecord", [](Quillon_Handle h) { return Quillon_StopRecord(h); }},
    };
    for (Quillon_Handle stale : {h1, Quillon_Handle{0}}) {
        const std::string miss = "has not findPlayer:" + std::to_string(stale) + "\n";
        for (const auto& [name, call] : calls) {
            const size_t before = log.count(miss);
            EXPECT_EQ(call(stale), QUILLON_ERR_FAILED) << name << " " << stale;
            EXPECT_EQ(log.count(miss), before + 1) << name << " " << stale;
        }
    }
    EXPECT_EQ(log.count("Quillon_Snap"), 0u);

    EXPECT_EQ(Quillon_Close(987654), 0);
    EXPECT_EQ(events().count(QUILLON_MSG_PLAYER_CLOSED, h2), 1u);
    EXPECT_EQ(Quillon_Play_Live(h2), QUILLON_ERR_FAILED);
}

TEST_F(QuillonLiveTest, CallbackSetAfterOpenReachesThePlayer) {
    Quillon_SetMsgCallBack(nullptr, nullptr);
    const Quillon_Handle h = Quillon_Open(&param);
    ASSERT_GT(h, 0);
    Quillon_SetMsgCallBack(EngineEvents::onMessage, &events());
    EXPECT_EQ(Quillon_Play_Live(h), 0);
    EXPECT_TRUE(events().waitCount(QUILLON_MSG_RELAY_CONNECTED, 1, kWait, h));
    EXPECT_TRUE(picturesFlow(h));
}

TEST_F(QuillonLiveTest, PlayLiveTwiceIsRefusedAndAfterStopFramesReachNobody) {
    const Quillon_Handle h = openAndPlay();
    ASSERT_TRUE(events().waitCount(QUILLON_MSG_RELAY_CONNECTED, 1, kWait, h));
    EXPECT_EQ(Quillon_Play_Live(h), QUILLON_ERR_LIVE);
    EXPECT_EQ(log.count("playAgent live error"), 1u);
    ASSERT_TRUE(picturesFlow(h));

    EXPECT_EQ(Quillon_Stop(h), 0);
    // Packets queued before the stop still become pictures, however long the decoder
    // takes. The relay stamps frames with the wall clock's time, so the next play
    // starts in a later second and its frames are told apart by their stamps.
    const long stopSecond = static_cast<long>(time(nullptr));
    while (static_cast<long>(time(nullptr)) <= stopSecond) sleepMs(20);
    EXPECT_EQ(Quillon_Play_Live(h), 0);
    ASSERT_TRUE(eventually([&] { return relay->authCount(RelayPortKind::kVideo) == 2; }, kWait));
    const uint64_t sent = relay->framesSent(RelayPortKind::kVideo);
    ASSERT_TRUE(
        eventually([&] { return relay->framesSent(RelayPortKind::kVideo) >= sent + 25; }, kWait));
    for (const EngineMessage& m : events().messages()) {
        if (m.player == h && m.code == QUILLON_MSG_VIDEO_FRAME) {
            EXPECT_LE(m.value1, stopSecond) << "a frame sent after the stop reached the player";
        }
    }
    EXPECT_EQ(events().count(QUILLON_MSG_RELAY_CONNECTED, h), 1u);
}

TEST_F(QuillonLiveTest, StreamChangeSendsItsMessageAndTheNewSizeFollows) {
    const Quillon_Handle h = openAndPlay();
    ASSERT_TRUE(picturesFlow(h));
    ASSERT_TRUE(eventually([&] { return renderer->lastWidth() == 320; }, kWait));
    relay->injectVideoFault(RelayVideoFault::kResolutionChange);
    ASSERT_TRUE(events().waitCount(QUILLON_MSG_STREAM_CHANGED, 2, kWait, h));
    const auto messages = events().messages();
    std::vector<std::pair<long, long>> changes;
    for (const EngineMessage& m : messages) {
        if (m.code == QUILLON_MSG_STREAM_CHANGED) changes.emplace_back(m.value1, m.value2);
    }
    EXPECT_EQ(changes, (std::vector<std::pair<long, long>>{{320, 0}, {160, 0}}));
    EXPECT_TRUE(eventually([&] { return renderer->lastWidth() == 160; }, kWait));
    EXPECT_EQ(renderer->lastHeight(), 120);
}

struct RelayTrouble {
    const char* name;
    std::function<void(sim::RelaySim&)> cause;
    size_t connected;  // -978 messages in the end
    bool picturesFollow;
};

TEST_F(QuillonLiveTest, RelayErrorsAndDropsThroughTheInterface) {
    const RelayTrouble cases[] = {
        {"error with retry 0 stops",
         [](sim::RelaySim& r) { r.refuseAuth(RelayPortKind::kVideo, 20005, 0); }, 1, false},
        {"error with retry 1 authenticates afresh",
         [](sim::RelaySim& r) { r.refuseAuth(RelayPortKind::kVideo, 20005, 1); }, 2, true},
    };
    for (const RelayTrouble& c : cases) {
        SCOPED_TRACE(c.name);
        start({});
        c.cause(*relay);
        const Quillon_Handle h = openAndPlay();
        ASSERT_TRUE(events().waitCount(QUILLON_MSG_RELAY_CONNECTED, c.connected, kWait, h));
        if (c.picturesFollow) {
            ASSERT_TRUE(picturesFlow(h));
            EXPECT_EQ(relay->authCount(RelayPortKind::kVideo, false), 2u);
        } else {
            sleepMs(1000);
            EXPECT_EQ(events().count(QUILLON_MSG_VIDEO_FRAME, h), 0u);
            EXPECT_EQ(relay->authCount(RelayPortKind::kVideo, false), 1u);
        }
        EXPECT_EQ(events().count(QUILLON_MSG_RELAY_CONNECTED, h), c.connected);
        Quillon_Close(h);
    }

    // A relay that drops the connection is reached again.
    start({});
    const Quillon_Handle h = openAndPlay();
    ASSERT_TRUE(picturesFlow(h));
    relay->closeVideoSessions();
    ASSERT_TRUE(events().waitCount(QUILLON_MSG_RELAY_CONNECTED, 2, kWait, h));
    EXPECT_TRUE(picturesFlow(h));
}

// How the relay gives up.
struct RelayLoss {
    const char* name;
    std::function<void(sim::RelaySim&)> beforePlay;
    // Once pictures flow; none: nothing flows.
    std::function<void(sim::RelaySim&)> whilePlaying;
    long cause;
    // The log line of a task that gave up, and how many such tasks end: once they are gone,
    // nothing of them can call back any more.
    const char* gone;
    size_t tasks;
    // Shortens a time limit the row runs into; none: the engine's own limits, which it never meets.
    std::function<void(RelayConfig&)> limits;
    // Attempts that ended by the silence limit (ETIMEDOUT), by the log line's task tag, and
    // how long at least the relay's silence lasted before the engine gave up.
    const char* timedOut;
    size_t timeouts;
    std::chrono::milliseconds atLeast;
};

// Silence limits short enough for a test, long beside the relay's 40-ms frame spacing.
constexpr std::chrono::milliseconds kSpeedTestSilence{600};
constexpr std::chrono::milliseconds kSessionSilence{1000};

TEST_F(QuillonLiveTest, AGivenUpRelayTellsItsCauseOnce) {
    const RelayLoss cases[] = {
        {"refused with no retry left",
         [](sim::RelaySim& r) { r.refuseAuth(RelayPortKind::kVideo, 20003, 0); },
         nullptr,
         QUILLON_RELAY_LOST_REFUSED,
         ".V] destroyed",
         1,
         nullptr,
         nullptr,
         0,
         {}},
        {"reconnections used up",
         nullptr,
         [](sim::RelaySim& r) {
             r.stopListening(RelayPortKind::kVideo);
             r.closeVideoSessions();
         },
         QUILLON_RELAY_LOST_RETRIES_USED_UP,
         ".V] destroyed",
         1,
         nullptr,
         nullptr,
         0,
         {}},
        // Two video tests fail; two voice tests answer.
        {"no relay answered the speed tests",
         [](sim::RelaySim& r) { r.stopListening(RelayPortKind::kVideo); },
         nullptr,
         QUILLON_RELAY_LOST_NO_ANSWER,
         ".T] destroyed",
         4,
         nullptr,
         nullptr,
         0,
         {}},
        // Relays that take the connection and then say nothing: every speed test (two video,
        // two voice) times out on each of its attempts.
        {"no relay answered: they accept and stay silent",
         [](sim::RelaySim& r) { r.setProbeAnswer(sim::RelayProbeAnswer::kSilent); }, nullptr,
         QUILLON_RELAY_LOST_NO_ANSWER, ".T] destroyed", 4,
         [](RelayConfig& c) { c.speedTest.stallTimeout = kSpeedTestSilence; }, ".T] error", 4 * 6,
         6 * kSpeedTestSilence},
        // The relay hangs mid-play with its sockets open; each reconnection is taken and
        // authenticated, and stays silent too.
        {"a session fallen silent, its reconnections used up", nullptr,
         [](sim::RelaySim& r) { r.setSilent(RelayPortKind::kVideo, true); },
         QUILLON_RELAY_LOST_RETRIES_USED_UP, ".V] destroyed", 1,
         [](RelayConfig& c) { c.session.stallTimeout = kSessionSilence; }, ".V] error", 3,
         2 * kSessionSilence},
    };
    for (const RelayLoss& c : cases) {
        SCOPED_TRACE(c.name);
        start({});
        // Few reconnections, so a relay that went away is given up soon.
        RelayConfig brief = fastConfig(*relay);
        brief.session.reconnections = 2;
        if (c.limits) c.limits(brief);
        relay_set_config(brief);
        if (c.beforePlay) c.beforePlay(*relay);
        const size_t gone = log.count(c.gone);
        const std::string told = std::string("OnRelayLost cause:") + std::to_string(c.cause) +
                                 " (" + Quillon_RelayLostCauseText(c.cause) + ")\n";
        const size_t toldBefore = log.count(told);
        const std::string timedOut =
            c.timedOut ? std::string(c.timedOut) + " " + std::to_string(ETIMEDOUT) + " (" : "";
        const size_t timeoutsBefore = c.timedOut ? log.count(timedOut) : 0;
        const size_t errorsBefore = c.timedOut ? log.count(c.timedOut) : 0;
        auto quietSince = std::chrono::steady_clock::now();
        const Quillon_Handle h = openAndPlay();
        if (c.whilePlaying) {
            ASSERT_TRUE(picturesFlow(h));
            quietSince = std::chrono::steady_clock::now();
            c.whilePlaying(*relay);
        }
        // Time-outs give up only when their limits have passed.
        ASSERT_TRUE(events().waitCount(QUILLON_MSG_RELAY_LOST, 1, kWait * 2, h));
        EXPECT_GE(std::chrono::steady_clock::now() - quietSince, c.atLeast);
        ASSERT_TRUE(log.waitFor(c.gone, kWait, gone + c.tasks));
        if (c.timedOut) {
            // Every attempt was taken by the relay and then timed out: none was refused.
            EXPECT_EQ(log.count(timedOut) - timeoutsBefore, c.timeouts) << log.text();
            EXPECT_EQ(log.count(c.timedOut) - errorsBefore, c.timeouts);
        }
        std::vector<EngineMessage> lost;
        for (const EngineMessage& m : events().messages()) {
            if (m.code == QUILLON_MSG_RELAY_LOST) lost.push_back(m);
        }
        ASSERT_EQ(lost.size(), 1u);
        EXPECT_EQ(lost[0].player, h);
        EXPECT_EQ(lost[0].value1, c.cause);
        EXPECT_EQ(lost[0].value2, 0);
        EXPECT_EQ(log.count(told) - toldBefore, 1u);
        Quillon_Close(h);
    }
}

// A relay that falls quiet with its session open, and one that answers, but slowly.
struct RelayQuiet {
    const char* name;
    std::function<void(sim::RelaySim&)> quiet;  // once pictures flow
    // Holds once the quiet spell has lasted long enough to judge it.
    std::function<bool(sim::RelaySim&)> lasted;
    bool reconnected;  // taken for a lost connection
};

TEST_F(QuillonLiveTest, ASilentSessionIsReconnectedAndASlowOneIsNeverCut) {
    constexpr std::chrono::milliseconds kSilence{2000};
    const RelayQuiet cases[] = {
        {"silent: reconnected, and pictures again once the relay answers",
         [](sim::RelaySim& r) { r.setSilent(RelayPortKind::kVideo, true); },
         [](sim::RelaySim& r) { return r.authCount(RelayPortKind::kVideo) >= 2; }, true},
        // 16 bytes every 400 ms: a message header alone takes longer than the limit to come
        // whole, so only the bytes themselves can show the relay is there. Sixteen writes
        // span more than three limits.
        {"slow but answering: never cut",
         [](sim::RelaySim& r) { r.setTrickle(RelayPortKind::kVideo, 16, 400); },
         [](sim::RelaySim& r) { return r.trickledWrites() >= 16; }, false},
    };
    for (const RelayQuiet& c : cases) {
        SCOPED_TRACE(c.name);
        start({});
        RelayConfig limits = fastConfig(*relay);
        limits.session.stallTimeout = kSilence;
        relay_set_config(limits);
        const Quillon_Handle h = openAndPlay();
        ASSERT_TRUE(picturesFlow(h));
        ASSERT_EQ(events().count(QUILLON_MSG_RELAY_CONNECTED, h), 1u);
        const size_t errors = log.count(".V] error");
        const std::string timedOut = ".V] error " + std::to_string(ETIMEDOUT) + " (";
        const size_t timeouts = log.count(timedOut);
        const size_t accepted = relay->connectionsAccepted(RelayPortKind::kVideo);
        c.quiet(*relay);
        ASSERT_TRUE(eventually([&] { return c.lasted(*relay); }, kWait * 2));
        if (c.reconnected) {
            ASSERT_TRUE(events().waitCount(QUILLON_MSG_RELAY_CONNECTED, 2, kWait, h));
            EXPECT_GT(log.count(timedOut), timeouts) << log.text();
        } else {
            EXPECT_EQ(events().count(QUILLON_MSG_RELAY_CONNECTED, h), 1u);
            EXPECT_EQ(relay->connectionsAccepted(RelayPortKind::kVideo), accepted);
            EXPECT_EQ(log.count(".V] error"), errors) << log.text();
        }
        // The relay answers at full speed again: pictures follow.
        relay->setSilent(RelayPortKind::kVideo, false);
        relay->setTrickle(RelayPortKind::kVideo, 0, 0);
        EXPECT_TRUE(picturesFlow(h));
        EXPECT_EQ(events().count(QUILLON_MSG_RELAY_LOST, h), 0u);
        Quillon_Close(h);
    }
}

TEST_F(QuillonLiveTest, SnapshotAndRecordingFront) {
    const std::string path = "/tmp/engine-relay-snap-" + std::to_string(getpid()) + ".bmp";
    std::remove(path.c_str());
    const Quillon_Handle h = Quillon_Open(&param);
    ASSERT_GT(h, 0);
    EXPECT_EQ(Quillon_Snap(h, path.c_str()), QUILLON_ERR_FAILED);
    EXPECT_EQ(Quillon_Play_Live(h), 0);
    ASSERT_TRUE(picturesFlow(h));
    EXPECT_EQ(Quillon_Snap(h, path.c_str()), 0);
    std::ifstream bmp(path, std::ios::binary);
    char magic[2] = {};
    bmp.read(magic, 2);
    EXPECT_EQ(std::string(magic, 2), "BM");
    std::remove(path.c_str());
    EXPECT_EQ(log.count("Quillon_Snap\n"), 2u);

    // A recording whose file cannot be made does not start, and stopping
    // finds none running.
    EXPECT_EQ(Quillon_StartRecord(h, 3, "/nonexistent-engine-relay/clip.mp4"),
              QUILLON_ERR_RECORD_START);
    EXPECT_EQ(Quillon_StopRecord(h), 0);
}

TEST_F(QuillonLiveTest, HundredOpenPlayCloseCyclesLeaveNothingBehind) {
    // One cycle first, so that process-wide pieces exist before counting.
    Quillon_Handle h = openAndPlay();
    ASSERT_TRUE(events().waitCount(QUILLON_MSG_RELAY_CONNECTED, 1, kWait, h));
    Quillon_Close(h);
    ASSERT_TRUE(eventually(
        [&] {
            return relay->openSessions(RelayPortKind::kVideo) == 0 &&
                   relay->openSessions(RelayPortKind::kVoice) == 0;
        },
        kWait));
    const auto fds = platform::testsupport::openDescriptors();

    for (int i = 0; i < 100; ++i) {
        h = Quillon_Open(&param);
        ASSERT_GT(h, 0);
        ASSERT_EQ(Quillon_Play_Live(h), 0);
        ASSERT_TRUE(events().waitCount(QUILLON_MSG_RELAY_CONNECTED, 1, kWait, h)) << "cycle " << i;
        ASSERT_EQ(Quillon_Close(h), 0);
    }
    EXPECT_TRUE(eventually(
        [&] {
            return relay->openSessions(RelayPortKind::kVideo) == 0 &&
                   relay->openSessions(RelayPortKind::kVoice) == 0;
        },
        kWait));
    EXPECT_TRUE(eventually([&] { return platform::testsupport::openedSince(fds).empty(); }, kWait))
        << "still open: " << platform::testsupport::openedSince(fds);
    EXPECT_EQ(events().count(QUILLON_MSG_PLAYER_CLOSED), 101u);
}

// ---- the player on its own ----

class SpyRecordFront : public RecordFront {
  public:
    explicit SpyRecordFront(std::vector<std::string>& log) : log_(log) {}
    bool init() override { return true; }
    void feed(const comn::StreamPacket&) override { ++fed; }
    bool start(int, const char*) override { return true; }
    bool stop() override {
        log_.push_back("recorder stop");
        return true;
    }
    void uninit() override {}
    int fed = 0;

  private:
    std::vector<std::string>& log_;
};

std::vector<std::string>* gOrder = nullptr;

long orderCallback(Quillon_Handle, long code, long, long, void*) {
    if (gOrder != nullptr) gOrder->push_back("message " + std::to_string(code));
    return 0;
}

TEST(QuillonPlayer, StreamChangeEndsTheRecordingAfterTheCallbackAndRoutesPackets) {
    Quillon_Init();
    std::vector<std::string> order;
    gOrder = &order;
    auto spy = std::make_unique<SpyRecordFront>(order);
    SpyRecordFront* recorder = spy.get();
    {
        Quillon_OpenParam param{};
        Quillon player(param, 77, std::move(spy));
        ASSERT_EQ(player.init(), 0);
        player.setCallback(orderCallback, nullptr);

        player.postMessage(QUILLON_MSG_STREAM_CHANGED, 640, 0);
        EXPECT_EQ(order, (std::vector<std::string>{"message -998", "recorder stop"}));
        player.postMessage(QUILLON_MSG_RELAY_CONNECTED, 0, 0);
        EXPECT_EQ(order.back(), "message -978");
        EXPECT_EQ(GlobalManager::instance().videoManager().count(), 0u);

        uint8_t bytes[16] = {};
        comn::StreamPacket audio;
        audio.data = bytes;
        audio.size = 16;
        audio.mediaType = comn::kMediaOpus;
        comn::StreamPacket other = audio;
        other.mediaType = 3;
        EXPECT_EQ(player.onPacket(audio, 1), 0);
        EXPECT_EQ(player.onPacket(other, 1), 0);
        // Recorded media goes to the playback client, whose queue was never prepared.
        EXPECT_EQ(player.onPacket(audio, 0), -1);
        EXPECT_EQ(recorder->fed, 2);
        order.clear();
    }
    // Closing the player ends the recording and says goodbye last.
    ASSERT_GE(order.size(), 2u);
    EXPECT_EQ(order.back(), "message -979");
    gOrder = nullptr;
}

TEST(QuillonPlayer, TalkWithoutRelayClientFails) {
    Quillon_OpenParam param{};
    Quillon player(param, 5);
    EXPECT_EQ(player.talk(0, 2, 0, nullptr, 0, 0), QUILLON_ERR_FAILED);
    EXPECT_EQ(player.stop(), QUILLON_ERR_FAILED);
    EXPECT_EQ(player.playLive(), QUILLON_ERR_LIVE);
}

}  // namespace
