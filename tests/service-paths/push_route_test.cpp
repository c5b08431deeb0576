// Camera answers that travel the whole way: the simulated service hands them to the
// simulated push service, which sends them encrypted to the push client the login
// started, which posts them as kNotificationPushRequestResult for the waiting command.

#include <gtest/gtest.h>

#include "tests/service-paths/commands_fixture.h"

namespace pathstest {
namespace {

class PushRouteTest : public CommandsTest {
  protected:
    void SetUp() override {
        CommandsTest::SetUp();
        routeAnswersThroughPush();
    }
};

TEST_F(PushRouteTest, AnswersBeforeAndAfterTheReplyArriveThroughThePushChannel) {
    struct Case {
        const char* name;
        int before;
        int after;
    };
    const Case cases[] = {{"before the reply", 1, 0}, {"after the reply", 0, 1}, {"twice", 1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::CommandScript s;
        s.before = c.before;
        s.after = c.after;
        s.afterDelaySeconds = c.after ? 0.05 : 0;
        service_.model().scriptCommand(s);
        const size_t acksBefore = push_.acks().size();
        CommandOutcome o = command(getInfo(kOnline));
        ASSERT_EQ(o.successes, 1) << o.reply.describe();
        EXPECT_EQ(o.failures, 0);
        EXPECT_EQ(o.reply["value"]["taskid"].text(), lastTaskid());
        EXPECT_EQ(o.reply["value"]["data"]["light"].integerValue(), 1);
        EXPECT_EQ(async().pendingCount(), 0u);
        EXPECT_TRUE(push_.waitFor(
            [&] { return push_.acks().size() == acksBefore + size_t(c.before + c.after); }));
    }
}

}  // namespace
}  // namespace pathstest
