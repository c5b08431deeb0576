/*
 * Keeps one process-wide answer to whether texts can be sent, passes a composer's result to its
 * delegate, and reads address book values so that a missing person, property or index gives an
 * empty answer.
 */
#include "app/sharing/ov_message_kits.h"

#include <atomic>

#include "platform/foundation/reset.h"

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
    // The static initialiser registers the hook once, on the first call, however often the setter
    // runs.
    static const bool hooked = [] {
        platform::registerResetHook("MFMessageComposeViewController", [] { canSend() = true; });
        return true;
    }();
    (void)hooked;
    canSend() = can;
}

void MFMessageComposeViewController::finishWithResult(int result) {
    // Holds the composer alive through the callback, as the delegate may drop the last other
    // reference while dismissing it.
    auto keep = sharedAs<MFMessageComposeViewController>();
    if (auto d = delegate_.lock())
        d->messageComposeViewControllerDidFinishWithResult(*this, result);
}

ABMultiValueRef ABRecordCopyValue(const ABRecordRef& person, ABPropertyID property) {
    if (!person) return nullptr;
    auto it = person->properties.find(property);
    if (it == person->properties.end()) return nullptr;
    // Copies the values, so the result stays valid after the person is gone.
    return std::make_shared<const std::vector<std::string>>(it->second);
}

long ABMultiValueGetCount(const ABMultiValueRef& values) {
    return values ? long(values->size()) : 0;
}

std::optional<std::string> ABMultiValueCopyValueAtIndex(const ABMultiValueRef& values, long index) {
    if (!values || index < 0 || index >= long(values->size())) return std::nullopt;
    return (*values)[size_t(index)];
}
