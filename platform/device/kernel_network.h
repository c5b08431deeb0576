#pragma once

// The machine's own network state, read from the kernel's routing tables and links over a
// netlink route socket, in the terms of the phone's reachability monitor. A desktop has no
// mobile network: every way out counts as Wi-Fi (a wired link plays the phone's Wi-Fi).

#include <functional>
#include <memory>

#include "platform/device/network_status.h"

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

// The two reachability monitors take the kernel's state at once, and from then on follow
// it while either one monitors (the program calls this at launch; tests keep the statuses
// they script).
void followKernelNetworkStatus();

}  // namespace platform
