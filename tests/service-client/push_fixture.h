#pragma once

// The service fixture with a simulated push service: a login starts the push client, and
// here it talks to nothing but the simulator.

#include <string>

#include <gtest/gtest.h>

#include "app/messages/push_engine.h"
#include "sim/push/push_server.h"
#include "tests/service-client/service_fixture.h"

namespace servicetest {

class PushClientTest : public ServiceClientTest {
  protected:
    void SetUp() override {
        ServiceClientTest::SetUp();
        ASSERT_TRUE(push_.start());
        push::PushOptions options = push::push_options();
        options.listServer = push_.listBase();
        options.console = [](const std::string&) {};
        push::push_configure(options);
    }

    sim::PushServer push_;
};

}  // namespace servicetest
