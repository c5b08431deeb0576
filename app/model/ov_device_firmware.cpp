/*
 * Turns the service's JSON into a firmware record, filling plain `Fields` first so that no lock is
 * needed until the record is complete.
 */
#include "app/model/ov_device_firmware.h"

#include "app/model/record_json.h"

std::shared_ptr<OVDeviceFirmware> OVDeviceFirmware::initWithJson(const platform::Value& json) {
    if (!json.isDict()) return nullptr;
    Fields f;
    f.latestVersion = record_json::describe(json["newVersion"]);
    f.url = record_json::describe(json["url"]);
    f.md5 = record_json::describe(json["md5"]);
    f.model = record_json::describe(json["model"]);
    f.desc = record_json::describe(json["desc"]);
    f.hardware = record_json::describe(json["hardware"]);
    // Unlike the strings above, this one can stay without a value.
    f.appVersion = record_json::text(json["appVersion"]);
    f.compel = json["compel"].intValue();
    f.status = json["status"].intValue();
    return std::make_shared<OVDeviceFirmware>(std::move(f));
}
