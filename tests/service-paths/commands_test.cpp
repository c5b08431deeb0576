// Camera commands whose answers come back over push: the request on the wire, every way
// the answer can come (or not), the task-id table and the log record.

#include <regex>

#include <gtest/gtest.h>

#include "app/model/ov_notifications.h"
#include "app/service/ov_request_envelope.h"
#include "tests/support/answer_gate.h"
#include "tests/service-paths/commands_fixture.h"

namespace pathstest {
namespace {

using nlohmann::json;
using platform::Dict;
using platform::Value;
using std::chrono::milliseconds;

// Checks a command on the wire: headers, cookie, envelope and parameters, and that the task id
// sent is the one the answer carries back. The "taskid" passed in by the caller is there to show
// that it gets replaced.
TEST_F(CommandsTest, CommandGoesOutAsParadOnlyWithTheSessionCookie) {
    // The reply is held while the running request is looked at, however slow the machine.
    auto gate = testsupport::AnswerGate::make();
    gate->hold();
    sim::ServiceScript held;
    held.beforeAnswer = [gate] { gate->pass(); };
    service_.script("/app/cmd", held);
    auto out = start(Dict{{"command", "getInfo"}, {"sn", kOnline}, {"taskid", "mine"}});
    ASSERT_TRUE(service_.waitForRequests("/app/cmd", 1, 30));
    // Taken while the gate still holds the reply. Once the gate opens, the operation could finish
    // and leave the queue before it was looked at.
    auto running = async().operationQueue().operations();
    gate->letGo();
    ASSERT_EQ(running.size(), 1u);
    EXPECT_EQ(running[0]->request().timeoutSeconds, 10.0);
    waitFor([&] { return out->calls() > 0; });

    sim::ServiceRequestRecord r = onlyRequest("/app/cmd");
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.header("Authorization"), "Ysuqw: gyaaYfhna");
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    EXPECT_EQ(r.cookieHeader, OVRequestEnvelope::sessionCookie(true));
    EXPECT_EQ(r.cookie("sid"), OVUserInfo::sharedUser().sid());
    ASSERT_TRUE(r.envelope.is_object());
    // The single key is "parad". Requests sent through the path methods carry a "from" beside it.
    EXPECT_EQ(r.envelope.size(), 1u) << r.body;  // no "from"
    // Equality with dump() means the body is compact JSON, without extra spaces or line breaks.
    EXPECT_EQ(r.body, r.envelope.dump());
    const std::string taskid = r.parad.value("taskid", "");
    EXPECT_NE(taskid, "mine");
    EXPECT_TRUE(std::regex_match(taskid, std::regex("^[0-9A-F-]{36}$"))) << taskid;
    // The three are "command", "sn" and the generated "taskid".
    EXPECT_EQ(r.parad.size(), 3u);

