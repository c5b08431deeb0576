// Service replies as the records the app builds from them: cameras, their settings,
// firmware and server records, sharers, the version record, and the failure path's reading
// of a refusal. The first byte picks the reader; the rest is the reply's JSON.

#include "app/model/ov_device_firmware.h"
#include "app/model/ov_device_info.h"
#include "app/model/ov_device_setting.h"
#include "app/model/ov_server_info.h"
#include "app/foundation/ov_app_version_info.h"
#include "app/model/ov_sharer_info.h"
#include "app/service/ov_base_manager.h"
#include "app/service/ov_monster_error.h"
#include "app/service/ov_request_envelope.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quietConsole();
    fuzz::Input in(data, size);
    const uint8_t which = in.take<uint8_t>();
    const std::string body = in.restText();
    OVRedactedBody(body);
    auto reply = platform::Value::fromJson(body);
    if (!reply) return 0;
    OVRedactedReply(*reply);
    switch (which % 8) {
        case 0:
            OVDeviceInfo::initWithJson(*reply);
            for (const auto& e : (*reply)["devices"].elements()) OVDeviceInfo::initWithJson(e);
            break;
        case 1:
            OVDeviceSetting::initWithJson(*reply);
            break;
        case 2:
            OVDeviceFirmware::initWithJson(*reply);
            break;
        case 3:
            OVServerInfo::initWithJson(*reply);
            break;
        case 4:
            OVSharerInfo::initWithJson(*reply);
            break;
        case 5:
            OVAppVersionInfo::initWithJson(*reply);
            break;
        case 6:
            OVBaseManager::answerSucceeded(*reply);
            OVBaseManager::refusalOf(*reply);
            OVBaseManager::messageForErrorCode((*reply)["errorCode"].integerValue(), *reply);
            break;
        case 7:
            OVMonsterErrorUtility::convertFromMonsterServerError(*reply);
            OVRequestEnvelope::body(OVRequestEnvelope::parameters(*reply, "t"));
            break;
    }
    return 0;
}
