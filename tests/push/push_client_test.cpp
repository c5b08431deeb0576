/*
 * Drives the push client against a server in the same process and checks what crosses the link,
 * what observers receive and what the console reports. A start hands over a push key and a session
 * id; the run then fetches a server list, connects, sends a BIND, and from there decrypts, posts
 * and acknowledges messages while PINGs keep the link alive. A lost link or failed attempt leads
 * to a wait and a new list fetch, until a stop ends the run. The client's threads write console
 * lines, waits and posts under locks while the test thread polls them. Options and instantSleeps_
 * are set before the start that uses them.
 */
#include <gtest/gtest.h>

#include "app/messages/web_client.h"

#include <netinet/in.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "app/foundation/ov_write_file_tool.h"
#include "app/messages/push_engine.h"
#include "app/messages/push_messages.h"
#include "app/messages/tl_push_service.h"
#include "platform/foundation/notifications.h"
#include "sim/push/push_server.h"
#include "tests/push/posted_recorder.h"
#include "tests/support/app_test.h"
#include "tests/support/closed_port.h"
#include "tests/support/open_descriptors.h"

using nlohmann::json;
using platform::Notification;
using platform::NotificationCenter;
using platform::Value;

namespace {

// Sixteen bytes, the length the client needs: with 15 or 17 it drops the payloads and keeps the
// link.
const std::string kKey = "0123456789abcdef";
const std::string kSid = "sid-42";
// Keep-alive for tests that count PINGs on a link that must stay: every PONG has half a second
// to come back, which a loaded machine under the sanitizers still manages.
constexpr double kQuickKeepAlive = 0.5;

// Collects the text the client hands to its console option. The client adds from its own thread
// while the test searches, hence the lock, which is mutable so that the const lookups can take it.
// Each add stays an entry of its own, so a text split over two adds is not found.
class Lines {
  public:
    void add(const std::string& s) {
        std::lock_guard lock(m_);
        lines_.push_back(s);
    }
    bool contains(const std::string& s) const {
        std::lock_guard lock(m_);
        for (const auto& l : lines_) {
            if (l.find(s) != std::string::npos) return true;
        }
        return false;
    }
    // Counts the entries that contain s, not its occurrences: an entry holding it twice adds 1.
    size_t count(const std::string& s) const {
        std::lock_guard lock(m_);
        size_t n = 0;
        for (const auto& l : lines_) n += l.find(s) != std::string::npos ? 1 : 0;
        return n;
    }

    std::string dump() const {
        std::lock_guard lock(m_);
        std::string out;
        for (const auto& l : lines_) out += "[" + l + "]";
        return out;
    }
    // Compares whole entries, newline included, for texts that also occur inside longer ones, as
    // "server: x\n" does inside "root server: x\n".
    size_t countExact(const std::string& s) const {
        std::lock_guard lock(m_);
        return static_cast<size_t>(std::count(lines_.begin(), lines_.end(), s));
    }

  private:
    mutable std::mutex m_;
    std::vector<std::string> lines_;
};

std::string base64(const std::string& bytes) {
    // EVP_EncodeBlock writes four characters for each started group of three bytes and then a NUL,
    // which is the extra byte here. For 31 bytes the buffer is 4 * 11 + 1 = 45, the call returns
    // 44, and the resize drops the NUL.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(bytes.data()),
                            static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

// EVP_DecodeBlock yields three bytes for each four characters and does not take off the padding,
// so that is done by hand: "QQ==" gives 3 bytes with two '=' at the end, which leaves 1. The text
// has to be well-formed base64.
std::string unbase64(const std::string& text) {
    std::string out(text.size(), '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(text.data()),
                            static_cast<int>(text.size()));
    size_t pad = 0;
    for (size_t i = text.size(); i > 0 && text[i - 1] == '='; --i) ++pad;
    out.resize(static_cast<size_t>(n) - pad);
    return out;
}

// Ties the client to a server of its own and records what it does: text_ holds the console text,
// sleeps_ the waits asked for between attempts, and recorder_ the notifications. A test that needs
// another keep-alive calls configure again before its first start.
class PushClientTest : public platform::testsupport::AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        ASSERT_TRUE(server_.start());
        // Long enough that a PONG is never late on a busy machine; the keep-alive tests
        // shorten it.
        configure(2.0);
        recorder_.start();
    }

    void TearDown() override {
        // The console and sleeper lambdas hold this fixture, so the service is reset before the
        // things they reach are taken down.
        TLPushService::resetForTesting();
        // Lifts the stall that StopWhileFetchingTheList sets before the server is stopped.
        server_.setListStall(false);
        server_.stop();
        recorder_.stop();
        AppTest::TearDown();
    }

