// The network monitor's kernel side: this machine's routes read over netlink, and a real
// route change in a network namespace of the test's own reaching the monitor.
#include <arpa/inet.h>
#include <net/if.h>
#include <net/route.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/device/kernel_network.h"
#include "tests/support/app_test.h"
#include "tests/support/own_network.h"

namespace platform {
namespace {

class KernelNetworkTest : public testsupport::AppTest {};

// Whether /proc lists a default route (IPv4 or IPv6), as the route tools read it.
bool procHasDefaultRoute() {
    std::ifstream v4("/proc/net/route");
    std::string line;
    std::getline(v4, line);  // the heading
    while (std::getline(v4, line)) {
        std::istringstream f(line);
        std::string iface, dest;
        f >> iface >> dest;
        if (dest == "00000000") return true;
    }
    std::ifstream v6("/proc/net/ipv6_route");
    while (std::getline(v6, line)) {
        std::istringstream f(line);
        std::string dest, len;
        f >> dest >> len;
        if (dest == std::string(32, '0') && len == "00" && line.find(" lo") == std::string::npos) {
            return true;
        }
    }
    return false;
}

TEST_F(KernelNetworkTest, ThisMachinesDefaultRouteIsTheInternet) {
    const KernelNetworkState state = readKernelNetworkState();
    ASSERT_NE(state.internet, NetworkStatus::Unknown);
    EXPECT_EQ(state.internet == NetworkStatus::ReachableViaWiFi, procHasDefaultRoute());
}

// ---- a namespace of the test's own --------------------------------------------------------

// Runs inside the namespace: nothing but a loopback that is down at first.
void watchRoutesInsideTheNamespace() {
    auto runUntil = [](const std::function<bool()>& pred) {
        return mainQueue().runUntil(pred, 10);
    };
    // The platform's monitors start out on Wi-Fi; following the kernel reads the machine at
    // once, before anything monitors (a screen may ask before the first login).
    ASSERT_EQ(NetworkReachability::internet().status(), NetworkStatus::ReachableViaWiFi);
    followKernelNetworkStatus();
    auto& internet = NetworkReachability::internet();
    EXPECT_EQ(internet.status(), NetworkStatus::NotReachable);
    EXPECT_EQ(NetworkReachability::localWiFi().status(), NetworkStatus::NotReachable);
    EXPECT_TRUE(networkIsOffline());
    std::vector<NetworkStatus> heard;
    internet.setStatusChangeHandler([&](NetworkStatus s) { heard.push_back(s); });
    internet.startMonitoring();

    ASSERT_TRUE(::testsupport::loopbackUp());
    ASSERT_TRUE(::testsupport::defaultRoute(true));
    ASSERT_TRUE(runUntil(
        [&] { return !heard.empty() && heard.back() == NetworkStatus::ReachableViaWiFi; }));
    EXPECT_TRUE(internet.isReachable());
    EXPECT_FALSE(networkIsOffline());

    ASSERT_TRUE(::testsupport::defaultRoute(false));
    ASSERT_TRUE(runUntil([&] { return heard.back() == NetworkStatus::NotReachable; }));
    EXPECT_FALSE(internet.isReachable());
    EXPECT_EQ(heard, (std::vector<NetworkStatus>{NetworkStatus::ReachableViaWiFi,
                                                 NetworkStatus::NotReachable}));
}

TEST_F(KernelNetworkTest, ARouteChangeInANamespaceOfTheTestsOwnReachesTheMonitor) {
    if (std::getenv("OKAVO_NETNS_CHILD")) {
        watchRoutesInsideTheNamespace();
        return;
    }
    // The same test again, in a process that owns its user and network namespaces.
    EXPECT_EQ(::testsupport::runInANetworkOfItsOwn(
                  "KernelNetworkTest.ARouteChangeInANamespaceOfTheTestsOwnReachesTheMonitor",
                  "OKAVO_NETNS_CHILD"),
              0)
        << "90: no namespace, 91: no id map, 92: no exec, 1: the case failed inside (see above)";
}

}  // namespace
}  // namespace platform
