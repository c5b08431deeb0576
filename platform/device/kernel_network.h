#pragma once

// The machine's own network state, read from the kernel's routing tables and links over a
// netlink route socket, in the terms of the phone's reachability monitor. A desktop has no
// mobile network: every way out counts as Wi-Fi (a wired link plays the phone's Wi-Fi).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/device/network_status.h"

struct nlmsghdr;

namespace platform {

struct KernelNetworkState {
    // No default route: the internet cannot be reached.
    NetworkStatus internet = NetworkStatus::NotReachable;
    // No link up but the loopback: nothing near can be reached either.
    NetworkStatus localWiFi = NetworkStatus::NotReachable;
    bool operator==(const KernelNetworkState&) const = default;
};

// One look at the kernel's tables; Unknown for both when the kernel cannot be asked.
KernelNetworkState readKernelNetworkState();

// Listens for the kernel's route, address and link changes on a thread of its own and
// reports each new state (the first one at once, from start()). Stops when destroyed.
class KernelNetworkWatcher {
  public:
    using Handler = std::function<void(const KernelNetworkState&)>;
    KernelNetworkWatcher();
    ~KernelNetworkWatcher();
    KernelNetworkWatcher(const KernelNetworkWatcher&) = delete;
    KernelNetworkWatcher& operator=(const KernelNetworkWatcher&) = delete;

    // False when no netlink socket could be opened.
    bool start(Handler handler);
    void stop();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The readers of the kernel's answers, apart from the socket.
namespace netlink {
enum class DumpStep { More, Done, Refused };
// One datagram of a dump's answer, aligned as the kernel writes it: each message of
// sequence `seq` goes to `each`, up to the dump's end (Done) or the kernel's error (Refused).
DumpStep readDumpAnswer(const void* bytes, size_t size, uint32_t seq,
                        const std::function<void(const nlmsghdr&)>& each);
// A default route of the main table, unicast, not over a link that is down.
bool isDefaultRoute(const nlmsghdr& h);
// A link that is up and running, other than the loopback.
bool isLinkUp(const nlmsghdr& h);
}  // namespace netlink

// The two reachability monitors take the kernel's state at once, and from then on follow
// it while either one monitors (the program calls this at launch; tests keep the statuses
// they script).
void followKernelNetworkStatus();

}  // namespace platform
