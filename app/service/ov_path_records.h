#pragma once

// What the path operations of the service client hand their success callbacks when they
// build a record from a reply: the reply's "errorCode" and "errorMsg" (each only when the
// reply has it) and the path's own plain members in `record`, and the app's own records
// beside it. The callers still test "errorCode": a refusal by the service arrives here too.

#include <memory>
#include <optional>
#include <vector>

#include "app/foundation/ov_app_version_info.h"
#include "platform/foundation/value.h"

class OVDeviceInfo;
class OVDeviceSetting;
class OVEventInfo;

using OVDeviceList = std::vector<std::shared_ptr<OVDeviceInfo>>;

// "/app/getIpcList": `record` also holds the reply's "taskid".
struct OVDeviceListRecord {
    platform::Dict record;
    OVDeviceList devices;
};

// "/public/getPublicList".
struct OVPublicListRecord {
    platform::Dict record;
    OVDeviceList commonDeviceList;
    OVDeviceList collectedDeviceList;
};

// "/app/eventList" and "/app/account/event": `record` also holds the reply's "page".
// `camera` is never null: a reply without a camera object gives one without a serial
// number.
struct OVEventListRecord {
    platform::Dict record;
    std::vector<std::shared_ptr<OVEventInfo>> eventList;
    std::shared_ptr<OVDeviceInfo> camera;
};

// "getInfo" through "/app/cmd": `setting` is null when the reply carries no settings.
struct OVDeviceSettingRecord {
    platform::Dict record;
    std::shared_ptr<OVDeviceSetting> setting;
};

// "/app/getNewApp": a reply the service declared as JSON arrives as it is in `record`,
// without `versionInfo`; one rescued from another content type carries "errorCode" and
// "errorMsg" in `record` and the version record in `versionInfo`.
struct OVAppVersionRecord {
    platform::Dict record;
    std::optional<OVAppVersionInfo> versionInfo;
};
