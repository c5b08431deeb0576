#include "app/service/ov_master_server_manager.h"

#include <atomic>
#include <mutex>

#include "app/model/ov_device_info.h"
#include "app/service/app_configuration.h"
#include "app/service/ov_monster_error.h"
#include "app/service/ov_request_envelope.h"
#include "app/model/ov_user_info.h"
#include "platform/device/network_status.h"
#include "platform/foundation/log.h"
#include "platform/foundation/runloop.h"
#include "platform/foundation/shared_instance.h"
#include "platform/foundation/uuid.h"

using platform::Dict;
using platform::HttpError;
using platform::HttpOperation;
using platform::HttpRequest;
using platform::ResponseSerializer;
using platform::Value;

namespace {

using Shared = platform::SharedInstance<OVMasterServerManager>;

Shared& shared() {
    return platform::registeredSlot<Shared>("OVMasterServerManager",
                                            &OVMasterServerManager::resetForTesting);
}

std::atomic<uint64_t> gSessionChange{0};

Dict withTaskid(Dict record, const std::string& taskid) {
    record.set("taskid", taskid);
    return record;
}

}  // namespace

OVMasterServerManager& OVMasterServerManager::sharedMaster() {
    return shared().get([] { return new OVMasterServerManager(); });
}

void OVMasterServerManager::resetForTesting() {
    OVMasterServerManager* old = nullptr;
    {
        Shared& s = shared();
        std::lock_guard lock(s.mutex);
        std::swap(old, s.instance);
    }
    delete old;
}

OVMasterServerManager::OVMasterServerManager()
    : http_(std::make_unique<platform::HttpRequestOperationManager>()) {}

OVMasterServerManager::~OVMasterServerManager() = default;

std::string OVMasterServerManager::serviceURL(const std::string& path) {
    return AppConfiguration::current().serviceBaseURL + path;
}

uint64_t OVMasterServerManager::beginSessionChange() {
    return ++gSessionChange;
}

bool OVMasterServerManager::isCurrentSessionChange(uint64_t change) {
    return gSessionChange.load() == change;
}

uint64_t OVMasterServerManager::currentSessionChange() {
    return gSessionChange.load();
}

void OVMasterServerManager::helpRequest(const std::string& url, const Value& parad,
                                        DictCallback goodResult, DictCallback badResult) {
    if (!OVUserInfo::sharedUser().logined()) {
        if (badResult) {
            badResult(OVMonsterErrorUtility::convertFromErrorCodeAndMsg(
                OVMonsterErrorNeedLogin, OVLocalized("user needs to login")));
        }
        return;
    }
    if (!parad.isMissingOrNull() && !parad.isDict()) {
        // Nothing sensible to send; still exactly one answer, later, as for a sent request.
        if (badResult) {
            platform::dispatchMain([badResult] {
                badResult(OVMonsterErrorUtility::convertFromErrorCodeAndMsg(
                    OVMonsterErrorUnknown, "the request parameters are not a dictionary"));
            });
        }
        return;
    }
    const AppConfiguration config = AppConfiguration::current();
    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.timeoutSeconds = config.serviceTimeout;
    request.caFile = config.caFile;
    request.headers.set("Authorization", OVRequestEnvelope::kAuthorization);
    request.headers.set("Content-Type", "application/json");
    OVRequestEnvelope::addSessionCookie(request, true);
    const std::string taskid = platform::makeUuidString();
    request.body = OVRequestEnvelope::body(OVRequestEnvelope::parameters(parad, taskid));

    auto op = http_->HTTPRequestOperationWithRequest(
        std::move(request),
        [taskid, goodResult, badResult](const HttpOperation& op, const Value& object) {
            platform::console("服务器返回结果：" + op.description() + " " +
                              OVRedactedReply(object));
            // An empty body parses as nothing and stands for an empty reply.
            if (!object.isMissing() && !object.isDict()) {
                if (badResult) {
                    badResult(
                        withTaskid(OVMonsterErrorUtility::createDefaultServerError(), taskid));
                }
                return;
            }
            Dict reply = object.isDict() ? object : Dict::dict();
            reply.set("taskid", taskid);
            if (goodResult) goodResult(reply);
        },
        [taskid, badResult](const HttpOperation& op, const HttpError& error) {
            if (OVMonsterErrorUtility::isNetworkError(error)) {
                if (badResult) {
                    badResult(withTaskid(OVMonsterErrorUtility::convertFromNSError(error), taskid));
                }
                return;
            }
            platform::console("服务器返回的结果：" + OVRedactedBody(op.response().body));
            if (badResult) {
                badResult(withTaskid(OVMonsterErrorUtility::createDefaultServerError(), taskid));
            }
        });
    op->setResponseSerializer(ResponseSerializer::json({"text/html"}));
    http_->operationQueue().addOperation(op);
}