    ASSERT_EQ(out->successes, 1);
    EXPECT_EQ(out->reply["value"]["taskid"].text(), taskid);
    EXPECT_EQ(out->reply["value"]["data"]["sound"].integerValue(), 60);
    EXPECT_EQ(async().pendingCount(), 0u);
}

// Every way a command can end: the callback, what it gets, the table and the log.
TEST_F(CommandsTest, EachOutcomeEndsInOneCallbackWithAnEmptyTable) {
    // Names the three sources of what the callback gets: the camera's pushed answer, the service's
    // direct reply, or the client's own time-out. The switch below checks a different shape for
    // each.
    enum class Gets { PushAnswer, Reply, Timeout };
    struct Case {
        const char* name;
        sim::CommandScript script;
        const char* sn;
        milliseconds limit;
        Gets gets;
        int64_t code;  // the "errorCode" of what the callback gets (the answer's in "value")
        bool logged;
    };
    // "before" and "after" count the answers the camera sends ahead of and behind the service's
    // reply. So script(1, 1) answers twice, and the command must still end in one callback.
    auto script = [](int before, int after, double delay = 0) {
        sim::CommandScript s;
        s.before = before;
        s.after = after;
        s.afterDelaySeconds = delay;
        return s;
    };
    // A reply without an errorCode must be treated like an accepted command: the client goes on
    // waiting, and either the pushed answer or the time-out ends it.
    sim::CommandScript noCode = script(0, 1, 0.05);
    noCode.replyWithoutErrorCode = true;
    sim::CommandScript noCodeNoAnswer = script(0, 0);
    noCodeNoAnswer.replyWithoutErrorCode = true;
    sim::CommandScript cameraRefuses = script(0, 1);
    cameraRefuses.answerErrorCode = 5;
    sim::CommandScript serviceRefuses;
    serviceRefuses.refuse = 409;
    // Cases that expect an answer get 3000 ms so that a slow machine does not time out. Cases that
    // expect none wait only 80 ms, which keeps the test quick.
    const milliseconds answered(3000), short_(80);

    const Case cases[] = {
        {"answer after the reply", script(0, 1, 0.05), kOnline, answered, Gets::PushAnswer, 0,
         true},
        {"answer before the reply", script(1, 0), kOnline, answered, Gets::PushAnswer, 0, true},
        {"answered before and after", script(1, 1), kOnline, answered, Gets::PushAnswer, 0, true},
        {"answered twice after", script(0, 2, 0.05), kOnline, answered, Gets::PushAnswer, 0, true},
        {"reply without errorCode waits", noCode, kOnline, answered, Gets::PushAnswer, 0, true},
        {"reply without errorCode, no answer", noCodeNoAnswer, kOnline, short_, Gets::Timeout,
         -1009, true},
        {"never answered", script(0, 0), kOnline, short_, Gets::Timeout, -1009, true},
        {"the camera's own refusal", cameraRefuses, kOnline, answered, Gets::PushAnswer, 5, true},
        {"the service refuses", serviceRefuses, kOnline, short_, Gets::Reply, 409, false},
        {"the camera is offline", script(0, 1), kOffline, short_, Gets::Reply, 441, false},
    };
    // The cases run in one login and share the task table and the log file, so an entry left
    // behind by one case would show up in the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setLimit(c.limit);
        service_.model().scriptCommand(c.script);
        // The log keeps growing from case to case, so only the difference in record count says
        // what this command wrote.
        const size_t recordsBefore = commandRecords().size();
        CommandOutcome o = command(getInfo(c.sn));
        const std::string taskid = lastTaskid();

        EXPECT_EQ(o.calls(), 1);
        EXPECT_TRUE(o.onMainThread);
        EXPECT_FALSE(o.beforeReturn);
        // The entry must already be gone when the callback runs, not just afterwards, so a
        // callback that starts another command finds a clean table.
        EXPECT_EQ(o.pendingAtCallback, 0u);
        EXPECT_EQ(async().pendingCount(), 0u);
        switch (c.gets) {
            case Gets::PushAnswer:
                EXPECT_EQ(o.successes, 1);
                EXPECT_EQ(o.reply["type"].integerValue(), 4);
                EXPECT_EQ(o.reply["sn"].text(), c.sn);
                EXPECT_EQ(o.reply["value"]["taskid"].text(), taskid);
                // A camera's refusal still arrives through the success callback. Code 5 sits
                // inside "value", and the caller has to look there for it.
                EXPECT_EQ(o.reply["value"]["errorCode"].integerValue(), c.code);
                break;
            case Gets::Reply:
                // A refusal by the service, such as 409 or 441, also counts as a success, but its
                // errorCode is at the top level and there is no "value". No log record is expected
                // for it.
                EXPECT_EQ(o.successes, 1);
                EXPECT_EQ(o.reply["errorCode"].integerValue(), c.code);
                EXPECT_FALSE(o.reply.contains("value"));
                break;
            case Gets::Timeout:
                // A time-out is the one ending in this table that uses the failure callback. The
                // whole dictionary is compared, so an extra key would fail the test.
                EXPECT_EQ(o.failures, 1);
                EXPECT_EQ(o.reply, (Dict{{"errorCode", -1009}, {"errorMsg", "网络超时！"}}));
                break;
        }
        auto records = commandRecords();
        ASSERT_EQ(records.size() - recordsBefore, c.logged ? 1u : 0u);
        if (c.logged) {
            std::smatch m;
            const std::string& line = records.back();
            // The groups are shifted by one against the names in the log: m[1] is the task id,
            // m[2] is t1, m[3] is t2 and m[4] is t3.
            ASSERT_TRUE(std::regex_match(
                line, m,
                std::regex("^[0-9]{14}\t\ttype=2\ttaskid=([0-9A-F-]{36})\tt1=([0-9]+)\tt2=([0-9]+)"
                           "\tt3=([0-9]+)$")))
                << line;
            EXPECT_EQ(m[1], taskid);
            EXPECT_EQ(m[3], m[4]);
            // t2 equals t3 and is not earlier than t1. The 13-digit numbers would not fit a 32-bit
            // integer, while a double holds them exactly.
            EXPECT_GE(std::stod(m[3]), std::stod(m[2]));
            EXPECT_EQ(m[2].length(), 13u);
        }
    }
}

