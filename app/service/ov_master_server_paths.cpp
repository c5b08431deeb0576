// The service client's paths for cameras, events, public cameras and the rest: each turns
// its arguments into one path's parameters, sends them in the common envelope and turns
// the reply into what its caller reads.

#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include "app/model/ov_device_info.h"
#include "app/model/ov_device_setting.h"
#include "app/model/record_json.h"
#include "app/foundation/app_info_utility.h"
#include "app/service/app_configuration.h"
#include "app/model/ov_event_info.h"
#include "app/service/ov_event_list_reader.h"
#include "app/service/ov_master_server_manager.h"
#include "app/service/ov_monster_error.h"
#include "app/service/ov_request_envelope.h"
#include "app/service/ov_service_hooks.h"
#include "app/model/ov_user_info.h"
#include "platform/foundation/log.h"
#include "platform/foundation/runloop.h"

using platform::Dict;
using platform::HttpError;
using platform::HttpOperation;
using platform::HttpRequest;
using platform::ResponseSerializer;
using platform::Value;

namespace {

using Text = OVMasterServerManager::Text;

// The version check has its own request and its own, shorter, time-out.
constexpr double kVersionCheckTimeoutSeconds = 10.0;
using DictCallback = OVMasterServerManager::DictCallback;

// An absent text becomes a missing Value, which is what both parameter builders test for. An empty
// string counts as present and is sent.
Value textValue(const Text& t) {
    return t ? Value(*t) : Value();
}

// The session keeps "" for a value it does not have, and that "" is what the service gets.
Value sessionValue(const std::string& s) {
    // Unlike textValue, this does not yield a missing value, so a blank session member neither
    // ends an InOrder list nor makes an AllRequired one incomplete.
    return Value(s);
}

// Parameters built in order: the first absent value ends the list, as the service has
// always received them.
class InOrder {
  public:
    // Returns itself for chaining, so the order of the chained calls decides what is lost. With
    // "sn" absent, add("sn").add("page", 1).add("row", 20) leaves an empty dictionary, and the
    // request still goes out with it.
    InOrder& add(std::string_view key, Value v) {
        // The flag is sticky: once a value was missing, later ones are dropped even when they are
        // present.
        if (ended_ || v.isMissing()) {
            ended_ = true;
        } else {
            dict_.set(key, std::move(v));
        }
        return *this;
    }
    const Dict& dict() const { return dict_; }

  private:
    Dict dict_ = Dict::dict();
    bool ended_ = false;
};

// Parameters that must all be present; an absent one refuses the request.
class AllRequired {
  public:
    // Goes on collecting after a gap, but the result is only meant to be sent when complete()
    // holds. Callers ask refusedAsIncomplete before they use dict().
    AllRequired& add(std::string_view key, Value v) {
        if (v.isMissing()) {
            // Only the first absent key is kept, for the error message. A non-empty name is also
            // the mark of incompleteness, so keys must not be empty.
            if (missing_.empty()) missing_ = std::string(key);
        } else {
            dict_.set(key, std::move(v));
        }
        return *this;
    }
    const Dict& dict() const { return dict_; }
    bool complete() const { return missing_.empty(); }
    const std::string& missing() const { return missing_; }

