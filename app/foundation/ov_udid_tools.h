#pragma once

#include <functional>
#include <optional>
#include <string>

// The phone's identity towards the service (login "imei", log-file names): made
// once from the vendor identifier and kept in the keychain, so it outlives a
// reinstall. Callable from any thread.
class OVUDIDTools {
  public:
    // The stored identifier; when there is none, the vendor identifier, stored for next
    // time (returned even when storing fails). "" only when no vendor identifier exists.
    static std::string UDID();
    static std::string UDID_iOS7() { return UDID(); }
    static std::optional<std::string> getUDIDFromKeyChain();
    static bool settUDIDToKeyChain(const std::string& udid);
    static bool updateUDIDInKeyChain(const std::string& udid);
    static bool removeUDIDFromKeyChain();

    // The vendor identifier: 36 upper-case characters, kept in the app home, so it stays
    // the same while the app is installed and changes after a reinstall.
    static std::optional<std::string> vendorIdentifier();
    // Tests: replaces where the vendor identifier comes from (an empty function restores it).
    static void setVendorIdentifierProvider(std::function<std::optional<std::string>()> provider);
};
