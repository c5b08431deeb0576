#include "app/service/uc_protocol.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>

#include "app/foundation/app_info_utility.h"
#include "app/service/app_configuration.h"
#include "platform/foundation/reset.h"
#include "platform/foundation/user_defaults.h"
#include "platform/foundation/uuid.h"
#include "platform/foundation/value.h"

namespace uc {

namespace {

// The secrets are kept masked in the binary and unmasked only while in use.
constexpr uint8_t kMask = 0x5c;

template <size_t N>
std::string unmask(const std::array<uint8_t, N>& masked) {
    std::string s(N, '\0');
    for (size_t i = 0; i < N; ++i) s[i] = static_cast<char>(masked[i] ^ kMask);
    return s;
}

constexpr std::array<uint8_t, 8> kProtocolKey = {0x33, 0x37, 0x09, 0x3f, 0x6b, 0x0e, 0x2d, 0x6e};
constexpr std::array<uint8_t, 9> kSalt = {0x2f, 0x68, 0x10, 0x28, 0x7f, 0x65, 0x24, 0x0d, 0x26};
constexpr std::array<uint8_t, 8> kLocalKey = {0x10, 0x3f, 0x64, 0x2a, 0x17, 0x6e, 0x2c, 0x0b};

const char* const kMethodNames[] = {
    "UserIntf.login",
    "CommonAccount.register",
    "CommonAccount.mobileActiveAndReg",
    "CommonAccount.mobileActiveAndBind",
    "CommonAccount.findAccountPwd",
    "CommonAccount.modifyAccountPwd",
    "CommonAccount.sendSmsCode",
    "UserIntf.getCaptcha",
    "UserIntf.modifyUserName",
    "CommonAccount.getAccountStatus",
    "CommonAccount.checkAccountExist",
    "UserIntf.modifyNickName",
    "CommonAccount.getUserInfo",
    "CommonAccount.checkAccountPwd",
};

const char kUniqueIdentifierKey[] = "AppIPCamUniqueIdentifier";

bool isPlaceholder(const std::array<uint8_t, 6>& mac) {
    static const std::array<uint8_t, 6> zero{};
    static const std::array<uint8_t, 6> placeholder{0x02, 0, 0, 0, 0, 0};
    return mac == zero || mac == placeholder;
}

std::optional<int> readAssignType(const std::string& name) {
    std::ifstream in("/sys/class/net/" + name + "/addr_assign_type");
    int type = 0;
    if (!(in >> type)) return std::nullopt;
    return type;
}

std::optional<std::array<uint8_t, 6>> systemHardwareAddress() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return std::nullopt;
    std::vector<NetInterface> found;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_PACKET) continue;
        if (a->ifa_flags & IFF_LOOPBACK) continue;
        const auto* ll = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
        if (ll->sll_halen != 6 || !a->ifa_name) continue;
        NetInterface i;
        i.name = a->ifa_name;
        std::memcpy(i.address.data(), ll->sll_addr, 6);
        found.push_back(std::move(i));
    }
    freeifaddrs(list);
    for (auto& i : found) {
        // Names come from the kernel, but a name with a slash would leave the folder.
        if (i.name.find('/') != std::string::npos || i.name == "." || i.name == "..") continue;
        std::error_code ec;
        i.hasDevice = std::filesystem::exists("/sys/class/net/" + i.name + "/device", ec);
        i.addressAssignType = readAssignType(i.name);
    }
    return pickHardwareAddress(std::move(found));
}

struct MacSource {
    std::mutex mutex;
    MacAddressSource source;
    MacSource() {
        platform::registerResetHook("uc.MacAddressSource", [] { setMacAddressSource({}); });
    }
};

MacSource& macSource() {
    static MacSource s;
    return s;
}

std::mutex& identifierMutex() {
    static std::mutex m;
    return m;
}

UCParams withArgs(int method, std::initializer_list<std::pair<const char*, std::string>> args) {
    UCParams p = uc_base_params(method);
    for (const auto& [k, v] : args) p[k] = v;
    return p;
}

}  // namespace

std::string methodName(int method) {
    if (method < kUCLogin || method > kUCCheckPassword) return {};
    return kMethodNames[method - 1];
}

std::string getUserCenterId() {
    return unmask(kProtocolKey);
}
std::string userCenterSalt() {
    return unmask(kSalt);
}
std::string localKey() {
    return unmask(kLocalKey);
}

std::string urlEncoded(std::string_view text) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (unsigned char c : text) {
        bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '.' || c == '_' || c == '~';
        if (keep) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 15]);
        }
    }
    return out;
}

