#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/messages/push_engine.h"
#include "app/messages/push_messages.h"
#include "platform/foundation/notifications.h"
#include "sim/push/push_server.h"
#include "tests/push/posted_recorder.h"
#include "tests/support/app_test.h"

using platform::Value;

namespace {

class PushMessagesTest : public platform::testsupport::AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        recorder_.start();
    }

    void TearDown() override {
        push::push_engine_reset_for_testing();
        AppTest::TearDown();
    }

    void deliver(std::string_view text) { push_on_event(2, text.data(), text.size(), nullptr); }

    std::vector<pushtest::Posted> posted() { return recorder_.posted(); }

    pushtest::PostedRecorder recorder_;
};

}  // namespace

TEST_F(PushMessagesTest, StateChangesPostBothNotificationsWithTheWholeMessage) {
    for (int type : {1, 2}) {
        recorder_.clear();
        std::string text = R"({"type":)" + std::to_string(type) + R"(,"sn":"SN1"})";
        deliver(text);
        auto p = posted();
        ASSERT_EQ(p.size(), 2u) << type;
        EXPECT_EQ(p[0].name, kNotificationPushRequestResult);
        EXPECT_EQ(p[1].name, kNotificationRefreshCameraStatus);
        EXPECT_EQ(p[0].object, *Value::fromJson(text));
        EXPECT_EQ(p[1].object, *Value::fromJson(text));
    }
    EXPECT_TRUE(consoleCapture().contains(R"(push received msg : {"type":2,"sn":"SN1"})"));
}

TEST_F(PushMessagesTest, FirmwareResultsReportSuccessOnlyForZero) {
    struct Case {
        std::string errorCode;  // JSON, "" for none
        bool success;
    } cases[] = {
        {"0", true},      {"\"0\"", true},    {"0.0", true},     {"1", false},
        {"-3", false},    {"\"abc\"", false}, {"\"00\"", false}, {"null", false},
        {"false", false}, {"\"\"", false},    {"", false},
    };
    for (const auto& c : cases) {
        recorder_.clear();
        std::string value =
            R"({"command":"firmwareUpgrade","errorMsg":"server text","taskid":"t1")";
        if (!c.errorCode.empty()) value += R"(,"errorCode":)" + c.errorCode;
        value += "}";
        deliver(R"({"type":4,"sn":"CAM9","value":)" + value + "}");
        auto p = posted();
        ASSERT_EQ(p.size(), 2u) << c.errorCode;
        const Value& result = p[1].object;
        EXPECT_EQ(result["sn"].text(), "CAM9");
        EXPECT_EQ(result["command"].text(), "firmwareUpgrade");
        EXPECT_EQ(result["taskid"].text(), "t1");
        EXPECT_FALSE(result.contains("type")) << "only the members of value are copied";
        EXPECT_EQ(result["errorMsg"].text(), c.success ? "摄像机升级成功" : "server text")
            << c.errorCode;
        EXPECT_EQ(isFirmwareSuccess(result["errorCode"]), c.success) << c.errorCode;
    }
}

TEST_F(PushMessagesTest, OnlyTheRequestResultForEverythingElse) {
    struct Case {
        const char* name;
        std::string text;
        Value object;
    } cases[] = {
        {"another command", R"({"type":4,"sn":"A","value":{"command":"getInfo","taskid":"t"}})",
         Value()},
        {"type 3", R"({"type":3,"sn":"A"})", Value()},
        {"no type", R"({"sn":"A","value":{"command":"firmwareUpgrade"}})", Value()},
        {"value is text", R"({"type":4,"sn":"A","value":"firmwareUpgrade"})", Value()},
        {"value is a list", R"({"type":4,"sn":"A","value":[{"command":"firmwareUpgrade"}]})",
         Value()},
        {"not JSON", "not json {", Value::null()},
        {"a JSON list", "[1,2]", Value()},
    };
    for (const auto& c : cases) {
        recorder_.clear();
        deliver(c.text);
        auto p = posted();
        ASSERT_EQ(p.size(), 1u) << c.name;
        EXPECT_EQ(p[0].name, kNotificationPushRequestResult) << c.name;
        Value expected = c.object.isNull() ? Value::null() : *Value::fromJson(c.text);
        EXPECT_EQ(p[0].object, expected) << c.name;
    }
}

TEST_F(PushMessagesTest, SerialNumberTakesItsTextForm) {
    deliver(R"({"type":4,"sn":12345,"value":{"command":"firmwareUpgrade","errorCode":0}})");
    deliver(R"({"type":4,"value":{"command":"firmwareUpgrade","errorCode":0}})");
    auto p = posted();
    ASSERT_EQ(p.size(), 4u);
    EXPECT_EQ(p[1].object["sn"].text(), "12345");
    EXPECT_EQ(p[3].object["sn"].text(), "(null)");
}

TEST_F(PushMessagesTest, TextThatIsNotUtf8IsDroppedWithoutATrace) {
    deliver("{\"type\":1,\"sn\":\"\xC3\x28\"}");
    EXPECT_TRUE(posted().empty());
    EXPECT_FALSE(consoleCapture().contains("push received msg"));
}

TEST_F(PushMessagesTest, ConnectionEventsGoToTheConsole) {
    push_on_event(0, nullptr, 0, nullptr);
    push_on_event(1, nullptr, 0, nullptr);
    push_on_event(7, "x", 1, nullptr);
    EXPECT_EQ(consoleCapture().count("push connected..."), 1u);
    EXPECT_EQ(consoleCapture().count("push disconnected..."), 1u);
    EXPECT_TRUE(posted().empty());
}

// The payload path from record bytes to notifications, with the simulated server's own
// encoder on the other side.
TEST_F(PushMessagesTest, PayloadsNeedTheSixteenByteKey) {
    const std::string key = "k3y-of-16-bytes!";
    std::string payload = sim::PushServer::encryptPayload(R"({"type":1,"sn":"S"})", key);
    auto handle = [&](const std::string& p) {
        push::push_handle_payload(reinterpret_cast<const uint8_t*>(p.data()), p.size());
    };
    push::push_set_callback(push_on_event, nullptr);
    struct Case {
        std::string key;
        std::string payload;
        size_t notifications;
    } cases[] = {
        {key, payload, 2},
        {key.substr(0, 15), payload, 0},
        {key + "x", payload, 0},
        {"", payload, 0},
        {"another-16-bytes", payload, 0},  // garbage: not UTF-8 or a bad pad, almost surely
        {key, "QQ", 0},                    // decodes to nothing
        {key, payload.substr(0, payload.size() - 4), 0},  // not whole blocks
    };
    for (const auto& c : cases) {
        recorder_.clear();
        push::push_set_key(c.key);
        handle(c.payload);
        EXPECT_EQ(posted().size(), c.notifications) << c.key << " " << c.payload.size();
    }
}
