#include "app/service/tluc_session.h"

#include <array>

#include "app/service/app_configuration.h"
#include "app/service/uc_protocol.h"
#include "app/service/uc_store.h"
#include "app/service/user_center_request.h"
#include "platform/foundation/log.h"
#include "platform/foundation/reset.h"
#include "platform/foundation/runloop.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/web_view.h"

namespace {

const char kQidKey[] = "qid";
const char kUsernameKey[] = "username";
const char kNicknameKey[] = "nickname";
const char kLoginmailKey[] = "loginmail";
const char kHeadPicKey[] = "head_pic";

struct Shared {
    std::mutex mutex;
    std::shared_ptr<TLUCSession> session;
    Shared() {
        platform::registerResetHook("TLUCSession", [] { TLUCSession::resetForTesting(); });
    }
};

Shared& shared() {
    static Shared s;
    return s;
}

// A reply field as text: texts as they are, numbers in their printed form.
std::optional<std::string> textField(const platform::Value& v) {
    if (v.isText()) return v.text();
    if (v.isInt() || v.isDouble()) return v.describe();
    return std::nullopt;
}

bool isDecimal(const std::string& s) {
    size_t i = (!s.empty() && (s[0] == '-' || s[0] == '+')) ? 1 : 0;
    if (i >= s.size()) return false;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
    }
    return true;
}

// "errno" 0, or none at all, means the user centre accepted the request.
bool errnoIsZero(const platform::Value& reply) {
    const platform::Value& e = reply["errno"];
    if (e.isMissingOrNull()) return true;
    if (e.isNumber()) return e.integerValue() == 0;
    if (e.isText()) return isDecimal(e.text()) && e.integerValue() == 0;
    return false;
}

bool hasIntegerValue(const platform::Value& v) {
    return v.isInt() || v.isDouble() || (v.isText() && isDecimal(v.text()));
}

void logResult(const platform::Value& reply) {
    platform::console("ressult = " + reply.describe());
}

}  // namespace

struct TLUCSession::Outcome {
    bool ok = false;
    platform::Dict reply;
    UCFailure failure;

    static Outcome success(platform::Dict r) { return Outcome{true, std::move(r), {}}; }
    static Outcome refused(platform::Dict r) {
        return Outcome{false, {}, UCFailure{std::move(r), std::nullopt}};
    }
    static Outcome error(std::optional<URLError> e) {
        return Outcome{false, {}, UCFailure{{}, std::move(e)}};
    }
    // The common rule of every method but login: a dictionary with "errno" 0 succeeds.
    static Outcome judged(const UCResult& r) {
        if (!r.reply) return error(r.error);
        return errnoIsZero(*r.reply) ? success(*r.reply) : refused(*r.reply);
    }
};

TLUCSession& TLUCSession::sharedSession() {
    auto& s = shared();
    std::lock_guard lock(s.mutex);
    if (!s.session) s.session = std::shared_ptr<TLUCSession>(new TLUCSession(true));
    return *s.session;
}

void TLUCSession::resetForTesting() {
    auto& s = shared();
    std::shared_ptr<TLUCSession> old;
    std::lock_guard lock(s.mutex);
    // Requests still running keep their own reference to the old session.
    old = std::move(s.session);
}

TLUCSession::TLUCSession(bool restoreStored) {
    if (restoreStored) restore();
}

TLUCSession::Text TLUCSession::qid() const {
    std::lock_guard lock(mutex_);
    return profile_.qid;
}
TLUCSession::Text TLUCSession::q() const {
    std::lock_guard lock(mutex_);
    return profile_.q;
}
TLUCSession::Text TLUCSession::t() const {
    std::lock_guard lock(mutex_);
    return profile_.t;
}
TLUCSession::Text TLUCSession::username() const {
    std::lock_guard lock(mutex_);
    return profile_.username;
}
TLUCSession::Text TLUCSession::nickname() const {
    std::lock_guard lock(mutex_);
    return profile_.nickname;
}
TLUCSession::Text TLUCSession::loginmail() const {
    std::lock_guard lock(mutex_);
    return profile_.loginmail;
}
TLUCSession::Text TLUCSession::headPic() const {
    std::lock_guard lock(mutex_);
    return profile_.headPic;
}