// Replies that cannot be used must end in the failure callback with exactly an errorCode and an
// errorMsg. The code must differ from 0 and from -1009, so callers can tell a failed request from
// a camera that did not answer.
TEST_F(CommandsTest, AFailedRequestReportsThePlatformError) {
    struct Case {
        const char* name;
        sim::ServiceScript script;
    };
    sim::ServiceScript status;
    status.httpStatus = 500;
    sim::ServiceScript notJson;
    notJson.body = "<html>busy</html>";
    // Only the declared content type is changed here; the body stays at the script's default.
    sim::ServiceScript json;
    json.contentType = "application/json";
    sim::ServiceScript array;
    array.body = "[1]";
    const Case cases[] = {{"bad status", status},
                          {"not JSON", notJson},
                          {"declared JSON", json},
                          {"not an object", array}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service_.script("/app/cmd", c.script);
        const size_t recordsBefore = commandRecords().size();
        CommandOutcome o = command(getInfo(kOnline));
        EXPECT_EQ(o.failures, 1);
        EXPECT_EQ(o.successes, 0);
        EXPECT_NE(o.reply["errorCode"].integerValue(), 0);
        EXPECT_NE(o.reply["errorCode"].integerValue(), -1009);
        EXPECT_TRUE(o.reply["errorMsg"].isText());
        EXPECT_EQ(o.reply.size(), 2u);
        EXPECT_EQ(async().pendingCount(), 0u);
        // A failed request writes one log record, as answered and timed-out commands do, whereas a
        // refusal by the service writes none.
        EXPECT_EQ(commandRecords().size() - recordsBefore, 1u);
    }
    // A reply over the size limit is refused unread and told as the service's unknown error.
    sim::ServiceScript huge;
    // 400 shifted left by 20 is 419430400 bytes, or 400 MiB.
    huge.streamedBytes = 400ull << 20;
    service_.script("/app/cmd", huge);
    CommandOutcome refused = command(getInfo(kOnline));
    EXPECT_EQ(refused.failures, 1);
    EXPECT_EQ(refused.reply["errorCode"].integerValue(), -109999);
    EXPECT_EQ(refused.reply["errorMsg"].text(), "服务器未知错误");
    EXPECT_EQ(async().pendingCount(), 0u);

    // Only the service's address is replaced, after the login has been done, so the connection
    // refusal hits the command itself.
    configure([](AppConfiguration& c) { c.serviceBaseURL = closedBaseURL(); });
    CommandOutcome down = command(getInfo(kOnline));
    EXPECT_EQ(down.reply["errorCode"].integerValue(), -1004);
    // The phone's words, never the library's.
    EXPECT_EQ(down.reply["errorMsg"].text(), "未能连接到服务器。");
    EXPECT_EQ(async().pendingCount(), 0u);
}

