#include "app/service/ov_business_manager.h"

#include <mutex>
#include <vector>

#include "app/foundation/app_info_utility.h"
#include "app/store/ov_db_tool.h"
#include "app/store/ov_read_again.h"
#include "app/model/ov_notifications.h"
#include "app/service/ov_monster_error.h"
#include "app/service/ov_request_envelope.h"
#include "app/service/ov_service_hooks.h"
#include "app/model/ov_user_info.h"
#include "app/service/tluc_session.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notifications.h"
#include "platform/foundation/shared_instance.h"
#include "platform/foundation/runloop.h"

using platform::Dict;
using platform::Value;

namespace {

using Shared = platform::RetiringInstance<OVBusinessManager>;

Shared& shared() {
    return platform::registeredSlot<Shared>("OVBusinessManager",
                                            &OVBusinessManager::resetForTesting);
}

bool succeeded(const Dict& reply) {
    return reply.contains("errorCode") && reply["errorCode"].integerValue() == 0;
}

}  // namespace

OVBusinessManager& OVBusinessManager::sharedBusinessManager() {
    return shared().get([] { return new OVBusinessManager(); });
}

void OVBusinessManager::resetForTesting() {
    shared().retire();
}

Dict OVBusinessManager::createDefaultUnknowError() {
    return OVMonsterErrorUtility::createDefaultUnknowError();
}

Dict OVBusinessManager::createDefaultServerError() {
    return OVMonsterErrorUtility::createDefaultServerError();
}

void OVBusinessManager::loginWithUsernameAndCaptcha(const std::string& username,
                                                    const std::string& passwd, const Text& sc,
                                                    const Text& captcha, DictCallback success,
                                                    DictCallback failure) {
    OVMasterServerManager::sharedMaster().loginWithUsernameAndCaptcha(
        username, passwd, sc, captcha,
        [this, success, failure](const Dict& record) { completeLogin(record, success, failure); },
        [this, failure](const Dict& reply) { handleErrorFaileDictBlock(reply, failure); });
}

void OVBusinessManager::loginWithUsername(const std::string& username, const std::string& passwd,
                                          DictCallback success, DictCallback failure) {
    loginWithUsernameAndCaptcha(username, passwd, std::nullopt, std::nullopt, std::move(success),
                                std::move(failure));
}

void OVBusinessManager::completeLogin(const Dict& record, const DictCallback& success,
                                      const DictCallback& failure) {
    if (record["errorCode"].integerValue() != 0) {
        handleErrorFaileDictBlock(record, failure);
        return;
    }
    finishLogin(record, success);
}

void OVBusinessManager::finishLogin(const Dict& record, const DictCallback& success) {
    OVUserInfo& user = userInfo();
    user.setSessionFailure(false);
    const auto stored =
        readAgainIfFailed([&] { return OVDBTool::findUserInfoWithUserName(user.signedUpName()); });
    // Never the previous account's lock and quiet hours: the stored ones, or none.
    const std::shared_ptr<OVUserInfo> row = stored.valueOr(nullptr);
    user.setIsOpenDisturb(row && row->isOpenDisturb());
    user.setPattern(row ? row->pattern() : 0);
    if (stored.failed()) {
        // Saving the record now would put its empty lock and quiet hours over the account's.
        platform::console("用户读取失败，未保存登录记录");
    } else {
        OVDBTool::saveUser(user);
    }
    if (success) success(record);
    OVServiceHooks::startPush(user);
}

void OVBusinessManager::logoutUserCenter(std::function<void()> completion) {
    const uint64_t change = OVMasterServerManager::beginSessionChange();
    // The session ends here: a session error answered to a request sent before is no news,
    // and must not put the session-failure alert over the logout. Once the logout is done a
    // session error is news again (a request made while nobody is logged in).
    userInfo().setSessionFailure(true);
    OVMasterServerManager::sharedMaster().logoutUserCenter(change, [this, change, completion] {
        if (OVMasterServerManager::isCurrentSessionChange(change)) {
            userInfo().setSessionFailure(false);
        }
        if (completion) completion();
        platform::dispatchMain([change] {
            // A login begun meanwhile is not sent back to the login screen.
            if (!OVMasterServerManager::isCurrentSessionChange(change)) return;
            platform::NotificationCenter::shared().post(kNotificationLoginOut);
        });
    });
    OVServiceHooks::stopPush();
}

void OVBusinessManager::requestCaptcha(std::function<void(const OVCaptcha&)> success,
                                       DictCallback failure) {
    OVMasterServerManager::sharedMaster().requestCaptcha(std::move(success), std::move(failure));
}

void OVBusinessManager::checkUserPassword(const std::string& password, DictCallback success,
                                          DictCallback failure) {
    TLUCSession::sharedSession().checkUserPassword(
        password,
        [success](const Dict& reply) {
            if (success) success(reply);
        },
        [failure](const UCFailure& f) {
            if (!failure) return;
            if (f.isReply()) {
                failure(f.reply);
            } else if (f.isError()) {
                failure(OVMonsterErrorUtility::convertFromNSError(*f.error));
            } else {
                failure(OVMonsterErrorUtility::createDefaultUnknowError());
            }
        });
}

void OVBusinessManager::checkAppVersion(DictCallback success, TextCallback failure) {
    OVMasterServerManager::sharedMaster().helpRequest(
        OVMasterServerManager::serviceURL("/app/getNewApp"),
        Dict{{"from", OVRequestEnvelope::kFrom}},
        [this, success, failure](const Dict& reply) {
            if (!succeeded(reply)) {
                handleErrorFaileMsgBlock(reply, failure);
                return;
            }
            if (success) success(reply);
        },
        [this, failure](const Dict& error) { handleErrorFaileMsgBlock(error, failure); });
}

void OVBusinessManager::feedBackWithcontact(const Text& contact, const Text& content,
                                            TextCallback success, TextCallback failure) {
    Dict parameters{{"contact", contact.value_or("")},
                    {"content", content.value_or("")},
                    {"appversion", "iOS_" + AppInfoUtility::currentBundleVersionString()},
                    {"sysversion", AppInfoUtility::systemVersionStr()},
                    {"model", AppInfoUtility::getDevicePlatform()}};
    OVMasterServerManager::sharedMaster().helpRequest(
        OVMasterServerManager::serviceURL("/app/feedback"), parameters,
        [this, success, failure](const Dict& reply) {
            if (!succeeded(reply)) {
                handleErrorFaileMsgBlock(reply, failure);
                return;
            }
            const Value& msg = reply["errorMsg"];
            if (success) success(msg.isText() ? msg.text() : std::string());
        },
        [this, failure](const Dict& error) { handleErrorFaileMsgBlock(error, failure); });
}