std::string userCenterSigWithPara(const UCParams& params) {
    std::string base;
    for (const auto& [k, v] : params) {
        base += k;
        base += '=';
        base += v;
    }
    // The "&" separators and any "&" inside keys or values take no part in the signature.
    base.erase(std::remove(base.begin(), base.end(), '&'), base.end());
    base += userCenterSalt();
    return TLMD5String(base);
}

std::string urlParameterTesselUserCenterWithPara(const UCParams& params) {
    std::string query;
    for (const auto& [k, v] : params) {
        if (!query.empty()) query += '&';
        query += urlEncoded(k);
        query += '=';
        query += urlEncoded(v);
    }
    query += "&sig=";
    query += userCenterSigWithPara(params);
    return query;
}

std::string ucdesFormat(std::string_view text) {
    std::string key = getUserCenterId();
    auto cipher = desCbcEncrypt(toBytes(text), key, key);
    return cipher ? TLEncodeBase64ForData(*cipher) : std::string();
}

std::optional<Bytes> getUCResponseData(const Bytes& body) {
    std::string text = toText(body);
    if (!platform::isValidUtf8(text)) return std::nullopt;
    auto cipher = TLDecodeBase64ForString(text);
    if (!cipher) return std::nullopt;
    std::string key = getUserCenterId();
    return desCbcDecrypt(*cipher, key, key);
}

std::optional<Bytes> uc_local_encrypt(const Bytes& data) {
    if (data.empty()) return std::nullopt;
    return desEcbEncrypt(data, localKey());
}

std::optional<Bytes> uc_local_decrypt(const Bytes& data) {
    if (data.empty()) return std::nullopt;
    return desEcbDecrypt(data, localKey());
}

void setMacAddressSource(MacAddressSource source) {
    auto& s = macSource();
    std::lock_guard lock(s.mutex);
    s.source = std::move(source);
}

std::optional<std::array<uint8_t, 6>> pickHardwareAddress(std::vector<NetInterface> interfaces) {
    std::stable_sort(interfaces.begin(), interfaces.end(),
                     [](const NetInterface& a, const NetInterface& b) { return a.name < b.name; });
    for (const auto& i : interfaces) {
        if (i.hasDevice && i.addressAssignType == 0 && !isPlaceholder(i.address)) return i.address;
    }
    return std::nullopt;
}

std::optional<std::string> getMacAddress() {
    MacAddressSource source;
    {
        auto& s = macSource();
        std::lock_guard lock(s.mutex);
        source = s.source;
    }
    auto mac = source ? source() : systemHardwareAddress();
    if (!mac || isPlaceholder(*mac)) return std::nullopt;
    char text[18];
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", (*mac)[0], (*mac)[1],
                  (*mac)[2], (*mac)[3], (*mac)[4], (*mac)[5]);
    return std::string(text);
}

std::string getUuid() {
    if (auto mac = getMacAddress()) return TLMD5String(*mac);
    std::lock_guard lock(identifierMutex());
    auto& defaults = platform::UserDefaults::standard();
    platform::Value stored = defaults.objectForKey(kUniqueIdentifierKey);
    if (stored.isText() && !stored.text().empty()) {
        if (stored.text().size() <= 32) return stored.text();
        std::string hashed = TLMD5String(stored.text());
        defaults.setString(hashed, kUniqueIdentifierKey);
        defaults.synchronize();
        return hashed;
    }
    std::string made = TLMD5String(platform::makeUuidString());
    defaults.setString(made, kUniqueIdentifierKey);
    defaults.synchronize();
    return made;
}

UCParams uc_base_params(int method) {
    UCParams p{{"format", "json"},
               {"method", methodName(method)},
               {"res_mode", "1"},
               {"v", "iOS_" + AppInfoUtility::currentBundleVersionString()},
               {"from", kUCFrom}};
    // Login is the one method sent without the device identifier.
    if (method != kUCLogin) p["mid"] = getUuid();
    return p;
}

UCParams uc_login_params(const std::string& user, const std::string& password, const OptText& sc,
                         const OptText& ucText) {
    UCParams p = withArgs(kUCLogin, {{"username", user},
                                     {"password", TLMD5String(password)},
                                     {"is_keep_alive", "1"},
                                     {"head_type", "q"}});
    // A captcha session is only useful together with the text read from its picture.
    if (sc && !sc->empty() && ucText && !ucText->empty()) {
        p["sc"] = *sc;
        p["uc"] = *ucText;
    }
    return p;
}

