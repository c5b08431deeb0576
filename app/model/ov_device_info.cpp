/*
 * Makes camera records, either with default texts or from the service's JSON, and refreshes an
 * existing record in place so that its holders see the new values. Both ways of making one fill a
 * plain `Fields` before the guarded record exists.
 */
#include "app/model/ov_device_info.h"

#include "app/model/record_json.h"

namespace {

OVDeviceInfo::Fields handMadeDefaults() {
    OVDeviceInfo::Fields f;
    f.title = "我的智能摄像机";
    f.location = "";
    f.locationPub = "";
    f.titlePub = "";
    return f;
}

// Only the states the cells know; anything else (negative too) is offline.
int32_t knownState(const platform::Value& v) {
    if (v.isMissingOrNull()) return 0;
    // Compared before narrowing: 4294967297 would become 1 in 32 bits, but here it matches no
    // state and gives 0.
    const int64_t n = v.integerValue();
    return (n == 1 || n == 3 || n == 4 || n == 10) ? static_cast<int32_t>(n) : 0;
}

std::string textOrEmpty(const platform::Value& v) {
    return record_json::text(v).value_or("");
}

}  // namespace

OVDeviceInfo::OVDeviceInfo() : f_(handMadeDefaults()) {}

void OVDeviceInfo::takeFieldsOf(const OVDeviceInfo& other) {
    if (&other == this) return;
    // Each snapshot releases its lock before the next is taken, so two records refreshing from
    // each other cannot deadlock.
    Fields taken = other.snapshot();
    const Fields mine = snapshot();
    // A record fresh from JSON carries picture addresses but no pictures; without this a refresh
    // would blank the loaded ones.
    if (!taken.thumbnail) taken.thumbnail = mine.thumbnail;
    if (!taken.userIcon) taken.userIcon = mine.userIcon;
    f_.assign(std::move(taken));
}

std::shared_ptr<OVDeviceInfo> OVDeviceInfo::initWithJson(const platform::Value& json) {
    if (!json.isDict()) return nullptr;
    using record_json::number;
    using record_json::text;

    Fields f;
    f.sn = record_json::describe(json["sn"]);
    f.title = text(json["title"]);
    f.description = text(json["description"]);
    // Only 1 counts as true; 2 gives false.
    f.common = json["public"].integerValue() == 1;
    f.isDemo = json["isDemo"].integerValue() == 1;
    f.status = json["status"].integerValue();  // never absent on a listed camera
    f.ip = text(json["ip"]);
    // A null location means "none chosen"; an absent one is left unknown.
    f.location =
        json["location"].isNull() ? std::optional<std::string>("") : text(json["location"]);
    f.mac = text(json["mac"]);
    f.owner = text(json["owner"]);
    f.role = number(json["role"]);
    f.share = number(json["share"]);
    f.wifisid = text(json["wifisid"]);
    f.thumbURL = text(json["thumbnail"]);
    f.imageUrl = text(json["imageUrl"]);
    f.viewNum = number(json["viewNum"]);
    f.nickName = text(json["nickName"]);
    f.publicTime = number(json["publicTime"]);
    f.pubCreateTime = textOrEmpty(json["createTime"]);
    f.titlePub = textOrEmpty(json["titlePub"]);
    f.locationPub = textOrEmpty(json["locationPub"]);
    f.state = knownState(json["state"]);
    // Null when the answer has no such dictionary, so users of `firmware()` must check.
    f.firmware = OVDeviceFirmware::initWithJson(json["firmware"]);
    f.masterServerInfo = OVServerInfo::initWithJson(json["master"]);
    return std::make_shared<OVDeviceInfo>(std::move(f));
}
