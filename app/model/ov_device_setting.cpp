#include "app/model/ov_device_setting.h"

#include "app/model/record_json.h"

std::shared_ptr<OVDeviceSetting> OVDeviceSetting::initWithJson(const platform::Value& answer) {
    Fields f;
    f.sn = record_json::text(answer["sn"]);
    const platform::Value& data = answer["value"]["data"];
    if (data.isDict()) {
        f.settingID = record_json::text(data["Id"]);
        // integerValue() gives 0 for absent, null and junk, as the camera's
        // own firmware expects.
        f.sound = data["sound"].integerValue();
        f.light = data["light"].intValue();
        f.alarm = data["alarm"].intValue();
        f.resolution = data["resolution"].intValue();
        f.inversion = data["inversion"].intValue();
        f.check = data["check"].intValue();
        f.mirror = data["mirror"].intValue();
        f.offline = data["offline"].intValue();
        f.online = data["online"].intValue();
        f.signal = data["signal"].intValue();
        // The camera says whether it is muted; we keep whether the microphone is on.
        const platform::Value& mute = data["mute"];
        f.mute = mute.isMissingOrNull() ? true : !mute.boolValue();
        f.ssid = record_json::text(data["ssid"]);
        f.mac = record_json::text(data["mac"]);
        f.ip = record_json::text(data["ip"]);
        f.versionName = record_json::text(data["versionName"]);
    }
    return std::make_shared<OVDeviceSetting>(std::move(f));
}

void OVDeviceSetting::initWithDeviceSetting(const OVDeviceSetting& other) {
    if (&other == this) return;
    // Copy out first, so the two records' locks are never held together.
    f_.assign(other.snapshot());
}