UCParams uc_register_params(const std::string& account, const std::string& password,
                            const OptText& smsCode) {
    return withArgs(kUCRegister, {{"account", account},
                                  {"password", TLMD5String(password)},
                                  {"username", ""},
                                  {"type", "2"},
                                  {"is_keep_alive", "1"},
                                  {"smscode", smsCode.value_or("")}});
}

UCParams uc_activate_register_params(const std::string& account, const std::string& password,
                                     const OptText& newAccount, const OptText& smsCode) {
    return withArgs(kUCActivateRegister, {{"account", account},
                                          {"password", TLMD5String(password)},
                                          {"username", ""},
                                          {"newaccount", newAccount.value_or("")},
                                          {"field", ""},
                                          {"smscode", smsCode.value_or("")}});
}

UCParams uc_activate_bind_params(const std::string& oldAccount, const std::string& oldPwd,
                                 const std::string& tlucAccount, const std::string& tlucPwd,
                                 const std::string& newAccount, const std::string& newPwd,
                                 const OptText& smsCode) {
    return withArgs(kUCActivateBind, {{"oldaccount", oldAccount},
                                      {"oldpwd", TLMD5String(oldPwd)},
                                      {"tlucaccount", tlucAccount},
                                      {"tlucpwd", TLMD5String(tlucPwd)},
                                      {"newaccount", newAccount},
                                      {"newpwd", TLMD5String(newPwd)},
                                      {"field", ""},
                                      {"smscode", smsCode.value_or("")}});
}

UCParams uc_find_password_params(const std::string& account, const std::string& newPwd,
                                 bool autoLogin, const OptText& smsCode) {
    return withArgs(kUCFindPassword, {{"account", account},
                                      {"newpwd", TLMD5String(newPwd)},
                                      {"autoLogin", autoLogin ? "1" : "0"},
                                      {"smscode", smsCode.value_or("")}});
}

UCParams uc_modify_password_params(const std::string& account, int type, const std::string& oldPwd,
                                   const std::string& newPwd) {
    return withArgs(kUCModifyPassword, {{"account", account},
                                        {"oldpwd", TLMD5String(oldPwd)},
                                        {"newpwd", TLMD5String(newPwd)},
                                        {"type", type != 0 ? std::to_string(type) : ""}});
}

UCParams uc_send_sms_params(const std::string& account, int64_t condition) {
    return withArgs(kUCSendSms, {{"account", account}, {"condition", std::to_string(condition)}});
}

UCParams uc_captcha_params() {
    return uc_base_params(kUCCaptcha);
}

UCParams uc_modify_username_params(const std::string& userName) {
    return withArgs(kUCModifyUserName, {{"username", userName}});
}

UCParams uc_account_status_params(const std::string& account) {
    return withArgs(kUCAccountStatus, {{"account", account}});
}

UCParams uc_check_account_params(const std::string& account, int64_t type) {
    return withArgs(kUCCheckAccount, {{"account", account}, {"type", std::to_string(type)}});
}

UCParams uc_modify_nickname_params(const std::string& nickname) {
    return withArgs(kUCModifyNickname, {{"nickname", nickname}});
}

UCParams uc_user_info_params(const OptText& headType) {
    UCParams p = withArgs(kUCUserInfo, {{"fields", "qid,username,nickname,loginemail,head_pic"},
                                        {"qt_errdesc", "1"}});
    if (headType && !headType->empty()) p["head_type"] = *headType;
    return p;
}

UCParams uc_check_password_params(const OptText& password) {
    UCParams p = uc_base_params(kUCCheckPassword);
    if (password) p["password"] = TLMD5String(*password);
    return p;
}

std::optional<std::string> uc_build_url(const UCParams& params) {
    std::string parad = ucdesFormat(urlParameterTesselUserCenterWithPara(params));
    if (parad.empty()) return std::nullopt;
    std::string url = AppConfiguration::current().userCentreURL + "parad=" + urlEncoded(parad) +
                      "&from=" + kUCFrom;
    return DSNetworkAPI::fixUrl(url);
}

}  // namespace uc

std::optional<std::string> DSNetworkAPI::replaceHttpToHttps(const std::string& url) {
    if (url.rfind("https", 0) == 0) return url;
    if (url.rfind("http", 0) == 0) return "https" + url.substr(4);
    return std::nullopt;
}

std::optional<std::string> DSNetworkAPI::replaceHttpsToHttp(const std::string& url) {
    if (url.rfind("https", 0) == 0) return "http" + url.substr(5);
    if (url.rfind("http", 0) == 0) return url;
    return std::nullopt;
}

std::optional<std::string> DSNetworkAPI::fixUrl(const std::string& url) {
    // Passwords and cookies travel in these requests: https on every network.
    return replaceHttpToHttps(url);
}
