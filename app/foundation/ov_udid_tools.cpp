#include "app/foundation/ov_udid_tools.h"

#include <mutex>

#include "platform/foundation/keychain.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/reset.h"
#include "platform/foundation/uuid.h"

namespace {

// The item is found by its description and generic attribute, both "UUID".
constexpr const char* kService = "UUID";
constexpr const char* kAccount = "";

struct VendorSource {
    std::mutex mutex;
    std::function<std::optional<std::string>()> provider;
};

VendorSource& vendorSource() {
    static VendorSource* s = [] {
        auto* created = new VendorSource;
        platform::registerResetHook("OVUDIDTools",
                                    [] { OVUDIDTools::setVendorIdentifierProvider(nullptr); });
        return created;
    }();
    return *s;
}

bool looksLikeUuid(const std::string& text) {
    if (text.size() != 36) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    }
    return true;
}

std::optional<std::string> storedVendorIdentifier() {
    std::filesystem::path file = platform::AppHome::library() / "identifierForVendor";
    if (auto text = platform::readFile(file); text && looksLikeUuid(*text)) return text;
    std::string fresh = platform::makeUuidString();
    if (!platform::writeFileAtomically(file, fresh)) return std::nullopt;
    return fresh;
}

}  // namespace

std::optional<std::string> OVUDIDTools::vendorIdentifier() {
    VendorSource& s = vendorSource();
    std::lock_guard lock(s.mutex);
    return s.provider ? s.provider() : storedVendorIdentifier();
}

void OVUDIDTools::setVendorIdentifierProvider(
    std::function<std::optional<std::string>()> provider) {
    VendorSource& s = vendorSource();
    std::lock_guard lock(s.mutex);
    s.provider = std::move(provider);
}

std::string OVUDIDTools::UDID() {
    if (auto stored = getUDIDFromKeyChain()) return *stored;
    std::optional<std::string> vendor = vendorIdentifier();
    // Right after a restart the phone may have none to give: nothing is made or stored.
    if (!vendor) return {};
    settUDIDToKeyChain(*vendor);
    return *vendor;
}

std::optional<std::string> OVUDIDTools::getUDIDFromKeyChain() {
    platform::Keychain::Status status = platform::Keychain::Ok;
    std::optional<std::string> value =
        platform::Keychain::shared().get(kService, kAccount, &status);
    if (status == platform::Keychain::Ok) {
        platform::consolef("KeyChain Item: %s", value ? value->c_str() : "(null)");
        return value;
    }
    if (status == platform::Keychain::ItemNotFound) {
        platform::consolef("KeyChain Item: %s not found!!!", kService);
    } else {
        platform::consolef("KeyChain Item query Error!!! Error code:%ld",
                           static_cast<long>(status));
    }
    return std::nullopt;
}

bool OVUDIDTools::settUDIDToKeyChain(const std::string& udid) {
    if (getUDIDFromKeyChain()) {
        updateUDIDInKeyChain(udid);
        return true;
    }
    platform::Keychain::Status status = platform::Keychain::shared().set(kService, kAccount, udid);
    if (status == platform::Keychain::Ok) {
        platform::console("Add KeyChain Item Success!!!");
        return true;
    }
    platform::consolef("Add KeyChain Item Error!!! Error Code:%d", static_cast<int>(status));
    return false;
}

bool OVUDIDTools::updateUDIDInKeyChain(const std::string& udid) {
    platform::Keychain::Status status = platform::Keychain::Ok;
    platform::Keychain::shared().get(kService, kAccount, &status);
    if (status != platform::Keychain::Ok) return false;
    status = platform::Keychain::shared().set(kService, kAccount, udid);
    if (status == platform::Keychain::Ok) {
        platform::console("Update KeyChain Item Success!!!");
        return true;
    }
    platform::consolef("Update KeyChain Item Error!!! Error Code:%ld", static_cast<long>(status));
    return false;
}

bool OVUDIDTools::removeUDIDFromKeyChain() {
    platform::Keychain::Status status = platform::Keychain::shared().remove(kService, kAccount);
    if (status == platform::Keychain::Ok) {
        platform::console("delete success!!!");
        return true;
    }
    platform::consolef("delete UUID from KeyChain Error!!! Error code:%ld",
                       static_cast<long>(status));
    return false;
}