void TLUCSession::restore() {
    Profile p;
    UserCenterRequest::userDefaultsCookiesQ(&p.q, &p.t);
    auto read = [](const char* key) -> Text {
        auto v = uc::readProtected(key);
        if (v && v->isText()) return v->text();
        return std::nullopt;
    };
    p.qid = read(kQidKey);
    p.username = read(kUsernameKey);
    p.nickname = read(kNicknameKey);
    p.loginmail = read(kLoginmailKey);
    p.headPic = read(kHeadPicKey);
    std::lock_guard lock(mutex_);
    profile_ = std::move(p);
}

void TLUCSession::refreshQT() {
    Text q, t;
    UserCenterRequest::userDefaultsCookiesQ(&q, &t);
    std::lock_guard lock(mutex_);
    profile_.q = std::move(q);
    profile_.t = std::move(t);
}

void TLUCSession::takeProfile(const platform::Value& from, const char* headPicKey) {
    std::lock_guard lock(mutex_);
    profile_.username = textField(from["username"]);
    profile_.nickname = textField(from["nickname"]);
    profile_.loginmail = textField(from["loginemail"]);
    profile_.qid = textField(from["qid"]);
    profile_.headPic = textField(from[headPicKey]);
}

void TLUCSession::storeProfile() {
    Profile p;
    {
        std::lock_guard lock(mutex_);
        p = profile_;
    }
    auto& defaults = platform::UserDefaults::standard();
    const std::array<std::pair<const char*, const Text*>, 5> fields = {{
        {kQidKey, &p.qid},
        {kUsernameKey, &p.username},
        {kNicknameKey, &p.nickname},
        {kLoginmailKey, &p.loginmail},
        {kHeadPicKey, &p.headPic},
    }};
    for (const auto& [key, value] : fields) {
        // A field the new account lacks must not keep the previous account's value.
        if (!*value || !uc::writeProtected(key, platform::Value(**value))) {
            defaults.removeObjectForKey(key);
        }
    }
    defaults.synchronize();
}

void TLUCSession::run(std::function<Outcome()> work, Success success, Failure failure) {
    auto self = shared_from_this();
    platform::dispatchGlobal([self, work = std::move(work), success = std::move(success),
                              failure = std::move(failure)]() mutable {
        Outcome outcome;
        try {
            outcome = work();
        } catch (const std::exception& e) {
            outcome = Outcome::error(URLError{url_error::kUnknown, e.what()});
        } catch (...) {
            outcome = Outcome::error(URLError{url_error::kUnknown, "unknown error"});
        }
        platform::dispatchMain([outcome = std::move(outcome), success = std::move(success),
                                failure = std::move(failure)] {
            if (outcome.ok) {
                if (success) success(outcome.reply);
            } else if (failure) {
                failure(outcome.failure);
            }
        });
    });
}

void TLUCSession::loginUserCenter(const std::string& user, const std::string& password,
                                  const Text& sc, const Text& uc, Success success,
                                  Failure failure) {
    run(
        [this, user, password, sc, uc]() -> Outcome {
            UCResult r = UserCenterRequest::loginSyncWithUser(user, password, sc, uc);
            if (!r.reply) return Outcome::error(r.error);
            const platform::Value& reply = *r.reply;
            static const platform::Value accepted = platform::Value::array({"1000", "1004"});
            if (!errnoIsZero(reply) && !containsErrorCode(accepted, reply["errno"])) {
                return Outcome::refused(reply);
            }
            const platform::Value& account = reply["user"];
            if (account.exists() && !account.isDict()) {
                // Unreadable to the user like any broken reply: the log says what it was.
                platform::console("error happened: the login reply's \"user\" is not a dictionary");
                return Outcome::error(std::nullopt);
            }
            refreshQT();
            takeProfile(account, "head_pic");
            storeProfile();
            return Outcome::success(reply);
        },
        std::move(success), std::move(failure));
}

