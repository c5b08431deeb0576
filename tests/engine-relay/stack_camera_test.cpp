// The simulated stack's camera as the relay client sees it: a resolution set by the camera
// command of the service changes the picture size (and code) the relay streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/relay/ISCMSubscriberClient.h"
#include "relay_support.h"
#include "sim/stack/sim_stack.h"

using namespace relaytest;

namespace {

constexpr int kWait = 8000;

TEST(StackCameraTest, ResolutionSetByCommandChangesTheStreamedPicture) {
    sim::SimStack::Options options;
    options.relay.resolutionCode = 1;  // a camera that reports its codes
    sim::SimStack stack(options);
    std::string error;
    ASSERT_TRUE(stack.start(&error)) << error;
    relay_set_config(fastConfig(stack.relay()));
    FakePlayer player;
    auto client = std::make_unique<ISCMSubscriberClient>(openParam(stack.relay()), &player);
    ASSERT_TRUE(client->playLive());

    // The stream changes the player hears, as (width, resolution code).
    auto changes = [&] {
        std::vector<std::pair<long, long>> out;
        for (const Message& m : player.messages()) {
            if (m.code == QUILLON_MSG_STREAM_CHANGED) out.emplace_back(m.value1, m.value2);
        }
        return out;
    };
    std::vector<std::pair<long, long>> expected{{320, 1}};
    ASSERT_TRUE(eventually([&] { return changes() == expected; }, kWait));

    const struct {
        int resolution;
        std::pair<long, long> change;
    } cases[] = {{1, {160, 2}}, {3, {320, 3}}, {0, {320, 1}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.resolution);
        sim::CameraModel::Later later;
        const auto answer = stack.service().model().answer(
            "/app/cmd",
            {{"command", "setDevice"},
             {"sn", stack.options().relay.serial},
             {"key", "resolution"},
             {"value", c.resolution}},
            sim::CameraModel::Caller{stack.options().qid, "", ""}, later);
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->value("errorCode", -1), 0);
        expected.push_back(c.change);
        EXPECT_TRUE(eventually([&] { return changes() == expected; }, kWait));
    }
    client.reset();
}

}  // namespace
