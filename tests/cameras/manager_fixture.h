#pragma once

// The camera list manager of a logged-in client against the simulated service. Camera
// answers go straight into this process's kNotificationPushRequestResult notification, through
// `editAnswer_` when a test wants an answer the cameras never give; a test that wants the
// whole way through the push channel calls routeAnswersThroughPush().

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/model/ov_device_info.h"
#include "app/cameras/ov_my_device_manager.h"
#include "app/store/ov_db_tool.h"
#include "app/model/ov_notifications.h"
#include "app/model/ov_user_info.h"
#include "platform/foundation/notifications.h"
#include "sim/service/push_route.h"
#include "tests/service-paths/commands_fixture.h"

namespace camerastest {

using pathstest::kOffline;
using pathstest::kOnline;
using platform::Dict;

// What the callbacks of one manager request did.
struct Calls {
    int successes = 0;
    int failures = 0;
    bool onMainThread = true;
    std::string message;  // the failure's text, or a success's text
    Dict dict;            // a dictionary handed over
    int calls() const { return successes + failures; }
    void note() { onMainThread = onMainThread && platform::isMainThread(); }
};

class ManagerTest : public pathstest::CommandsTest {
  protected:
    void SetUp() override {
        CommandsTest::SetUp();
        service_.model().setPushDelivery([this](const std::string&, const std::string&,
                                                const nlohmann::json& message) {
            nlohmann::json answer = message;
            if (editAnswer_) editAnswer_(answer);
            platform::NotificationCenter::shared().post(kNotificationPushRequestResult, nullptr,
                                                        platform::Value::fromJsonObject(answer));
            return true;
        });
        reloads_ = platform::NotificationCenter::shared().observe(
            kNotificationReloadData, nullptr,
            [this](const platform::Notification&) { ++reloadCount_; });
    }
    void TearDown() override {
        reloads_.remove();
        CommandsTest::TearDown();
    }

    static OVMyDeviceManager& manager() { return OVMyDeviceManager::sharedMyDeviceManager(); }

    // Callbacks that record into `c`.
    template <class... A>
    static std::function<void(A...)> succeeded(Calls& c) {
        return [&c](A...) {
            ++c.successes;
            c.note();
        };
    }
    static OVMyDeviceManager::MessageCallback failedWith(Calls& c) {
        return [&c](const std::string& m) {
            ++c.failures;
            c.message = m;
            c.note();
        };
    }
    static OVMyDeviceManager::MessageCallback textSuccess(Calls& c) {
        return [&c](const std::string& m) {
            ++c.successes;
            c.message = m;
            c.note();
        };
    }
    static OVMyDeviceManager::DictCallback dictSuccess(Calls& c) {
        return [&c](const Dict& d) {
            ++c.successes;
            c.dict = d;
            c.note();
        };
    }
    void waitCalls(const Calls& c) {
        waitFor([&] { return c.calls() > 0; });
    }

    // Fetches the list and waits for its callback.
    Calls fetch() {
        Calls c;
        manager().fetchMyDeviceList(
            succeeded<const std::shared_ptr<OVMyDeviceManager::Devices>&>(c), failedWith(c));
        waitCalls(c);
        return c;
    }

    static std::vector<std::string> sns(const OVMyDeviceManager::Devices& list) {
        std::vector<std::string> out;
        for (const auto& d : list) out.push_back(d->sn().value_or("(none)"));
        return out;
    }
    static std::vector<std::string> listed() { return sns(*manager().data()); }
    // The stored offline copy of the signed-in account, sorted by serial number.
    static std::vector<std::string> stored() {
        auto out = sns(
            OVDBTool::findCamerasListWithUserName(OVUserInfo::sharedUser().signedUpName(), 0, 100)
                .valueOr({}));
        std::sort(out.begin(), out.end());
        return out;
    }

    // Answers the next "/app/getIpcList" with these devices.
    void listAnswers(nlohmann::json devices) {
        sim::ServiceScript s;
        s.editReply = [devices](nlohmann::json& reply) { reply["devices"] = devices; };
        service_.script("/app/getIpcList", s);
    }

    std::function<void(nlohmann::json&)> editAnswer_;
    int reloadCount_ = 0;
    platform::ObserverToken reloads_;
};

}  // namespace camerastest