void TLUCSession::requestCaptcha(std::function<void(const UCCaptchaResult&)> callback) {
    auto self = shared_from_this();
    platform::dispatchGlobal([self, callback = std::move(callback)]() mutable {
        UCCaptchaResult result;
        try {
            UCResult r = UserCenterRequest::requestCaptchaSyncWithError();
            if (r.reply) {
                result.captcha = *r.reply;
            } else {
                result.error = r.error;
            }
        } catch (const std::exception& e) {
            result.error = URLError{url_error::kUnknown, e.what()};
        }
        platform::dispatchMain([result = std::move(result), callback = std::move(callback)] {
            if (callback) callback(result);
        });
    });
}

void TLUCSession::logoutUserCenter(std::function<void()> completion) {
    UserCenterRequest::saveCookies(std::nullopt);
    auto& defaults = platform::UserDefaults::standard();
    for (const char* key : {kQidKey, kUsernameKey, kNicknameKey, kLoginmailKey, kHeadPicKey}) {
        defaults.removeObjectForKey(key);
    }
    defaults.synchronize();
    {
        std::lock_guard lock(mutex_);
        profile_ = Profile{};
    }
    if (completion) completion();
}

void TLUCSession::cancelLoginUserCenter(Failure callback) {
    platform::dispatchMain([callback = std::move(callback)] {
        if (callback) {
            callback(UCFailure{
                {},
                URLError{url_error::kUnknown, "a running user-centre login cannot be cancelled"}});
        }
    });
}

void TLUCSession::requestSMSCode(const std::string& account, uint64_t type, Success success,
                                 Failure failure) {
    run(
        [account, type] {
            return Outcome::judged(
                UserCenterRequest::requestSmsCodeSyncWithUser(account, static_cast<int64_t>(type)));
        },
        std::move(success), std::move(failure));
}

void TLUCSession::registerWithAccount(const std::string& account, const std::string& password,
                                      const Text& smsCode, Success success, Failure failure) {
    run(
        [this, account, password, smsCode]() -> Outcome {
            UCResult r = UserCenterRequest::registerSyncWithUser(account, password, smsCode);
            if (!r.reply) return Outcome::error(r.error);
            refreshQT();
            logResult(*r.reply);
            if (!errnoIsZero(*r.reply)) return Outcome::refused(*r.reply);
            const platform::Value& data = (*r.reply)["data"];
            if (data.exists() && !data.isDict()) {
                platform::console(
                    "error happened: the registration reply's \"data\" is not a dictionary");
                return Outcome::error(std::nullopt);
            }
            takeProfile(data, "headPic");
            storeProfile();
            return Outcome::success(*r.reply);
        },
        std::move(success), std::move(failure));
}

void TLUCSession::resetPasswordForAccount(const std::string& account,
                                          const std::string& newPassword, const Text& smsCode,
                                          Success success, Failure failure) {
    run(
        [this, account, newPassword, smsCode] {
            UCResult r = UserCenterRequest::resetPasswordSyncWithUser(account, newPassword, true,
                                                                      smsCode, 2);
            if (r.reply) {
                refreshQT();
                logResult(*r.reply);
            }
            return Outcome::judged(r);
        },
        std::move(success), std::move(failure));
}

void TLUCSession::checkPhoneAccount(const std::string& account, Success success, Failure failure) {
    run(
        [account] {
            UCResult r = UserCenterRequest::checkAccountExistenceSyncWithUser(account, 2);
            if (r.reply) logResult(*r.reply);
            return Outcome::judged(r);
        },
        std::move(success), std::move(failure));
}

