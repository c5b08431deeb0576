#pragma once

#include <mutex>
#include <utility>

// The fields of a record that screens change on the main thread while
// background queues read it (store writes, cover loading). Every read returns
// a copy taken under the lock, so a reader sees the old or the new value whole.
template <class Fields>
class GuardedFields {
  public:
    GuardedFields() = default;
    explicit GuardedFields(Fields f) : fields_(std::move(f)) {}

    template <class T>
    T get(T Fields::*member) const {
        std::lock_guard lock(mutex_);
        return fields_.*member;
    }
    template <class T, class U>
    void set(T Fields::*member, U&& value) {
        std::lock_guard lock(mutex_);
        fields_.*member = std::forward<U>(value);
    }
    // Sets the field only while it still holds `expected`; tells whether it did.
    template <class T, class U>
    bool compareAndSet(T Fields::*member, const T& expected, U&& value) {
        std::lock_guard lock(mutex_);
        if (!(fields_.*member == expected)) return false;
        fields_.*member = std::forward<U>(value);
        return true;
    }
    Fields snapshot() const {
        std::lock_guard lock(mutex_);
        return fields_;
    }
    void assign(Fields f) {
        std::lock_guard lock(mutex_);
        fields_ = std::move(f);
    }

  private:
    mutable std::mutex mutex_;
    Fields fields_;
};