    // The first `instantSleeps_` waits return at once; later ones last until a stop, so
    // a link that keeps failing does not spin.
    void configure(double keepAlive, bool defaultSleeper = false) {
        // Builds a fresh set of options, so a second call replaces the first one's keep-alive and
        // sleeper. With defaultSleeper the sleeper stays unset, the engine's own wait is used, and
        // sleeps_ records nothing.
        push::PushOptions o;
        o.listServer = server_.listBase();
        o.keepAliveSeconds = keepAlive;
        o.console = [this](const std::string& t) { text_.add(t); };
        if (!defaultSleeper) {
            o.sleeper = [this](int seconds) {
                size_t n;
                {
                    // The lock covers the record alone. Held through the wait below, which can
                    // last an hour, it would block a test that calls sleeps().
                    std::lock_guard lock(mutex_);
                    sleeps_.push_back(seconds);
                    n = sleeps_.size();
                }
                // With instantSleeps_ at 1 the first wait returns here at once and the second one
                // blocks. The wait ends on a stop, and also on a start under another session.
                if (n > instantSleeps_) push::push_wait_for_stop(3600);
            };
        }
        push::push_configure(o);
    }

    TLPushService& service() { return TLPushService::sharedTLPushService(); }

    // Returns once the server has received a BIND, whether it accepts, refuses or ignores it, so
    // tests with odd bind replies can use it too. Counting from the number before the start keeps
    // an earlier run's BIND from satisfying the wait.
    void startAndBind(const std::string& key = kKey, const std::string& sid = kSid) {
        size_t before = server_.binds().size();
        service().startPushService(key, sid);
        ASSERT_TRUE(server_.waitFor([&] { return server_.binds().size() > before; }, 10));
    }

    // Stops and tells whether every run ended within `limit` seconds.
    bool stopEndsRuns(double limit = 10) {
        service().stopPushService();
        // The wait for idle has no limit of its own, so it runs on another thread and the future
        // is given one. A future from std::async joins its thread when destroyed, so this helper
        // returns after waitUntilIdle has, even when the answer is false.
        auto idle = std::async(std::launch::async, [this] { service().waitUntilIdle(); });
        return idle.wait_for(std::chrono::duration<double>(limit)) == std::future_status::ready;
    }

    std::vector<int> sleeps() {
        std::lock_guard lock(mutex_);
        return sleeps_;
    }

    std::vector<pushtest::Posted> posted() { return recorder_.posted(); }

    size_t postedCount(const std::string& name) {
        size_t n = 0;
        for (const auto& p : posted()) n += p.name == name ? 1 : 0;
        return n;
    }

    // Generous: a 4 MiB message takes many seconds to read under a sanitizer on a busy
    // machine, and the wait ends at the ack anyway.
    bool ackedSoon(const std::string& id) {
        return server_.waitFor(
            [&] {
                auto acks = server_.acks();
                return std::find(acks.begin(), acks.end(), id) != acks.end();
            },
            60);
    }

    sim::PushServer server_;
    Lines text_;
    // The sleeper reads this at each wait without a lock, so tests set it before the start. Zero
    // makes the very first wait block.
    size_t instantSleeps_ = 8;
    std::mutex mutex_;
    std::vector<int> sleeps_;
    pushtest::PostedRecorder recorder_;
};

}  // namespace

TEST_F(PushClientTest, BindsWithTheSessionAndKeepsAQuietLinkAlive) {
    configure(kQuickKeepAlive);
    startAndBind();
    auto bind = server_.binds().at(0);
    EXPECT_EQ(bind.u, "sid-42@60002");
    EXPECT_EQ(bind.length, bind.body.size());
    // Sixteen digits, the first one not zero.
    EXPECT_TRUE(std::regex_match(bind.ts, std::regex("[1-9][0-9]{15}")));
    auto requests = server_.listRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].product, "60002");
    EXPECT_EQ(requests[0].version, "1");

    // The PING after the bind and one per quiet period, each answered: the link stays.
    ASSERT_TRUE(server_.waitFor([&] { return server_.pingCount() >= 6; }, 10));
    EXPECT_EQ(server_.acceptedCount(), 1);
    // The search is case-sensitive, so "send PING package" does not match; "ping 1 pong 0" is the
    // text of a link that ended over a missing answer.
    EXPECT_FALSE(text_.contains("ping "));
    EXPECT_TRUE(text_.contains("send PING package"));
    EXPECT_EQ(consoleCapture().count("push connected..."), 1u);

    ASSERT_TRUE(stopEndsRuns());
    EXPECT_TRUE(server_.waitFor([&] { return server_.openConnections() == 0; }));
    EXPECT_FALSE(consoleCapture().contains("push disconnected..."));

    // The log has to be written out before it is read. The pattern must match the whole file, so a
    // third line, or the two in the other order, fails.
    OVWriteFileTool::waitUntilWritten();
    auto log = OVWriteFileTool::readFile(OVWriteFileTool::logFilePath());
    ASSERT_TRUE(log.has_value());
    EXPECT_TRUE(std::regex_match(*log, std::regex("[0-9]{14}\t\ttype=6\tstatus=1\n"
                                                  "[0-9]{14}\t\ttype=6\tstatus=2\n")))
        << *log;
}

