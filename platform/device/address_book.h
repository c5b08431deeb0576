#pragma once

// The phone's address book. This machine has none, so it is a small local stand-in that
// tests fill: the people, whether access is granted, and whether a book can be made at all.
// The access question is answered on a queue of its own, as the platform's is. A person the
// people picker hands over is one of the same records, read through the property functions
// below.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/view_controller.h"

namespace platform {

struct AddressBookPerson {
    using Text = std::optional<std::string>;
    Text firstName, lastName, nickname, organization, jobTitle, department;
    std::vector<std::string> emails;
    Text birthday, note;
    std::vector<std::string> phones;
};

class AddressBook {
  public:
    static AddressBook& shared();
    void resetForTesting();

    void setPeople(std::vector<AddressBookPerson> people);
    void setAccessGranted(bool granted);
    void setAvailable(bool available);

    // False when no book can be made.
    bool create() const;
    // The answer (granted or not) comes on another thread.
    void requestAccess(std::function<void(bool granted)> completion) const;
    // Everybody, or nobody without access.
    std::vector<AddressBookPerson> people() const;

  private:
    mutable std::mutex mutex_;
    std::vector<AddressBookPerson> people_;
    bool granted_ = true;
    bool available_ = true;
};

// A person's multi-valued properties (phone numbers), as the picker's delegate reads them.
using ABPropertyID = int;
using ABMultiValueIdentifier = int;
inline constexpr ABPropertyID kABPersonPhoneProperty = 3;

using ABRecordRef = std::shared_ptr<const AddressBookPerson>;
using ABMultiValueRef = std::shared_ptr<const std::vector<std::string>>;

// None when the person lacks the property.
ABMultiValueRef ABRecordCopyValue(const ABRecordRef& person, ABPropertyID property);
long ABMultiValueGetCount(const ABMultiValueRef& values);
// None outside the values.
std::optional<std::string> ABMultiValueCopyValueAtIndex(const ABMultiValueRef& values, long index);

// The picker the person chooses a contact's entry in; presented modally.
class ABPeoplePickerNavigationController : public ViewController {};

}  // namespace platform
