/*
 * Gives the session record and the service client the functions through which they reach the
 * store, the shared session, the push service and the player. install() only builds the lambdas
 * and hands them over; each one runs its query or looks up its singleton when it is called, so an
 * answer is as fresh as the call. None of the installed lambdas captures anything, so they keep no
 * object alive.
 */
#include "app/shell/ov_app_hooks.h"

#include "app/store/ov_db_tool.h"
#include "app/store/ov_read_again.h"
#include "app/liveview/corvane_player.h"
#include "app/messages/tl_push_service.h"
#include "app/model/ov_user_info.h"
#include "app/service/ov_service_hooks.h"
#include "app/service/tluc_session.h"

namespace OVAppHooks {

void install() {
    // A read that met damage has the store repaired by the time it fails: the account's row
    // is read again then, so a kept session still starts its push channel.
    OVUserInfo::setStoredUserLookup([](const OVUserInfo::Text& name) {
        const auto read =
            readAgainIfFailed([&] { return OVDBTool::findUserInfoWithUserName(name); });
        // A failed read gives a null pointer, so the failure flag goes along to tell it from a
        // lookup that simply found nobody.
        return OVUserInfo::StoredUser{read.valueOr(nullptr), read.failed()};
    });
    OVUserInfo::setSessionSource([](OVUserInfo::SessionField field) -> OVUserInfo::Text {
        TLUCSession& session = TLUCSession::sharedSession();
        switch (field) {
            case OVUserInfo::SessionField::q:
                return session.q();
            case OVUserInfo::SessionField::t:
                return session.t();
            case OVUserInfo::SessionField::qid:
                return session.qid();
            case OVUserInfo::SessionField::username:
                return session.username();
            case OVUserInfo::SessionField::nickname:
                return session.nickname();
            case OVUserInfo::SessionField::loginemail:
                return session.loginmail();
            case OVUserInfo::SessionField::head_pic:
                return session.headPic();
        }
        // Reached only for a value outside the fields listed above.
        return std::nullopt;
    });

    OVServiceHooks::Hooks hooks;
    hooks.startPush = [](const OVUserInfo& user) {
        TLPushService::sharedTLPushService().startPushService(user.pushKey(), user.sid());
    };
    hooks.stopPush = [] { TLPushService::sharedTLPushService().stopPushService(); };
    hooks.playSetupStarted = [] { CorvanePlayer::sharedCorvanePlayer().player_netStartTime(); };
    OVServiceHooks::install(std::move(hooks));
}

}  // namespace OVAppHooks
