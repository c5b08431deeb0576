#pragma once

// The text-message composer and the address book, which this machine does not have: small
// stand-ins with the shape the sharing screen uses. Whether the phone can send texts is
// scriptable; a composer stays presented until finishWithResult, which is what the person
// pressing send or cancel would do.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/view_controller.h"

enum MessageComposeResult {
    MessageComposeResultCancelled = 0,
    MessageComposeResultSent = 1,
    MessageComposeResultFailed = 2,
};

class MFMessageComposeViewController;

class MFMessageComposeViewControllerDelegate {
  public:
    virtual ~MFMessageComposeViewControllerDelegate() = default;
    virtual void messageComposeViewControllerDidFinishWithResult(
        MFMessageComposeViewController& controller, int result) = 0;
};

class MFMessageComposeViewController : public platform::ViewController {
  public:
    static bool canSendText();
    // Tests: a phone that cannot send texts (the reset hook allows it again).
    static void setCanSendText(bool can);

    const std::string& body() const { return body_; }
    void setBody(std::string body) { body_ = std::move(body); }
    const std::vector<std::string>& recipients() const { return recipients_; }
    void setRecipients(std::vector<std::string> r) { recipients_ = std::move(r); }
    void setMessageComposeDelegate(std::weak_ptr<MFMessageComposeViewControllerDelegate> d) {
        delegate_ = std::move(d);
    }
    // The person is done: the delegate hears the result (it dismisses the composer).
    void finishWithResult(int result);

  private:
    std::string body_;
    std::vector<std::string> recipients_;
    std::weak_ptr<MFMessageComposeViewControllerDelegate> delegate_;
};

// Address book: a person holds multi-valued properties (phone numbers, ...).
using ABPropertyID = int;
using ABMultiValueIdentifier = int;
inline constexpr ABPropertyID kABPersonPhoneProperty = 3;

struct ABPerson {
    std::map<ABPropertyID, std::vector<std::string>> properties;
};
using ABRecordRef = std::shared_ptr<const ABPerson>;
using ABMultiValueRef = std::shared_ptr<const std::vector<std::string>>;

// None when the person lacks the property.
ABMultiValueRef ABRecordCopyValue(const ABRecordRef& person, ABPropertyID property);
long ABMultiValueGetCount(const ABMultiValueRef& values);
// None outside the values.
std::optional<std::string> ABMultiValueCopyValueAtIndex(const ABMultiValueRef& values, long index);

// The picker the person chooses a contact's entry in; presented modally.
class ABPeoplePickerNavigationController : public platform::ViewController {};
