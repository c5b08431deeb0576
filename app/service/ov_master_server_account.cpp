// The account calls of the service client: the two-stage login (user centre, then
// "/app/login"), registration with its automatic login, captcha, SMS code, nickname and
// password changes, and the logouts.

#include "app/foundation/ov_udid_tools.h"
#include "app/service/app_configuration.h"
#include "app/service/ov_business_manager.h"
#include "app/service/ov_master_server_manager.h"
#include "app/service/ov_monster_error.h"
#include "app/service/ov_request_envelope.h"
#include "app/model/ov_user_info.h"
#include "app/service/tluc_session.h"
#include "platform/foundation/log.h"
#include "platform/foundation/user_defaults.h"
#include "platform/foundation/uuid.h"
#include "platform/ui/image.h"

using platform::Dict;
using platform::HttpError;
using platform::HttpOperation;
using platform::Value;

namespace {

Dict convertUCFailure(const UCFailure& failure) {
    return OVMasterServerManager::convertUserCentreFailure(failure);
}

}  // namespace

Dict OVMasterServerManager::convertUserCentreFailure(const UCFailure& failure) {
    if (failure.isReply()) {
        return OVMonsterErrorUtility::convertFromErrorCodeAndMsg(
            static_cast<int32_t>(failure.reply["errno"].intValue()),
            failure.reply["errmsg"].isText() ? failure.reply["errmsg"].text() : std::string());
    }
    if (failure.isError()) return OVMonsterErrorUtility::convertFromNSError(*failure.error);
    return OVMonsterErrorUtility::createDefaultUnknowError();
}

std::optional<OVCaptcha> OVMasterServerManager::captchaFromResult(const UCCaptchaResult& result) {
    const Value& bytes = result.captcha["captcha"];
    if (result.error || !bytes.isBytes() || bytes.byteValue().empty()) return std::nullopt;
    platform::ImagePtr picture = platform::Image::decode(bytes.byteValue());
    if (!picture) return std::nullopt;
    const Value& sc = result.captcha["sc"];
    return OVCaptcha{picture, sc.isText() ? sc.text() : std::string()};
}

namespace {

std::string describeUCFailure(const UCFailure& failure) {
    if (failure.isReply()) return failure.reply.describe();
    if (failure.isError()) {
        return "error " + std::to_string(failure.error->code) + " " + failure.error->message;
    }
    return "(null)";
}

// The public face of the session record handed to a login's caller.
Dict accountSummary() {
    OVUserInfo& user = OVUserInfo::sharedUser();
    Dict d = Dict::dict();
    if (auto name = user.signedUpName()) d.set("signedUpName", *name);
    d.set("qid", user.qid());
    if (auto nick = user.nickname()) d.set("nickname", *nick);
    return d;
}

}  // namespace

void OVMasterServerManager::loginWithUsername(const std::string& username,
                                              const std::string& passwd, DictCallback success,
                                              DictCallback failure) {
    loginWithUsernameAndCaptcha(username, passwd, std::nullopt, std::nullopt, std::move(success),
                                std::move(failure));
}

void OVMasterServerManager::loginWithUsernameAndCaptcha(const std::string& username,
                                                        const std::string& passwd, const Text& sc,
                                                        const Text& captcha, DictCallback success,
                                                        DictCallback failure) {
    // A login is a session change: a logout still waiting for its answer must not clear it.
    beginSessionChange();
    TLUCSession::sharedSession().loginUserCenter(
        username, passwd, sc, captcha,
        [this, username, success, failure](const Dict&) {
            OVUserInfo& user = OVUserInfo::sharedUser();
            if (user.signedUpName() != username) {
                user.setSignedUpName(username);
                user.setSessionFailure(false);
                user.shareUserInfoSave();
            }
            sendServiceLogin(success, failure);
        },
        [failure](const UCFailure& f) {
            platform::console("UserCenter Login failed...\n" + describeUCFailure(f));
            if (failure) failure(convertUCFailure(f));
        });
}

void OVMasterServerManager::sendServiceLogin(DictCallback success, DictCallback failure) {
    const AppConfiguration config = AppConfiguration::current();
    Dict clientInfo = Dict::dict();
    clientInfo.set("imei", OVUDIDTools::UDID());
    clientInfo.set("brand", "Apple");
    clientInfo.set("model", "NA");
    Value token = platform::UserDefaults::standard().objectForKey("deviceToken");
    if (token.exists()) clientInfo.set("iosToken", token);
    Dict parameters = Dict::dict();
    parameters.set("clientInfo", clientInfo);
    parameters.set("taskId", platform::makeUuidString());

    platform::HttpRequest request;
    request.method = "POST";
    request.url = serviceURL("/app/login");
    request.timeoutSeconds = config.serviceLoginTimeout;
    request.caFile = config.caFile;
    request.headers.set("Authorization", OVRequestEnvelope::kAuthorization);
    request.headers.set("Content-Type", "application/json");
    OVRequestEnvelope::addSessionCookie(request, false);
    request.body = OVRequestEnvelope::body(parameters);

    auto unreadable = [failure] {
        if (failure) failure(OVMonsterErrorUtility::createDefaultServerError());
    };
    auto op = http_->HTTPRequestOperationWithRequest(
        std::move(request),
        [success, failure, unreadable](const HttpOperation&, const Value& reply) {
            if (!reply.isDict() || !reply["errorCode"].isNumber()) {
                unreadable();
                return;
            }
            if (reply["errorCode"].integerValue() != 0) {
                if (failure) failure(reply);
                return;
            }
            // Without a session id nothing could be sent afterwards: not a login.
            const Value& sid = reply["sid"];
            if (!sid.isText() || sid.text().empty()) {
                platform::console("/app/login answered without a session id");
                unreadable();
                return;
            }
            OVUserInfo& user = OVUserInfo::sharedUser();
            user.setPushKey(reply["pushKey"].isText() ? OVUserInfo::Text(reply["pushKey"].text())
                                                      : std::nullopt);
            user.setSessionFailure(false);
            user.setSid(sid.text());
            Dict record = Dict::dict();
            record.set("errorCode", reply["errorCode"]);
            if (reply.contains("errorMsg")) record.set("errorMsg", reply["errorMsg"]);
            record.set("userInfo", accountSummary());
            if (success) success(record);
        },
        [failure, unreadable](const HttpOperation&, const HttpError& error) {
            platform::console(error.describe());
            if (OVMonsterErrorUtility::isNetworkError(error)) {
                if (failure) failure(OVMonsterErrorUtility::convertFromNSError(error));
                return;
            }
            unreadable();
        });
    op->setResponseSerializer(platform::ResponseSerializer::json({"text/html"}));
    http_->operationQueue().addOperation(op);
}

