#pragma once

// A benchmark's app, fresh in its own home, pointed at a simulated user centre and service
// and logged in there.

#include <filesystem>

#include "app/model/ov_user_info.h"
#include "app/service/app_configuration.h"
#include "app/service/ov_master_server_manager.h"
#include "bench/support/app_home.h"
#include "platform/foundation/runloop.h"
#include "sim/service/service_server.h"
#include "sim/usercentre/usercentre_server.h"

namespace benchsupport {

// Starts both servers, points the app at them (with the service's time-out when given) and
// logs in; false when any of it fails.
inline bool signInAtSims(sim::UserCentreServer& uc, sim::ServiceServer& service,
                         const std::filesystem::path& home, double serviceTimeout = 0) {
    startAppIn(home);
    if (!uc.start() || !service.start()) return false;
    sim::UCAccountRecord account;
    account.account = "13800138000";
    account.password = "secret123";
    uc.addAccount(account);
    AppConfiguration config = AppConfiguration::current();
    config.userCentreURL = uc.httpsURL();
    config.caFile = sim::ServiceServer::caFile();
    config.serviceBaseURL = service.baseURL();
    if (serviceTimeout > 0) config.serviceTimeout = serviceTimeout;
    AppConfiguration::set(config);
    bool done = false;
    OVMasterServerManager::sharedMaster().loginWithUsername(
        account.account, account.password, [&](const platform::Dict&) { done = true; },
        [&](const platform::Dict&) { done = true; });
    platform::mainQueue().runUntil([&] { return done; }, 30);
    return OVUserInfo::sharedUser().logined();
}

}  // namespace benchsupport
