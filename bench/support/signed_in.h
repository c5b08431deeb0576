#pragma once

// A benchmark's app, fresh in its own home, pointed at a simulated user centre and service
// and logged in there.

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include <benchmark/benchmark.h>

#include "app/model/ov_user_info.h"
#include "app/service/app_configuration.h"
#include "app/shell/ov_app_hooks.h"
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

// A whole benchmark program: signs in at fresh servers in the home named `name`, lets
// `prepare` script the service, runs the benchmarks and removes the home.
inline int runSignedIn(int argc, char** argv, const std::string& name,
                       const std::function<void(sim::ServiceServer&)>& prepare,
                       double serviceTimeout = 0) {
    benchmark::Initialize(&argc, argv);
    OVAppHooks::install();
    sim::UserCentreServer uc;
    sim::ServiceServer service;
    const std::filesystem::path home = benchHome(name);
    if (!signInAtSims(uc, service, home, serviceTimeout)) {
        std::fprintf(stderr, "could not log in at the simulated servers\n");
        return 1;
    }
    prepare(service);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    OVMasterServerManager::resetForTesting();
    service.stop();
    uc.stop();
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return 0;
}

}  // namespace benchsupport
