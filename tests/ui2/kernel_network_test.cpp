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

bool setLoopbackUp() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq req{};
    std::strncpy(req.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ::ioctl(fd, SIOCGIFFLAGS, &req) == 0;
    req.ifr_flags = short(req.ifr_flags | IFF_UP);
    ok = ok && ::ioctl(fd, SIOCSIFFLAGS, &req) == 0;
    ::close(fd);
    return ok;
}

bool defaultRoute(bool add) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    rtentry route{};
    char dev[] = "lo";
    route.rt_dev = dev;
    route.rt_flags = RTF_UP;
    for (sockaddr* a : {&route.rt_dst, &route.rt_genmask}) {
        auto* in = reinterpret_cast<sockaddr_in*>(a);
        in->sin_family = AF_INET;
        in->sin_addr.s_addr = INADDR_ANY;
    }
    const bool ok = ::ioctl(fd, add ? SIOCADDRT : SIOCDELRT, &route) == 0;
    ::close(fd);
    return ok;
}

bool writeText(const char* path, const std::string& text) {
    std::ofstream f(path);
    f << text;
    f.close();
    return bool(f);
}

// Runs inside the namespace: nothing but a loopback that is down at first.
void watchRoutesInsideTheNamespace() {
    auto runUntil = [](const std::function<bool()>& pred) {
        return mainQueue().runUntil(pred, 10);
    };
    followKernelNetworkStatus();
    auto& internet = NetworkReachability::internet();
    std::vector<NetworkStatus> heard;
    internet.setStatusChangeHandler([&](NetworkStatus s) { heard.push_back(s); });
    internet.startMonitoring();
    ASSERT_TRUE(runUntil([&] { return !heard.empty(); }));
    EXPECT_EQ(heard.back(), NetworkStatus::NotReachable);
    EXPECT_TRUE(networkIsOffline());

    ASSERT_TRUE(setLoopbackUp());
    ASSERT_TRUE(defaultRoute(true));
    ASSERT_TRUE(runUntil([&] { return heard.back() == NetworkStatus::ReachableViaWiFi; }));
    EXPECT_TRUE(internet.isReachable());
    EXPECT_FALSE(networkIsOffline());

    ASSERT_TRUE(defaultRoute(false));
    ASSERT_TRUE(runUntil([&] { return heard.back() == NetworkStatus::NotReachable; }));
    EXPECT_FALSE(internet.isReachable());
    EXPECT_EQ(heard, (std::vector<NetworkStatus>{NetworkStatus::NotReachable,
                                                 NetworkStatus::ReachableViaWiFi,
                                                 NetworkStatus::NotReachable}));
}

TEST_F(KernelNetworkTest, ARouteChangeInANamespaceOfTheTestsOwnReachesTheMonitor) {
    if (std::getenv("OKAVO_NETNS_CHILD")) {
        watchRoutesInsideTheNamespace();
        return;
    }
    // The same test again, in a fresh process that owns its user and network namespaces
    // (a process with threads cannot enter new ones).
    const std::string uid = std::to_string(::getuid()), gid = std::to_string(::getgid());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) ::_exit(90);
        // Root inside, so the rights the namespace gives outlive exec.
        if (!writeText("/proc/self/setgroups", "deny") ||
            !writeText("/proc/self/uid_map", "0 " + uid + " 1") ||
            !writeText("/proc/self/gid_map", "0 " + gid + " 1")) {
            ::_exit(91);
        }
        ::setenv("OKAVO_NETNS_CHILD", "1", 1);
        const std::string filter =
            "--gtest_filter=KernelNetworkTest."
            "ARouteChangeInANamespaceOfTheTestsOwnReachesTheMonitor";
        char* args[] = {const_cast<char*>("kernel_network_child"), const_cast<char*>(filter.c_str()),
                        nullptr};
        ::execv("/proc/self/exe", args);
        ::_exit(92);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "90: no namespace, 91: no id map, 92: no exec, "
                                         "1: the case failed inside (see above)";
}

}  // namespace
}  // namespace platform
