#pragma once

// The phone's address book. This machine has none, so it is a small local stand-in that
// tests fill: the people, whether access is granted, and whether a book can be made at all.
// The access question is answered on a queue of its own, as the platform's is.

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct OVAddressBookPerson {
    using Text = std::optional<std::string>;
    Text firstName, lastName, nickname, organization, jobTitle, department;
    std::vector<std::string> emails;
    Text birthday, note;
    std::vector<std::string> phones;
};

class OVAddressBook {
  public:
    static OVAddressBook& shared();
    void resetForTesting();

    void setPeople(std::vector<OVAddressBookPerson> people);
    void setAccessGranted(bool granted);
    void setAvailable(bool available);

    // False when no book can be made.
    bool create() const;
    // The answer (granted or not) comes on another thread.
    void requestAccess(std::function<void(bool granted)> completion) const;
    // Everybody, or nobody without access.
    std::vector<OVAddressBookPerson> people() const;

  private:
    mutable std::mutex mutex_;
    std::vector<OVAddressBookPerson> people_;
    bool granted_ = true;
    bool available_ = true;
};
