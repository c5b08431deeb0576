#include "platform/device/message_composer.h"

#include <atomic>

#include "platform/foundation/reset.h"

namespace platform {

namespace {

std::atomic<bool>& canSend() {
    static std::atomic<bool> can{true};
    return can;
}

}  // namespace

bool MFMessageComposeViewController::canSendText() {
    return canSend().load();
}

void MFMessageComposeViewController::setCanSendText(bool can) {
    static const bool hooked = [] {
        registerResetHook("MFMessageComposeViewController", [] { canSend() = true; });
        return true;
    }();
    (void)hooked;
    canSend() = can;
}

void MFMessageComposeViewController::finishWithResult(int result) {
    auto keep = sharedAs<MFMessageComposeViewController>();
    if (auto d = delegate_.lock())
        d->messageComposeViewControllerDidFinishWithResult(*this, result);
}

}  // namespace platform
