#pragma once

#include <functional>
#include <memory>

namespace platform {

// The status of one network route, as the phone's reachability monitor reports it.
enum class NetworkStatus : int {
    Unknown = -1,
    NotReachable = 0,
    ReachableViaWWAN = 1,
    ReachableViaWiFi = 2,
};

// Stand-in for the phone's network status monitor. There is one monitor for the general
// internet route and one for the local Wi-Fi route; both start as reachable over Wi-Fi.
// The program or a test sets the status; a change reaches the change handler on the main
// queue while monitoring. Reads and writes are safe from any thread.
class NetworkReachability {
  public:
    using ChangeHandler = std::function<void(NetworkStatus)>;

    static NetworkReachability& internet();
    static NetworkReachability& localWiFi();

    NetworkStatus status() const;
    // Every status but NotReachable counts as reachable (an unknown one too).
    bool isReachable() const { return status() != NetworkStatus::NotReachable; }
    bool isReachableViaWiFi() const { return status() == NetworkStatus::ReachableViaWiFi; }

    void setStatus(NetworkStatus status);
    void setStatusChangeHandler(ChangeHandler handler);
    void startMonitoring();
    void stopMonitoring();
    bool isMonitoring() const;

    // What changes the statuses by itself: started by the first startMonitoring() of either
    // monitor after it is set. None by default, so the statuses change only when set.
    static void setStatusSource(std::function<void()> start);

    // Both monitors back to Wi-Fi, not monitoring, no handler, no source.
    static void resetForTesting();

    NetworkReachability();
    ~NetworkReachability();
    NetworkReachability(const NetworkReachability&) = delete;
    NetworkReachability& operator=(const NetworkReachability&) = delete;

  private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

// True when neither route can reach anything: requests then fail at once with
// "not connected to the internet" and nothing is sent.
bool networkIsOffline();

}  // namespace platform
