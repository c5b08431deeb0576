#include "app/album/ov_address_book.h"

#include <thread>

OVAddressBook& OVAddressBook::shared() {
    static OVAddressBook* book = new OVAddressBook();
    return *book;
}

void OVAddressBook::resetForTesting() {
    std::lock_guard lock(mutex_);
    people_.clear();
    granted_ = true;
    available_ = true;
}

void OVAddressBook::setPeople(std::vector<OVAddressBookPerson> people) {
    std::lock_guard lock(mutex_);
    people_ = std::move(people);
}

void OVAddressBook::setAccessGranted(bool granted) {
    std::lock_guard lock(mutex_);
    granted_ = granted;
}

void OVAddressBook::setAvailable(bool available) {
    std::lock_guard lock(mutex_);
    available_ = available;
}

bool OVAddressBook::create() const {
    std::lock_guard lock(mutex_);
    return available_;
}

void OVAddressBook::requestAccess(std::function<void(bool)> completion) const {
    bool granted;
    {
        std::lock_guard lock(mutex_);
        granted = granted_;
    }
    // Not the main queue: the caller waits for this answer on the main thread.
    std::thread([completion = std::move(completion), granted] { completion(granted); }).detach();
}

std::vector<OVAddressBookPerson> OVAddressBook::people() const {
    std::lock_guard lock(mutex_);
    if (!granted_) return {};
    return people_;
}