void TLUCSession::changeNickname(const std::string& nickname, Success success, Failure failure) {
    run(
        [this, nickname] {
            UCResult r = UserCenterRequest::changeNickname(nickname);
            if (r.reply) logResult(*r.reply);
            Outcome outcome = Outcome::judged(r);
            if (outcome.ok) {
                refreshQT();
                {
                    std::lock_guard lock(mutex_);
                    profile_.nickname = nickname;
                }
                if (uc::writeProtected(kNicknameKey, platform::Value(nickname))) {
                    platform::UserDefaults::standard().synchronize();
                }
            }
            return outcome;
        },
        std::move(success), std::move(failure));
}

void TLUCSession::changePassword(const std::string& oldPassword, const std::string& newPassword,
                                 Success success, Failure failure) {
    run(
        [this, oldPassword, newPassword] {
            UCResult r = UserCenterRequest::changePasswordSyncWithUser(username().value_or(""), 0,
                                                                       oldPassword, newPassword);
            Outcome outcome = Outcome::judged(r);
            if (outcome.ok) refreshQT();
            return outcome;
        },
        std::move(success), std::move(failure));
}

void TLUCSession::getUserInfoWithHeadType(uint64_t headType, Success success, Failure failure) {
    static const char* const letters[] = {"a", "s", "m", "b", "q"};
    Text letter;
    if (headType >= 1 && headType <= 5) letter = letters[headType - 1];
    run(
        [this, letter] {
            UCResult r = UserCenterRequest::userInfoWithHeadType(letter);
            Outcome outcome = Outcome::judged(r);
            if (r.reply && !outcome.ok) {
                // The user centre no longer knows these cookies.
                UserCenterRequest::saveCookies(std::nullopt);
            } else if (outcome.ok) {
                refreshQT();
                takeProfile(*r.reply, "head_pic");
                storeProfile();
            }
            return outcome;
        },
        std::move(success), std::move(failure));
}

void TLUCSession::checkUserPassword(const std::string& password, Success success, Failure failure) {
    run(
        [password] {
            UCResult r = UserCenterRequest::checkUserPassword(password);
            if (r.reply) logResult(*r.reply);
            return Outcome::judged(r);
        },
        std::move(success), std::move(failure));
}

std::string TLUCSession::findPasswordPageURL() {
    std::string url = AppConfiguration::current().userCentreWebHost + "/findpwdwap";
    // The user types account data into this page: never over plain http.
    return DSNetworkAPI::replaceHttpToHttps(url).value_or(url);
}

std::shared_ptr<platform::ViewController> TLUCSession::viewControllerForFindPassword() {
    auto screen = std::make_shared<platform::ViewController>();
    auto web = std::make_shared<platform::WebView>(screen->view()->frame());
    screen->setView(web);
    web->loadRequest(platform::URLRequest::make(findPasswordPageURL()));
    return screen;
}

TLUCSession::Extras TLUCSession::extras() const {
    std::lock_guard lock(mutex_);
    return extras_;
}

void TLUCSession::setExtras(Extras extras) {
    std::lock_guard lock(mutex_);
    extras_ = std::move(extras);
}

bool TLUCSession::containsErrorCode(const platform::Value& array, const platform::Value& code) {
    if (!hasIntegerValue(code)) return false;
    for (const auto& element : array.elements()) {
        if (hasIntegerValue(element) && element.integerValue() == code.integerValue()) return true;
    }
    return false;
}

TLUCSessionExt& TLUCSessionExt::sharedSession() {
    static std::shared_ptr<TLUCSessionExt> session(new TLUCSessionExt());
    return *session;
}

void TLUCSessionExt::loginUserCenter(const std::string&, const std::string&, const Text&,
                                     const Text&, Success, Failure failure) {
    platform::dispatchMain([failure = std::move(failure)] {
        if (failure) {
            failure(UCFailure{{}, URLError{url_error::kUnknown, "this session does not log in"}});
        }
    });
}

void TLUCSessionExt::logoutUserCenter(std::function<void()> completion) {
    if (completion) completion();
}
