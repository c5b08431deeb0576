#include "platform/device/kernel_network.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/foundation/reset.h"

namespace platform {

namespace {

class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

int routeSocket(uint32_t groups) {
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) return -1;
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = groups;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) < 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Asks for a dump and hands each answer message to `each`; false when the kernel refused.
template <class Payload>
bool dump(int fd, uint16_t type, const Payload& payload, uint32_t seq,
          const std::function<void(const nlmsghdr&)>& each) {
    struct {
        nlmsghdr header;
        Payload payload;
    } request{};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(Payload));
    request.header.nlmsg_type = type;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = seq;
    request.payload = payload;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, &request, request.header.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel),
                 sizeof kernel) < 0) {
        return false;
    }
    // Whole messages, aligned as the kernel writes them.
    std::vector<nlmsghdr> buffer(32768 / sizeof(nlmsghdr));
    for (;;) {
        const ssize_t got = ::recv(fd, buffer.data(), buffer.size() * sizeof(nlmsghdr), 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        switch (netlink::readDumpAnswer(buffer.data(), size_t(got), seq, each)) {
            case netlink::DumpStep::Done:
                return true;
            case netlink::DumpStep::Refused:
                return false;
            case netlink::DumpStep::More:
                break;
        }
    }
}

}  // namespace

namespace netlink {

DumpStep readDumpAnswer(const void* bytes, size_t size, uint32_t seq,
                        const std::function<void(const nlmsghdr&)>& each) {
    // NLMSG_OK and NLMSG_NEXT walk with a signed length against the header's unsigned one;
    // the same walk in sizes: a message must fit whole, the next starts aligned after it.
    const auto* at = static_cast<const unsigned char*>(bytes);
    size_t left = size;
    while (left >= sizeof(nlmsghdr)) {
        const auto* h = reinterpret_cast<const nlmsghdr*>(at);
        if (h->nlmsg_len < sizeof(nlmsghdr) || h->nlmsg_len > left) break;
        if (h->nlmsg_seq == seq) {
            if (h->nlmsg_type == NLMSG_DONE) return DumpStep::Done;
            if (h->nlmsg_type == NLMSG_ERROR) return DumpStep::Refused;
            each(*h);
        }
        const size_t step = NLMSG_ALIGN(h->nlmsg_len);
        if (step >= left) break;
        at += step;
        left -= step;
    }
    return DumpStep::More;
}

// The main table's default route, unicast and not over a link that is down.
bool isDefaultRoute(const nlmsghdr& h) {
    if (h.nlmsg_type != RTM_NEWROUTE || h.nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg))) return false;
    const auto* route = static_cast<const rtmsg*>(NLMSG_DATA(&h));
    if (route->rtm_dst_len != 0 || route->rtm_type != RTN_UNICAST) return false;
    if (route->rtm_flags & RTNH_F_LINKDOWN) return false;
    uint32_t table = route->rtm_table;
    int len = int(RTM_PAYLOAD(&h));
    for (const rtattr* a = RTM_RTA(route); RTA_OK(a, len); a = RTA_NEXT(a, len)) {
        if (a->rta_type == RTA_TABLE && RTA_PAYLOAD(a) >= sizeof(uint32_t)) {
            std::memcpy(&table, RTA_DATA(a), sizeof table);
        }
    }
    return table == RT_TABLE_MAIN;
}

bool isLinkUp(const nlmsghdr& h) {
    if (h.nlmsg_type != RTM_NEWLINK || h.nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg))) {
        return false;
    }
    const auto* link = static_cast<const ifinfomsg*>(NLMSG_DATA(&h));
    return (link->ifi_flags & IFF_UP) && (link->ifi_flags & IFF_RUNNING) &&
           !(link->ifi_flags & IFF_LOOPBACK);
}

}  // namespace netlink

