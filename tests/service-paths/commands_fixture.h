#pragma once

// Camera commands against the simulated service, whose cameras answer over push: by
// default straight into this process's kNotificationPushRequestResult notification.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/foundation/ov_write_file_tool.h"
#include "app/model/ov_notifications.h"
#include "app/model/ov_user_info.h"
#include "app/service/tl_async_request.h"
#include "platform/foundation/notifications.h"
#include "sim/service/push_route.h"
#include "tests/service-paths/paths_fixture.h"

namespace pathstest {

// What the callbacks of one command did.
struct CommandOutcome {
    int successes = 0;
    int failures = 0;
    bool onMainThread = true;
    bool beforeReturn = false;
    size_t pendingAtCallback = 0;  // commands still in the table when the callback ran
    platform::Dict reply;
    int calls() const { return successes + failures; }
};

class CommandsTest : public PathsTest {
  protected:
    void SetUp() override {
        PathsTest::SetUp();
        service_.model().setPushDelivery([](const std::string&, const std::string&,
                                            const nlohmann::json& message) {
            platform::NotificationCenter::shared().post(kNotificationPushRequestResult, nullptr,
                                                        platform::Value::fromJsonObject(message));
            return true;
        });
        setLimit(std::chrono::milliseconds(3000));
    }
    void TearDown() override {
        service_.model().setPushDelivery(nullptr);
        PathsTest::TearDown();
    }

    // Sends the cameras' answers through the simulated push server, once the push client
    // the login started has bound with the session id.
    void routeAnswersThroughPush() {
        const std::string sid = OVUserInfo::sharedUser().sid();
        ASSERT_TRUE(push_.waitFor(
            [&] {
                for (const auto& b : push_.binds()) {
                    if (b.u == sid + "@60002") return true;
                }
                return false;
            },
            10.0));
        service_.model().setPushDelivery(sim::deliverThrough(push_));
    }

    static TLAsyncRequest& async() { return TLAsyncRequest::sharedTLAsyncRequest(); }
    static void setLimit(std::chrono::milliseconds limit) { async().setAnswerWaitLimit(limit); }

    // Starts a command; `out` fills in as its callbacks run.
    std::shared_ptr<CommandOutcome> start(const platform::Dict& parameters) {
        auto out = std::make_shared<CommandOutcome>();
        auto returned = std::make_shared<bool>(false);
        auto note = [out, returned](const platform::Dict& d) {
            out->onMainThread = out->onMainThread && platform::isMainThread();
            if (!*returned) out->beforeReturn = true;
            out->pendingAtCallback = async().pendingCount();
            out->reply = d;
        };
        async().POST(
            OVMasterServerManager::serviceURL("/app/cmd"), parameters,
            [out, note](const platform::Dict& d) {
                ++out->successes;
                note(d);
            },
            [out, note](const platform::Dict& d) {
                ++out->failures;
                note(d);
            });
        *returned = true;
        return out;
    }
    CommandOutcome command(const platform::Dict& parameters) {
        auto out = start(parameters);
        waitFor([&] { return out->calls() > 0; });
        return *out;
    }
    static platform::Dict getInfo(const std::string& sn) {
        return platform::Dict{{"command", "getInfo"}, {"sn", sn}};
    }

    // The task id of the newest command the service received.
    std::string lastTaskid() {
        auto records = service_.requests("/app/cmd");
        if (records.empty() || !records.back().parad.is_object()) return "";
        return records.back().parad.value("taskid", "");
    }

    // The command records ("type=2") of log.txt, in order.
    static std::vector<std::string> commandRecords() {
        std::vector<std::string> out;
        auto text = OVWriteFileTool::readFile(OVWriteFileTool::logFilePath());
        if (!text) return out;
        size_t pos = 0;
        while (pos < text->size()) {
            size_t end = text->find('\n', pos);
            std::string line = text->substr(pos, end == std::string::npos ? end : end - pos);
            if (line.find("\ttype=2\t") != std::string::npos) out.push_back(line);
            if (end == std::string::npos) break;
            pos = end + 1;
        }
        return out;
    }
};

}  // namespace pathstest
