// The real wait: a command the camera never answers fails after 15 seconds.

#include <chrono>
#include <regex>

#include <gtest/gtest.h>

#include "tests/service-paths/commands_fixture.h"

namespace pathstest {
namespace {

TEST_F(CommandsTest, AnUnansweredCommandFailsAfterFifteenSeconds) {
    platform::mainQueue().setClock(std::make_shared<platform::RealClock>());
    setLimit(TLAsyncRequest::kAnswerWaitLimit);
    sim::CommandScript silent;
    silent.after = 0;
    service_.model().scriptCommand(silent);

    const auto begun = std::chrono::steady_clock::now();
    auto out = start(getInfo(kOnline));
    ASSERT_TRUE(runUntil([&] { return out->calls() > 0; }, 40.0));
    const double waited =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    EXPECT_EQ(out->failures, 1);
    EXPECT_EQ(out->reply["errorCode"].integerValue(), -1009);
    EXPECT_GE(waited, 15.0);

    auto records = commandRecords();
    ASSERT_EQ(records.size(), 1u);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(records[0], m, std::regex("t1=([0-9]+)\tt2=([0-9]+)")));
    EXPECT_GE(std::stod(m[2]) - std::stod(m[1]), 15000.0);
}

}  // namespace
}  // namespace pathstest