TEST_F(PushClientTest, AnUnansweredPingEndsTheLinkAndItReconnects) {
    // A short keep-alive is fine here because no PONG is expected, and it brings the end of the
    // link sooner.
    configure(0.2);
    server_.setAnswerPings(false);
    startAndBind();
    ASSERT_TRUE(server_.waitFor([&] { return server_.acceptedCount() >= 2; }, 10));
    EXPECT_TRUE(text_.contains("ping 1 pong 0\n"));
    EXPECT_GE(consoleCapture().count("push disconnected..."), 1u);
    EXPECT_EQ(sleeps().at(0), 3);
}

TEST_F(PushClientTest, MessagesAreAckedOnlyAfterEveryObserverReturned) {
    std::vector<size_t> acksSeenByObserver;
    // Declared after the vector its observer writes, so the token is destroyed first. The observer
    // notes the ack count on entry, and {0} below means that it ran once and that no ack had
    // reached the server by then.
    auto slow = NotificationCenter::shared().observe(
        kNotificationPushRequestResult, [&](const Notification&) {
            acksSeenByObserver.push_back(server_.acks().size());
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        });
    startAndBind();
    auto id = server_.pushMessage(kSid, {{"type", 1}, {"sn", "CAM1"}}, kKey);
    ASSERT_TRUE(id.has_value());
    ASSERT_TRUE(ackedSoon(*id));
    EXPECT_EQ(acksSeenByObserver, std::vector<size_t>{0});
    auto p = posted();
    // One message gives two posts, the request result first and the camera status after it.
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].name, kNotificationPushRequestResult);
    EXPECT_EQ(p[0].object["sn"].text(), "CAM1");
    EXPECT_EQ(p[1].name, kNotificationRefreshCameraStatus);

    json firmware = {
        {"type", 4},
        {"sn", "CAM1"},
        {"value", {{"command", "firmwareUpgrade"}, {"errorCode", 0}, {"taskid", "T9"}}}};
    id = server_.pushMessage(kSid, firmware, kKey);
    ASSERT_TRUE(id && ackedSoon(*id));
    p = posted();
    ASSERT_EQ(p.size(), 4u);
    EXPECT_EQ(p[2].object["value"]["taskid"].text(), "T9");
    // For this firmware message the fourth post carries a text for the user beside the serial,
    // while the third still holds the message as it was sent.
    EXPECT_EQ(p[3].object["errorMsg"].text(), "摄像机升级成功");
    EXPECT_EQ(p[3].object["sn"].text(), "CAM1");
}

TEST_F(PushClientTest, MessageAndPongBeforeTheBindResultAreHandled) {
    server_.setBindReply(sim::BindReply::Silent);
    startAndBind();
    ASSERT_TRUE(server_.sendRaw(sim::PushServer::encodePong()));
    auto id = server_.pushMessage(kSid, {{"type", 3}}, kKey);
    ASSERT_TRUE(id && ackedSoon(*id));
    EXPECT_EQ(postedCount(kNotificationPushRequestResult), 1u);
    // The first PING follows the bind result, so none may have gone out yet, although a message
    // was already handled and acknowledged.
    EXPECT_EQ(server_.pingCount(), 0);
    // The result counts as accepted because of its opening "id:60002\nr:0\n"; the extra "more"
    // after it does no harm, as the PING that follows shows.
    ASSERT_TRUE(server_.sendRaw(sim::PushServer::encodeBindResult("id:60002\nr:0\nmore")));
    EXPECT_TRUE(server_.waitFor([&] { return server_.pingCount() >= 1; }));
    EXPECT_EQ(server_.acceptedCount(), 1);
}

TEST_F(PushClientTest, PackagesWrittenOneByteAtATimeReadTheSame) {
    configure(kQuickKeepAlive);
    // The server's packages now arrive in pieces, so the client has to gather a header or body
    // over several reads before it acts on it.
    server_.setSplitWrites(true);
    startAndBind();
    auto id = server_.pushMessage(kSid, {{"type", 2}, {"sn", "S"}}, kKey);
    ASSERT_TRUE(id && ackedSoon(*id));
    EXPECT_EQ(posted().size(), 2u);
    ASSERT_TRUE(server_.waitFor([&] { return server_.pingCount() >= 4; }, 10));
    EXPECT_EQ(server_.acceptedCount(), 1);
}

// ---- packages that end the link ----

struct LinkBreaker {
    // Becomes the suffix of the test's name, so it has to be unique in the suite and made of
    // letters, digits and underscores.
    const char* name;
    std::function<void(sim::PushServer&)> before;  // ahead of the start
    std::function<void(sim::PushServer&)> after;   // once bound
    // A part of the console text that names the reason the link ended.
    std::string text;
};

