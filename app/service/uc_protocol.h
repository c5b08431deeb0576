#pragma once

// The user centre's wire format: parameter sets, signature, query text, DES-CBC and
// Base64 into "parad", reply decoding, and the device identifier sent as "mid".

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/service/uc_crypto.h"

namespace uc {

// Keys sort by character code, which is what the signature needs.
using UCParams = std::map<std::string, std::string>;

enum UCMethod : int {
    kUCLogin = 1,
    kUCRegister = 2,
    kUCActivateRegister = 3,
    kUCActivateBind = 4,
    kUCFindPassword = 5,
    kUCModifyPassword = 6,
    kUCSendSms = 7,
    kUCCaptcha = 8,
    kUCModifyUserName = 9,
    kUCAccountStatus = 10,
    kUCCheckAccount = 11,
    kUCModifyNickname = 12,
    kUCUserInfo = 13,
    kUCCheckPassword = 14,
};

inline constexpr const char* kUCFrom = "rud_udira_zez";

// The API method name ("UserIntf.login" ...), or "" for a number outside 1..14.
std::string methodName(int method);

// Protocol secrets, assembled on demand.
std::string getUserCenterId();  // 8-character DES key and IV of requests and replies
std::string userCenterSalt();   // 9 characters appended to the signature base
std::string localKey();         // 8-character DES key of the local cipher

// Percent-encoding: everything but ASCII letters, digits and "-._~" as %XX (upper case).
std::string urlEncoded(std::string_view text);
// Lowercase MD5 of the sorted "k=v" pairs with every "&" removed, plus the salt.
std::string userCenterSigWithPara(const UCParams& params);
// The sorted, percent-encoded pairs joined by "&", then "&sig=" and the signature.
std::string urlParameterTesselUserCenterWithPara(const UCParams& params);
// DES-CBC (protocol key as key and IV) of the text, in standard Base64.
std::string ucdesFormat(std::string_view text);
// The plain reply bytes of a reply body: UTF-8 text, Base64, DES-CBC. No value when any
// step fails.
std::optional<Bytes> getUCResponseData(const Bytes& body);

// The local cipher: DES-ECB under the local key. No value for no input or a cipher error.
std::optional<Bytes> uc_local_encrypt(const Bytes& data);
std::optional<Bytes> uc_local_decrypt(const Bytes& data);

// The device identifier: MD5 of the hardware address text, or else the identifier kept in
// user defaults under "AppIPCamUniqueIdentifier" (made from a new UUID when there is none).
std::string getUuid();
// "%02X:%02X:%02X:%02X:%02X:%02X" of the network hardware address; no value when none is
// readable, or when the address is all zeros or 02:00:00:00:00:00 (a placeholder).
std::optional<std::string> getMacAddress();
using MacAddressSource = std::function<std::optional<std::array<uint8_t, 6>>()>;
// One network interface as the system lists it.
struct NetInterface {
    std::string name;
    std::array<uint8_t, 6> address{};
    bool hasDevice = false;                // backed by hardware (/sys/class/net/NAME/device)
    std::optional<int> addressAssignType;  // /sys/class/net/NAME/addr_assign_type; 0: permanent
};
// The address that stands in for the phone's "en0": that of the first interface by name that
// is backed by hardware and keeps its burned-in address (bridges, veths and random addresses
// change between boots). Placeholder addresses are passed over.
std::optional<std::array<uint8_t, 6>> pickHardwareAddress(std::vector<NetInterface> interfaces);
// Tests replace where the hardware address comes from; an empty source restores the
// system's.
void setMacAddressSource(MacAddressSource source);

// Parameter sets of the fourteen methods. `std::nullopt` stands for an argument not given.
using OptText = std::optional<std::string>;
UCParams uc_base_params(int method);
UCParams uc_login_params(const std::string& user, const std::string& password, const OptText& sc,
                         const OptText& ucText);
UCParams uc_register_params(const std::string& account, const std::string& password,
                            const OptText& smsCode);
UCParams uc_activate_register_params(const std::string& account, const std::string& password,
                                     const OptText& newAccount, const OptText& smsCode);
UCParams uc_activate_bind_params(const std::string& oldAccount, const std::string& oldPwd,
                                 const std::string& tlucAccount, const std::string& tlucPwd,
                                 const std::string& newAccount, const std::string& newPwd,
                                 const OptText& smsCode);
UCParams uc_find_password_params(const std::string& account, const std::string& newPwd,
                                 bool autoLogin, const OptText& smsCode);
UCParams uc_modify_password_params(const std::string& account, int type, const std::string& oldPwd,
                                   const std::string& newPwd);
UCParams uc_send_sms_params(const std::string& account, int64_t condition);
UCParams uc_captcha_params();
UCParams uc_modify_username_params(const std::string& userName);
UCParams uc_account_status_params(const std::string& account);
UCParams uc_check_account_params(const std::string& account, int64_t type);
UCParams uc_modify_nickname_params(const std::string& nickname);
UCParams uc_user_info_params(const OptText& headType);
UCParams uc_check_password_params(const OptText& password);

// The request URL for a parameter set: the configured endpoint, "parad" and "from", over
// https. No value when the configured endpoint is not an http(s) address.
std::optional<std::string> uc_build_url(const UCParams& params);

}  // namespace uc

// Scheme choice of the user-centre URLs. The user centre is always reached over https, on
// any network.
struct DSNetworkAPI {
    static std::optional<std::string> replaceHttpToHttps(const std::string& url);
    static std::optional<std::string> replaceHttpsToHttp(const std::string& url);
    static std::optional<std::string> fixUrl(const std::string& url);
};
