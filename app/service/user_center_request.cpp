#include "app/service/user_center_request.h"

#include <algorithm>
#include <cctype>
#include <mutex>

#include "app/service/app_configuration.h"
#include "app/service/http_get.h"
#include "app/service/uc_protocol.h"
#include "app/service/uc_store.h"
#include "platform/device/curl_support.h"
#include "platform/foundation/log.h"
#include "platform/foundation/user_defaults.h"

namespace {

const char kCookieJarKey[] = "uccookies";

bool sameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Jar updates are read-modify-write; two replies arriving together must not lose cookies.
std::mutex& jarMutex() {
    static std::mutex m;
    return m;
}

std::optional<platform::Value> readJarArray() {
    auto data = uc::readProtected(kCookieJarKey);
    if (!data) return std::nullopt;
    return data->isArray() ? *data : platform::Value::array();
}

std::vector<HTTPCookie> cookiesIn(const platform::Value& array) {
    std::vector<HTTPCookie> out;
    for (const auto& p : array.elements()) {
        if (auto c = HTTPCookie::fromProperties(p)) out.push_back(std::move(*c));
    }
    return out;
}

UCResult failure(int code, std::string message) {
    return UCResult{std::nullopt, URLError{code, std::move(message)}};
}

// The user centre's own origin: its configured address, made https as every request's is.
bool sentToUserCentre(const std::string& url, const AppConfiguration& config) {
    const auto own = DSNetworkAPI::fixUrl(config.userCentreURL);
    return own && platform::sameOrigin(url, *own);
}

UCResult send(const std::optional<std::string>& url, bool withCookie) {
    if (!url)
        return failure(url_error::kBadURL, "the user centre's address is not an http(s) address");
    return UserCenterRequest::sendSyncRequestWithURL(*url, withCookie);
}

}  // namespace

UCResult UserCenterRequest::loginSyncWithUser(const std::string& user, const std::string& password,
                                              const std::optional<std::string>& sc,
                                              const std::optional<std::string>& ucText) {
    return send(uc::uc_build_url(uc::uc_login_params(user, password, sc, ucText)), false);
}

UCResult UserCenterRequest::registerSyncWithUser(const std::string& account,
                                                 const std::string& password,
                                                 const std::optional<std::string>& smsCode) {
    return send(uc::uc_build_url(uc::uc_register_params(account, password, smsCode)), false);
}

UCResult UserCenterRequest::activateAndRegisterSyncWithUser(
    const std::string& account, const std::string& password,
    const std::optional<std::string>& newUser, const std::optional<std::string>& smsCode) {
    return send(
        uc::uc_build_url(uc::uc_activate_register_params(account, password, newUser, smsCode)),
        false);
}

UCResult UserCenterRequest::activateSyncWithOldUser(
    const std::string& oldUser, const std::string& oldPwd, const std::string& newUser,
    const std::string& newPwd, const std::optional<std::string>& smsCode,
    const std::string& tlucUser, const std::string& tlucPwd) {
    return send(uc::uc_build_url(uc::uc_activate_bind_params(oldUser, oldPwd, tlucUser, tlucPwd,
                                                             newUser, newPwd, smsCode)),
                false);
}

UCResult UserCenterRequest::resetPasswordSyncWithUser(const std::string& account,
                                                      const std::string& newPwd, bool autoLogin,
                                                      const std::optional<std::string>& smsCode,
                                                      int) {
    return send(uc::uc_build_url(uc::uc_find_password_params(account, newPwd, autoLogin, smsCode)),
                false);
}

UCResult UserCenterRequest::changePasswordSyncWithUser(const std::string& account, int type,
                                                       const std::string& oldPwd,
                                                       const std::string& newPwd) {
    return send(uc::uc_build_url(uc::uc_modify_password_params(account, type, oldPwd, newPwd)),
                false);
}

UCResult UserCenterRequest::requestSmsCodeSyncWithUser(const std::string& account,
                                                       int64_t condition) {
    return send(uc::uc_build_url(uc::uc_send_sms_params(account, condition)), false);
}

UCResult UserCenterRequest::requestCaptchaSyncWithError() {
    auto url = uc::uc_build_url(uc::uc_captcha_params());
    if (!url)
        return failure(url_error::kBadURL, "the user centre's address is not an http(s) address");
    return sendSyncRequestCaptchaWithURL(*url);
}

UCResult UserCenterRequest::modifyUserNameWithUser(const std::string& userName) {
    return send(uc::uc_build_url(uc::uc_modify_username_params(userName)), true);
}

UCResult UserCenterRequest::getAccountStatusSyncWithUser(const std::string& account) {
    return send(uc::uc_build_url(uc::uc_account_status_params(account)), false);
}

UCResult UserCenterRequest::checkAccountExistenceSyncWithUser(const std::string& account,
                                                              int64_t accountType) {
    return send(uc::uc_build_url(uc::uc_check_account_params(account, accountType)), false);
}

UCResult UserCenterRequest::changeNickname(const std::string& nickname) {
    return send(uc::uc_build_url(uc::uc_modify_nickname_params(nickname)), true);
}

UCResult UserCenterRequest::userInfoWithHeadType(const std::optional<std::string>& headType) {
    return send(uc::uc_build_url(uc::uc_user_info_params(headType)), true);
}

UCResult UserCenterRequest::checkUserPassword(const std::optional<std::string>& password) {
    return send(uc::uc_build_url(uc::uc_check_password_params(password)), true);
}