void PrintTo(const LinkBreaker& b, std::ostream* os) {
    *os << b.name;
}

class PushLinkBreakTest : public PushClientTest,
                          public ::testing::WithParamInterface<LinkBreaker> {};

TEST_P(PushLinkBreakTest, EndsTheLinkWithItsTextAndReconnects) {
    const LinkBreaker& c = GetParam();
    // One free wait lets the client reconnect once, and the next wait blocks. That matters for a
    // cause that persists, such as a refused bind, which would otherwise keep making links.
    instantSleeps_ = 1;
    // Cases pass nullptr for a step they don't need, which makes an empty function; calling that
    // would throw.
    if (c.before) c.before(server_);
    startAndBind();
    if (c.after) c.after(server_);
    ASSERT_TRUE(server_.waitFor([&] { return text_.contains(c.text); }, 10))
        << c.text << " in " << text_.dump();
    ASSERT_TRUE(runUntil([&] { return consoleCapture().contains("push disconnected..."); }));
    ASSERT_TRUE(server_.waitFor([&] { return server_.acceptedCount() >= 2; }, 10));
    EXPECT_EQ(sleeps().at(0), 3);
}

// The four bytes that open a package, both numbers with the high byte first: version 4 and
// operation 1 give 0, 4, 0, 1.
std::vector<uint8_t> rawHeader(uint16_t version, uint16_t op) {
    return {uint8_t(version >> 8), uint8_t(version), uint8_t(op >> 8), uint8_t(op)};
}

// Each case sends something the client must not go on from, and expects its own text. The cases
// made with rawHeader send four bytes and no body, so the client has to decide from the header
// alone.
INSTANTIATE_TEST_SUITE_P(
    Odd, PushLinkBreakTest,
    ::testing::Values(
        LinkBreaker{"version4", nullptr, [](sim::PushServer& s) { s.sendRaw(rawHeader(4, 1)); },
                    "error join response, version: 4, operation: 1\n"},
        LinkBreaker{"serverPing", nullptr, [](sim::PushServer& s) { s.sendRaw(rawHeader(5, 0)); },
                    "unsupported operation: 0\n"},
        LinkBreaker{"serverAck", nullptr, [](sim::PushServer& s) { s.sendRaw(rawHeader(5, 4)); },
                    "unsupported operation: 4\n"},
        LinkBreaker{"operation5", nullptr, [](sim::PushServer& s) { s.sendRaw(rawHeader(5, 5)); },
                    "unsupported operation: 5\n"},
        LinkBreaker{"refusedBind",
                    [](sim::PushServer& s) { s.setBindReply(sim::BindReply::Refuse); }, nullptr,
                    "bind error,recv=id:60002\nr:1 ok=id:60002\nr:0\n"},
        LinkBreaker{"tooLong", nullptr,
                    [](sim::PushServer& s) {
                        // id length 0, records length making the whole 4,194,305 bytes
                        std::vector<uint8_t> b = {0, 5, 0, 3, 0, 0, 0x00, 0x3F, 0xFF, 0xF7};
                        // Just the ten header bytes are sent. They announce 0x3FFFF7 = 4,194,295
                        // bytes of records, which with the header is one byte over 4,194,304, so
                        // the refusal has to come from the stated length and not from data
                        // received.
                        s.sendRaw(b);
                    },
                    "recv toooooo long"},
        LinkBreaker{"closed", nullptr,
                    [](sim::PushServer& s) {
                        // Once the PING after the bind is in, the client only reads.
                        s.waitFor([&] { return s.pingCount() >= 1; });
                        s.dropConnections();
                    },
                    "recv error"},
        LinkBreaker{"reset", nullptr,
                    [](sim::PushServer& s) {
                        // A reset that came earlier could meet the client while it sends its PING
                        // and fail that send instead of the read this case is about.
                        s.waitFor([&] { return s.pingCount() >= 1; });
                        s.resetConnections();
                    },
                    "recv error"}),
    [](const ::testing::TestParamInfo<LinkBreaker>& info) { return std::string(info.param.name); });

TEST_F(PushClientTest, AFailedAckSendEndsTheLink) {
    // One free wait for the reconnect the test looks for; a second failure would block.
    instantSleeps_ = 1;
    // The link is reset while the message is being handled, so the ACK cannot go out.
    auto breaker = NotificationCenter::shared().observe(
        kNotificationPushRequestResult, [&](const Notification&) {
            // Observers run before the ack is sent, so this is the point at which the link can be
            // broken between the two. The pause gives the reset time to reach the client's socket.
            server_.resetConnections();
            server_.waitFor([&] { return server_.openConnections() == 0; });
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        });
    startAndBind();
    ASSERT_TRUE(server_.pushMessage(kSid, {{"type", 3}}, kKey));
    ASSERT_TRUE(server_.waitFor([&] { return server_.acceptedCount() >= 2; }, 10));
    EXPECT_TRUE(text_.contains("send fail")) << text_.dump();
    EXPECT_TRUE(server_.acks().empty());
}