  private:
    Dict dict_ = Dict::dict();
    std::string missing_;
};

// An incomplete request is not sent; its failure callback hears of it later, on the main
// loop, like that of a sent request. While nobody is logged in the envelope's own refusal
// answers first, so the session-failure path still sees -109997.
bool refusedAsIncomplete(const AllRequired& p, const DictCallback& failure) {
    // With nobody logged in this returns false even for an incomplete list. The caller then goes
    // on to helpRequest, which refuses locally, so the incomplete dictionary is not sent.
    if (p.complete() || !OVUserInfo::sharedUser().logined()) return false;
    std::string message = "missing request parameter \"" + p.missing() + "\"";
    platform::console("请求参数不全：" + message);
    if (failure) {
        // The callback and the message are captured by value, because the caller's references may
        // be gone when the main loop runs this.
        platform::dispatchMain([failure, message] {
            failure(
                OVMonsterErrorUtility::convertFromErrorCodeAndMsg(OVMonsterErrorUnknown, message));
        });
    }
    // True means that the failure is already taken care of. The caller must return at once, or its
    // failure callback could be called a second time by helpRequest.
    return true;
}

// {"parad": inner object as compact JSON text, "from"}; the envelope wraps it once more.
Dict nested(const Dict& inner) {
    // The inner object travels as a string, not as an object: {"username": "bob"} becomes
    // {"parad": "{\"username\":\"bob\"}", "from": ...}. Check completeness on the inner list,
    // since the outer dictionary always has both members.
    return Dict{{"parad", inner.toJson()}, {"from", OVRequestEnvelope::kFrom}};
}

// The reply's "errorCode" and "errorMsg", each only when the reply has it.
Dict builtRecord(const Dict& reply) {
    // Every other member of the reply is dropped here, so a path whose caller needs more must copy
    // it into the record itself.
    Dict record = Dict::dict();
    for (const char* key : {"errorCode", "errorMsg"}) {
        if (reply.contains(key)) record.set(key, reply[key]);
    }
    return record;
}

// Base64 that does not decode leaves the member out.
void setDecoded(Dict& record, std::string_view key, const Value& encoded) {
    // Neither a value that is not text nor bad Base64 turns the reply into a failure. The caller
    // still gets its success callback and has to check whether the member is there.
    if (!encoded.isText()) return;
    if (auto bytes = platform::base64Decode(encoded.text())) record.set(key, Value::bytes(*bytes));
}

// Leaves the key out instead of storing a missing value, so a reader can tell by the key alone
// whether the service sent it.
void setIfPresent(Dict& record, std::string_view key, const Value& v) {
    if (v.exists()) record.set(key, v);
}

// Elements from which no camera can be made are skipped, so the list holds no null pointers but
// may be shorter than the one in the reply.
OVDeviceList cameraList(const Value& list) {
    OVDeviceList out;
    for (const Value& element : list.elements()) {
        if (auto camera = OVDeviceInfo::initWithJson(element)) out.push_back(std::move(camera));
    }
    return out;
}

// Clamps instead of cutting off bits. 3000000000 becomes 2147483647, where a plain cast would
// usually give -1294967296. The comparison must be done on the 64-bit value, before narrowing.
int32_t int32Of(const Value& v) {
    const int64_t n = v.integerValue();
    if (n < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    if (n > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(n);
}

// One record per event object, in the reply's order; elements that are not objects
// describe no event and are skipped.
std::vector<std::shared_ptr<OVEventInfo>> eventList(const Value& events, bool withCamera) {
    // `withCamera` is for the account-wide list, where each event names its own camera. Without it
    // no camera is set on the events, and the reader takes it from the record that eventListRecord
    // fills.
    std::vector<std::shared_ptr<OVEventInfo>> out;
    for (const Value& element : events.elements()) {
        if (!element.isDict()) continue;
        auto event = std::make_shared<OVEventInfo>();
        event->setType(int32Of(element["type"]));
        event->setCreatetime(element["createtime"].integerValue());
        if (withCamera) {
            // The camera is a fresh object with just the serial number and title of the event. It
            // is not the object of the device list, so changes to one do not show in the other.
            auto camera = OVDeviceInfo::init();
            camera->setSn(record_json::text(element["sn"]));
            camera->setTitle(record_json::text(element["title"]));
            event->setCamera(std::move(camera));
        }
        out.push_back(std::move(event));
    }
    return out;
}

}  // namespace

// Stands outside the unnamed namespaces and so has external linkage: other sources can link to it,
// and its signature cannot be changed for this file alone.
OVEventListRecord eventListRecord(const Dict& reply, bool withCamera) {
    OVEventListRecord r;
    r.record = builtRecord(reply);
    r.eventList = eventList(reply["events"], withCamera);
    setIfPresent(r.record, "page", reply["page"]);
    // The record's camera is made whether or not the reply has one, so callers may use the pointer
    // without a null test. Its serial number is set here only from a "camera" object.
    r.camera = OVDeviceInfo::init();
    const Value& camera = reply["camera"];
    if (camera.isDict()) r.camera->setSn(record_json::text(camera["sn"]));
    return r;
}

namespace {

// A success handler that hands the caller the reply as it came.
DictCallback asIs(DictCallback success) {
    // For replies whose members builtRecord would drop. The wrapper also lets a caller pass an
    // empty callback, since calling an empty std::function throws.
    return [success](const Dict& reply) {
        if (success) success(reply);
    };
}

// A success handler that hands the caller the built record plus `extra` of the reply.
DictCallback built(DictCallback success, std::function<void(Dict&, const Dict&)> extra = {}) {
    // `extra` gets the record to write to and the full reply to read from. It must run before
    // `success`, which receives the finished record. Left out, it is an empty function and is
    // skipped.
    return [success, extra](const Dict& reply) {
        Dict record = builtRecord(reply);
        if (extra) extra(record, reply);
        if (success) success(record);
    };
}

// Gives helpRequest a callable target even when the caller passed no failure callback.
DictCallback passFailure(DictCallback failure) {
    return [failure](const Dict& error) {
        if (failure) failure(error);
    };
}

}  // namespace

void OVMasterServerManager::deviceListSuccess(Result<OVDeviceListRecord> success,
                                              DictCallback failure) {
    // An empty Value as the second argument means that the path has no parameters of its own.
    helpRequest(
        serviceURL("/app/getIpcList"), Value(),
        [success](const Dict& reply) {
            OVDeviceListRecord r{builtRecord(reply), cameraList(reply["devices"])};
            // "taskid" is not among the members that builtRecord keeps, so it is copied here. It
            // is set without a presence test, unlike the optional members of other paths.
            r.record.set("taskid", reply["taskid"]);
            if (success) success(r);
        },
        passFailure(std::move(failure)));
}

void OVMasterServerManager::devicePublicListWithPageNum(int32_t page,
                                                        Result<OVPublicListRecord> success,
                                                        DictCallback failure) {
    // Both values are always present, so the order has no effect here and the list cannot end
    // early.
    InOrder p;
    p.add("page", page).add("category", "");
    helpRequest(
        serviceURL("/public/getPublicList"), p.dict(),
        [success](const Dict& reply) {
            // The initialisers follow the member order of OVPublicListRecord: the record, then
            // "commons", then "collected". Both lists have the same type, so swapping them would
            // compile without a warning.
            OVPublicListRecord r{builtRecord(reply), cameraList(reply["commons"]),
                                 cameraList(reply["collected"])};
            if (success) success(r);
        },
        passFailure(std::move(failure)));
}

void OVMasterServerManager::unbindDeviceSN(const Text& sn, DictCallback success,
                                           DictCallback failure) {
    OVUserInfo& user = OVUserInfo::sharedUser();
    // The serial number comes first, so without it the session values are dropped as well and an
    // empty dictionary goes out. The session values are read now, not when the queue gets to the
    // request.
    InOrder p;
    p.add("sn", textValue(sn))
        .add("q", sessionValue(user.q()))
        .add("t", sessionValue(user.t()))
        .add("qid", sessionValue(user.qid()))
        .add("sid", sessionValue(user.sid()));
    helpRequest(serviceURL("/app/unbind"), p.dict(),
                built(std::move(success),
                      [](Dict& r, const Dict& reply) { setDecoded(r, "data", reply["data"]); }),
                passFailure(std::move(failure)));
}

void OVMasterServerManager::findDeviceUpdateSN(const Text& sn, DictCallback success,
                                               DictCallback failure) {
    AllRequired p;
    // The serial number is the whole question here, so an absent one refuses the call where an
    // InOrder list would send an empty request.
    p.add("sn", textValue(sn));
    if (refusedAsIncomplete(p, failure)) return;
    helpRequest(
        serviceURL("/app/getNewFirmware"), p.dict(),
        built(std::move(success),
              [](Dict& r, const Dict& reply) { setIfPresent(r, "firmware", reply["firmware"]); }),
        passFailure(std::move(failure)));
}

void OVMasterServerManager::playSetupSN(const Text& sn, int32_t mode, DictCallback success,
                                        DictCallback failure) {
    InOrder p;
    // The mode goes out as text, and just the value 1 gives "1". Anything else, 2 or -1 included,
    // gives "0".
    p.add("sn", textValue(sn)).add("mode", mode == 1 ? "1" : "0");
    // Must come before helpRequest, so that the measured time includes the request itself. It also
    // runs when the request is then refused for want of a login.
    OVServiceHooks::playSetupStarted();
    // The reply carries the play key and signature: helpRequest logs it redacted, and
    // nothing here logs it again.
    helpRequest(serviceURL("/app/play"), p.dict(), asIs(std::move(success)),
                passFailure(std::move(failure)));
}

void OVMasterServerManager::playPublicSN(const Text& sn, DictCallback success,
                                         DictCallback failure) {
    AllRequired p;
    p.add("sn", textValue(sn));
    if (refusedAsIncomplete(p, failure)) return;
    // The reply goes through whole, because builtRecord would leave the caller just the error code
    // and message.
    helpRequest(serviceURL("/public/play"), p.dict(), asIs(std::move(success)),
                passFailure(std::move(failure)));
}

void OVMasterServerManager::eventListSN(const Text& sn, int32_t page, int32_t rowPerPage,
                                        Result<OVEventListRecord> success, DictCallback failure) {
    InOrder p;
    // Page and row are sent as numbers, while eventDataSN sends its numbers as text.
    p.add("sn", textValue(sn)).add("page", page).add("row", rowPerPage);
    helpRequest(
        serviceURL("/app/eventList"), p.dict(),
        [success](const Dict& reply) {
            // The events carry no camera of their own here. The one they belong to is in the
            // record's `camera`.
            if (success) success(eventListRecord(reply, false));
        },
        passFailure(std::move(failure)));
}

void OVMasterServerManager::eventAllListPageNum(int32_t page, int32_t rowPerPage,
                                                Result<OVEventListRecord> success,
                                                DictCallback failure) {
    InOrder p;
    p.add("page", page).add("row", rowPerPage);
    helpRequest(
        serviceURL("/app/account/event"), p.dict(),
        [success](const Dict& reply) {
            // This list spans cameras, so each event gets a camera built from its own "sn" and
            // "title".
            if (success) success(eventListRecord(reply, true));
        },
        passFailure(std::move(failure)));
}

void OVMasterServerManager::eventDataSN(const Text& sn, int64_t time, int32_t type,
                                        DictCallback success, DictCallback failure) {
    InOrder p;
    // Time and type are sent as decimal text: 1700000000 becomes "1700000000".
    // cancelMessageThumbRequestWithCreateTime also takes its time as a string to find this request
    // by, so keep the two forms matching.
    p.add("sn", textValue(sn)).add("time", std::to_string(time)).add("type", std::to_string(type));
    helpRequest(serviceURL("/app/getEventData"), p.dict(),
                built(std::move(success),
                      [](Dict& r, const Dict& reply) { setDecoded(r, "data", reply["data"]); }),
                passFailure(std::move(failure)));
}

void OVMasterServerManager::getDeviceSettingSN(const Text& sn,
                                               Result<OVDeviceSettingRecord> success,
                                               DictCallback failure) {
    InOrder p;
    // Reading and changing settings share "/app/cmd", and "command" tells them apart. It is added
    // first here, so it is sent even when the serial number is absent.
    p.add("command", "getInfo").add("sn", textValue(sn));
    helpRequest(
        serviceURL("/app/cmd"), p.dict(),
        [success](const Dict& reply) {
            // The setting starts as null and stays so when the reply has no settings object, for
            // instance on a refusal by the service. Success is still called, so callers must test
            // the pointer.
            OVDeviceSettingRecord r{builtRecord(reply), nullptr};
            // Only a settings object makes a record.
            const Value& settings = reply["settings"];
            if (settings.isDict()) r.setting = OVDeviceSetting::initWithJson(settings);
            if (success) success(r);
        },
        passFailure(std::move(failure)));
}

void OVMasterServerManager::setDeviceSN(const Text& sn, const Text& commandName, const Text& key,
                                        int32_t value, DictCallback success, DictCallback failure) {
    // The number comes last and is always present, so it is sent only when command, serial number
    // and key all are. With the key absent the service gets just "command" and "sn".
    InOrder p;
    p.add("command", textValue(commandName))
        .add("sn", textValue(sn))
        .add("key", textValue(key))
        .add("value", value);
    helpRequest(serviceURL("/app/cmd"), p.dict(), built(std::move(success)),
                passFailure(std::move(failure)));
}

void OVMasterServerManager::bindDeviceTS(const Text& ts, DictCallback success,
                                         DictCallback failure) {
    AllRequired p;
    p.add("ts", textValue(ts));
    if (refusedAsIncomplete(p, failure)) return;
    // The reply is handed on whole, so the caller also sees members other than the error code and
    // message.
    helpRequest(serviceURL("/app/bind"), p.dict(), asIs(std::move(success)),
                passFailure(std::move(failure)));
}

void OVMasterServerManager::feedbackContent(const Text& content, const Text& contact,
                                            const Text& model, const Text& systemVersion,
                                            const Text& appVersion, DictCallback success,
                                            DictCallback failure) {
    // An absent contact cuts off the model and both versions, and only the content is sent. A
    // caller without a contact should pass "" to keep the rest.
    InOrder p;
    p.add("content", textValue(content))
        .add("contact", textValue(contact))
        .add("model", textValue(model))
        .add("sysversion", textValue(systemVersion))
        .add("appversion", textValue(appVersion));
    helpRequest(serviceURL("/app/feedback"), p.dict(), built(std::move(success)),
                passFailure(std::move(failure)));
}

void OVMasterServerManager::modifyDeviceInfoSN(const Text& sn, const Text& title,
                                               const Text& location, DictCallback success,
                                               DictCallback failure) {
    // All three are needed even to change one of them: a new title without a location is refused.
    // Pass the current value for the part that stays the same.
    AllRequired p;
    p.add("sn", textValue(sn)).add("title", textValue(title)).add("location", textValue(location));
    if (refusedAsIncomplete(p, failure)) return;
    helpRequest(serviceURL("/app/modifyDeviceInfo"), p.dict(), built(std::move(success)),
                passFailure(std::move(failure)));
}

void OVMasterServerManager::modifyPubDeviceInfoSN(const Text& sn, const Text& titlePub,
                                                  const Text& locationPub, DictCallback success,
                                                  DictCallback failure) {
    // Uses neither builder: each absent value is left out by itself and the others still go. With
    // no titlePub the service gets "sn" and "locationPub", where InOrder would have lost the
    // location too.
    Dict p = Dict::dict();
    if (sn) p.set("sn", *sn);
    if (titlePub) p.set("titlePub", *titlePub);
    if (locationPub) p.set("locationPub", *locationPub);
    helpRequest(serviceURL("/public/updatePublicInfo"), p, built(std::move(success)),
                passFailure(std::move(failure)));
}

void OVMasterServerManager::serverTimeSuccess(DictCallback success, DictCallback failure) {
    helpRequest(serviceURL("/app/getServerTime"), Value(),
                built(std::move(success),
                      [](Dict& r, const Dict& reply) { setIfPresent(r, "time", reply["time"]); }),
                passFailure(std::move(failure)));
}

void OVMasterServerManager::firmwareUpgradeSN(const Text& sn, const Text& md5, const Text& url,
                                              const Text& versionName, DictCallback success,
                                              DictCallback failure) {
    // The order matters here too: without the md5, neither the url nor the version name is sent.
    InOrder p;
    p.add("sn", textValue(sn))
        .add("md5", textValue(md5))
        .add("url", textValue(url))
        .add("versionName", textValue(versionName));
    helpRequest(serviceURL("/app/upgradeIpc"), p.dict(), built(std::move(success)),
                passFailure(std::move(failure)));
}

void OVMasterServerManager::addPubCameraToCollectWithSN(const Text& sn, DictCallback success,
                                                        DictCallback failure) {
    // A flat parameter list with "sn". addAuthCameraByCodeWithVerification posts to the same path,
    // but with a nested "verification", so a change to the path concerns both.
    AllRequired p;
    p.add("sn", textValue(sn));
    if (refusedAsIncomplete(p, failure)) return;
    helpRequest(serviceURL("/app/common/collectCamera"), p.dict(), built(std::move(success)),
                passFailure(std::move(failure)));
}

void OVMasterServerManager::removePubCameraFromCollectWithSN(const Text& sn, DictCallback success,
                                                             DictCallback failure) {
    AllRequired p;
    p.add("sn", textValue(sn));
    if (refusedAsIncomplete(p, failure)) return;
    helpRequest(serviceURL("/app/common/uncollectCamera"), p.dict(), built(std::move(success)),
                passFailure(std::move(failure)));
}

void OVMasterServerManager::getAuthdeUserListWith(const Value& /*unused*/, DictCallback success,
                                                  DictCallback failure) {
    // The argument is ignored, and "from" stands at the top level without an inner "parad" text.
    helpRequest(serviceURL("/app/authlist"), Dict{{"from", OVRequestEnvelope::kFrom}},
                built(std::move(success)), [failure](const Dict& error) {
                    // Logged before the callback and outside its test, so the message reaches the
                    // console even when the caller passed no failure callback.
                    platform::console(error["errorMsg"].describe());
                    if (failure) failure(error);
                });
}

void OVMasterServerManager::authCameraToUsersWith(const Text& sn, const Text& userName,
                                                  DictCallback success, DictCallback failure) {
    AllRequired inner;
    inner.add("sn", textValue(sn)).add("username", textValue(userName));
    // The test has to come before nested(), which turns the parameters into text where a gap can
    // no longer be seen.
    if (refusedAsIncomplete(inner, failure)) return;
    helpRequest(serviceURL("/app/authorize"), nested(inner.dict()), built(std::move(success)),
                passFailure(std::move(failure)));
}

void OVMasterServerManager::unAuthCameraToUsersWith(const Text& userName, DictCallback success,
                                                    DictCallback failure) {
    AllRequired inner;
    inner.add("username", textValue(userName));
    if (refusedAsIncomplete(inner, failure)) return;
    helpRequest(serviceURL("/app/unauthorize"), nested(inner.dict()), built(std::move(success)),
                passFailure(std::move(failure)));
}

void OVMasterServerManager::addAuthCameraByCodeWithVerification(const Text& verification,
                                                                DictCallback success,
                                                                DictCallback failure) {
    AllRequired inner;
    inner.add("verification", textValue(verification));
    if (refusedAsIncomplete(inner, failure)) return;
    // Differs from addPubCameraToCollectWithSN in the body alone: the code travels inside the
    // nested text instead of a flat "sn".
    helpRequest(serviceURL("/app/common/collectCamera"), nested(inner.dict()),
                built(std::move(success)), passFailure(std::move(failure)));
}

void OVMasterServerManager::deletSigleEventWithSn(const Text& sn, int64_t time, int32_t evetType,
                                                  const Text& /*verification*/,
                                                  DictCallback success, DictCallback failure) {
    // Time and type are converted from plain numbers and so are always present. Only an absent
    // serial number can refuse this call, and the verification argument is not used.
    AllRequired inner;
    inner.add("sn", textValue(sn))
        .add("time", std::to_string(time))
        .add("type", std::to_string(evetType));
    if (refusedAsIncomplete(inner, failure)) return;
    helpRequest(serviceURL("/app/delevent"), nested(inner.dict()), built(std::move(success)),
                passFailure(std::move(failure)));
}

void OVMasterServerManager::deletSigleCameraEventsWithSn(const Text& sn, DictCallback success,
                                                         DictCallback failure) {
    OVUserInfo& user = OVUserInfo::sharedUser();
    // Session values count as present even when blank, so only the serial number can refuse this
    // call. Here they travel inside the nested text, while unbindDeviceSN sends them flat.
    AllRequired inner;
    inner.add("q", sessionValue(user.q()))
        .add("t", sessionValue(user.t()))
        .add("qid", sessionValue(user.qid()))
        .add("sid", sessionValue(user.sid()))
        .add("sn", textValue(sn));
    if (refusedAsIncomplete(inner, failure)) return;
    helpRequest(serviceURL("/app/delipcevent"), nested(inner.dict()), built(std::move(success)),
                passFailure(std::move(failure)));
}

void OVMasterServerManager::deletUserAllEventsSuccess(DictCallback success, DictCallback failure) {
    // The parameters name neither a user nor a camera, so nothing here narrows what is deleted.
    helpRequest(serviceURL("/app/delusrevent"), Dict{{"from", OVRequestEnvelope::kFrom}},
                built(std::move(success)), passFailure(std::move(failure)));
}

// Builds its own operation, because helpRequest refuses while nobody is logged in. The reply can
// arrive by two routes that fill the record differently: a declared JSON type gives the raw reply
// and no version info, another content type gives the short record plus parsed info. Callers must
// cope with both.
void OVMasterServerManager::checkAppVersion(Result<OVAppVersionRecord> success,
                                            DictCallback failure) {
    const AppConfiguration config = AppConfiguration::current();
    Dict parameters{{"versionCode", AppInfoUtility::currentVersionCode()}};
    HttpRequest request;
    request.method = "POST";
    request.url = serviceURL("/app/getNewApp");
    request.timeoutSeconds = kVersionCheckTimeoutSeconds;
    request.caFile = config.caFile;
    request.headers.set("Authorization", OVRequestEnvelope::kAuthorization);
    request.headers.set("Content-Type", "application/json");
    // The version is asked before anyone logs in: no cookie and no "taskid".
    request.body = OVRequestEnvelope::body(parameters);

    auto op = http_->HTTPRequestOperationWithRequest(
        std::move(request),
        [success, failure](const HttpOperation&, const Value& object) {
            // Valid JSON of another shape, such as an array, also gets this far and is reported as
            // a server error.
            if (!object.isDict()) {
                if (failure) failure(OVMonsterErrorUtility::createDefaultServerError());
                return;
            }
            // A non-zero "errorCode" also ends up here as a success with no version info, so the
            // caller has to read the code from the record. On the other route such a reply goes to
            // the failure callback.
            if (success) success(OVAppVersionRecord{object, std::nullopt});
        },
        [success, failure](const HttpOperation& op, const HttpError& error) {
            // Tested first, because after a network error there is no complete reply to read. What
            // remains are replies that came in but were rejected for their status, content type or
            // body.
            if (OVMonsterErrorUtility::isNetworkError(error)) {
                if (failure) failure(OVMonsterErrorUtility::convertFromNSError(error));
                return;
            }
            // The service declares its JSON as "text/html"; such a reply is still read.
            const platform::HttpResponse response = op.response();
            std::optional<Value> parsed;
            if (!response.body.empty()) parsed = Value::fromJson(response.body);
            // The code must be a JSON number: 0 and 0.0 pass, the text "0" does not and counts as
            // a server error. An empty body leaves `parsed` unset and ends the same way.
            const bool numericCode =
                parsed && parsed->isDict() &&
                ((*parsed)["errorCode"].isInt() || (*parsed)["errorCode"].isDouble());
            if (!numericCode) {
                if (failure) failure(OVMonsterErrorUtility::createDefaultServerError());
                return;
            }
            // Comes before the status test, so that a refusal keeps its own record: {"errorCode":
            // 5} under status 500 reaches the caller unchanged, while {"errorCode": 0} under 500
            // becomes the default server error below.
            if ((*parsed)["errorCode"].doubleValue() != 0) {
                if (failure) failure(*parsed);
                return;
            }
            // An answer of "0" under a failed status is no answer.
            if (response.status < 200 || response.status > 299) {
                if (failure) failure(OVMonsterErrorUtility::createDefaultServerError());
                return;
            }
            OVAppVersionRecord r{builtRecord(*parsed), OVAppVersionInfo::initWithJson(*parsed)};
            if (success) success(r);
        });
    // "text/html" is left out on purpose. Adding it would send those replies to the first handler,
    // and the caller would no longer get the parsed version info. The serializer must be set
    // before the operation is queued, since it may start at once.
    op->setResponseSerializer(
        ResponseSerializer::json({"application/json", "text/json", "text/javascript"}));
    // Uses the client's own queue, so the request is cancelled with the others when the shared
    // client is dropped. The handlers hold copies of the callbacks and do not touch the client.
    http_->operationQueue().addOperation(op);
}
