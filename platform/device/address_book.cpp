#include "platform/device/address_book.h"

#include <thread>

namespace platform {

AddressBook& AddressBook::shared() {
    static AddressBook* book = new AddressBook();
    return *book;
}

void AddressBook::resetForTesting() {
    std::lock_guard lock(mutex_);
    people_.clear();
    granted_ = true;
    available_ = true;
}

void AddressBook::setPeople(std::vector<AddressBookPerson> people) {
    std::lock_guard lock(mutex_);
    people_ = std::move(people);
}

void AddressBook::setAccessGranted(bool granted) {
    std::lock_guard lock(mutex_);
    granted_ = granted;
}

void AddressBook::setAvailable(bool available) {
    std::lock_guard lock(mutex_);
    available_ = available;
}

bool AddressBook::create() const {
    std::lock_guard lock(mutex_);
    return available_;
}

void AddressBook::requestAccess(std::function<void(bool)> completion) const {
    bool granted;
    {
        std::lock_guard lock(mutex_);
        granted = granted_;
    }
    // Not the main queue: the caller waits for this answer on the main thread.
    std::thread([completion = std::move(completion), granted] { completion(granted); }).detach();
}

std::vector<AddressBookPerson> AddressBook::people() const {
    std::lock_guard lock(mutex_);
    if (!granted_) return {};
    return people_;
}

ABMultiValueRef ABRecordCopyValue(const ABRecordRef& person, ABPropertyID property) {
    if (!person || property != kABPersonPhoneProperty || person->phones.empty()) return nullptr;
    return std::make_shared<const std::vector<std::string>>(person->phones);
}

long ABMultiValueGetCount(const ABMultiValueRef& values) {
    return values ? long(values->size()) : 0;
}

std::optional<std::string> ABMultiValueCopyValueAtIndex(const ABMultiValueRef& values, long index) {
    if (!values || index < 0 || index >= long(values->size())) return std::nullopt;
    return (*values)[size_t(index)];
}

}  // namespace platform
