#include "tests/support/own_network.h"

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
#include <fstream>

namespace testsupport {

namespace {

bool writeText(const char* path, const std::string& text) {
    std::ofstream f(path);
    f << text;
    f.close();
    return bool(f);
}

}  // namespace

int runInANetworkOfItsOwn(const std::string& test, const char* marker) {
    const std::string uid = std::to_string(::getuid()), gid = std::to_string(::getgid());
    // A process with threads cannot enter new namespaces: a fresh one runs the case.
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) ::_exit(90);
        // Root inside, so the rights the namespace gives outlive exec.
        if (!writeText("/proc/self/setgroups", "deny") ||
            !writeText("/proc/self/uid_map", "0 " + uid + " 1") ||
            !writeText("/proc/self/gid_map", "0 " + gid + " 1")) {
            ::_exit(91);
        }
        ::setenv(marker, "1", 1);
        const std::string filter = "--gtest_filter=" + test;
        char* args[] = {const_cast<char*>("own_network_child"), const_cast<char*>(filter.c_str()),
                        nullptr};
        ::execv("/proc/self/exe", args);
        ::_exit(92);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

bool loopbackUp() {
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

}  // namespace testsupport