// ---- packages after which the link stays ----

TEST_F(PushClientTest, OddMessagesAreStillAckedAndTheLinkStays) {
    startAndBind();
    const std::string valid = sim::PushServer::encryptPayload(R"({"type":3,"n":1})", kKey);
    // A ciphertext cut by one block ends in a block of JSON text: its last byte is no pad.
    const std::string longText =
        sim::PushServer::encryptPayload(R"({"type":3,"text":"0123456789abcdef"})", kKey);
    std::string cut = unbase64(longText);
    // The JSON is 36 bytes and is padded to 48. Without the last 16 it ends at its 32nd byte, the
    // 'd' of the text, whose value 100 is far above the largest pad of a 16-byte block.
    cut.resize(cut.size() - 16);
    const std::string badPad = base64(cut);
    // 31 bytes is not a multiple of the 16-byte block, so there is nothing to decrypt as a whole.
    const std::string ragged = base64(unbase64(valid).substr(0, 31));

    // Exactly 4,194,304 bytes: the valid record and one of "=" that decodes to nothing.
    const std::string idMax = "max";
    // What is left for the filler: 10 bytes of package header, the id, and two records with 16
    // bytes ahead of each one's text. The ASSERT below checks the sum, so a change to the encoding
    // shows up there and not as a puzzling result.
    size_t fill = 4194304 - 10 - idMax.size() - 16 - valid.size() - 16;
    std::string maxRecords = sim::PushServer::encodeRecord(valid) +
                             sim::PushServer::encodeRecord(std::string(fill, '='));
    ASSERT_EQ(sim::PushServer::encodeMessage(idMax, maxRecords).size(), 4194304u);

    // The cases differ in how far a record gets. One that can't be decoded or decrypted is dropped
    // without a post, one that decrypts to something other than JSON is posted with a null object,
    // and a good record ahead of a broken one is still delivered. The ack goes out in each case.
    struct Case {
        const char* name;
        std::string records;
        size_t results;  // kNotificationPushRequestResult posts expected
        bool nullObject = false;
    } cases[] = {
        {"exactly the size limit", maxRecords, 1},
        {"second record runs past the end",
         sim::PushServer::encodeRecord(valid) + sim::PushServer::encodeRecord(valid).substr(0, 30),
         1},
        {"another key",
         sim::PushServer::encodeRecord(
             sim::PushServer::encryptPayload(R"({"type":3})", "fedcba9876543210")),
         0},
        {"not JSON", sim::PushServer::encodeRecord(sim::PushServer::encryptPayload("hello", kKey)),
         1, true},
        {"bad pad", sim::PushServer::encodeRecord(badPad), 0},
        {"not whole blocks", sim::PushServer::encodeRecord(ragged), 0},
        {"empty decoding", sim::PushServer::encodeRecord("QQ"), 0},
        {"no records", "", 0},
    };
    int n = 0;
    for (const auto& c : cases) {
        // The size case has to use idMax, since its length is part of the sum above. The other
        // seven get "case-0" to "case-6", so that each wait looks for an ack of its own.
        std::string id =
            c.name == std::string("exactly the size limit") ? idMax : "case-" + std::to_string(n++);
        // Posts pile up over the cases, so the number each one adds is compared, not the total.
        size_t before = postedCount(kNotificationPushRequestResult);
        ASSERT_TRUE(server_.sendRaw(sim::PushServer::encodeMessage(id, c.records))) << c.name;
        ASSERT_TRUE(ackedSoon(id)) << c.name;
        EXPECT_EQ(postedCount(kNotificationPushRequestResult) - before, c.results) << c.name;
        if (c.nullObject) {
            EXPECT_TRUE(posted().back().object.isNull()) << c.name;
        }
    }
    EXPECT_EQ(server_.acceptedCount(), 1);
    EXPECT_FALSE(consoleCapture().contains("push disconnected..."));
}

TEST_F(PushClientTest, AKeyThatIsNotSixteenBytesDropsEveryPayloadButKeepsTheLink) {
    // The message is encrypted with the proper key, so the client's own key of 15 or 17 bytes is
    // what makes the payload useless. The ack still arrives, which shows that dropping a payload
    // does not hold up the channel.
    for (const std::string& key : {kKey.substr(0, 15), kKey + "7"}) {
        startAndBind(key, kSid);
        auto id = server_.pushMessage(kSid, {{"type", 1}, {"sn", "S"}}, kKey);
        ASSERT_TRUE(id && ackedSoon(*id));
        EXPECT_TRUE(posted().empty());
        EXPECT_EQ(server_.openConnections(), 1);
        ASSERT_TRUE(stopEndsRuns());
        // The old link has to be gone before the next pass, which expects exactly one open
        // connection.
        server_.waitFor([&] { return server_.openConnections() == 0; });
    }
}

