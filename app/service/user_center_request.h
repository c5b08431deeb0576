#pragma once

// The blocking request layer of the user centre and its cookie jar. Every operation blocks
// its thread for up to the configured time-out: call it from a background queue only.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/service/uc_cookies.h"
#include "app/service/uc_crypto.h"
#include "app/service/url_error.h"
#include "platform/foundation/value.h"

// The outcome of one request: the parsed reply (always a dictionary), or no reply and,
// usually, an error saying why.
struct UCResult {
    std::optional<platform::Dict> reply;
    std::optional<URLError> error;
};

class UserCenterRequest {
  public:
    static UCResult loginSyncWithUser(const std::string& user, const std::string& password,
                                      const std::optional<std::string>& sc,
                                      const std::optional<std::string>& ucText);
    static UCResult registerSyncWithUser(const std::string& account, const std::string& password,
                                         const std::optional<std::string>& smsCode);
    static UCResult activateAndRegisterSyncWithUser(const std::string& account,
                                                    const std::string& password,
                                                    const std::optional<std::string>& newUser,
                                                    const std::optional<std::string>& smsCode);
    static UCResult activateSyncWithOldUser(const std::string& oldUser, const std::string& oldPwd,
                                            const std::string& newUser, const std::string& newPwd,
                                            const std::optional<std::string>& smsCode,
                                            const std::string& tlucUser,
                                            const std::string& tlucPwd);
    // The account type is not sent.
    static UCResult resetPasswordSyncWithUser(const std::string& account, const std::string& newPwd,
                                              bool autoLogin,
                                              const std::optional<std::string>& smsCode,
                                              int accountType);
    static UCResult changePasswordSyncWithUser(const std::string& account, int type,
                                               const std::string& oldPwd,
                                               const std::string& newPwd);
    static UCResult requestSmsCodeSyncWithUser(const std::string& account, int64_t condition);
    // {"sc": the captcha session, "captcha": the image bytes}.
    static UCResult requestCaptchaSyncWithError();
    static UCResult modifyUserNameWithUser(const std::string& userName);
    static UCResult getAccountStatusSyncWithUser(const std::string& account);
    static UCResult checkAccountExistenceSyncWithUser(const std::string& account,
                                                      int64_t accountType);
    static UCResult changeNickname(const std::string& nickname);
    static UCResult userInfoWithHeadType(const std::optional<std::string>& headType);
    static UCResult checkUserPassword(const std::optional<std::string>& password);

    // The GET of every method but the captcha, with the jar's cookies when `withCookie`
    // and `url` is the user centre's own origin (scheme, host and port, as the service's
    // cookie is checked); any other address gets none.
    static UCResult sendSyncRequestWithURL(const std::string& url, bool withCookie);
    static UCResult sendSyncRequestCaptchaWithURL(const std::string& url);

    // The cookie jar ("uccookies"). No value removes it; cookies merge into it by name
    // (a cookie whose Max-Age is 0 or less leaves it); an empty list changes nothing.
    static void saveCookies(const std::optional<std::vector<HTTPCookie>>& cookies);
    static std::vector<HTTPCookie> getCookies();
    // The Cookie header value, or no value for an empty jar.
    static std::optional<std::string> getCookie();
    // The jar's cookies, or no value when there is no jar; q and t receive the values of the
    // cookies named "q" and "t" (any case; the later one wins), no value for a missing one.
    static std::optional<std::vector<HTTPCookie>> userDefaultsCookiesQ(
        std::optional<std::string>* q, std::optional<std::string>* t);
};