UCResult UserCenterRequest::sendSyncRequestWithURL(const std::string& url, bool withCookie) {
    auto config = AppConfiguration::current();
    HttpGetRequest request{url, {}, config.userCentreTimeout, config.caFile};
    // The jar's session goes to the user centre alone, checked as the service's cookie is.
    if (withCookie && sentToUserCentre(url, config)) {
        if (auto cookie = getCookie()) request.headers.push_back("Cookie: " + *cookie);
    }
    URLError error;
    auto response = httpGetSync(request, &error);
    if (!response) {
        platform::console("Unable to contact server: " + error.describe());
        // A reply over the size cap did arrive: like any reply that cannot be read, it has
        // no error of its own, and the user reads the unknown error, not our English.
        if (error.code == url_error::kDataLengthExceedsMaximum)
            return UCResult{std::nullopt, std::nullopt};
        return UCResult{std::nullopt, error};
    }
    // Whatever the status, the reply's cookies go into the jar.
    std::vector<HTTPCookie> cookies;
    for (const auto& line : response->headerValues("Set-Cookie")) {
        if (auto c = HTTPCookie::fromSetCookie(line, url)) cookies.push_back(std::move(*c));
    }
    saveCookies(cookies);
    // A refused status or an unreadable body is no transport error: the caller reports its
    // unknown-error message for a result without one.
    if (response->status < 200 || response->status > 299) {
        platform::consolef("connect server error, statusCode %ld", response->status);
        return UCResult{std::nullopt, std::nullopt};
    }
    auto plain = uc::getUCResponseData(uc::toBytes(response->body));
    if (!plain) return UCResult{std::nullopt, std::nullopt};
    // A reply that decrypts but is no JSON object is as unreadable to the user as one that
    // does not decrypt: the log says what it was, the caller reports its unknown error.
    auto json = platform::Value::fromJson(uc::toText(*plain));
    if (!json) {
        platform::console("error happened: the user centre's reply is not JSON");
        return UCResult{std::nullopt, std::nullopt};
    }
    if (!json->isDict()) {
        platform::console("error happened: the user centre's reply is not a dictionary");
        return UCResult{std::nullopt, std::nullopt};
    }
    return UCResult{std::move(*json), std::nullopt};
}

UCResult UserCenterRequest::sendSyncRequestCaptchaWithURL(const std::string& url) {
    auto config = AppConfiguration::current();
    URLError error;
    // No cookies either way: the captcha reply's cookies are not kept.
    auto response =
        httpGetSync(HttpGetRequest{url, {}, config.userCentreTimeout, config.caFile}, &error);
    if (!response) {
        platform::console("Unable to contact server: " + error.describe());
        return UCResult{std::nullopt, error};
    }
    if (response->status < 200 || response->status > 299) {
        platform::consolef("connect server error, statusCode %ld", response->status);
        return failure(url_error::kBadServerResponse, "the user centre answered with HTTP status " +
                                                          std::to_string(response->status));
    }
    auto sc = response->header("sc");
    if (!sc || response->body.empty()) {
        return failure(url_error::kBadServerResponse,
                       "the captcha reply has no \"sc\" header or no image");
    }
    platform::Value captcha{{"sc", *sc},
                            {"captcha", platform::Value::bytes(uc::toBytes(response->body))}};
    return UCResult{std::move(captcha), std::nullopt};
}

void UserCenterRequest::saveCookies(const std::optional<std::vector<HTTPCookie>>& cookies) {
    auto& defaults = platform::UserDefaults::standard();
    std::lock_guard lock(jarMutex());
    if (!cookies) {
        defaults.removeObjectForKey(kCookieJarKey);
        defaults.synchronize();
        return;
    }
    if (cookies->empty()) return;
    // Merge by name, so a reply that sets only some cookies keeps q and t.
    std::vector<HTTPCookie> jar;
    if (auto stored = readJarArray()) jar = cookiesIn(*stored);
    for (const auto& c : *cookies) {
        auto same = [&](const HTTPCookie& old) { return sameName(old.name, c.name); };
        if (c.expired) {
            jar.erase(std::remove_if(jar.begin(), jar.end(), same), jar.end());
            continue;
        }
        auto it = std::find_if(jar.begin(), jar.end(), same);
        if (it != jar.end()) {
            *it = c;
        } else {
            jar.push_back(c);
        }
    }
    platform::Value array = platform::Value::array();
    for (const auto& c : jar) array.push(c.properties());
    if (uc::writeProtected(kCookieJarKey, array)) defaults.synchronize();
}

std::optional<std::vector<HTTPCookie>> UserCenterRequest::userDefaultsCookiesQ(
    std::optional<std::string>* q, std::optional<std::string>* t) {
    if (!platform::UserDefaults::standard().objectForKey(kCookieJarKey).exists())
        return std::nullopt;
    auto stored = readJarArray();
    auto cookies = stored ? cookiesIn(*stored) : std::vector<HTTPCookie>{};
    std::optional<std::string> foundQ, foundT;
    for (const auto& c : cookies) {
        if (sameName(c.name, "q")) foundQ = c.value;
        if (sameName(c.name, "t")) foundT = c.value;
    }
    if (q && t) {
        *q = foundQ;
        *t = foundT;
    }
    return cookies;
}

std::vector<HTTPCookie> UserCenterRequest::getCookies() {
    return userDefaultsCookiesQ(nullptr, nullptr).value_or(std::vector<HTTPCookie>{});
}

std::optional<std::string> UserCenterRequest::getCookie() {
    auto cookies = getCookies();
    if (cookies.empty()) return std::nullopt;
    return HTTPCookie::requestHeaderValue(cookies);
}