void OVMasterServerManager::registerWithAccount(const std::string& account,
                                                const std::string& password, const Text& smsCode,
                                                DictCallback success, DictCallback failure) {
    TLUCSession::sharedSession().registerWithAccount(
        account, password, smsCode,
        [this, account, password, success, failure](const Dict& reply) {
            platform::console(reply.describe());
            loginWithUsername(
                account, password,
                // The login's own end, as the login screens' logins have it: the account's
                // row, its own settings and the push channel, not just the session.
                [success](const Dict& record) {
                    OVBusinessManager::sharedBusinessManager().finishLogin(record, success);
                },
                [failure](const Dict& error) {
                    if (!failure) return;
                    Dict record = Dict::dict();
                    record.set("errorCode", static_cast<int32_t>(OVMonsterErrorAutoLoginFailed));
                    record.set("errorMsg", error["errorMsg"]);
                    failure(record);
                });
        },
        [failure](const UCFailure& f) {
            if (failure) failure(convertUCFailure(f));
        });
}

void OVMasterServerManager::requestSMSCode(const std::string& mobile, DictCallback success,
                                           DictCallback failure) {
    TLUCSession::sharedSession().requestSMSCode(
        mobile, 2,
        [success](const Dict& reply) {
            platform::console("ok: " + reply.describe());
            if (success) success(reply);
        },
        [failure](const UCFailure& f) {
            if (failure) failure(convertUCFailure(f));
        });
}

void OVMasterServerManager::availablePhoneNumber(const std::string&, std::function<void()> success,
                                                 DictCallback) {
    if (success) success();
}

void OVMasterServerManager::changePassword(const std::string& oldPass, const std::string& newPass,
                                           DictCallback success, DictCallback failure) {
    TLUCSession::sharedSession().changePassword(
        oldPass, newPass,
        [success](const Dict& reply) {
            if (success) success(reply);
        },
        [failure](const UCFailure& f) {
            if (failure) failure(convertUCFailure(f));
        });
}

void OVMasterServerManager::resetNickname(const std::string& nickname, DictCallback success,
                                          DictCallback failure) {
    TLUCSession::sharedSession().changeNickname(
        nickname,
        [success](const Dict& reply) {
            platform::console(reply.describe());
            if (success) {
                success(
                    Dict{{"errorCode", 0}, {"errorMsg", OVLocalized("ok to change nick name")}});
            }
        },
        [failure](const UCFailure& f) {
            if (failure) failure(convertUCFailure(f));
        });
}

void OVMasterServerManager::requestCaptcha(std::function<void(const OVCaptcha&)> success,
                                           DictCallback failure) {
    TLUCSession::sharedSession().requestCaptcha([success, failure](const UCCaptchaResult& result) {
        auto captcha = captchaFromResult(result);
        if (!captcha) {
            if (failure) {
                failure(Dict{{"errorCode", -1}, {"errorMsg", OVLocalized("get captcha error")}});
            }
            return;
        }
        if (success) success(*captcha);
    });
}

void OVMasterServerManager::logoutMaster(std::function<void()> completion) {
    OVUserInfo& user = OVUserInfo::sharedUser();
    Dict parameters{{"q", user.q()}, {"t", user.t()}, {"qid", user.qid()}, {"sid", user.sid()}};
    helpRequest(
        serviceURL("/app/logout"), parameters,
        [completion](const Dict& reply) {
            if (reply.contains("errorCode")) platform::console(reply["errorMsg"].describe());
            if (completion) completion();
        },
        [completion](const Dict&) {
            if (completion) completion();
        });
}

void OVMasterServerManager::logoutUserCenter(std::function<void()> completion) {
    logoutUserCenter(beginSessionChange(), std::move(completion));
}

void OVMasterServerManager::logoutUserCenter(uint64_t change, std::function<void()> completion) {
    logoutMaster([change, completion] {
        // A login begun since then owns the user-centre values now.
        if (!isCurrentSessionChange(change)) {
            if (completion) completion();
            return;
        }
        TLUCSession::sharedSession().logoutUserCenter([completion] {
            if (completion) completion();
        });
    });
    OVUserInfo::sharedUser().logout();
    if (!reachable()) stopPushNotification();
}
