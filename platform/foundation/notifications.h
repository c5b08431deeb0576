#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/foundation/value.h"

namespace platform {

struct Notification {
    std::string name;
    const void* sender = nullptr;
    Value userInfo;  // missing when the poster gave none
};

class NotificationCenter;

// Owns one observation; destroying it (or remove()) stops it. After removal returns the
// observer is never called again, and removal waits for a call in progress on another
// thread to finish (a call on the removing thread itself is not waited for).
class ObserverToken {
  public:
    ObserverToken() = default;
    ~ObserverToken();
    ObserverToken(ObserverToken&& other) noexcept;
    ObserverToken& operator=(ObserverToken&& other) noexcept;
    ObserverToken(const ObserverToken&) = delete;
    ObserverToken& operator=(const ObserverToken&) = delete;

    void remove();
    bool isActive() const;

    struct Entry;
    explicit ObserverToken(std::shared_ptr<Entry> e) : entry_(std::move(e)) {}

  private:
    std::shared_ptr<Entry> entry_;
};

class NotificationCenter {
  public:
    using Handler = std::function<void(const Notification&)>;

    static NotificationCenter& shared();
    NotificationCenter();
    ~NotificationCenter();

    // sender == nullptr observes posts from any sender.
    [[nodiscard]] ObserverToken observe(std::string name, const void* sender, Handler fn);
    [[nodiscard]] ObserverToken observe(std::string name, Handler fn) {
        return observe(std::move(name), nullptr, std::move(fn));
    }

    // Runs the matching observers synchronously on the calling thread, in the order they
    // were added, over a snapshot of the list; observers removed meanwhile are skipped.
    void post(std::string_view name, const void* sender = nullptr, Value userInfo = Value());

    size_t observerCount() const;
    // Forgets every observer (their tokens become inert).
    void resetForTesting();

  private:
    friend class ObserverToken;
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace platform