void OVMasterServerManager::helpRequestThumbURL(const std::string& url, BytesCallback goodResult,
                                                ErrorCallback badResult) {
    if (!OVUserInfo::sharedUser().logined()) {
        platform::console("摄像头缩略图-----用户未登录-----");
        // Refused locally: nothing is sent, but the caller still hears of it.
        if (badResult) {
            badResult(HttpError{platform::http_error::kUserAuthenticationRequired,
                                platform::http_error::kURLDomain,
                                OVLocalized("user needs to login")});
        }
        return;
    }
    const AppConfiguration config = AppConfiguration::current();
    HttpRequest request;
    request.method = "GET";
    request.url = url;
    request.timeoutSeconds = config.thumbnailTimeout;
    request.caFile = config.caFile;
    OVRequestEnvelope::addSessionCookie(request, true);
    http_->responseSerializer() = ResponseSerializer::data({"image/jpeg"});
    auto op = http_->HTTPRequestOperationWithRequest(
        std::move(request),
        [goodResult, badResult](const HttpOperation& op, const Value& object) {
            platform::console("服务器返回结果：" + op.description());
            const auto& bytes = object.byteValue();
            if (bytes.empty()) {
                if (badResult) {
                    badResult(HttpError{platform::http_error::kZeroByteResource,
                                        platform::http_error::kURLDomain,
                                        "the picture came without data"});
                }
                return;
            }
            if (goodResult) goodResult(bytes);
        },
        [badResult](const HttpOperation&, const HttpError& error) {
            if (badResult) badResult(error);
        });
    http_->operationQueue().addOperation(op);
}

void OVMasterServerManager::thumbWithDeviceInfo(
    const std::shared_ptr<OVDeviceInfo>& device,
    std::function<void(const std::vector<uint8_t>&, const std::shared_ptr<OVDeviceInfo>&)> success,
    ErrorCallback failure) {
    std::string url = device ? device->thumbURL().value_or("") : "";
    helpRequestThumbURL(
        url,
        [device, success](const std::vector<uint8_t>& bytes) {
            if (success) success(bytes, device);
        },
        [failure](const HttpError& error) {
            if (failure) failure(error);
        });
}

void OVMasterServerManager::cancelDeviceThumbRequestWithRequestURL(const std::string& url) {
    for (const auto& op : http_->operationQueue().operations()) {
        if (op->request().path() == url || op->request().url == url) {
            op->cancel();
            return;
        }
    }
}

void OVMasterServerManager::cancelMessageThumbRequestWithCreateTime(const std::string& time) {
    for (const auto& op : http_->operationQueue().operations()) {
        if (op->request().path() != "/app/getEventData") continue;
        auto envelope = Value::fromJson(op->request().body);
        if (!envelope || !envelope->isDict()) continue;
        const Value& paradText = (*envelope)["parad"];
        if (!paradText.isText()) continue;
        auto parad = Value::fromJson(paradText.text());
        if (!parad || !parad->isDict()) continue;
        const Value& t = (*parad)["time"];
        if (t.isText() && t.text() == time) {
            op->cancel();
            return;
        }
    }
}

void OVMasterServerManager::cancelCurrentOpretions() {
    if (currentOpration_) currentOpration_->cancel();
}

bool OVMasterServerManager::reachable() {
    return platform::NetworkReachability::localWiFi().isReachable() ||
           platform::NetworkReachability::internet().isReachable();
}

bool OVMasterServerManager::reachable_wifi() {
    return platform::NetworkReachability::localWiFi().isReachable();
}

bool OVMasterServerManager::reachable_gbrs() {
    return platform::NetworkReachability::internet().status() ==
           platform::NetworkStatus::NotReachable;
}
