#pragma once

// A logged-in client against the simulated service, whose account holds two cameras
// (one online, one offline) and a public camera of another account; the login's push
// client binds to a simulated push service. Helpers run one path operation and note what
// its callbacks did.

#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/messages/push_engine.h"
#include "app/service/ov_master_server_manager.h"
#include "app/model/ov_user_info.h"
#include "platform/foundation/runloop.h"
#include "platform/foundation/value.h"
#include "sim/push/push_server.h"
#include "tests/service-client/push_fixture.h"

namespace pathstest {

inline constexpr const char* kOnline = "OKV0001ONLINE";
inline constexpr const char* kOffline = "OKV0002OFFLINE";
inline constexpr const char* kPublic = "OKV0100PUBLIC";

using DictCb = std::function<void(const platform::Dict&)>;

class PathsTest : public servicetest::PushClientTest {
  protected:
    void SetUp() override {
        PushClientTest::SetUp();
        if (HasFatalFailure()) return;
        loginFully();
        qid_ = OVUserInfo::sharedUser().qid();
        service_.addCamera(qid_, {{"sn", kOnline}, {"title", "客厅"}, {"state", 1}, {"role", 0}});
        service_.addCamera(qid_, {{"sn", kOffline}, {"title", "门口"}, {"state", 0}, {"role", 0}});
        service_.addCamera("someone-else", {{"sn", kPublic},
                                            {"title", "海边"},
                                            {"state", 1},
                                            {"public", 1},
                                            {"titlePub", "海边日落"}});
        service_.clearRequests();
    }

    // Runs `call` with a success and a failure callback that record into an outcome and
    // waits until one of them ran (and a little longer, so a second call would be seen).
    // `toDict` turns a typed result into a dictionary the outcome keeps.
    template <class R>
    servicetest::Outcome run(const std::function<void(std::function<void(const R&)>, DictCb)>& call,
                             std::function<platform::Dict(const R&)> toDict = {}) {
        auto out = std::make_shared<servicetest::Outcome>();
        auto returned = std::make_shared<bool>(false);
        auto [good, bad] = recorders(out, returned);
        call(
            [good = good, toDict](const R& r) {
                if constexpr (std::is_same_v<R, platform::Dict>) {
                    good(r);
                } else {
                    good(toDict ? toDict(r) : platform::Dict::dict());
                }
            },
            bad);
        *returned = true;
        waitFor([&] { return out->calls() > 0; });
        return *out;
    }

    servicetest::Outcome runDict(const std::function<void(DictCb, DictCb)>& call) {
        return run<platform::Dict>(call);
    }

    // The one request of `path` the service saw.
    sim::ServiceRequestRecord onlyRequest(const std::string& path) {
        auto records = service_.requests(path);
        EXPECT_EQ(records.size(), 1u) << path;
        return records.empty() ? sim::ServiceRequestRecord{} : records.back();
    }

    static OVMasterServerManager& master() { return OVMasterServerManager::sharedMaster(); }

    std::string qid_;
};

}  // namespace pathstest