// Two commands wait at once and are answered in reverse order. The task id alone must match each
// answer to its command, since both go to the same camera.
TEST_F(CommandsTest, TwoCommandsAnsweredInReverseOrderEachGetTheirOwn) {
    // The first command's answer is held until the second's has arrived, however slow
    // the machine.
    auto gate = testsupport::AnswerGate::make();
    gate->hold();
    sim::CommandScript late;
    late.beforeAnswers = [gate] { gate->pass(); };
    sim::CommandScript early;
    early.afterDelaySeconds = 0.02;
    // Scripts are queued in the order the commands will be sent: the first command gets the held
    // answer and the second gets the quick one.
    service_.model().scriptCommand(late);
    service_.model().scriptCommand(early);

    std::vector<std::string> order;
    auto first = start(getInfo(kOnline));
    // The first request must have reached the service before its task id is read and before the
    // second is sent. Otherwise lastTaskid() could find nothing, and the two commands could swap
    // scripts.
    ASSERT_TRUE(service_.waitForRequests("/app/cmd", 1, 30));
    const std::string firstTaskid = lastTaskid();
    auto second =
        start(Dict{{"command", "setDevice"}, {"sn", kOnline}, {"key", "light"}, {"value", 0}});
    ASSERT_TRUE(service_.waitForRequests("/app/cmd", 2, 30));
    const std::string secondTaskid = lastTaskid();
    ASSERT_NE(firstTaskid, secondTaskid);
    // The second command has to finish while the first is still held; only then is the gate
    // opened.
    ASSERT_TRUE(runUntil([&] { return second->calls() > 0; }));
    gate->letGo();
    // The condition doubles as a recorder. On its first run the second command has already been
    // called, so "second" goes in; "first" follows once that callback has come, and the check on
    // back() stops later polls from adding it again.
    ASSERT_TRUE(runUntil([&] {
        if (second->calls() && order.empty()) order.push_back("second");
        if (first->calls() && (order.empty() || order.back() != "first")) order.push_back("first");
        return first->calls() && second->calls();
    }));
    settle();
    EXPECT_EQ(order, (std::vector<std::string>{"second", "first"}));
    ASSERT_EQ(first->successes, 1);
    ASSERT_EQ(second->successes, 1);
    EXPECT_EQ(first->reply["value"]["taskid"].text(), firstTaskid);
    EXPECT_EQ(first->reply["value"]["command"].text(), "getInfo");
    EXPECT_EQ(second->reply["value"]["taskid"].text(), secondTaskid);
    EXPECT_EQ(second->reply["value"]["command"].text(), "setDevice");
    EXPECT_EQ(async().pendingCount(), 0u);
    // The value 0 has to arrive as a real setting and not be dropped as if it were absent.
    EXPECT_EQ(service_.model().cameraSettings(kOnline)["light"], 0);
}

TEST_F(CommandsTest, OnlyAnswersForAWaitingTaskidAreFiled) {
    // The command must still be waiting while the messages below come, however slowly
    // this thread gets its turns.
    setLimit(milliseconds(3000));
    // With no answer scripted, the command stays in the table until its limit runs out, which
    // leaves time to post messages by hand.
    sim::CommandScript silent;
    silent.after = 0;
    service_.model().scriptCommand(silent);
    auto out = start(getInfo(kOnline));
    ASSERT_TRUE(service_.waitForRequests("/app/cmd", 1, 30));
    const std::string taskid = lastTaskid();
    EXPECT_EQ(async().pendingCount(), 1u);

    // Messages that answer no waiting command change nothing.
    auto& center = platform::NotificationCenter::shared();
    // The messages cover a missing "value", a null task id, a numeric one, a "value" that is text,
    // a well-formed id nobody waits for, and a null message. The handler must cope with each shape
    // without touching the waiting entry.
    for (const Value& message :
         {Value{{"type", 1}, {"sn", kOnline}}, Value{{"value", Value{{"taskid", nullptr}}}},
          Value{{"value", Value{{"taskid", 12}}}}, Value{{"value", "text"}},
          Value{{"value", Value{{"taskid", "F0F0F0F0-0000-0000-0000-000000000000"}}}},
          Value::null()}) {
        center.post(kNotificationPushRequestResult, nullptr, message);
    }
    EXPECT_EQ(async().pendingCount(), 1u);
    // With nothing filed for it, the command runs into the 3000 ms limit and fails with -1009. Had
    // one of the messages been taken as its answer, it would have succeeded instead.
    waitFor([&] { return out->calls() > 0; });
    EXPECT_EQ(out->failures, 1);
    EXPECT_EQ(out->reply["errorCode"].integerValue(), -1009);

    // An answer after the end reaches nobody and is not kept.
    center.post(kNotificationPushRequestResult, nullptr,
                Value{{"value", Value{{"taskid", taskid}}}});
    // Gives a wrongly delivered second callback time to show up before the count is checked.
    settle();
    EXPECT_EQ(out->calls(), 1);
    EXPECT_EQ(async().pendingCount(), 0u);
}

}  // namespace
}  // namespace pathstest