// A start under another session (a sign-in after a session failure) or with another key
// ends the running link at once, as a stop does, and binds again with the new ones: long
// before the old link's next keep-alive, and no BIND under the old id follows.
TEST_F(PushClientTest, AStartWithAnotherSessionOrKeyBindsAgainAtOnce) {
    // The old link would stay quiet all this while: whatever comes, the start made.
    constexpr double kKeepAlive = 60;
    configure(kKeepAlive);
    struct Case {
        std::string what;
        std::string key;
        std::string sid;
    };
    // The second key is sixteen bytes too; another length would have its payloads dropped and the
    // delivery check below would fail.
    const Case cases[] = {
        {"another session id", kKey, "sid-2"},
        {"another push key", "key-number-two!!", kSid},
        {"both", "key-number-two!!", "sid-3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startAndBind(kKey, kSid);
        ASSERT_TRUE(server_.waitFor([&] { return server_.openConnections() == 1; }));
        const size_t before = server_.binds().size();
        const int accepted = server_.acceptedCount();

        service().startPushService(c.key, c.sid);
        // Waits half a keep-alive, 30 of the 60 seconds, so a new link within that time can't be
        // owed to the old one's next PING. One open connection means that the old link has closed
        // as well.
        ASSERT_TRUE(server_.waitFor(
            [&] {
                return server_.binds().size() > before && server_.acceptedCount() > accepted &&
                       server_.openConnections() == 1;
            },
            kKeepAlive / 2))
            << text_.dump();
        // Index before is the first BIND after the second start; one sent under the old id in
        // between would be found here.
        EXPECT_EQ(server_.binds().at(before).u, c.sid + "@60002");
        // The new link carries the new session's messages, under the new key.
        auto id = server_.pushMessage(c.sid, {{"type", 3}, {"sn", c.what}}, c.key);
        ASSERT_TRUE(id && ackedSoon(*id));
        auto last = posted();
        ASSERT_FALSE(last.empty());
        EXPECT_EQ(last.back().object["sn"].text(), c.what);

        // Nothing but the new run was left: after the stop, one BIND came, the new one.
        ASSERT_TRUE(stopEndsRuns());
        EXPECT_TRUE(server_.waitFor([&] { return server_.openConnections() == 0; }));
        EXPECT_EQ(server_.binds().size(), before + 1);
        EXPECT_EQ(server_.acceptedCount(), accepted + 1);
    }
    // Ended as a stop ends a link: no disconnect is reported.
    EXPECT_FALSE(consoleCapture().contains("push disconnected..."));
}

// The server refuses a session it does not know (one the service forgot): the run waits
// before its next attempt, and a start under the new session ends that wait at once.
TEST_F(PushClientTest, AStartWithAnotherSessionEndsTheWaitAfterARefusedBind) {
    // Without free waits the run stays in its first pause until something ends it, so the second
    // BIND below can be put down to the new start.
    instantSleeps_ = 0;
    server_.setSessionCheck([](const std::string& sid) { return sid == "sid-new"; });
    service().startPushService(kKey, "sid-dead");
    // A recorded wait shows that the run is past the refusal and at its pause, the state in which
    // the new start has to reach it.
    ASSERT_TRUE(server_.waitFor([&] { return !server_.binds().empty() && sleeps().size() == 1; }))
        << text_.dump();
    EXPECT_EQ(server_.binds()[0].u, "sid-dead@60002");
    EXPECT_FALSE(server_.binds()[0].bound);
    EXPECT_TRUE(text_.contains("bind error,recv=id:60002\nr:1"));
    // Nothing reaches a session's client over a refused link.
    EXPECT_FALSE(server_.pushMessage("sid-dead", {{"type", 3}}, kKey));

    service().startPushService(kKey, "sid-new");
    ASSERT_TRUE(server_.waitFor([&] { return server_.binds().size() == 2; })) << text_.dump();
    EXPECT_EQ(server_.binds()[1].u, "sid-new@60002");
    EXPECT_TRUE(server_.binds()[1].bound);
    auto id = server_.pushMessage("sid-new", {{"type", 3}}, kKey);
    ASSERT_TRUE(id && ackedSoon(*id));
    EXPECT_EQ(postedCount(kNotificationPushRequestResult), 1u);
    // Still one wait: the new session bound at its first attempt.
    EXPECT_EQ(sleeps().size(), 1u);
}

// A start with the session and key the link bound leaves it alone: the new run waits
// behind it, and the stop ends both.
TEST_F(PushClientTest, AStartWithTheSameSessionAndKeyLeavesTheLinkAlone) {
    configure(kQuickKeepAlive);
    startAndBind();
    service().startPushService(kKey, kSid);
    auto id = server_.pushMessage(kSid, {{"type", 3}}, kKey);
    ASSERT_TRUE(id && ackedSoon(*id));
    // Keep-alives go on over the same link.
    const int pings = server_.pingCount();
    ASSERT_TRUE(server_.waitFor([&] { return server_.pingCount() >= pings + 2; }, 10));
    EXPECT_EQ(server_.acceptedCount(), 1);
    EXPECT_EQ(server_.binds().size(), 1u);

    // The stop ends the running run and drops the one queued behind it.
    ASSERT_TRUE(stopEndsRuns());
    EXPECT_TRUE(server_.waitFor([&] { return server_.openConnections() == 0; }));
    // Had the queued run survived the stop, it would have connected and raised this to 2.
    EXPECT_EQ(server_.acceptedCount(), 1);
}

TEST_F(PushClientTest, LogoutThenLoginKeepsOnlyTheNewRun) {
    configure(kQuickKeepAlive);
    startAndBind(kKey, "user-a");
    service().stopPushService();
    // Follows the stop without waiting for idle, so the old run may still be winding down when the
    // new one is asked for.
    service().startPushService(kKey, "user-b");
    ASSERT_TRUE(server_.waitFor(
        [&] {
            auto b = server_.binds();
            return !b.empty() && b.back().u == "user-b@60002";
        },
        10));
    // Several keep-alive periods later the new link is the only one, and the old run
    // never came back.
    int pings = server_.pingCount();
    ASSERT_TRUE(server_.waitFor([&] { return server_.pingCount() >= pings + 4; }, 10));
    EXPECT_EQ(server_.openConnections(), 1);
    size_t aBinds = 0;
    for (const auto& b : server_.binds()) aBinds += b.u == "user-a@60002" ? 1 : 0;
    EXPECT_EQ(aBinds, 1u);
}

TEST_F(PushClientTest, FailedAttemptsWaitLongerAndFetchTheListAgain) {
    server_.failNextListFetches(3);
    startAndBind();
    // The wait grows by a second with each failure: attempts 1, 2 and 3 fail and wait 3, 4 and 5
    // seconds, and the fourth fetch succeeds.
    EXPECT_EQ(sleeps(), (std::vector<int>{3, 4, 5}));
    EXPECT_EQ(server_.listFetchCount(), 4);
    // Reads 1 and not 4, because the count starts over once a link is made. That is why the loss
    // below waits 3 seconds again.
    EXPECT_EQ(push::push_attempts(), 1);

    // After a link was made and lost the first wait is 3 seconds again.
    server_.dropConnections();
    ASSERT_TRUE(server_.waitFor([&] { return server_.acceptedCount() >= 2; }, 10));
    EXPECT_EQ(sleeps(), (std::vector<int>{3, 4, 5, 3}));
    EXPECT_EQ(server_.listFetchCount(), 5);
}

TEST_F(PushClientTest, ConnectFailuresAreCountedAndEachAttemptFetchesTheList) {
    // Three free waits allow four attempts. The fourth wait blocks, so the totals below stand
    // still while they are checked.
    instantSleeps_ = 3;
    platform::testsupport::ClosedPort closed;
    uint16_t port = closed.port();
    server_.setListBody("127.0.0.1:" + std::to_string(port) +
                        "\n127.0.0.1:" + std::to_string(port) + "\n\n");
    service().startPushService(kKey, kSid);
    ASSERT_TRUE(server_.waitFor([&] { return sleeps().size() >= 4; }, 10));
    // The list names the address twice, but each attempt tries to connect once, as the four
    // failures for four fetches show. Error 111 is a refused connection on Linux.
    EXPECT_EQ(sleeps(), (std::vector<int>{3, 4, 5, 6}));
    EXPECT_EQ(server_.listFetchCount(), 4);
    EXPECT_EQ(text_.count("|||||||||||connect fail errno=111 \n"), 4u);
    EXPECT_TRUE(text_.contains("||||||||||| Push Channel connect....  [4 times]"));
    // Needs the exact count: the "root server: " entry for the same address contains this text as
    // well, so counting by content would give 8.
    EXPECT_EQ(text_.countExact("server: 127.0.0.1:" + std::to_string(port) + "\n"), 4u);
    EXPECT_EQ(text_.countExact("server: \n"), 4u);
    EXPECT_EQ(text_.countExact("root server: 127.0.0.1:" + std::to_string(port) + "\n"), 4u);
    EXPECT_FALSE(consoleCapture().contains("push connected..."));
    EXPECT_FALSE(consoleCapture().contains("push disconnected..."));
}

// A list is a few lines: one far larger is refused before it is held, like a failed fetch,
// and the next attempt fetches it again.
TEST_F(PushClientTest, AListOverItsSizeLimitIsRefusedAndFetchedAgain) {
    instantSleeps_ = 1;  // the second wait lasts until the stop
    const std::string entry = "127.0.0.1:" + std::to_string(server_.port());
    // The first line is a usable entry, so a client that cut the body at the limit and used the
    // start of it would connect. No link and no "server: " text for that entry show that the body
    // was refused as a whole.
    server_.setListBody(entry + "\n" + std::string(push::kWebClientMaxBody, '#'));
    service().startPushService(kKey, kSid);
    ASSERT_TRUE(server_.waitFor([&] { return sleeps().size() >= 2; }, 10));
    EXPECT_EQ(server_.listFetchCount(), 2);
    EXPECT_FALSE(text_.contains("server: " + entry + "\n"));
    EXPECT_EQ(server_.acceptedCount(), 0);
}

TEST_F(PushClientTest, AnEmptyListGivesAnEntryThatCannotConnect) {
    instantSleeps_ = 0;
    server_.setListBody("");
    service().startPushService(kKey, kSid);
    ASSERT_TRUE(server_.waitFor([&] { return !sleeps().empty(); }, 10));
    EXPECT_TRUE(text_.contains("root server: \n"));
    // Error 22 is an invalid argument on Linux: the empty entry fails as an address, before a
    // server could refuse it.
    EXPECT_TRUE(text_.contains("connect fail errno=22"));
    EXPECT_EQ(server_.acceptedCount(), 0);
}

// ---- stop ----

TEST_F(PushClientTest, StopWhileQuietEndsTheLinkWithoutADisconnectReport) {
    // With an hour between keep-alives the link stays quiet, so the stop itself has to wake the
    // run within the limit of stopEndsRuns.
    configure(3600);
    startAndBind();
    ASSERT_TRUE(stopEndsRuns());
    EXPECT_TRUE(server_.waitFor([&] { return server_.openConnections() == 0; }));
    EXPECT_FALSE(consoleCapture().contains("push disconnected..."));
    EXPECT_EQ(server_.acceptedCount(), 1);
}

TEST_F(PushClientTest, StopWhileConnectingToABlackHole) {
    sim::BlackHole hole;
    ASSERT_TRUE(hole.ok());
    configure(3600);
    server_.setListBody("127.0.0.1:" + std::to_string(hole.port()));
    service().startPushService(kKey, kSid);
    // The text shows that the attempt has begun, so the stop arrives during it and not before the
    // run got going.
    ASSERT_TRUE(server_.waitFor([&] { return text_.contains("Push Channel connect"); }, 10));
    ASSERT_TRUE(stopEndsRuns());
    EXPECT_FALSE(consoleCapture().contains("push connected..."));
}

TEST_F(PushClientTest, StopWhileFetchingTheList) {
    configure(3600);
    // The request is counted but its answer is held back, which keeps the run inside the fetch
    // when the stop comes.
    server_.setListStall(true);
    service().startPushService(kKey, kSid);
    ASSERT_TRUE(server_.waitFor([&] { return server_.listFetchCount() == 1; }, 10));
    ASSERT_TRUE(stopEndsRuns());
    EXPECT_EQ(server_.acceptedCount(), 0);
}

TEST_F(PushClientTest, StopDuringTheWaitBetweenAttempts) {
    // Uses the engine's own wait in place of the test's sleeper, which is the part a stop has to
    // cut short here.
    configure(3600, /*defaultSleeper=*/true);
    server_.failNextListFetches(-1);
    service().startPushService(kKey, kSid);
    ASSERT_TRUE(server_.waitFor([&] { return server_.listFetchCount() == 1; }, 10));
    ASSERT_TRUE(stopEndsRuns());
    // The stop must end the run and not merely its wait, or a second fetch would follow.
    EXPECT_EQ(server_.listFetchCount(), 1);
}

TEST_F(PushClientTest, HundredReconnectsLeaveNothingOpen) {
    // Well over the hundred waits that the dropped links cause, so none of them blocks.
    instantSleeps_ = 1000;
    // Taken with the server already running, so its own descriptors are part of the baseline and
    // don't count as left open.
    const auto fdsBefore = platform::testsupport::openDescriptors();
    server_.dropNextAfterBind(100);
    service().startPushService(kKey, kSid);
    ASSERT_TRUE(server_.waitFor([&] { return server_.acceptedCount() >= 101; }, 60));
    ASSERT_TRUE(server_.waitFor([&] { return server_.pingCount() >= 1; }, 10));
    ASSERT_TRUE(stopEndsRuns());
    ASSERT_TRUE(server_.waitFor([&] { return server_.openConnections() == 0; }));
    // A hundred links dropped after their bind and one that stayed.
    EXPECT_EQ(server_.acceptedCount(), 101);
    // The in-process list server closes its side of the last fetch on its own thread; a leak
    // stays open, a late close does not.
    EXPECT_TRUE(
        server_.waitFor([&] { return platform::testsupport::openedSince(fdsBefore).empty(); }, 5))
        << "still open: " << platform::testsupport::openedSince(fdsBefore);
}
