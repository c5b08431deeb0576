#include "platform/device/network_status.h"

#include <mutex>

#include "platform/foundation/reset.h"
#include "platform/foundation/runloop.h"

namespace platform {

struct NetworkReachability::Impl {
    mutable std::mutex mutex;
    NetworkStatus status = NetworkStatus::ReachableViaWiFi;
    bool monitoring = false;
    ChangeHandler handler;
    // Bumped by a reset, so a change queued before it is not delivered after it.
    uint64_t generation = 0;
};

NetworkReachability::NetworkReachability() : impl_(std::make_shared<Impl>()) {}
NetworkReachability::~NetworkReachability() = default;

namespace {

struct Source {
    std::mutex mutex;
    std::function<void()> start;
    bool started = false;
};

Source& source() {
    static Source* s = new Source();
    return *s;
}

void registerReset() {
    static std::once_flag once;
    std::call_once(once, [] {
        registerResetHook("NetworkReachability", [] { NetworkReachability::resetForTesting(); });
    });
}
}  // namespace

NetworkReachability& NetworkReachability::internet() {
    static NetworkReachability* monitor = new NetworkReachability();
    registerReset();
    return *monitor;
}

NetworkReachability& NetworkReachability::localWiFi() {
    static NetworkReachability* monitor = new NetworkReachability();
    registerReset();
    return *monitor;
}

NetworkStatus NetworkReachability::status() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->status;
}

void NetworkReachability::setStatus(NetworkStatus status) {
    std::shared_ptr<Impl> impl = impl_;
    uint64_t generation;
    {
        std::lock_guard lock(impl->mutex);
        if (impl->status == status) return;
        impl->status = status;
        if (!impl->monitoring || !impl->handler) return;
        generation = impl->generation;
    }
    dispatchMain([impl, generation, status] {
        ChangeHandler handler;
        {
            std::lock_guard lock(impl->mutex);
            if (!impl->monitoring || impl->generation != generation) return;
            handler = impl->handler;
        }
        if (handler) handler(status);
    });
}

void NetworkReachability::setStatusChangeHandler(ChangeHandler handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->handler = std::move(handler);
}

void NetworkReachability::startMonitoring() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->monitoring = true;
    }
    std::function<void()> start;
    {
        std::lock_guard lock(source().mutex);
        if (source().started || !source().start) return;
        source().started = true;
        start = source().start;
    }
    start();
}

void NetworkReachability::setStatusSource(std::function<void()> start) {
    registerReset();
    std::lock_guard lock(source().mutex);
    source().start = std::move(start);
    source().started = false;
}

void NetworkReachability::stopMonitoring() {
    std::lock_guard lock(impl_->mutex);
    impl_->monitoring = false;
}

bool NetworkReachability::isMonitoring() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->monitoring;
}

void NetworkReachability::resetForTesting() {
    {
        std::lock_guard lock(source().mutex);
        source().start = nullptr;
        source().started = false;
    }
    for (NetworkReachability* m : {&internet(), &localWiFi()}) {
        std::lock_guard lock(m->impl_->mutex);
        m->impl_->status = NetworkStatus::ReachableViaWiFi;
        m->impl_->monitoring = false;
        m->impl_->handler = nullptr;
        ++m->impl_->generation;
    }
}

bool networkIsOffline() {
    return !NetworkReachability::internet().isReachable() &&
           !NetworkReachability::localWiFi().isReachable();
}

}  // namespace platform
