#pragma once

// The text-message composer, which this machine does not have: a small stand-in. Whether
// the phone can send texts is scriptable; a composer stays presented until finishWithResult,
// which is what the person pressing send or cancel would do.

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/view_controller.h"

namespace platform {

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

class MFMessageComposeViewController : public ViewController {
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

}  // namespace platform
