#include "platform/foundation/notifications.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

struct ObserverToken::Entry {
    std::string name;
    const void* sender = nullptr;
    NotificationCenter::Handler fn;
    std::weak_ptr<void> center;  // the center's state, to unlink on removal

    std::mutex mutex;
    std::condition_variable callsDone;
    bool removed = false;
    std::vector<std::thread::id> callers;  // threads inside fn right now

    // Marks the entry removed and waits for calls running on other threads.
    void markRemoved() {
        std::unique_lock lock(mutex);
        removed = true;
        const auto self = std::this_thread::get_id();
        callsDone.wait(lock, [&] {
            return std::all_of(callers.begin(), callers.end(),
                               [&](std::thread::id id) { return id == self; });
        });
    }

    // Calls fn unless removed; the removed flag is checked under the entry's lock.
    void call(const Notification& n) {
        const auto self = std::this_thread::get_id();
        {
            std::lock_guard lock(mutex);
            if (removed) return;
            callers.push_back(self);
        }
        struct Leave {
            Entry* e;
            std::thread::id id;
            ~Leave() {
                std::lock_guard lock(e->mutex);
                auto it = std::find(e->callers.begin(), e->callers.end(), id);
                if (it != e->callers.end()) e->callers.erase(it);
                e->callsDone.notify_all();
            }
        } leave{this, self};
        fn(n);
    }
};

struct NotificationCenter::Impl {
    mutable std::mutex mutex;
    std::vector<std::shared_ptr<ObserverToken::Entry>> entries;

    void unlink(ObserverToken::Entry* e) {
        std::lock_guard lock(mutex);
        entries.erase(std::remove_if(entries.begin(), entries.end(),
                                     [&](const auto& p) { return p.get() == e; }),
                      entries.end());
    }
};

ObserverToken::~ObserverToken() {
    remove();
}

ObserverToken::ObserverToken(ObserverToken&& other) noexcept : entry_(std::move(other.entry_)) {}

ObserverToken& ObserverToken::operator=(ObserverToken&& other) noexcept {
    if (this != &other) {
        remove();
        entry_ = std::move(other.entry_);
    }
    return *this;
}

void ObserverToken::remove() {
    if (!entry_) return;
    auto entry = std::move(entry_);
    entry->markRemoved();
    if (auto impl = std::static_pointer_cast<NotificationCenter::Impl>(entry->center.lock())) {
        impl->unlink(entry.get());
    }
}

bool ObserverToken::isActive() const {
    if (!entry_) return false;
    std::lock_guard lock(entry_->mutex);
    return !entry_->removed;
}

NotificationCenter& NotificationCenter::shared() {
    static NotificationCenter* center = new NotificationCenter();  // lives until exit
    return *center;
}

NotificationCenter::NotificationCenter() : impl_(std::make_shared<Impl>()) {}

NotificationCenter::~NotificationCenter() = default;

ObserverToken NotificationCenter::observe(std::string name, const void* sender, Handler fn) {
    auto entry = std::make_shared<ObserverToken::Entry>();
    entry->name = std::move(name);
    entry->sender = sender;
    entry->fn = std::move(fn);
    entry->center = impl_;
    {
        std::lock_guard lock(impl_->mutex);
        impl_->entries.push_back(entry);
    }
    return ObserverToken(entry);
}

void NotificationCenter::post(std::string_view name, const void* sender, Value userInfo) {
    std::vector<std::shared_ptr<ObserverToken::Entry>> snapshot;
    {
        std::lock_guard lock(impl_->mutex);
        for (const auto& e : impl_->entries) {
            if (e->name == name && (e->sender == nullptr || e->sender == sender)) {
                snapshot.push_back(e);
            }
        }
    }
    if (snapshot.empty()) return;
    Notification n{std::string(name), sender, std::move(userInfo)};
    for (const auto& e : snapshot) e->call(n);
}

size_t NotificationCenter::observerCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->entries.size();
}

void NotificationCenter::resetForTesting() {
    std::vector<std::shared_ptr<ObserverToken::Entry>> old;
    {
        std::lock_guard lock(impl_->mutex);
        old.swap(impl_->entries);
    }
    for (const auto& e : old) {
        std::lock_guard lock(e->mutex);
        e->removed = true;
    }
}

}  // namespace platform