KernelNetworkState readKernelNetworkState() {
    static std::atomic<uint32_t> sequence{1};
    Fd fd(routeSocket(0));
    if (fd.get() < 0) return {NetworkStatus::Unknown, NetworkStatus::Unknown};
    bool route = false, link = false;
    rtmsg routes{};
    routes.rtm_family = AF_UNSPEC;
    ifinfomsg links{};
    links.ifi_family = AF_UNSPEC;
    const bool asked =
        dump(fd.get(), RTM_GETROUTE, routes, sequence++,
             [&](const nlmsghdr& h) { route = route || netlink::isDefaultRoute(h); }) &&
        dump(fd.get(), RTM_GETLINK, links, sequence++,
             [&](const nlmsghdr& h) { link = link || netlink::isLinkUp(h); });
    if (!asked) return {NetworkStatus::Unknown, NetworkStatus::Unknown};
    return {route ? NetworkStatus::ReachableViaWiFi : NetworkStatus::NotReachable,
            link ? NetworkStatus::ReachableViaWiFi : NetworkStatus::NotReachable};
}

// ---- KernelNetworkWatcher ---------------------------------------------------------------

struct KernelNetworkWatcher::Impl {
    int events = -1;  // the kernel's change messages
    int wake = -1;    // eventfd: stop
    std::thread thread;

    void run(Handler handler) {
        KernelNetworkState last = readKernelNetworkState();
        handler(last);
        std::vector<char> buffer(32768);
        for (;;) {
            pollfd fds[2] = {{events, POLLIN, 0}, {wake, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[1].revents) return;
            // Whatever changed, the tables are read again: a message may have been lost
            // (ENOBUFS) and one change often comes as several messages.
            for (;;) {
                const ssize_t got = ::recv(events, buffer.data(), buffer.size(), MSG_DONTWAIT);
                if (got > 0 || (got < 0 && (errno == ENOBUFS || errno == EINTR))) continue;
                break;
            }
            const KernelNetworkState now = readKernelNetworkState();
            if (now == last) continue;
            last = now;
            handler(now);
        }
    }
};

KernelNetworkWatcher::KernelNetworkWatcher() : impl_(std::make_unique<Impl>()) {}

KernelNetworkWatcher::~KernelNetworkWatcher() {
    stop();
}

bool KernelNetworkWatcher::start(Handler handler) {
    stop();
    impl_->events = routeSocket(RTMGRP_LINK | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE |
                                RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR);
    impl_->wake = ::eventfd(0, EFD_CLOEXEC);
    if (impl_->events < 0 || impl_->wake < 0) {
        stop();
        return false;
    }
    // The first state is known before start() returns.
    handler(readKernelNetworkState());
    impl_->thread =
        std::thread([impl = impl_.get(), handler = std::move(handler)] { impl->run(handler); });
    return true;
}

void KernelNetworkWatcher::stop() {
    if (impl_->thread.joinable()) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(impl_->wake, &one, sizeof one);
        impl_->thread.join();
    }
    for (int* fd : {&impl_->events, &impl_->wake}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
}

// ---- Following the kernel -----------------------------------------------------------------

namespace {

struct Follower {
    std::mutex mutex;
    std::unique_ptr<KernelNetworkWatcher> watcher;
};

Follower& follower() {
    static Follower* f = new Follower();
    return *f;
}

void applyState(const KernelNetworkState& state) {
    NetworkReachability::internet().setStatus(state.internet);
    NetworkReachability::localWiFi().setStatus(state.localWiFi);
}

}  // namespace

void followKernelNetworkStatus() {
    static std::once_flag once;
    std::call_once(once, [] {
        registerResetHook("KernelNetwork", [] {
            std::lock_guard lock(follower().mutex);
            follower().watcher.reset();
        });
    });
    // The monitors read the machine as it is now, before anything starts them: a screen
    // that asks before the first login sees the real state, not the default Wi-Fi.
    applyState(readKernelNetworkState());
    NetworkReachability::setStatusSource([] {
        std::lock_guard lock(follower().mutex);
        if (follower().watcher) return;
        auto watcher = std::make_unique<KernelNetworkWatcher>();
        if (watcher->start(applyState)) follower().watcher = std::move(watcher);
    });
}

}  // namespace platform
