#pragma once

// The client's session with the user centre: the login cookies q and t, the account id and
// the profile, kept across launches (encrypted) and offered as asynchronous operations.
// Each operation runs one blocking request on a global queue and calls exactly one of its
// callbacks on the main loop, after the session's fields were updated.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/service/url_error.h"
#include "platform/foundation/value.h"

namespace platform {
class ViewController;
}

// What a failure hands over: the user centre's refusal (a reply dictionary with "errno"
// and "errmsg"), a transport or decoding error, or nothing.
struct UCFailure {
    platform::Dict reply;  // missing unless the user centre refused
    std::optional<URLError> error;

    bool isReply() const { return reply.isDict(); }
    bool isError() const { return error.has_value(); }
    bool isNothing() const { return !isReply() && !isError(); }
};

// The captcha callback's value: {"sc", "captcha" (image bytes)}, or an error, never both.
struct UCCaptchaResult {
    platform::Dict captcha;
    std::optional<URLError> error;
};

class TLUCSession : public std::enable_shared_from_this<TLUCSession> {
  public:
    using Success = std::function<void(const platform::Dict& reply)>;
    using Failure = std::function<void(const UCFailure& failure)>;
    using Text = std::optional<std::string>;

    // Made once per process and restored from the stored values on first use.
    static TLUCSession& sharedSession();
    // Drops the shared session, so the next use restores it afresh (as at a relaunch).
    static void resetForTesting();

    virtual ~TLUCSession() = default;

    // The fields; no value when the session has none.
    Text qid() const;
    Text q() const;
    Text t() const;
    Text username() const;
    Text nickname() const;
    Text loginmail() const;
    Text headPic() const;

    // Values the user centre's other clients keep in a session; nothing here sets or reads
    // them, but a caller may.
    struct Extras {
        Text version, devType, pid, appName, appKey, appSerect, token;
        uint64_t state = 0;
    };
    Extras extras() const;
    void setExtras(Extras extras);

    // Success for "errno" 0 (or none), 1000 or 1004.
    virtual void loginUserCenter(const std::string& user, const std::string& password,
                                 const Text& sc, const Text& uc, Success success, Failure failure);
    void requestCaptcha(std::function<void(const UCCaptchaResult&)> callback);
    // Clears the jar, the stored profile and the fields, then calls the completion, all on
    // the calling thread. Nothing is sent.
    virtual void logoutUserCenter(std::function<void()> completion);
    // A running login cannot be stopped; the callback hears so on the main loop.
    virtual void cancelLoginUserCenter(Failure callback);
    void requestSMSCode(const std::string& account, uint64_t type, Success success,
                        Failure failure);
    void registerWithAccount(const std::string& account, const std::string& password,
                             const Text& smsCode, Success success, Failure failure);
    void resetPasswordForAccount(const std::string& account, const std::string& newPassword,
                                 const Text& smsCode, Success success, Failure failure);
    void checkPhoneAccount(const std::string& account, Success success, Failure failure);
    void changeNickname(const std::string& nickname, Success success, Failure failure);
    void changePassword(const std::string& oldPassword, const std::string& newPassword,
                        Success success, Failure failure);
    // Head types 1..5 ask for "a", "s", "m", "b", "q"; any other sends none.
    void getUserInfoWithHeadType(uint64_t headType, Success success, Failure failure);
    void checkUserPassword(const std::string& password, Success success, Failure failure);
    // The user centre's find-password page, over https like every user-centre address.
    static std::string findPasswordPageURL();
    // A new plain screen whose view is a web view, as large as the screen's own view, that
    // is already loading the find-password page.
    static std::shared_ptr<platform::ViewController> viewControllerForFindPassword();

    // Whether some element and the code have the same integer value (elements or a code
    // without one never match).
    static bool containsErrorCode(const platform::Value& array, const platform::Value& code);

  protected:
    explicit TLUCSession(bool restore);

  private:
    struct Profile {
        Text qid, q, t, username, nickname, loginmail, headPic;
    };

    void restore();
    void refreshQT();
    void takeProfile(const platform::Value& from, const char* headPicKey);
    void storeProfile();
    // Runs `work` on a global queue and hands its outcome to the callbacks on the main loop.
    struct Outcome;
    void run(std::function<Outcome()> work, Success success, Failure failure);

    mutable std::mutex mutex_;
    Profile profile_;
    Extras extras_;
};

// A session that does nothing: no stored values, and its login refuses at once.
class TLUCSessionExt : public TLUCSession {
  public:
    static TLUCSessionExt& sharedSession();
    void loginUserCenter(const std::string& user, const std::string& password, const Text& sc,
                         const Text& uc, Success success, Failure failure) override;
    // Touches nothing; the completion still runs once.
    void logoutUserCenter(std::function<void()> completion) override;
    void logoutUserCenter() {}
    using TLUCSession::cancelLoginUserCenter;
    void cancelLoginUserCenter() {}
    std::string userName() const { return {}; }

  private:
    TLUCSessionExt() : TLUCSession(false) {}
};
