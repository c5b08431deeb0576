#pragma once

// The one object through which the screens log a user in and out, and make the account
// requests that belong to no camera: captcha, password check, version check, feedback.
// Around the service calls it restores the user's stored settings, saves the account and
// starts or stops the push channel. Every callback runs once, on the main loop.

#include <functional>
#include <optional>
#include <string>

#include "app/service/ov_base_manager.h"
#include "app/service/ov_master_server_manager.h"
#include "platform/foundation/value.h"

class OVBusinessManager : public OVBaseManager {
  public:
    using DictCallback = std::function<void(const platform::Dict&)>;
    using TextCallback = std::function<void(const std::string&)>;
    using Text = std::optional<std::string>;

    static OVBusinessManager& sharedBusinessManager();
    static void resetForTesting();

    static platform::Dict createDefaultUnknowError();
    static platform::Dict createDefaultServerError();

    void loginWithUsernameAndCaptcha(const std::string& username, const std::string& passwd,
                                     const Text& sc, const Text& captcha, DictCallback success,
                                     DictCallback failure);
    void loginWithUsername(const std::string& username, const std::string& passwd,
                           DictCallback success, DictCallback failure);
    // What every login does once the service accepted it ("errorCode" 0): the account's
    // stored settings come back (a new account starts without any), its row is saved with
    // the new push key, the caller hears, and the push channel starts.
    void finishLogin(const platform::Dict& record, const DictCallback& success);
    // Stops the push channel at once; the completion runs when the service and the user
    // centre are done, then kNotificationLoginOut is posted.
    void logoutUserCenter(std::function<void()> completion);
    void requestCaptcha(std::function<void(const OVCaptcha&)> success, DictCallback failure);
    void checkUserPassword(const std::string& password, DictCallback success, DictCallback failure);
    // Success: the whole reply ("errorCode" 0); failure: the user's message.
    void checkAppVersion(DictCallback success, TextCallback failure);
    // Success: the service's acknowledgement text; failure: the user's message. A contact or
    // content that is not given goes out as the empty text.
    void feedBackWithcontact(const Text& contact, const Text& content, TextCallback success,
                             TextCallback failure);

  private:
    OVBusinessManager() = default;
    void completeLogin(const platform::Dict& record, const DictCallback& success,
                       const DictCallback& failure);
};
